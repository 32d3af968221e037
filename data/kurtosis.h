// Univariate and multivariate kurtosis of a group's analysis variables, and
// the two estimates of the common kurtosis parameter of elliptical
// distributions (Browne 1984; Bentler 1983), from the sums of one data pass.
#pragma once

#include <cstdint>

#include "data/adf_moments.h"
#include "grouprec.h"

namespace pelox::data {

// The variance divisors the statistics use: L = D(1), M = D(0), A = D(-1),
// E2 = D(2), E3 = D(3) of VARDEF= (N-1, N, N+1, N-2, N-3 under DF).
struct KurtosisDivisors {
    double l = 0.0, m = 0.0, a = 0.0, e2 = 0.0, e3 = 0.0;
};
KurtosisDivisors kurtosis_divisors(const char* vardef, double n, double sum_weights);

// Skewness and excess kurtosis of each variable from U3 = Σ w z³ and
// U4 = Σ w z⁴ of its deviations from the mean in units of its standard
// deviation s (z = x / s, as AdfSums forms them with s as the scale), so
// that nothing here depends on the data's units.  Default (small-sample
// adjusted):
//   skew = M/(L E2) · U3,  kurt = A M/(L E2 E3) · U4 − 3 L²/(E2 E3);
// biased (O = L s², the sum of squares): skew = √M U3 / L^1.5,
// kurt = M U4 / L² − 3.  Both missing when M ≤ 3; skewness 0 and kurtosis
// −3 for a constant variable: s not positive, or below the rounding of its
// mean.
void univariate_kurtosis(int32_t p, const double* mean, const double* sd, const double* u3,
                         const double* u4, const KurtosisDivisors& d, bool biased, double* skewness,
                         double* kurtosis);

// kappa_mean = mean over the quadruples i ≥ j ≥ k ≥ l of Q/P − 1 and
// kappa_ls = Σ P Q / Σ P² − 1, with Q the fourth-order moment (divisor M,
// `fourth` packed over the moments) and P = (L/M)² (S_ij S_kl + S_ik S_jl +
// S_il S_jk), S the divisor-L covariances (packed).  kappa_ls stays as it
// came when Σ P² vanishes.
void kappa_estimates(int32_t p, const double* cov, const double* fourth, double l, double m,
                     double* kappa_mean, double* kappa_ls);

// Normalizes the top contributions c in place: ((c + v)·a − v)/√(8v/M),
// v = p(p+2), a = (W/L)²; returns the number of used entries.
int32_t normalize_top_contributions(int32_t p, double* contrib, const int32_t* ordinal, double a,
                                    double m);

// Leaves the group record without kurtosis results: the arrays null, no
// top contributions, Mardia's sum and the kappa estimates missing.
void clear_kurtosis_results(GROUPREC* group);

// The group's kurtosis pass: runs the data pass into `sums` and, when the
// sums carry the univariate powers, leaves the kurtosis results in the
// group record (univ_skewness, univ_kurtosis, mardia_sum, top_kurt_*,
// kappa_mean, kappa_ls; the arrays from pool 124).  `cov` holds the divisor-L
// covariances, `mu` the means after PARTIAL, `b` the PARTIAL rows or null.
// 0, or 1 when no observation could be used.
int compute_kurtosis(GROUPREC* group, AdfSums& sums, const double* cov, const double* mu,
                     const double* b, int32_t q_kept);

}  // namespace pelox::data
