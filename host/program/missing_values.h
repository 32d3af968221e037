// The host's NaN-coded missing values as the programming statements see
// them: the test, the codes ("._", ".", ".A" to ".Z"), their order, and the
// total order of numbers and missing values used by comparisons.
#pragma once

#include <bit>
#include <cstdint>

#include "host/missing_values.h"

namespace pelox::host::program {

// Any value whose exponent bits are all ones (the coded missing values, and
// any other NaN or infinity, which count as the ordinary missing value).
inline bool is_missing(double x) { return ::is_missing(x) != 0; }

// The missing value of a code character: '.', '_' or 'A' .. 'Z'.  "._" keeps
// the data sets' pattern, which is not the letter rule's.
inline double missing_of_code(char code) {
    return std::bit_cast<double>(code == '_' ? kMissingUnderscoreBits : missing_letter_bits(code));
}
inline double missing() { return missing_of_code('.'); }

// The code character of a missing value ('.' for an uncoded NaN or infinity).
inline char missing_code(double x) {
    if (std::bit_cast<uint64_t>(x) == kMissingUnderscoreBits) return '_';
    const char c = static_cast<char>(0xFF - missing_code_byte(x));
    const bool coded = std::bit_cast<uint64_t>(x) == missing_letter_bits(c);
    if (!coded) return '.';
    if (c == '.' || (c >= 'A' && c <= 'Z')) return c;
    return '.';
}

// Sort rank of a missing value: "._" < "." < ".A" < ... < ".Z".
inline int missing_rank(double x) {
    const char c = missing_code(x);
    if (c == '_') return 0;
    if (c == '.') return 1;
    return 2 + (c - 'A');
}

// Three-way comparison in the order: every missing value (in rank order)
// below every number.  Never an ordered comparison of a NaN, which would trap.
inline int compare_values(double a, double b) {
    const bool ma = is_missing(a);
    const bool mb = is_missing(b);
    if (ma || mb) {
        if (ma && mb) {
            const int ra = missing_rank(a);
            const int rb = missing_rank(b);
            return ra < rb ? -1 : (ra > rb ? 1 : 0);
        }
        return ma ? -1 : 1;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Truth of a value in IF, WHILE, AND, OR and NOT: a number other than 0.
inline bool is_true(double x) { return !is_missing(x) && x != 0; }

}  // namespace pelox::host::program
