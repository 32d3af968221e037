// Numeric cells as text and back: numbers in shortest round-trip form, the
// ordinary and special missing values as ".", "._" and ".A" to ".Z".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelox::host::data {

// Exact powers of ten: 10^k is a double without rounding for k <= 22.
inline constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr uint64_t kExactMantissa = uint64_t{1} << 53;

// The common cell, [-]digits[.digits] with at most 19 digits, read in one
// pass: when the digits as a whole number m are at most 2^53 and there are
// at most 22 after the point, m and 10^k are exact doubles and the one
// division m / 10^k is correctly rounded, so the value is the one from_chars
// gives, bit for bit (Clinger 1990).  This reads the longest such text at
// the start of [p, end) and returns where it stopped, or null when what is
// there has no digit or too many; `value` is set only on success.  A reader
// that finds a cell's end at the returned place has read the cell whole,
// exactly as read_simple_decimal reads it.
inline const char* read_simple_decimal_prefix(const char* p, const char* const end, double* value) {
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    // Past 19 digits m wraps around, but such a text is refused below.
    uint64_t m = 0;
    const char* const first = p;
    while (p != end && static_cast<unsigned>(*p - '0') < 10)
        m = m * 10 + static_cast<unsigned>(*p++ - '0');
    int digits = static_cast<int>(p - first), after_point = 0;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        while (p != end && static_cast<unsigned>(*p - '0') < 10)
            m = m * 10 + static_cast<unsigned>(*p++ - '0');
        after_point = static_cast<int>(p - fraction);
        digits += after_point;
    }
    if (digits == 0 || digits > 19 || m > kExactMantissa || after_point > 22) return nullptr;
    const double d = static_cast<double>(m) / kExactPowers[after_point];
    *value = negative ? -d : d;
    return p;
}

// The whole of `s` as the common cell above; false when it has another form.
inline bool read_simple_decimal(std::string_view s, double* value) {
    const char* const end = s.data() + s.size();
    double d = 0.0;
    const char* const stop = read_simple_decimal_prefix(s.data(), end, &d);
    if (stop == nullptr || stop != end) return false;
    *value = d;
    return true;
}

// A cell without the blanks and tabs around it, as numbers and header names
// are read.
inline std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Parses a numeric cell (blanks around it ignored).  An empty cell and "."
// give the ordinary missing value; "._" and ".A" .. ".Z" (either case) give
// their special missing values, bit for bit.  Returns false when the text is
// not a number or a missing code; infinities and NaN written as text are not
// numbers.
bool parse_numeric_cell(std::string_view text, double* value);

// What a cell's text is as a number.  Besides the codes above, "NA" (either
// case) is the ordinary missing value and a number too small for a double
// (1e-400) reads as 0.  kNotFinite: the text is written as a number but is
// not a finite double (1e400, Inf, -Inf, NaN); kNotNumber: any other text.
enum class CellKind { kNumber, kNotFinite, kNotNumber };
CellKind classify_numeric_cell(std::string_view text, double* value);

// The cell text of a value: the shortest text that reads back to the same
// bits, or the code of a missing value.  A value whose exponent bits are all
// ones but which is not one of the missing codes is written as ".".
std::string format_numeric_cell(double value);

// The missing code of a value: 0 for a number, '.' for the ordinary missing
// value, '_' for ._ and 'A' .. 'Z' for the letters (also for an exponent of
// all ones that carries no exact code: '.').
char missing_code(double value);

// Total order of numeric BY values: the missing values first in the order
// _ . A .. Z, then the numbers; -0 equals 0.  Returns <0, 0 or >0.
int compare_numeric_values(double a, double b);

}  // namespace pelox::host::data
