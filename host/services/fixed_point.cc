// Fixed-point digits of a double the short way.
#include "host/services/fixed_point.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace pelox::host {

namespace {

// 10 to the power of 0 to 12, exact as doubles and as integers.
constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr uint64_t kIntScale[] = {
    1ull,           10ull,           100ull,          1000ull,      10000ull,
    100000ull,      1000000ull,      10000000ull,     100000000ull, 1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull};
static_assert(sizeof kScale / sizeof kScale[0] == kShortFixedMaxDecimals + 1);
// Scaled numbers below this are whole numbers of a double with room to spare.
constexpr double kLargestScaled = 4e15;
// How near one half the rounding error of a scaled number may come before
// the digits are left to the general conversion.
constexpr double kHalfMargin = 1e-6;

}  // namespace

char* write_short_fixed(double v, int decimals, char* buf) {
    if (decimals < 0 || decimals > kShortFixedMaxDecimals) return nullptr;
    const double a = std::fabs(v);
    // Checked before any arithmetic, without a signal for a NaN: the step
    // runs with overflow and invalid operations trapped, and printf, which
    // the short way stands in for, raises neither.
    if (!std::isless(a, kLargestScaled)) return nullptr;
    const double scale = kScale[decimals];
    const double n = std::nearbyint(a * scale);
    if (!(n < kLargestScaled)) return nullptr;
    // a * scale - n rounded once: within a hair of the exact difference, so
    // below one half (with margin) means n is the nearest whole number to
    // the exact scaled value, which is what correct rounding prints.
    if (!(std::fabs(std::fma(a, scale, -n)) < 0.5 - kHalfMargin)) return nullptr;
    const auto digits = static_cast<uint64_t>(n);
    char* p = buf;
    if (std::signbit(v)) *p++ = '-';
    p = std::to_chars(p, buf + kShortFixedBytes, digits / kIntScale[decimals]).ptr;
    if (decimals > 0) {
        *p++ = '.';
        uint64_t fraction = digits % kIntScale[decimals];
        for (int i = decimals - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p += decimals;
    }
    return p;
}

}  // namespace pelox::host
