// Matrix layouts of matrix outputs and layers.
#include "host/output/matrix_shape.h"

#include "packed_index.h"

namespace pelox::host::output {

// The first letter picks the storage, and *out is written only on success. "raf" is row-major,
// while "rx" and "rfff" are refused.
bool parse_shape(const std::string& code, Shape* out) {
    if (code.empty() || code.size() > 3) return false;
    Shape s;
    switch (code[0]) {
        case 'r':
            s.storage = Storage::RowMajor;
            break;
        case 'c':
            s.storage = Storage::ColumnMajor;
            break;
        case 's':
            s.storage = Storage::SymmetricPacked;
            break;
        default:
            return false;
    }
    // The letters after the first are checked but leave the storage as it is.
    for (size_t k = 1; k < code.size(); ++k) {
        if (code[k] != 'f' && code[k] != 'a' && code[k] != 'b' && code[k] != 'c') return false;
    }
    s.lower_only = code == "sc";
    *out = s;
    return true;
}

// A symmetric 4 x 3 layer has 6 numbers in its triangle and one full row of 3, so 9.
int64_t stored_count(const Shape& s, int rows, int cols) {
    if (rows < 0 || cols < 0) return -1;
    const int64_t r = rows;
    const int64_t c = cols;
    int64_t n = 0;
    if (s.storage == Storage::SymmetricPacked) {
        const int64_t order = r < c ? r : c;
        n = packed_size(order) + (r > c ? (r - c) * c : 0);
    } else {
        n = r * c;
    }
    // The limit applies to the full grid, which expand_layer allocates, not to the smaller packed
    // count.
    return r * c > kMaxMatrixCells ? -1 : n;
}

int64_t stored_index(const Shape& s, int rows, int cols, int i, int j) {
    if (i < 0 || j < 0 || i >= rows || j >= cols) return -1;
    switch (s.storage) {
        case Storage::RowMajor:
            return static_cast<int64_t>(i) * cols + j;
        case Storage::ColumnMajor:
            return static_cast<int64_t>(j) * rows + i;
        case Storage::SymmetricPacked: {
            const int order = rows < cols ? rows : cols;
            // With i < rows, this can hold only when rows > cols. In a 4 x 3 layer cell (3, 1) is
            // at 6 + 0 + 1 = 7.
            if (i >= order) {
                // A full row after the packed triangle (only when rows > cols).
                return packed_size(cols) + static_cast<int64_t>(i - cols) * cols + j;
            }
            // Mirrored cells share one number: (0, 2) and (2, 0) both give 3.
            const int hi = i > j ? i : j;
            const int lo = i > j ? j : i;
            // With fewer rows than columns, the cells right of the square have no number.
            if (hi >= order) return -1;
            return packed_index(hi, lo);
        }
    }
    return -1;
}

// Sizes must not be negative, and data must hold stored_count numbers. Both triangles are filled,
// even when lower_only is set.
std::vector<double> expand_layer(const Shape& s, int rows, int cols, const double* data,
                                 double fill) {
    std::vector<double> grid(static_cast<size_t>(rows) * static_cast<size_t>(cols), fill);
    if (data == nullptr) return grid;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const int64_t k = stored_index(s, rows, cols, i, j);
            if (k >= 0) grid[static_cast<size_t>(i) * cols + j] = data[k];
        }
    }
    return grid;
}

}  // namespace pelox::host::output
