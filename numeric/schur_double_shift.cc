// Francis double-shift QR iteration on a Hessenberg matrix and the standard
// form of its 2 x 2 diagonal blocks (Francis 1961; LAPACK DLAHQR, DLANV2).
#include "numeric/schur_double_shift.h"

#include <algorithm>
#include <cmath>

#include "numeric/dense_auxiliaries.h"
#include "numeric/general_eigen_constants.h"
#include "numeric/hessenberg_reduction.h"
#include "numeric/norm_rotation.h"
#include "numeric/schur_multishift.h"

namespace pelox::numeric {
namespace {

// Iterations allowed per row of the unreduced block.
constexpr int kIterationsPerRow = 30;
// Sweeps at which an exceptional shift breaks a possible cycle.
constexpr int kExceptionalSweep1 = 10;
constexpr int kExceptionalSweep2 = 20;
constexpr double kExceptionalShift = 0.75;
constexpr double kExceptionalProduct = -0.4375;

double sign_of(double a, double b) { return std::copysign(std::fabs(a), b); }

}  // namespace

int find_negligible_subdiagonal(const double* h, int ldh, int l, int i, double smlnum) {
    int k = i;
    for (; k > l; --k) {
        double tst = std::fabs(h[(k - 1) * ldh + k - 1]) + std::fabs(h[k * ldh + k]);
        if (tst == 0.0)
            tst = compute_hessenberg_norm(kNormOne, i - l + 1, ldh, &h[l * ldh + l], nullptr);
        if (std::fabs(h[k * ldh + k - 1]) <= std::max(kGeUnitRoundoff * tst, smlnum)) break;
    }
    return k;
}

void standardize_schur_block(double* a, double* b, double* c, double* d, double* rt1r, double* rt1i,
                             double* rt2r, double* rt2i, double* cs, double* sn) {
    // Real eigenvalues are split off only when the discriminant is clearly
    // positive; otherwise the block is made to have equal diagonal elements.
    constexpr double kMultiple = 4.0;
    if (*c == 0.0) {
        *cs = 1.0;
        *sn = 0.0;
    } else if (*b == 0.0) {
        *cs = 0.0;
        *sn = 1.0;
        std::swap(*a, *d);
        *b = -*c;
        *c = 0.0;
    } else if (*a - *d == 0.0 && std::signbit(*b) != std::signbit(*c)) {
        *cs = 1.0;
        *sn = 0.0;
    } else {
        const double temp = *a - *d;
        double p = 0.5 * temp;
        const double bcmax = std::max(std::fabs(*b), std::fabs(*c));
        const double bcmis =
            std::min(std::fabs(*b), std::fabs(*c)) * sign_of(1.0, *b) * sign_of(1.0, *c);
        const double scale = std::max(std::fabs(p), bcmax);
        double z = (p / scale) * p + (bcmax / scale) * bcmis;
        if (z >= kMultiple * kGeUnitRoundoff) {
            z = p + sign_of(std::sqrt(scale) * std::sqrt(z), p);
            *a = *d + z;
            *d = *d - (bcmax / z) * bcmis;
            const double tau = compute_hypot(*c, z);
            *cs = z / tau;
            *sn = *c / tau;
            *b = *b - *c;
            *c = 0.0;
        } else {
            const double sigma = *b + *c;
            const double tau = compute_hypot(sigma, temp);
            *cs = std::sqrt(0.5 * (1.0 + std::fabs(sigma) / tau));
            *sn = -(p / (tau * *cs)) * sign_of(1.0, sigma);
            const double aa = *a * *cs + *b * *sn;
            const double bb = -*a * *sn + *b * *cs;
            const double cc = *c * *cs + *d * *sn;
            const double dd = -*c * *sn + *d * *cs;
            *a = aa * *cs + cc * *sn;
            *b = bb * *cs + dd * *sn;
            *c = -aa * *sn + cc * *cs;
            *d = -bb * *sn + dd * *cs;
            const double mid = 0.5 * (*a + *d);
            *a = mid;
            *d = mid;
            if (*c != 0.0) {
                if (*b != 0.0) {
                    if (std::signbit(*b) == std::signbit(*c)) {
                        // Real eigenvalues after all: make the block triangular.
                        const double sab = std::sqrt(std::fabs(*b));
                        const double sac = std::sqrt(std::fabs(*c));
                        p = sign_of(sab * sac, *c);
                        const double t = 1.0 / std::sqrt(std::fabs(*b + *c));
                        *a = mid + p;
                        *d = mid - p;
                        *b = *b - *c;
                        *c = 0.0;
                        const double cs1 = sab * t;
                        const double sn1 = sac * t;
                        const double rot = *cs * cs1 - *sn * sn1;
                        *sn = *cs * sn1 + *sn * cs1;
                        *cs = rot;
                    }
                } else {
                    *b = -*c;
                    *c = 0.0;
                    const double rot = *cs;
                    *cs = -*sn;
                    *sn = rot;
                }
            }
        }
    }
    *rt1r = *a;
    *rt2r = *d;
    if (*c == 0.0) {
        *rt1i = 0.0;
        *rt2i = 0.0;
    } else {
        *rt1i = std::sqrt(std::fabs(*b)) * std::sqrt(std::fabs(*c));
        *rt2i = -*rt1i;
    }
}

namespace {

// The state of one double-shift iteration: the matrix, the Schur vectors it
// accumulates into, and the columns [i1, i2] the transformations reach.
struct DoubleShiftIteration {
    double* h;
    int ldh;
    int wantt;
    int wantz;
    int iloz;
    int ihiz;
    double* z;
    int ldz;
    int i1;
    int i2;

