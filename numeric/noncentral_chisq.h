// Noncentral chi-square distribution on the log scale: CDF (Poisson-mixture
// series or quadrature of the density), log density, quantiles, and the
// noncentrality search behind RMSEA confidence limits.
#pragma once

#include "numeric/distribution_inverter.h"
#include "numeric/quadrature.h"

namespace pelox::numeric {

// Request flags of NcChisqProb (combinable, 1..15).
enum NcChisqFlags : int {
    kNcWantLogCdf = 1,
    kNcWantLogDensity = 2,
    kNcWantQuantileP = 4,
    kNcWantQuantileQ = 8,
};

// One question about χ²(df, λ).  Callers zero the record and fill flags,
// df, ncp, tolerance (8.881784197001256e-16) and x, p or q.
struct NcChisqProb {
    double p = 0;  // lower-tail probability (flag 4, RMSEA search)
    double x = 0;  // argument (flags 1, 2) or quantile (flags 4, 8)
    double df = 0;
    double ncp = 0;  // λ ≥ 0 (output of the RMSEA search)
    double log_p = 0;
    double log_q = 0;  // also the inverter's value slot under flag 8
    double log_density = 0;
    double tolerance = 0;
    double q = 0;        // upper-tail probability (flag 8)
    int lower_tail = 0;  // 1 when the quadrature integrates [0, x]
    int flags = 0;
    double bessel_order = 0;  // ν = (df − 2)/2
    double half_order = 0;    // ν/2
    double root_ncp = 0;      // √λ
    double widen_factor = 0;
    double narrow_factor = 0;
    QuadRec* quadrature = nullptr;
    double floor = 0;
};

// Dispatch: flag 8, else flag 4 (each ends the call), else flag 1 then 2.
// Returns 0, or nonzero when the requested fields are not valid (flags 0 or
// > 15, bad arguments, failed evaluations or searches; flag 8 then sets x
// to the ordinary missing value).
int solve_noncentral_chisq(NcChisqProb* r);

// ln P and ln Q at x: the central gamma problem for λ = 0, the
// Poisson-mixture series for λ ≤ 500, otherwise (or when the series fails)
// the density integrated over [0, x] or [x, ∞), whichever tail is smaller.
int compute_noncentral_chisq_log_cdf(NcChisqProb* r);

// P = P_d + S with the central P_d at the Poisson index d near the weight
// mode and the correction S summed outward from d (Ding 1992 style mixture
// with recurrences in both directions).  0 ok, 1 failed, −1 out of terms.
int sum_noncentral_chisq_series(NcChisqProb* r);

// Quadrature integrand: ½·e^(ℓ − offset) with ℓ the log of twice the
// density at t; raises the offset to trunc(ℓ) + 1 when ℓ exceeds it.
int noncentral_chisq_integrand(double t, void* user, double* value);

// Callbacks of the quantile-from-q searches (one evaluator serves the
// noncentral and the central problem).
int noncentral_chisq_evaluator(InvertRec* r);
int noncentral_chisq_quantile_start(InvertRec* r);
int central_chisq_quantile_start(InvertRec* r);

// Quantile flags of solve_noncentral_chisq (exposed for the dispatch).
int noncentral_chisq_quantile_p(NcChisqProb* r);
int noncentral_chisq_quantile_q(NcChisqProb* r);

// λ with P(X ≤ x; df, λ) = p (Steiger and Lind 1980; Browne and Cudeck
// 1993).  Inputs x, df, p; output ncp.  Returns 0, or 1 when no λ ≥ 0 gives
// p (ncp DBL_MAX for p outside (0, 0.999999999999], the ordinary missing
// value when the central probability is below p, else the last trial).
int find_rmsea_noncentrality(NcChisqProb* r);

}  // namespace pelox::numeric
