// Standard normal distribution: Φ, its logarithms with the log density, the
// quantile (probit) and the Mills ratio.
#pragma once

namespace pelox::numeric {

// Status of compute_normal_log_cdf and compute_mills_ratio.
enum NormalStatus : int {
    kNormalOk = 0,
    kNormalNotConverged = 1,  // the Mills-ratio continued fraction did not converge
};
const char* normal_status_name(int code);

// Φ(x), from erf and erfc by Cody's rational Chebyshev approximations (Cody
// 1969); 0 or 1 at the extremes; NaN gives NaN.
double compute_normal_cdf(double x);

// ln Φ(x), ln(1 − Φ(x)) and ln φ(x) = −x²/2 − ln √(2π), without underflow in
// the tails (the smaller tail from the Mills ratio for |x| ≥ 5).  On
// kNormalNotConverged only logDensity is written.  NaN gives NaN outputs.
int compute_normal_log_cdf(double x, double* logP, double* logQ, double* logDensity);

// Φ⁻¹(p) for 0 ≤ p ≤ 1: rational approximations in t = √(−2 ln a) − √(2 ln 2),
// a = min(p, 1 − p), split at a = 0.01 (relative error below 1e-17 before
// rounding), and Newton's method on ln Φ for p < 1e-16.  p = 0 gives
// −37.64030867301702, p = 1 gives 7.941345326170997; a Newton failure gives
// −37.51776241585513.  p outside [0, 1] or NaN gives the ordinary missing
// value.
double compute_normal_quantile(double p);

// (1 − Φ(x))/φ(x).  x < 5: from Φ (the plain 1/φ(x) for x < −10); x ≥ 5: the
// continued fraction 1/(x + 1/(x + 2/(x + 3/(x + …)))) by forward recurrence,
// at most 101 convergents.  Returns kNormalOk or kNormalNotConverged (r is
// then the last convergent).
int compute_mills_ratio(double x, double* r);

}  // namespace pelox::numeric
