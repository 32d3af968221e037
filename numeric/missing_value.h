// The ordinary missing value of the host's NaN-coded missing-value
// convention, for numerical routines that report "no value".
#pragma once

#include <bit>
#include <cstdint>

#include "host/missing_values.h"

namespace pelox::numeric {

inline constexpr uint64_t kOrdinaryMissingBits = kMissingOrdinaryBits;

// The ordinary missing value ".".
constexpr double ordinary_missing() { return std::bit_cast<double>(kOrdinaryMissingBits); }

// True when x carries exactly the bit pattern of the ordinary missing value.
constexpr bool is_ordinary_missing(double x) {
    return std::bit_cast<uint64_t>(x) == kOrdinaryMissingBits;
}

}  // namespace pelox::numeric
