// The host's NaN-coded missing values, shared by the host and the procedure
// module: exponent bits all ones, the sign bit set, byte 5 equal to 0xFF minus
// a code character, the low 40 bits zero.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr uint64_t kMissingExponentBits = 0x7FF0000000000000ull;
inline constexpr uint64_t kMissingUnderscoreBits = 0xFFFFD20000000000ull;  // ._
inline constexpr uint64_t kMissingOrdinaryBits = 0xFFFFD10000000000ull;    // .
inline constexpr uint64_t kMissingIBits = 0xFFFFB60000000000ull;           // .I
inline constexpr uint64_t kMissingMBits = 0xFFFFB20000000000ull;           // .M

// Byte 5 of the ordinary missing value and of ._.
inline constexpr unsigned kMissingOrdinaryCode = (kMissingOrdinaryBits >> 40) & 0xFF;
inline constexpr unsigned kMissingUnderscoreCode = (kMissingUnderscoreBits >> 40) & 0xFF;

// The special missing value .A .. .Z for letter 'A' .. 'Z'.
constexpr uint64_t missing_letter_bits(char letter) {
    return 0xFFFF000000000000ull |
           (static_cast<uint64_t>(0xFF - static_cast<unsigned char>(letter)) << 40);
}
inline double missing_value() { return std::bit_cast<double>(kMissingOrdinaryBits); }
inline double missing_letter(char letter) {
    return std::bit_cast<double>(missing_letter_bits(letter));
}

// 1 when the exponent bits of x are all ones (any missing value, NaN or infinity).
inline int is_missing(double x) {
    return (std::bit_cast<uint64_t>(x) & kMissingExponentBits) == kMissingExponentBits;
}

// Byte 5 of x, the code byte of a missing value.
inline unsigned missing_code_byte(double x) {
    return static_cast<unsigned>((std::bit_cast<uint64_t>(x) >> 40) & 0xFF);
}

// The letter 'A' .. 'Z' whose special missing value has code byte `code`, or
// 0 when no letter has it.
constexpr char missing_code_letter(unsigned code) {
    return code >= 0xFF - 'Z' && code <= 0xFF - 'A' ? static_cast<char>(0xFF - code) : 0;
}