    double& H(int r, int c) const { return h[r * ldh + c]; }
};

// The shifts of a sweep on the active block ending at row i: the
// eigenvalues of its trailing 2 x 2 block, as its diagonal and the product
// of its off-diagonal; an exceptional shift at the sweeps that break a
// possible cycle.
struct Shifts {
    double h44;
    double h33;
    double h43h34;
};

Shifts choose_shifts(const DoubleShiftIteration& it, int i, int its) {
    if (its == kExceptionalSweep1 || its == kExceptionalSweep2) {
        const double s = std::fabs(it.H(i, i - 1)) + std::fabs(it.H(i - 1, i - 2));
        return {kExceptionalShift * s, kExceptionalShift * s, kExceptionalProduct * s * s};
    }
    return {it.H(i, i), it.H(i - 1, i - 1), it.H(i, i - 1) * it.H(i - 1, i)};
}

// The first row m from the bottom (down to l) where the bulge can start
// without disturbing the negligible subdiagonal above it; v receives the
// scaled first column of the double-shift polynomial at row m.
int find_bulge_start(const DoubleShiftIteration& it, int l, int i, const Shifts& sh, double* v) {
    int m = i - 2;
    for (; m >= l; --m) {
        const double h11 = it.H(m, m);
        const double h22 = it.H(m + 1, m + 1);
        const double h21 = it.H(m + 1, m);
        const double h12 = it.H(m, m + 1);
        const double h44s = sh.h44 - h11;
        const double h33s = sh.h33 - h11;
        double v1 = (h33s * h44s - sh.h43h34) / h21 + h12;
        double v2 = h22 - h11 - h33s - h44s;
        double v3 = it.H(m + 2, m + 1);
        const double s = std::fabs(v1) + std::fabs(v2) + std::fabs(v3);
        v1 /= s;
        v2 /= s;
        v3 /= s;
        v[0] = v1;
        v[1] = v2;
        v[2] = v3;
        if (m == l) break;
        const double tst =
            std::fabs(v1) * (std::fabs(it.H(m - 1, m - 1)) + std::fabs(h11) + std::fabs(h22));
        if (std::fabs(it.H(m, m - 1)) * (std::fabs(v2) + std::fabs(v3)) <= kGeUnitRoundoff * tst)
            break;
    }
    return m;
}

// The reflector I - t1 [1 v2 v3]' [1 v2 v3] of rows and columns kk .. kk+2
// from both sides (rows up to column i2, columns from row i1 to
// min(kk + 3, i)), and into z.
void apply_reflector3(const DoubleShiftIteration& it, int kk, int i, double t1, double v2,
                      double v3) {
    const double t2 = t1 * v2;
    const double t3 = t1 * v3;
    for (int j = kk; j <= it.i2; ++j) {
        const double sum = it.H(kk, j) + v2 * it.H(kk + 1, j) + v3 * it.H(kk + 2, j);
        it.H(kk, j) -= sum * t1;
        it.H(kk + 1, j) -= sum * t2;
        it.H(kk + 2, j) -= sum * t3;
    }
    for (int j = it.i1; j <= std::min(kk + 3, i); ++j) {
        const double sum = it.H(j, kk) + v2 * it.H(j, kk + 1) + v3 * it.H(j, kk + 2);
        it.H(j, kk) -= sum * t1;
        it.H(j, kk + 1) -= sum * t2;
        it.H(j, kk + 2) -= sum * t3;
    }
    if (!it.wantz) return;
    for (int j = it.iloz; j < it.ihiz; ++j) {
        double* zr = &it.z[j * it.ldz];
        const double sum = zr[kk] + v2 * zr[kk + 1] + v3 * zr[kk + 2];
        zr[kk] -= sum * t1;
        zr[kk + 1] -= sum * t2;
        zr[kk + 2] -= sum * t3;
    }
}

// The same with a reflector of order 2, at the end of the chase.
void apply_reflector2(const DoubleShiftIteration& it, int kk, int i, double t1, double v2) {
    const double t2 = t1 * v2;
    for (int j = kk; j <= it.i2; ++j) {
        const double sum = it.H(kk, j) + v2 * it.H(kk + 1, j);
        it.H(kk, j) -= sum * t1;
        it.H(kk + 1, j) -= sum * t2;
    }
    for (int j = it.i1; j <= i; ++j) {
        const double sum = it.H(j, kk) + v2 * it.H(j, kk + 1);
        it.H(j, kk) -= sum * t1;
        it.H(j, kk + 1) -= sum * t2;
    }
    if (!it.wantz) return;
    for (int j = it.iloz; j < it.ihiz; ++j) {
        double* zr = &it.z[j * it.ldz];
        const double sum = zr[kk] + v2 * zr[kk + 1];
        zr[kk] -= sum * t1;
        zr[kk + 1] -= sum * t2;
    }
}

// One double-shift sweep: the bulge started at row m by v is chased down to
// row i, a reflector per row restoring the Hessenberg form behind it.
void chase_bulge(const DoubleShiftIteration& it, int l, int m, int i, double* v) {
    for (int kk = m; kk <= i - 1; ++kk) {
        const int nr = std::min(3, i - kk + 1);
        if (kk > m)
            for (int t = 0; t < nr; ++t) v[t] = it.H(kk + t, kk - 1);
        const double t1 = generate_reflector(nr, &v[0], &v[1], 1);
        if (kk > m) {
            it.H(kk, kk - 1) = v[0];
            it.H(kk + 1, kk - 1) = 0.0;
            if (kk < i - 1) it.H(kk + 2, kk - 1) = 0.0;
        } else if (m > l) {
            it.H(kk, kk - 1) = -it.H(kk, kk - 1);
        }
        if (nr == 3)
            apply_reflector3(it, kk, i, t1, v[1], v[2]);
        else if (nr == 2)
            apply_reflector2(it, kk, i, t1, v[1]);
    }
}

// The eigenvalues of the converged block of rows l .. i (one or two rows);
// a 2 x 2 block is put into standard form, its rotation applied to the rest
// of h (wantt) and to z.
void deflate_block(const DoubleShiftIteration& it, int l, int i, double* wr, double* wi) {
    if (l == i) {
        wr[i] = it.H(i, i);
        wi[i] = 0.0;
        return;
    }
    double cs, sn;
    standardize_schur_block(&it.H(i - 1, i - 1), &it.H(i - 1, i), &it.H(i, i - 1), &it.H(i, i),
                            &wr[i - 1], &wi[i - 1], &wr[i], &wi[i], &cs, &sn);
    if (it.wantt) {
        if (it.i2 > i)
            apply_plane_rotation(&it.H(i - 1, i + 1), 1, &it.H(i, i + 1), 1, it.i2 - i, cs, sn);
        apply_plane_rotation(&it.H(it.i1, i - 1), it.ldh, &it.H(it.i1, i), it.ldh, i - it.i1 - 1,
                             cs, sn);
    }
    if (it.wantz)
        apply_plane_rotation(&it.z[it.iloz * it.ldz + i - 1], it.ldz, &it.z[it.iloz * it.ldz + i],
                             it.ldz, it.ihiz - it.iloz, cs, sn);
}

}  // namespace

int iterate_double_shift_qr(int wantt, int wantz, int n, int ilo, int ihi, double* h, int ldh,
                            double* wr, double* wi, int iloz, int ihiz, double* z, int ldz) {
    if (n <= 0 || ilo == ihi) return 0;
    if (ihi == ilo + 1) {
        wr[ilo] = h[ilo * ldh + ilo];
        wi[ilo] = 0.0;
        return 0;
    }
    const int nh = ihi - ilo;
    const double smlnum = kGeSafeMin * (nh / kGeUnitRoundoff);
    DoubleShiftIteration it{h, ldh, wantt, wantz, iloz, ihiz, z, ldz, 0, n - 1};
    int itn = kIterationsPerRow * nh;
    int i = ihi - 1;
    while (i >= ilo) {
        int l = ilo;
        bool converged = false;
        int its = 0;
        for (; its <= itn; ++its) {
            // A negligible subdiagonal element splits the block.
            l = find_negligible_subdiagonal(h, ldh, l, i, smlnum);
            if (l > ilo) it.H(l, l - 1) = 0.0;
            if (l >= i - 1) {
                converged = true;
                break;
            }
            if (!wantt) {
                it.i1 = l;
                it.i2 = i;
            }
            const Shifts shifts = choose_shifts(it, i, its);
            double v[3] = {0.0, 0.0, 0.0};
            const int m = find_bulge_start(it, l, i, shifts, v);
            chase_bulge(it, l, m, i, v);
        }
        if (!converged) return i + 1;
        deflate_block(it, l, i, wr, wi);
        itn -= its;
        i = l - 1;
    }
    return 0;
}

int compute_schur_form(int job, int compz, int n, int ilo, int ihi, double* h, int ldh, double* wr,
                       double* wi, double* z, int ldz) {
    if (job != 0 && job != 1) return -1;
    if (compz < 0 || compz > 2) return -2;
    if (n < 0) return -3;
    if (ilo < 0 || ilo > n) return -4;
    if (ihi < ilo || ihi > n) return -5;
    if (ldh < n) return -7;
    if (compz != 0 && ldz < n) return -11;
    if (compz == 1) set_matrix_part(kPartFull, n, n, 0.0, 1.0, z, ldz);
    for (int i = 0; i < n; ++i) {
        if (i >= ilo && i < ihi) continue;
        wr[i] = h[i * ldh + i];
        wi[i] = 0.0;
    }
    if (n == 0 || ilo == ihi) return 0;
    for (int j = ilo; j + 2 < ihi; ++j)
        for (int r = j + 2; r < n; ++r) h[r * ldh + j] = 0.0;
    const int wantz = compz != 0 ? 1 : 0;
    // Large blocks are first broken up by multishift sweeps.
    if (ihi - ilo > kMultishiftMaxBlock)
        return sweep_multishift_qr(job, wantz, n, ilo, ihi, h, ldh, wr, wi, z, ldz);
    return iterate_double_shift_qr(job, wantz, n, ilo, ihi, h, ldh, wr, wi, ilo, ihi, z, ldz);
}

}  // namespace pelox::numeric
