// Multishift QR sweeps: a bulge of kMultishiftShifts shifts chased down the
// active block by reflectors of order up to kMultishiftShifts + 1.
#include "numeric/schur_multishift.h"

#include <algorithm>
#include <cmath>

#include "numeric/dense_auxiliaries.h"
#include "numeric/general_eigen_constants.h"
#include "numeric/hessenberg_reduction.h"
#include "numeric/schur_double_shift.h"
#include "numeric/vector_kernels.h"

namespace pelox::numeric {
namespace {

constexpr int kIterationsPerRow = 30;
// Sweeps at which exceptional shifts break a possible cycle.
constexpr int kExceptionalSweep1 = 20;
constexpr int kExceptionalSweep2 = 30;
constexpr double kExceptionalShift = 1.5;
constexpr int kVectorLength = kMultishiftWindow + 1;

// y[0..rows) = alpha·y + G·x for the block G of h at (l, l), cols columns.
void block_times(const double* h, int ldh, int l, int rows, int cols, const double* x, double alpha,
                 double* y) {
    for (int r = 0; r < rows; ++r) {
        double sum = 0.0;
        for (int c = 0; c < cols; ++c) sum += h[(l + r) * ldh + l + c] * x[c];
        y[r] = alpha * y[r] + sum;
    }
}

// The magnitude of the first element of largest magnitude of v[0..nv).
double largest_magnitude(const double* v, int nv) {
    return std::fabs(v[find_max_abs_index(nv, v, 1)]);
}

// I - tau·v·vᵀ (v[0] = 1, nr elements) applied from the left to rows
// [k, k + nr) of columns [c0, c1] of h.
void reflect_rows(double* h, int ldh, int k, int nr, int c0, int c1, const double* v, double tau) {
    if (tau == 0.0) return;
    for (int j = c0; j <= c1; ++j) {
        double sum = 0.0;
        for (int t = 0; t < nr; ++t) sum += v[t] * h[(k + t) * ldh + j];
        for (int t = 0; t < nr; ++t) h[(k + t) * ldh + j] -= tau * v[t] * sum;
    }
}

// The same reflector from the right to columns [k, k + nr) of rows [r0, r1].
void reflect_columns(double* h, int ldh, int k, int nr, int r0, int r1, const double* v,
                     double tau) {
    if (tau == 0.0) return;
    for (int r = r0; r <= r1; ++r) {
        double* row = &h[r * ldh + k];
        double sum = 0.0;
        for (int t = 0; t < nr; ++t) sum += row[t] * v[t];
        for (int t = 0; t < nr; ++t) row[t] -= tau * sum * v[t];
    }
}

}  // namespace

void form_shift_column(const double* h, int ldh, int l, int ns, const double* wr, const double* wi,
                       double smlnum, double* v, double* vv) {
    v[0] = 1.0;
    for (int t = 1; t <= ns; ++t) v[t] = 0.0;
    int nv = 1;
    for (int j = 0; j < ns; ++j) {
        if (wi[j] < 0.0) continue;
        std::copy(v, v + nv + 1, vv);
        if (wi[j] == 0.0) {
            block_times(h, ldh, l, nv + 1, nv, vv, -wr[j], v);
            nv += 1;
        } else {
            // (G - w)(G - conj w) = G² - 2 Re(w) G + |w|², in two products.
            block_times(h, ldh, l, nv + 1, nv, v, -2.0 * wr[j], vv);
            double f = 1.0 / std::max(largest_magnitude(vv, nv + 1), smlnum);
            for (int t = 0; t <= nv; ++t) vv[t] *= f;
            const double absw = compute_hypot(wr[j], wi[j]);
            f = (f * absw) * absw;
            block_times(h, ldh, l, nv + 2, nv + 1, vv, f, v);
            nv += 2;
        }
        const double m = largest_magnitude(v, nv);
        if (m == 0.0) {
            v[0] = 1.0;
            for (int t = 1; t < nv; ++t) v[t] = 0.0;
        } else {
            const double f = 1.0 / std::max(m, smlnum);
            for (int t = 0; t < nv; ++t) v[t] *= f;
        }
    }
}

int sweep_multishift_qr(int wantt, int wantz, int n, int ilo, int ihi, double* h, int ldh,
                        double* wr, double* wi, double* z, int ldz) {
    constexpr int ns = kMultishiftShifts;
    auto H = [h, ldh](int r, int c) -> double& { return h[r * ldh + c]; };
    // The shift window and the two vectors of the shift polynomial.
    double s[kMultishiftWindow * kMultishiftWindow];
    double v[kVectorLength];
    double vv[kVectorLength];
    const int nh = ihi - ilo;
    const double smlnum = kGeSafeMin * (nh / kGeUnitRoundoff);
    int i1 = 0;
    int i2 = n - 1;
    int itn = kIterationsPerRow * nh;
    int i = ihi - 1;
    while (i >= ilo) {
        int l = ilo;
        bool split = false;
        int its = 0;
        for (; its <= itn; ++its) {
            l = find_negligible_subdiagonal(h, ldh, l, i, smlnum);
            if (l > ilo) H(l, l - 1) = 0.0;
            if (l >= i - kMultishiftMaxBlock + 1) {
                split = true;
                break;
            }
            if (!wantt) {
                i1 = l;
                i2 = i;
            }
            const int w0 = i - ns + 1;
            if (its == kExceptionalSweep1 || its == kExceptionalSweep2) {
                for (int t = w0; t <= i; ++t) {
                    wr[t] = kExceptionalShift * (std::fabs(H(t, t - 1)) + std::fabs(H(t, t)));
                    wi[t] = 0.0;
                }
            } else {
                // The eigenvalues of the trailing window serve as shifts.
                copy_matrix_part(kPartFull, ns, ns, &H(w0, w0), ldh, s, kMultishiftWindow);
                const int ierr = iterate_double_shift_qr(0, 0, ns, 0, ns, s, kMultishiftWindow,
                                                         wr + w0, wi + w0, 0, ns, nullptr, 1);
                // Unconverged window rows take their diagonal element.
                for (int t = 0; t < ierr; ++t) {
                    wr[w0 + t] = s[t * kMultishiftWindow + t];
                    wi[w0 + t] = 0.0;
                }
            }
            // First column of (G - w1)(G - w2)…(G - w6), G the active block.
            form_shift_column(h, ldh, l, ns, wr + w0, wi + w0, smlnum, v, vv);
            // Chase the bulge to the bottom of the active block.
            for (int kk = l; kk <= i - 1; ++kk) {
                const int nr = std::min(ns + 1, i - kk + 1);
                if (kk > l)
                    for (int t = 0; t < nr; ++t) v[t] = H(kk + t, kk - 1);
                const double tau = generate_reflector(nr, &v[0], &v[1], 1);
                if (kk > l) {
                    H(kk, kk - 1) = v[0];
                    for (int r = kk + 1; r <= i; ++r) H(r, kk - 1) = 0.0;
                }
                v[0] = 1.0;
                reflect_rows(h, ldh, kk, nr, kk, i2, v, tau);
                reflect_columns(h, ldh, kk, nr, i1, std::min(kk + nr, i), v, tau);
                if (wantz) reflect_columns(z, ldz, kk, nr, ilo, ihi - 1, v, tau);
            }
        }
        if (!split) return i + 1;
        // A block of at most kMultishiftMaxBlock rows has split off.
        const int info =
            iterate_double_shift_qr(wantt, wantz, n, l, i + 1, h, ldh, wr, wi, ilo, ihi, z, ldz);
        if (info > 0) return info;
        itn -= its;
        i = l - 1;
    }
    return 0;
}

}  // namespace pelox::numeric
