// The host's NaN-coded missing values: exponent bits all ones, the sign bit
// set, byte 5 equal to 0xFF minus a code character, the low 40 bits zero.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr uint64_t kMissingUnderscoreBits = 0xFFFFD20000000000ull;  // ._
inline constexpr uint64_t kMissingOrdinaryBits = 0xFFFFD10000000000ull;    // .
inline constexpr uint64_t kMissingIBits = 0xFFFFB60000000000ull;           // .I
inline constexpr uint64_t kMissingMBits = 0xFFFFB20000000000ull;           // .M

// The special missing value .A .. .Z for letter 'A' .. 'Z'.
constexpr uint64_t missing_letter_bits(char letter) {
    return 0xFFFF000000000000ull | (static_cast<uint64_t>(0xFF - static_cast<unsigned char>(letter)) << 40);
}
inline double missing_value() { return std::bit_cast<double>(kMissingOrdinaryBits); }
inline double missing_letter(char letter) { return std::bit_cast<double>(missing_letter_bits(letter)); }

// 1 when the exponent bits of x are all ones (any missing value, NaN or infinity).
inline int is_missing(double x) {
    return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}
int has_nan(const double* v, int n);
// 0 for a number; 1 for ._, 2 for ., 3 .. 28 for .A .. .Z.
int decode_missing_kind(double x);
double make_missing_underscore(int ignored = 0);
double make_missing_i();
double make_missing_m(int ignored = 0);
void fill_doubles(double x, double* v, int n);
