// Scalar building blocks of the probability functions: an exponential with
// fixed cut-offs, e^x − 1, ln(1 + x), and exact scaling by powers of two.
#pragma once

namespace pelox::numeric {

// Above this the exponential overflows (a little above ln DBL_MAX).
inline constexpr double kExpOverflowArg = 709.78271289339;
// Below this the exponential is returned as +0.
inline constexpr double kExpUnderflowArg = -708.3964185;
// ln DBL_MAX.
inline constexpr double kLogDblMax = 709.782712893384;

// e^x by Cody and Waite's reduction (Cody and Waite 1980) with a rational
// form in g = x − n·ln 2.  x > kExpOverflowArg raises the floating-point
// overflow exception and then overflows in hardware (a trap in the trapping
// mode; +∞ when traps are masked): no finite value is returned.
// x < kExpUnderflowArg gives +0; |x| < 2.710505e-20 gives 1; NaN gives NaN.
// The relative error grows with |x| (one rounded reduction constant), to a
// few times 1e-14 near ±709.
double compute_exp(double x);

// e^x − 1: compute_exp(x) − 1 for |x| > 0.01, else the Taylor polynomial
// through x⁶ in nested form.
double compute_expm1(double x);

// Fraction f and exponent e with x = f·2^e, |f| ∈ [0.5, 1) for normal x;
// +0 gives (0, 0).  Works on the bit pattern (subnormals are not
// normalised).
double split_fraction_exponent(double x, int* exponent);

// x·2^n by replacing the exponent field: ±0 stay as they are; a field at or above
// 2047 overflows (DBL_MAX·DBL_MAX, which traps in the trapping mode); a
// negative field gives +0.  Infinities and NaNs are returned unchanged.
double scale_by_power_of_two(double x, int n);

// The power of two nearest x > 0 on the logarithmic scale (2^e for
// x in [2^e / sqrt 2, 2^e sqrt 2)), within the normal doubles: a number to
// divide by that leaves no rounding and moves by exactly 2^k when x is
// multiplied by 2^k.  1 for x that is not a positive finite number.
double nearest_power_of_two(double x);

// ln(1 + x) for x > −1: the math library for |x| > 0.03125, else
// 2·atanh(x/(2 + x)) as u + u³·R(u²), u = 2x/(2 + x).
double compute_log1p(double x);

}  // namespace pelox::numeric
