// Scaled inverse of a symmetric positive-definite matrix through LAPACK.
#include "numeric/cholesky_blocked.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "numeric/blas_products.h"
#include "numeric/cholesky_packed.h"
#include "numeric/inline_dot.h"
#include "numeric/lapack_cholesky.h"

namespace pelox::numeric {

namespace {

double* column(double* a, int n, int j) { return a + static_cast<int64_t>(j) * n; }

// The first of the rows 0..rows-1 whose squared factor diagonal is not
// above t or not finite; -1 when there is none.
int first_failing_pivot(const double* a, int n, int rows, double t) {
    for (int j = 0; j < rows; ++j) {
        const double u = a[static_cast<int64_t>(j) * n + j];
        const double s = u * u;
        if (!std::isgreater(s, t) || !std::isfinite(s)) return j;
    }
    return -1;
}

// D^-1/2 X D^-1/2 on the upper triangle of X: element (k, j) times
// inv_sd[k]·inv_sd[j].
void scale_upper(double* a, int n, const std::vector<double>& inv_sd) {
    for (int j = 0; j < n; ++j) {
        double* cj = column(a, n, j);
        for (int k = 0; k <= j; ++k) cj[k] *= inv_sd[j] * inv_sd[k];
    }
}

int fail(double det[2], int row) {
    det[0] = 0.0;
    det[1] = 0.0;
    return -(row + 1);
}

}  // namespace

int invert_spd_full_scaled(int n, double tol, double det[2], double* a, bool determinant_only) {
    det[0] = 1.0;
    det[1] = 0.0;
    if (n <= 0) return 0;
    std::vector<double> inv_sd(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double d = column(a, n, i)[i];
        if (!scalable_diagonal(d)) return fail(det, i);
        inv_sd[i] = 1.0 / std::sqrt(d);
    }
    scale_upper(a, n, inv_sd);
    for (int i = 0; i < n; ++i) column(a, n, i)[i] = 1.0;

    const double t = std::isgreater(tol, 0.0) ? tol : 0.0;
    // Masked: a pivot just above zero may overflow the rows after it, which
    // is a singular matrix to report, not a fault to trap.
    uint32_t flagged = 0;
    const int info = cholesky_factor(Triangle::kUpper, n, a, n, &flagged);
    int bad = first_failing_pivot(a, n, info > 0 ? info - 1 : n, t);
    if (bad < 0 && info > 0) bad = info - 1;
    if (bad < 0 && flagged != 0) bad = n - 1;
    if (bad >= 0) return fail(det, bad);
    for (int j = 0; j < n; ++j) {
        const double u = column(a, n, j)[j];
        scale_decimal(&det[0], &det[1], u * u);
        renormalize_decimal(&det[0], &det[1]);
    }
    // det A = det R / prod (1/sd_i)^2.
    for (int i = 0; i < n; ++i) {
        scale_decimal(&det[0], &det[1], 1.0 / (inv_sd[i] * inv_sd[i]));
        renormalize_decimal(&det[0], &det[1]);
    }
    if (determinant_only) return 0;
    if (cholesky_inverse(Triangle::kUpper, n, a, n, &flagged) != 0 || flagged != 0)
        return fail(det, n - 1);
    scale_upper(a, n, inv_sd);
    return 0;
}

bool invert_spd_lower(int n, double* a, double rel_tol, double* log_det, double* work,
                      const double* log_scale) {
    *log_det = 0.0;
    if (n < 1) return true;
    const auto at = [n](int i, int j) { return i + static_cast<std::ptrdiff_t>(j) * n; };
    for (int i = 0; i < n; ++i) {
        const double d = a[at(i, i)];
        if (!invertible_diagonal(d)) return false;
        work[i] = d;
    }
    if (cholesky_factor(Triangle::kLower, n, a, n) != 0) return false;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double l = a[at(i, i)];
        if (!std::isgreater(l * l, rel_tol * work[i])) return false;
        sum += std::log(log_scale != nullptr ? l * log_scale[i] : l);
    }
    *log_det = 2.0 * sum;
    triangular_inverse(Triangle::kLower, n, a, n);
    // L^-1 with its strict upper triangle cleared, then the product.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) work[at(i, j)] = i >= j ? a[at(i, j)] : 0.0;
    symmetric_rank_k(Triangle::kLower, Transpose::kYes, n, n, 1.0, work, n, 0.0, a, n);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) a[at(j, i)] = a[at(i, j)];
    return true;
}

}  // namespace pelox::numeric
