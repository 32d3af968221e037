// Matrix layouts ("shapes") of matrix outputs and layers: how many numbers a
// layer carries and where cell (i, j) of the rows x cols grid is stored.
//
//   r...  row by row: rows x cols numbers ("rf", "rb", "raf", "ra", "r")
//   c...  column by column: rows x cols numbers ("cf")
//   s...  symmetric: the packed lower triangle of order cols, row by row,
//         cell (i, j) with j <= i at i(i+1)/2 + j; rows beyond cols follow as
//         full rows of cols numbers (a mean row after a covariance matrix)
//         ("sf", "sc", "saf")
// "sc" shows only the lower triangle; every other shape shows the full grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelox::host::output {

enum class Storage { RowMajor, ColumnMajor, SymmetricPacked };

struct Shape {
    Storage storage = Storage::RowMajor;
    bool lower_only = false;  // "sc"
};

// Parses a shape code; false for an unknown code.
bool parse_shape(const std::string& code, Shape* out);
// The number of stored numbers of a rows x cols layer, or -1 when too large.
int64_t stored_count(const Shape& s, int rows, int cols);
// The stored index of cell (i, j), or -1 when the layout has no number there.
int64_t stored_index(const Shape& s, int rows, int cols, int i, int j);
// Copies a layer into a full rows x cols grid (row by row).  Cells that the
// layout does not store get `fill`.
std::vector<double> expand_layer(const Shape& s, int rows, int cols, const double* data,
                                 double fill);

// Largest number of cells a matrix output may have (a guard against garbage sizes).
inline constexpr int64_t kMaxMatrixCells = 50'000'000;

}  // namespace pelox::host::output
