// Regularised incomplete gamma function with the gamma density, chi-square
// upper-tail probabilities and quantiles, and the gamma log density.
#pragma once

namespace pelox::numeric {

// Status of the incomplete-gamma routines.
enum GammaStatus : int {
    kGammaOk = 0,
    kGammaFailed = 1,  // bad argument or no convergence
};
const char* gamma_status_name(int code);

// Marker stored in P and Q when compute_incomplete_gamma fails.
inline constexpr double kGammaFailureMarker = -2.0;

// P = γ(s, x)/Γ(s), Q = 1 − P and density = x^(s−1)·e^(−x)/Γ(s), the gamma
// density with shape s at x (note: limit first, shape second).  The smaller
// tail is computed directly: the series or Legendre's continued fraction
// (Abramowitz and Stegun 1964, 6.5.29 and 6.5.31), a shift s → s + 1 for
// s < 1, and for shapes ≥ 1e9 near the mean a corrected Wilson–Hilferty
// normal approximation (Wilson and Hilferty 1931).  s < 0, x < 0 or NaN, and
// non-convergence give kGammaFailed with P = Q = −2, density 0.
int compute_incomplete_gamma(double x, double s, double* P, double* Q, double* density);

// Chi-square upper-tail probability Q(df/2, x/2); the ordinary missing
// value when the incomplete gamma fails (negative x or df, no convergence).
double compute_chisq_upper_prob(double x, int df);

// The p-quantile of the chi-square distribution with df degrees of freedom,
// by Wilson–Hilferty start and at most 11 Newton or Halley steps on the
// incomplete gamma function (stopping at |p − P| ≤ 1e-7·min(p, 1 − p)).
// Returns kGammaFailed, leaving *x untouched, for p < 0,
// p ≥ 0.9999999999999, df ≤ 0, df ≥ 1e14, NaN, or no convergence; p = 0
// gives x = 0.
int compute_chisq_quantile(double p, double df, double* x);

// ln of the gamma density with shape s at x (Stirling form for s ≥ 10 near
// the mode).  x = 0 gives 0 for s = 1 and the ordinary missing value
// otherwise.  Returns kGammaFailed for x < 0, s ≤ 0 or NaN.
int compute_gamma_log_density(double x, double s, double* logDensity);

}  // namespace pelox::numeric
