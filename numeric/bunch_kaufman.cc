// Bunch–Kaufman factorization of packed symmetric matrices and its solve.
// The packed lower array is read as the column-packed upper triangle it
// equals: U(i, j), i ≤ j, is element j(j+1)/2 + i, so column j of U is row j
// of the packed array.
#include "numeric/bunch_kaufman.h"

#include <cmath>
#include <utility>

#include "numeric/inline_dot.h"
#include "numeric/machine_constants.h"
#include "packed_index.h"

namespace pelox::numeric {

namespace {

constexpr double kUnderflowGuard = kSafeMinimum;

inline double* column(double* a, int j) { return a + packed_size(j); }
inline const double* column(const double* a, int j) { return a + packed_size(j); }

bool has_nan(const double* a, int n) {
    const long size = packed_size(n);
    for (long i = 0; i < size; ++i) {
        if (std::isnan(a[i])) return true;
    }
    return false;
}

// Exchanges rows and columns p and q (p < q) of the leading (q+1)×(q+1)
// block of U: column entries above p, the diagonal pair, and row p between.
void interchange(double* a, int p, int q) {
    double* cp = column(a, p);
    double* cq = column(a, q);
    for (int i = 0; i <= p; ++i) std::swap(cp[i], cq[i]);
    for (int j = q; j >= p; --j) std::swap(cq[j], column(a, j)[p]);
}

// Determinant and inertia over the diagonal blocks of the factor.
void determinant_and_inertia(int n, double tol, int singular, const double* a, const int* kpvt,
                             double* info) {
    double mantissa = 1.0, exponent = 0.0;
    double positive = 0.0, negative = 0.0, zero = 0.0;
    bool underflowed = false;
    auto take = [&](double d) {
        if (std::islessequal(std::fabs(d), tol)) {
            zero += 1.0;
        } else if (d > 0.0) {
            positive += 1.0;
        } else {
            negative += 1.0;
        }
        if (singular != 0 || underflowed) return;
        scale_decimal(&mantissa, &exponent, d);
        if (std::fabs(mantissa) <= kUnderflowGuard) {
            mantissa = 0.0;
            exponent = 1.0;
            underflowed = true;
            return;
        }
        renormalize_decimal(&mantissa, &exponent);
    };
    for (int k = 0; k < n;) {
        const double akk = column(a, k)[k];
        if (kpvt[k] >= 0 || k + 1 >= n) {
            take(akk);
            k += 1;
            continue;
        }
        // det [[d, s], [s, c]] = (d/t·c − t)·t with t = |s|, formed so that
        // neither factor under- or overflows.
        const double t = std::fabs(column(a, k + 1)[k]);
        take(t <= kUnderflowGuard ? 0.0 : (akk / t) * column(a, k + 1)[k + 1] - t);
        take(t);
        k += 2;
    }
    if (singular != 0) {
        mantissa = 0.0;
        exponent = 0.0;
    }
    info[kBkDetMantissa] = mantissa;
    info[kBkDetExponent] = exponent;
    info[kBkPositive] = positive;
    info[kBkNegative] = negative;
    info[kBkZero] = zero;
}

}  // namespace

int factor_bunch_kaufman_packed(int n, double tol, double* info, double* a, int* kpvt) {
    if (n <= 0) {
        if (info != nullptr) {
            info[kBkDetMantissa] = 1.0;
            info[kBkDetExponent] = 0.0;
            info[kBkPositive] = info[kBkNegative] = info[kBkZero] = 0.0;
        }
        return 0;
    }
    // A negative or NaN tolerance would let an all-zero pivot column through
    // to a division.
    const double t = std::isgreater(tol, 0.0) ? tol : 0.0;

    // A missing value anywhere makes every pivot meaningless: report every
    // row singular rather than factor NaNs into plausible-looking output.
    if (has_nan(a, n)) {
        for (int k = 0; k < n; ++k) kpvt[k] = k;
        if (info != nullptr) {
            info[kBkDetMantissa] = info[kBkDetExponent] = 0.0;
            info[kBkPositive] = info[kBkNegative] = 0.0;
            info[kBkZero] = n;
        }
        return n;
    }

    int singular = 0;
    int k = n - 1;
    while (k > 0) {
        double* ck = column(a, k);
        const double absakk = std::fabs(ck[k]);
        // Largest off-diagonal magnitude of column k; the first one wins ties.
        int imax = 0;
        double colmax = std::fabs(ck[0]);
        for (int i = 1; i < k; ++i) {
            if (std::fabs(ck[i]) > colmax) {
                colmax = std::fabs(ck[i]);
                imax = i;
            }
        }

        int kstep = 1;
        bool swap = false;
        if (!(absakk >= kBunchKaufmanAlpha * colmax)) {
            // Largest off-diagonal magnitude in row/column imax up to k.
            double rowmax = 0.0;
            for (int j = imax + 1; j <= k; ++j)
                rowmax = std::fmax(rowmax, std::fabs(column(a, j)[imax]));
            const double* cimax = column(a, imax);
            for (int j = 0; j < imax; ++j) rowmax = std::fmax(rowmax, std::fabs(cimax[j]));
            if (std::fabs(cimax[imax]) >= kBunchKaufmanAlpha * rowmax) {
                swap = true;
            } else if (!(absakk >= kBunchKaufmanAlpha * colmax * (colmax / rowmax))) {
                kstep = 2;
                swap = imax != k - 1;
            }
        }

        if (std::fmax(absakk, colmax) <= t) {
            // No usable pivot: leave the column(s) unfactored and count them.
            kpvt[k] = k;
            ++singular;
            if (kstep == 2) {
                kpvt[k - 1] = k - 1;
                ++singular;
            }
            k -= kstep;
            continue;
        }

        if (kstep == 1) {
            if (swap) interchange(a, imax, k);
            const double rk = -1.0 / ck[k];
            for (int j = k - 1; j >= 0; --j) {
                const double mulk = rk * ck[j];
                double* cj = column(a, j);
                for (int i = 0; i <= j; ++i) cj[i] = mulk * ck[i] + cj[i];
                ck[j] = mulk;
            }
            kpvt[k] = swap ? imax : k;
        } else {
            double* ckm1 = column(a, k - 1);
            if (swap) {
                interchange(a, imax, k - 1);
                std::swap(ck[k - 1], ck[imax]);
            }
            if (k >= 2) {
                const double w = 1.0 / ck[k - 1];
                const double ak = ck[k] * w;
                const double akm1 = ckm1[k - 1] * w;
                const double rdenom = 1.0 / (1.0 - ak * akm1);
                for (int j = k - 2; j >= 0; --j) {
                    const double bk = ck[j] * w;
                    const double bkm1 = ckm1[j] * w;
                    const double mulk = (akm1 * bk - bkm1) * rdenom;
                    const double mulkm1 = (ak * bkm1 - bk) * rdenom;
                    double* cj = column(a, j);
                    for (int i = 0; i <= j; ++i) cj[i] = mulk * ck[i] + cj[i];
                    for (int i = 0; i <= j; ++i) cj[i] = mulkm1 * ckm1[i] + cj[i];
                    ck[j] = mulk;
                    ckm1[j] = mulkm1;
                }
            }
            kpvt[k] = kpvt[k - 1] = swap ? -(imax + 1) : -k;
        }
        k -= kstep;
    }
    if (k == 0) {
        kpvt[0] = 0;
        if (std::fabs(a[0]) <= t) ++singular;
    }

    if (info != nullptr) determinant_and_inertia(n, t, singular, a, kpvt, info);
    return singular;
}

int solve_bunch_kaufman_packed(int n, int nrhs, int ld, const double* a, double* b,
                               const int* kpvt) {
    if (nrhs <= 0) return 0;
    for (int r = 0; r < nrhs; ++r) {
        auto B = [&](int i) -> double& { return b[static_cast<long>(i) * ld + r]; };
        // Backward: interchanges, the transformations and D⁻¹.
        for (int k = n - 1; k >= 0;) {
            const double* ck = column(a, k);
            if (kpvt[k] >= 0) {
                if (k > 0) {
                    if (kpvt[k] != k) std::swap(B(k), B(kpvt[k]));
                    const double bk = B(k);
                    for (int i = 0; i < k; ++i) B(i) = bk * ck[i] + B(i);
                }
                B(k) = B(k) / ck[k];
                k -= 1;
                continue;
            }
            const double* ckm1 = column(a, k - 1);
            if (k > 1) {
                const int kp = -kpvt[k] - 1;
                if (kp != k - 1) std::swap(B(k - 1), B(kp));
                const double bk = B(k);
                const double bkm1 = B(k - 1);
                for (int i = 0; i < k - 1; ++i) B(i) = bk * ck[i] + B(i);
                for (int i = 0; i < k - 1; ++i) B(i) = bkm1 * ckm1[i] + B(i);
            }
            const double w = 1.0 / ck[k - 1];
            const double akm1 = ckm1[k - 1] * w;
            const double ak = ck[k] * w;
            const double bk = B(k) * w;
            const double bkm1 = B(k - 1) * w;
            const double denom = ak * akm1 - 1.0;
            B(k) = (akm1 * bk - bkm1) / denom;
            B(k - 1) = (ak * bkm1 - bk) / denom;
            k -= 2;
        }
        // Forward: the transposed transformations and the interchanges.
        for (int k = 0; k < n;) {
            if (kpvt[k] >= 0) {
                if (k > 0) {
                    const double* ck = column(a, k);
                    double s = 0.0;
                    for (int i = 0; i < k; ++i) s += ck[i] * B(i);
                    B(k) += s;
                    if (kpvt[k] != k) std::swap(B(k), B(kpvt[k]));
                }
                k += 1;
                continue;
            }
            if (k > 0) {
                const double* ck = column(a, k);
                const double* ckp1 = column(a, k + 1);
                double s = 0.0, s1 = 0.0;
                for (int i = 0; i < k; ++i) s += ck[i] * B(i);
                for (int i = 0; i < k; ++i) s1 += ckp1[i] * B(i);
                B(k) += s;
                B(k + 1) += s1;
                const int kp = -kpvt[k] - 1;
                if (kp != k) std::swap(B(k), B(kp));
            }
            k += 2;
        }
    }
    return nrhs;
}

}  // namespace pelox::numeric
