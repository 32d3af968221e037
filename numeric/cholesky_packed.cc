// Packed Cholesky factorization, solve, inverse, bordering step and the
// covariance-to-correlation conversion.
#include "numeric/cholesky_packed.h"

#include <cmath>
#include <vector>

#include "numeric/blas_vectors.h"
#include "numeric/fp_guard.h"
#include "numeric/inline_dot.h"
#include "packed_index.h"

namespace pelox::numeric {

namespace {

constexpr double kNegligibleCorrelation = 1.110223024625157e-13;

inline double* packed_row(double* a, int i) { return a + packed_size(i); }
inline const double* packed_row(const double* a, int i) { return a + packed_size(i); }

// A pivot is accepted only when it is above max(tol, 0): a negative or NaN
// tolerance must not let a zero or negative pivot reach sqrt or a division.
inline double pivot_floor(double tol) { return std::isgreater(tol, 0.0) ? tol : 0.0; }

}  // namespace

bool scalable_diagonal(double d) {
    if (invertible_diagonal(d)) return true;
    if (std::isgreater(d, 0.0) && std::isfinite(d))
        raise_if_trapped(get_fp_control_word(), kFloatOverflow);
    return false;
}

int factor_cholesky_packed(int n, double tol, double* logdet, double* a) {
    const double t = std::isgreater(tol, 0.0) ? tol : kCholeskyDefaultTol;
    if (n <= 0) {
        *logdet = 0.0;
        return 0;
    }
    double logsum = 0.0;
    int zeroed = 0;
    for (int i = 0; i < n; ++i) {
        double* ri = packed_row(a, i);
        for (int m = 0; m < i; ++m) {
            const double* rm = packed_row(a, m);
            const double s = ri[m] - dot_unrolled(ri, rm, m);
            const double lmm = rm[m];
            // Below a zeroed pivot lmm is 0 and so is the entry.
            ri[m] = std::isgreater(lmm, kTinyPivot) ? s * (1.0 / lmm) : s * lmm;
        }
        const double s = ri[i] - dot_unrolled(ri, ri, i);
        // Quiet comparison: a NaN pivot is zeroed instead of trapping.
        if (std::isgreater(s, t)) {
            ri[i] = std::sqrt(s);
            logsum += std::log(s);
        } else {
            ri[i] = 0.0;
            ++zeroed;
        }
    }
    *logdet = zeroed == 0 ? logsum : kSingularLogDet;
    return -zeroed;
}

int factor_cholesky_packed_sized(int n, double tol, double* logdet, double* a) {
    std::vector<int> e(static_cast<size_t>(n > 0 ? n : 0), 0);
    int total = 0;
    for (int i = 0; i < n; ++i) {
        const double d = packed_row(a, i)[i];
        if (std::isgreater(d, 0.0) && std::isfinite(d))
            e[i] = std::ilogb(std::sqrt(d) * 1.4142135623730951);
        total += e[i];
    }
    for (int i = 0; i < n; ++i) {
        double* ri = packed_row(a, i);
        for (int j = 0; j <= i; ++j) ri[j] = std::ldexp(ri[j], -e[i] - e[j]);
    }
    const int rc = factor_cholesky_packed(n, tol, logdet, a);
    if (rc == 0 && total != 0) *logdet += 2.0 * total * 0.6931471805599453;
    return rc;
}

int solve_lower_packed(int n, int nrhs, const double* L, double* b) {
    if (nrhs <= 0) return 0;
    int count = 0;
    for (int r = 0; r < nrhs; ++r) {
        double* y = b + static_cast<long>(r) * n;
        // Forward substitution L y = b, row by row.
        for (int i = 0; i < n; ++i) {
            const double* li = packed_row(L, i);
            const double s = y[i] - dot_unrolled(li, y, i);
            if (std::isgreater(li[i], kTinyPivot)) {
                y[i] = s / li[i];
            } else {
                y[i] = 0.0;
                ++count;
            }
        }
        // Back substitution L'x = y: row i of L is column i of L', so each
        // solved component is eliminated from the ones above it.
        for (int i = n - 1; i >= 0; --i) {
            const double* li = packed_row(L, i);
            y[i] = std::isgreater(li[i], kTinyPivot) ? y[i] / li[i] : 0.0;
            const double f = -y[i];
            if (f == 0.0) continue;
            for (int k = 0; k < i; ++k) y[k] = f * li[k] + y[k];
        }
    }
    return count / nrhs;
}

int invert_packed_spd(int n, double tol, double det[2], double* a) {
    det[0] = 1.0;
    det[1] = 0.0;
    if (n <= 0) return 0;
    const double t = pivot_floor(tol);
    // Factor A = LL' row by row, keeping 1/L(i,i) on the diagonal.  Row
    // i + 1 starts i + 1 elements after row i: the loops step from row to
    // row instead of indexing each.
    for (int j = 0; j < n; ++j) {
        double* rj = packed_row(a, j);
        const double* ri = a;
        for (int i = 0; i < j; ri += ++i) rj[i] = (rj[i] - dot_unrolled(rj, ri, i)) * ri[i];
        const double s = rj[j] - dot_unrolled(rj, rj, j);
        if (!std::isgreater(s, t) || !invertible_diagonal(s)) {
            det[0] = 0.0;
            det[1] = 0.0;
            return -(j + 1);
        }
        scale_decimal(&det[0], &det[1], s);
        renormalize_decimal(&det[0], &det[1]);
        rj[j] = 1.0 / std::sqrt(s);
    }
    // L⁻¹ in place, column by column, top to bottom: each entry reads only
    // entries of L to its right and entries of L⁻¹ above it in its column.
    for (int j = 0; j < n; ++j) {
        double* ri = packed_row(a, j + 1);
        for (int i = j + 1; i < n; ri += ++i) {
            double s = 0.0;
            const double* mj = packed_row(a, j) + j;  // (m, j) from m = j on
            for (int m = j; m < i; mj += ++m) s += ri[m] * *mj;
            ri[j] = -s * ri[i];
        }
    }
    // A⁻¹ = (L⁻¹)'L⁻¹ in place, column by column, top to bottom.
    for (int j = 0; j < n; ++j) {
        double* ri = packed_row(a, j);
        for (int i = j; i < n; ri += ++i) {
            double s = 0.0;
            const double* rk = ri;
            for (int k = i; k < n; rk += ++k) s += rk[i] * rk[j];
            ri[j] = s;
        }
    }
    return 0;
}

int invert_packed_spd_scaled(int n, double tol, double det[2], double* a, double* det_r) {
    det[0] = 1.0;
    det[1] = 0.0;
    if (det_r != nullptr) {
        det_r[0] = 1.0;
        det_r[1] = 0.0;
    }
    if (n <= 0) return 0;
    // 1/sd per variable, kept per thread for its capacity (the evaluation
    // of a model inverts its Sigma at every step).
    thread_local std::vector<double> scales;
    scales.resize(static_cast<size_t>(n));
    double* const inv_sd = scales.data();
    for (int i = 0; i < n; ++i) {
        const double d = packed_row(a, i)[i];
        if (!scalable_diagonal(d)) {
            det[0] = 0.0;
            return -(i + 1);
        }
        inv_sd[i] = 1.0 / std::sqrt(d);
    }
    for (int i = 0; i < n; ++i) {
        double* ri = packed_row(a, i);
        for (int j = 0; j < i; ++j) ri[j] *= inv_sd[i] * inv_sd[j];
        ri[i] = 1.0;
    }
    const int rc = invert_packed_spd(n, tol, det, a);
    if (rc != 0) return rc;
    if (det_r != nullptr) {
        det_r[0] = det[0];
        det_r[1] = det[1];
    }
    for (int i = 0; i < n; ++i) {
        double* ri = packed_row(a, i);
        for (int j = 0; j <= i; ++j) ri[j] *= inv_sd[i] * inv_sd[j];
        // det A = det R / prod (1/sd_i)^2.
        scale_decimal(&det[0], &det[1], 1.0 / (inv_sd[i] * inv_sd[i]));
        renormalize_decimal(&det[0], &det[1]);
    }
    return 0;
}

double factor_cholesky_zero_pivots(int i, double* a, double tol) {
    if (i < 0) return 0.0;
    double* ri = packed_row(a, i);
    for (int m = 0; m < i; ++m) {
        const double* rm = packed_row(a, m);
        const double s = ri[m] - compute_dot(rm, ri, m);
        ri[m] = rm[m] == 0.0 ? 0.0 : s / rm[m];
    }
    const double s = ri[i] - compute_dot(ri, ri, i);
    ri[i] = std::isgreater(s, pivot_floor(tol)) ? std::sqrt(s) : 0.0;
    return s;
}

void convert_cov_to_corr_packed(int n, double* a, double* sd) {
    for (int i = 0; i < n; ++i) {
        const double v = packed_row(a, i)[i];
        sd[i] = std::isgreater(v, 0.0) ? std::sqrt(v) : 0.0;
    }
    for (int i = 0; i < n; ++i) {
        double* ri = packed_row(a, i);
        for (int j = 0; j < i; ++j) {
            double r = 0.0;
            if (sd[i] != 0.0 && sd[j] != 0.0) r = ri[j] / (sd[j] * sd[i]);
            ri[j] = std::islessequal(std::fabs(r), kNegligibleCorrelation) ? 0.0 : r;
        }
        ri[i] = sd[i] != 0.0 ? 1.0 : 0.0;
    }
}

}  // namespace pelox::numeric
