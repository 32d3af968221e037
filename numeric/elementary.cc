// Exponential, e^x − 1, ln(1 + x) and power-of-two scaling.
#include "numeric/elementary.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/fp_guard.h"

namespace pelox::numeric {

namespace {

// Computes exponentials and logarithms near 1 with fixed cut-offs, and scales doubles by editing
// their exponent bits. The exponential reduces its argument to a small remainder and hands the
// power of two to the bit-level scaling, which also deals with overflow. The e^x - 1 routine falls
// back on that exponential away from zero. No state is kept between calls.
constexpr double kExpTinyArg = 2.710505e-20;
constexpr double kLog2E = 1.4426950408889634;
constexpr double kLn2 = 0.6931471805599453;
constexpr uint64_t kExponentMask = 0x7FF0000000000000ull;
constexpr int kExponentShift = 52;
constexpr uint64_t kSignBit = 0x8000000000000000ull;

inline uint64_t bits_of(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline double from_bits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// An overflow the hardware sees: volatile keeps the compiler from folding
// the product into a constant infinity.
double overflow_now() {
    volatile double big = DBL_MAX;
    return big * big;
}

}  // namespace

double compute_exp(double x) {
    if (std::isnan(x)) return x;
    if (x > kExpOverflowArg) {
        raise_float_exception(kFloatOverflow);
        return overflow_now();
    }
    if (x < kExpUnderflowArg) return 0.0;
    if (std::fabs(x) < kExpTinyArg) return 1.0;
    // Rounds |x|/ln 2 to the nearest integer, which keeps |g| within about 0.35, where the
    // rational form holds.
    int n = static_cast<int>(std::trunc(std::fabs(x) * kLog2E + 0.5));
    if (x < 0) n = -n;
    const double g = x - n * kLn2;
    const double z = g * g;
    const double gp = g * (0.25 + z * (0.006943600015117929 + z * 1.6520330026827912e-05));
    const double q = 0.5 + z * (0.05555386669690012 + z * 0.0004958628849054413);
    // The bracketed form is e^g/2, hence n + 1. For x = 1, n = 1 and g = 0.307, giving 0.680 · 2^2
    // = 2.718.
    return scale_by_power_of_two(0.5 + gp / (q - gp), n + 1);
}

double compute_expm1(double x) {
    // Near zero the subtraction would cancel leading digits, so the series takes over; a NaN fails
    // this test and passes through the polynomial.
    if (std::isgreater(std::fabs(x), 0.01)) return compute_exp(x) - 1.0;
    return x *
           (1.0 + (x / 2.0) *
                      (1.0 + (x / 3.0) * (1.0 + (x / 4.0) * (1.0 + (x / 5.0) * (1.0 + x / 6.0)))));
}

double split_fraction_exponent(double x, int* exponent) {
    const uint64_t b = bits_of(x);
    if (b == 0) {
        *exponent = 0;
        return 0.0;
    }
    *exponent = static_cast<int>((b & kExponentMask) >> kExponentShift) - 1022;
    // An exponent field of 1022 puts the fraction in [0.5, 1): 8 has field 1026, so it splits into
    // 0.5 and exponent 4.
    return from_bits((b & ~kExponentMask) | (uint64_t{1022} << kExponentShift));
}

double scale_by_power_of_two(double x, int n) {
    const uint64_t b = bits_of(x);
    // Either zero stays as it is (a −0 must not become a tiny normal).
    if ((b & ~kSignBit) == 0) return x;
    const long field = static_cast<long>((b & kExponentMask) >> kExponentShift);
    if (field == 2047) return x;
    const long scaled = field + n;
    if (scaled >= 2047) return overflow_now();
    if (scaled < 0) return 0.0;
    return from_bits((b & ~kExponentMask) | (static_cast<uint64_t>(scaled) << kExponentShift));
}

double nearest_power_of_two(double x) {
    // The exponents of the normal doubles and of their reciprocals.
    constexpr int kLeast = -1021, kMost = 1021;
    if (!std::isfinite(x) || !(x > 0.0)) return 1.0;
    int e = 0;
    const double m = std::frexp(x, &e);  // x = m 2^e, 1/2 <= m < 1
    // The switch comes at the geometric midpoint: 3 = 0.75 · 2^2 gives 4, but 2.5 = 0.625 · 2^2
    // gives 2.
    if (m < M_SQRT1_2) --e;
    return std::ldexp(1.0, std::clamp(e, kLeast, kMost));
}

double compute_log1p(double x) {
    // For smaller |x|, forming x + 1 would round away low digits of x.
    if (std::isgreater(std::fabs(x), 0.03125)) return std::log(x + 1.0);
    const double u = x / (0.5 * x + 1.0);
    const double u2 = u * u;
    return u + u * u2 * (0.08333333333333427 - 0.0023812878804825234 * u2) /
                   (1.0 - 0.178575454351365 * u2);
}

}  // namespace pelox::numeric
