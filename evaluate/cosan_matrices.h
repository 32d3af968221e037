// Dense matrices of the COSAN evaluation: a matrix of the form built from
// its entries and transform, and the products of a term's chain, with the
// structured factors (identity blocks, diagonals) applied without
// multiplying.
#pragma once

#include <cstdint>
#include <vector>

#include "languages/cosan_language.h"

namespace pelox::evaluate {

namespace cosan_eval {

// Row-major dense matrix.
struct Dense {
    int rows = 0;
    int cols = 0;
    std::vector<double> a;
    Dense() = default;
    Dense(int r, int c) : rows(r), cols(c), a(static_cast<size_t>(r) * c, 0.0) {}
    double& at(int i, int j) { return a[static_cast<size_t>(i) * cols + j]; }
    double at(int i, int j) const { return a[static_cast<size_t>(i) * cols + j]; }
};

// How a built matrix is applied: an identity block (ones at (i, i)), a
// zero-identity (ones on the trailing square block), a diagonal, or general.
enum FactorShape : int32_t {
    SHAPE_IDENTITY = 0,
    SHAPE_ZERO_IDENTITY = 1,
    SHAPE_DIAGONAL = 2,
    SHAPE_GENERAL = 3,
};
const char* factor_shape_name(int32_t shape);

struct Factor {
    int32_t shape = SHAPE_GENERAL;
    Dense m;  // the full matrix, also for the structured shapes
};

Dense identity(int n);
Dense transpose(const Dense& x);
Dense multiply(const Dense& x, const Dense& y);
// F · X, with F's structure used instead of a product.
Dense left_multiply(const Factor& f, const Dense& x);

// central <- F central F' and, with_mean, mean <- F mean: the structured
// shapes of F are applied by placing and scaling rows, and the result is
// exactly the product.
void propagate_cosan_factor(const Factor& f, Dense* central, Dense* mean, bool with_mean);

// Relative size of the smallest pivot below which an inverse is taken to
// not exist: a few hundred rounding errors of the largest element.
inline constexpr double kSingularPivot = 1e-13;

// Matrix x of the form at the parameter values, with its transform: plain,
// X^-1 (COSAN_INV) or (I - X)^-1 (COSAN_IMI).  Elements of a symmetric
// matrix are mirrored.  False when the inverse does not exist.
bool build_cosan_matrix(const COSANMATRIX& x, int32_t transform, const double* values, Factor* out);

}  // namespace cosan_eval

}  // namespace pelox::evaluate
