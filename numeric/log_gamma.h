// Logarithm of the gamma function and the remainder of Stirling's series.
#pragma once

#include "numeric/machine_constants.h"

namespace pelox::numeric {

// ln √(2π).
inline constexpr double kLnSqrt2Pi = 0.9189385332046728;
// Sentinel returned by compute_log_gamma for x ≤ kLogGammaMinArg.
inline constexpr double kLogGammaBadArg = -99.0;
// One unit in the last place above DBL_MIN.
inline constexpr double kLogGammaMinArg = kSafeMinimum;

// ln Γ(x).  x ≤ kLogGammaMinArg (0 and every negative argument):
// kLogGammaBadArg.  x ≥ 15: Stirling's series with six terms.  Otherwise
// Γ(x) = a·Γ(b) with b ∈ [1, 2] by the recurrence, and ln Γ(b) from a
// rational minimax approximation on [1, 1.5] or [1.5, 2] (relative error
// below 1e-19 before rounding); half-integers use ln Γ(1.5) directly.
// NaN gives NaN.
double compute_log_gamma(double x);

// ln Γ(x) − ((x − 0.5)·ln x − x + ln √(2π)) from the first six terms
// B₂ₖ/(2k(2k − 1)x^(2k−1)) of Stirling's series (Abramowitz and Stegun
// 1964, 6.1.40); meant for large x (truncation error about 6e-16 relative
// at x = 10, below 1e-18 at x = 15).
double compute_stirling_correction(double x);

}  // namespace pelox::numeric
