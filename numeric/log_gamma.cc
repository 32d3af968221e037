// ln Γ(x) by recurrence into [1, 2] and rational approximations, or by
// Stirling's series for large x.
#include "numeric/log_gamma.h"

#include <cmath>

#include "numeric/machine_constants.h"

namespace pelox::numeric {

namespace {

constexpr double kHalfUlpOfOne = kUnitRoundoff;
constexpr double kStirlingFrom = 15.0;
constexpr double kLogGammaOneAndHalf = -0.12078223763524522;

// ln Γ(1 + c) = c·P1(c)/Q1(c) on c ∈ [0, 0.5]; P1(0) = −γ.  Minimax in
// relative error, fitted for this library.
constexpr double kP1[7] = {-0.57721566490153286, -0.80853933275177928, 0.20187495809248167,
                           0.75442615078913058,  0.36871090486273448,  0.058527202351152463,
                           0.0022157815268243309};
// Q1(0) = 1, so P1(0) alone is the slope of ln Γ at 1.
constexpr double kQ1[7] = {1.0,
                           2.8256446686250721,
                           2.9823151038864715,
                           1.4497445896790684,
                           0.32200282621355003,
                           0.027605294442725508,
                           0.00053566702182612252};
// ln Γ(2 + c) = c·P2(c)/Q2(c) on c ∈ [−0.5, 0]; P2(0) = 1 − γ.
constexpr double kP2[7] = {0.42278433509846714,  0.96958332869754353,  0.80248894778195995,
                           0.30757552813856317,  0.056125339983841689, 0.0043335800887484442,
                           9.3814062836095722e-5};
constexpr double kQ2[7] = {1.0,
                           1.5306061307184333,
                           0.88998385059368447,
                           0.24384562994859344,
                           0.031505573141505552,
                           0.001643646233485951,
                           2.0736841038479427e-5};

// Seven coefficients, lowest power first.
inline double horner6(const double* c, double x) {
    return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * (c[4] + x * (c[5] + x * c[6])))));
}

}  // namespace

double compute_stirling_correction(double x) {
    // After 1/x is taken out, the series runs in powers of 1/x², hence the nesting in y. x is not
    // checked here; a zero would divide by zero.
    const double y = 1.0 / (x * x);
    return (1.0 / x) *
           (1.0 / 12.0 +
            y * (-1.0 / 360.0 +
                 y * (1.0 / 1260.0 +
                      y * (-1.0 / 1680.0 + y * (1.0 / 1188.0 + y * (-691.0 / 360360.0))))));
}

double compute_log_gamma(double x) {
    // NaN compares false with everything below, so it has to leave before the range tests.
    if (std::isnan(x)) return x;
    if (x <= kLogGammaMinArg) return kLogGammaBadArg;
    if (std::fabs(x - 1.0) < kHalfUlpOfOne || std::fabs(x - 2.0) < kHalfUlpOfOne) return 0.0;
    if (x >= kStirlingFrom) {
        return kLnSqrt2Pi - x + (x - 0.5) * std::log(x) + compute_stirling_correction(x);
    }
    // Γ(x) = a·Γ(b) with 1 ≤ b ≤ 2.
    double a = 1.0;
    double b = x;
    // Γ(b) = Γ(b + 1)/b. x is positive here, so one pass is enough: x = 0.25 gives a = 4, b =
    // 1.25. The lower limit on x keeps 1/b from overflowing.
    while (b < 1.0) {
        a = a / b;
        b = b + 1.0;
    }
    // Γ(b + 1) = b·Γ(b), so b is lowered before it multiplies a. x = 4.5 goes through b = 3.5,
    // 2.5, 1.5 and ends with a = 3.5·2.5·1.5 = 13.125.
    while (b > 2.0) {
        b = b - 1.0;
        a = a * b;
    }
    // For a half-integer x the loops end at b = 1.5: x = 0.5 gives a = 2 and ln 2 − 0.12078 =
    // 0.57236, which is ln √π.
    if (std::fabs(x - 0.5 - std::trunc(x)) < kHalfUlpOfOne)
        return std::log(a) + kLogGammaOneAndHalf;
    double r;
    // Each fit has its zero of ln Γ, at b = 1 or b = 2, as the explicit factor c. That keeps the
    // relative accuracy of ln Γ(b) where it goes to 0.
    if (b < 1.5) {
        const double c = b - 1.0;
        r = c * horner6(kP1, c) / horner6(kQ1, c);
    } else {
        const double c = b - 2.0;
        r = c * horner6(kP2, c) / horner6(kQ2, c);
    }
    return std::log(a) + r;
}

}  // namespace pelox::numeric
