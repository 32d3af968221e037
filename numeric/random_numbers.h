// The procedure's random-number generators: a multiplicative congruential
// uniform generator and Box–Muller normal deviates on top of it.
#pragma once

namespace pelox::numeric {

inline constexpr unsigned kLehmerModulus = 2147483647u;  // 2^31 − 1
inline constexpr unsigned kLehmerMultiplier = 397204094u;

// seed ← seed·397204094 mod (2^31 − 1), computed exactly in 64 bits
// (Lehmer 1951; Park and Miller 1988); returns seed/(2^31 − 1).  The seed
// is read as unsigned; a seed ≡ 0 stays 0 and every draw returns 0.
double draw_random_uniform(int* seed);

// cos(2π·u₂)·√(−2 ln u₁) from two successive uniforms (Box and Muller
// 1958); exactly two draws per call, nothing cached.  A degenerate seed
// (u₁ = 0) returns 0 instead of taking ln 0.
double draw_random_normal(int* seed);

}  // namespace pelox::numeric
