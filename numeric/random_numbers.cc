// Lehmer uniform generator and Box–Muller normal deviates.
#include "numeric/random_numbers.h"

#include <cmath>
#include <cstdint>

namespace pelox::numeric {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

double draw_random_uniform(int* seed) {
    const uint64_t p = static_cast<uint64_t>(static_cast<uint32_t>(*seed)) * kLehmerMultiplier;
    // 2^31 ≡ 1 (mod 2^31 − 1): fold the high part onto the low part.
    uint64_t s = (p >> 31) + (p & kLehmerModulus);
    if (s >= kLehmerModulus) s -= kLehmerModulus;
    *seed = static_cast<int>(s);
    return static_cast<double>(s) / 2147483647.0;
}

double draw_random_normal(int* seed) {
    const double u1 = draw_random_uniform(seed);
    const double u2 = draw_random_uniform(seed);
    if (u1 == 0.0) return 0.0;
    return std::cos(kTwoPi * u2) * std::sqrt(-2.0 * std::log(u1));
}

}  // namespace pelox::numeric
