// Fixed-point digits of a double, as the C library's printf "%.*f" writes
// them (correctly rounded, ties to even), without its format parsing.
// Listings format every number of every table this way.
#pragma once

#include <cstddef>

namespace pelox::host {

// The most decimals the short way takes; more go to the general conversion.
inline constexpr int kShortFixedMaxDecimals = 12;
// Room that every text of write_fixed takes at most.
inline constexpr size_t kShortFixedBytes = 32;

// Writes the "%.*f" text of a finite v into buf (kShortFixedBytes at least)
// and returns its end, when the rounding is certain the short way: decimals
// 0 to kShortFixedMaxDecimals, |v| * 10^decimals below 4e15 and not within
// a hair of a tie.  Returns null otherwise (nothing written that counts).
char* write_short_fixed(double v, int decimals, char* buf);

}  // namespace pelox::host
