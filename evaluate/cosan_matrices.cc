// Dense matrices of the COSAN evaluation and their structured products.
#include "evaluate/cosan_matrices.h"

#include <cmath>
#include <utility>

#include "languages/matrix_statement.h"
#include "numeric/gauss_jordan_inverse.h"

using pelox::languages::COSAN_DIA;
using pelox::languages::COSAN_IDE;
using pelox::languages::COSAN_SYM;
using pelox::languages::COSAN_ZID;

namespace pelox::evaluate {

namespace cosan_eval {

// Builds the matrices of a term's chain at the current parameter values and applies them to one
// another. build_cosan_matrix fills a full matrix and tags it with a shape; left_multiply reads
// that tag to move or scale rows where it can, and propagate_cosan_factor calls it twice to carry
// a covariance through one factor. The tag must describe the matrix as it stands after its
// transform, since the structured paths do not read all of its elements.
const char* factor_shape_name(int32_t shape) {
    switch (shape) {
        case SHAPE_IDENTITY:
            return "identity";
        case SHAPE_ZERO_IDENTITY:
            return "zero-identity";
        case SHAPE_DIAGONAL:
            return "diagonal";
        case SHAPE_GENERAL:
            return "general";
        default:
            return "unknown shape";
    }
}

Dense identity(int n) {
    Dense d(n, n);
    for (int i = 0; i < n; ++i) d.at(i, i) = 1.0;
    return d;
}

Dense transpose(const Dense& x) {
    Dense t(x.cols, x.rows);
    for (int i = 0; i < x.rows; ++i)
        for (int j = 0; j < x.cols; ++j) t.at(j, i) = x.at(i, j);
    return t;
}

Dense multiply(const Dense& x, const Dense& y) {
    Dense z(x.rows, y.cols);
    for (int i = 0; i < x.rows; ++i)
        for (int k = 0; k < x.cols; ++k) {
            const double v = x.at(i, k);
            // Skipping zeros saves the inner loop on sparse factors; it also means a zero in x
            // contributes nothing even where y holds an infinity or NaN.
            if (v == 0.0) continue;
            for (int j = 0; j < y.cols; ++j) z.at(i, j) += v * y.at(k, j);
        }
    return z;
}

Dense left_multiply(const Factor& f, const Dense& x) {
    const int r = f.m.rows, c = f.m.cols;
    Dense z(r, x.cols);
    auto copy_row = [&](int to, int from, double scale) {
        for (int j = 0; j < x.cols; ++j) z.at(to, j) = scale * x.at(from, j);
    };
    switch (f.shape) {
        case SHAPE_IDENTITY:
            for (int i = 0; i < std::min(r, c); ++i) copy_row(i, i, 1.0);
            return z;
        case SHAPE_ZERO_IDENTITY:
            // Ones at (r - c + i, i) for a tall and (i, c - r + i) for a
            // wide matrix.
            if (r >= c) {
                // With r = 3 and c = 2, rows 0 and 1 of x land in rows 1 and 2 of z, and row 0
                // keeps the zeros it was created with.
                for (int i = 0; i < c; ++i) copy_row(r - c + i, i, 1.0);
            } else {
                for (int i = 0; i < r; ++i) copy_row(i, c - r + i, 1.0);
            }
            return z;
        case SHAPE_DIAGONAL:
            for (int i = 0; i < std::min(r, c); ++i) copy_row(i, i, f.m.at(i, i));
            return z;
        default:
            return multiply(f.m, x);
    }
}

// The inner call gives F C, and applying F to its transpose gives F C' F'. That equals F C F'
// because C is symmetric, which the caller must ensure.
void propagate_cosan_factor(const Factor& f, Dense* central, Dense* mean, bool with_mean) {
    *central = left_multiply(f, transpose(left_multiply(f, *central)));
    if (with_mean) *mean = left_multiply(f, *mean);
}

bool build_cosan_matrix(const COSANMATRIX& x, int32_t transform, const double* values,
                        Factor* out) {
    const int r = x.nrows, c = x.ncols;
    out->m = Dense(r, c);
    Dense& m = out->m;
    switch (x.type) {
        case COSAN_IDE:
            out->shape = SHAPE_IDENTITY;
            for (int i = 0; i < std::min(r, c); ++i) m.at(i, i) = 1.0;
            break;
        case COSAN_ZID:
            out->shape = SHAPE_ZERO_IDENTITY;
            for (int i = 0; i < std::min(r, c); ++i) {
                if (r >= c) {
                    m.at(r - c + i, i) = 1.0;
                } else {
                    m.at(i, c - r + i) = 1.0;
                }
            }
            break;
        default:
            out->shape = x.type == COSAN_DIA && r == c ? SHAPE_DIAGONAL : SHAPE_GENERAL;
            break;
    }
    const bool symmetric = x.type == COSAN_SYM;
    auto place = [&](int i, int j, double v) {
        if (i < 0 || j < 0 || i >= r || j >= c) return;
        m.at(i, j) = v;
        if (symmetric && i < c && j < r) m.at(j, i) = v;
    };
    // Fixed entries go in before parameters, so where both name one element the parameter's value
    // is the one that stays.
    for (int32_t k = 0; k < x.entries.fixed_count; ++k) {
        const FIXEDENTRY& f = x.entries.fixed_entries[k];
        place(f.row, f.column, f.value);
    }
    for (int32_t k = 0; k < x.entries.parm_count; ++k) {
        const PARMENTRY& p = x.entries.parm_entries[k];
        place(p.row, p.column, values[p.parm]);
    }
    // The inverse transforms apply to square matrices only; a rectangular one is returned as built
    // and counts as success.
    if (transform == COSAN_PLAIN || r != c) return true;
    if (transform == COSAN_IMI) {
        // Negating and then adding 1 on the diagonal forms I - X in place: in a diagonal matrix an
        // element 0.25 becomes 0.75, and its inverse is 4/3.
        for (double& v : m.a) v = -v;
        for (int i = 0; i < r; ++i) m.at(i, i) += 1.0;
    }
    // An inverse keeps the diagonal shape; every other becomes general.
    if (out->shape != SHAPE_DIAGONAL) out->shape = SHAPE_GENERAL;
    // I - X maps variables to variables: its singularity is judged
    // whatever their units.
    if (transform == COSAN_IMI)
        return pelox::numeric::invert_diagonal_pivoting(r, m.a.data(), kSingularPivot);
    return pelox::numeric::invert_gauss_jordan(r, m.a.data(), kSingularPivot);
}

}  // namespace cosan_eval

}  // namespace pelox::evaluate
