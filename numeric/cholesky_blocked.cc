// Scaled inverse of a symmetric positive-definite matrix through LAPACK.
#include "numeric/cholesky_blocked.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/blas_wrappers.h"
#include "numeric/fp_guard.h"
#include "numeric/inline_dot.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info);
}

namespace pelox {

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
        if (!std::isgreater(d, 0.0) || !std::isfinite(d)) return fail(det, i);
        inv_sd[i] = 1.0 / std::sqrt(d);
    }
    scale_upper(a, n, inv_sd);
    for (int i = 0; i < n; ++i) column(a, n, i)[i] = 1.0;

    numeric_init();
    const double t = std::isgreater(tol, 0.0) ? tol : 0.0;
    int info = 0;
    // Masked: a pivot just above zero may overflow the rows after it, which
    // is a singular matrix to report, not a fault to trap.
    const uint32_t flagged = run_masked_for_flags([&] { dpotrf_("U", &n, a, &n, &info); });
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
    if (run_masked_for_flags([&] { dpotri_("U", &n, a, &n, &info); }) != 0 || info != 0)
        return fail(det, n - 1);
    scale_upper(a, n, inv_sd);
    return 0;
}

}  // namespace pelox
