// Number formats of the host's print services.
#include "host/services/print_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/missing_values.h"
#include "host/services/fixed_point.h"

namespace pelox::host {

namespace {

// Significant digits beyond these are noise in a double.
constexpr int kMaxSignificant = 15;
// Fixed point is kept while it shows at least this many significant digits.
constexpr int kMinFixedSignificant = 3;
// The field of a caller who gives no width.
constexpr int kDefaultField = 12;

// An empty s is how best_exponent reports that nothing fits, so it becomes stars just as a text
// that is too long does. The width must not be negative; callers clamp it to 1 or more first.
std::string right_aligned(const std::string& s, int width) {
    if (s.empty() || static_cast<int>(s.size()) > width)
        return std::string(static_cast<size_t>(width), '*');
    return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

std::string fixed(double v, int decimals) {
    // The longest text has room here: a double has up to 309 digits before the point, and 31
    // decimals, a sign and the point bring that to 342 characters.
    char buf[400];
    // Null comes back for more than 12 decimals, for large scaled values and for near ties;
    // snprintf then does the rounding.
    if (const char* end = write_short_fixed(v, decimals, buf))
        return std::string(buf, static_cast<size_t>(end - buf));
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string exponent(double v, int significant) {
    char buf[64];
    // One significant digit stands before the point, so the precision is one less: 1234.5 with 3
    // digits gives 1.23E+03.
    std::snprintf(buf, sizeof buf, "%.*E", significant > 1 ? significant - 1 : 0, v);
    return buf;
}

// Digits before the point of |v| (1 for values below 1).
int integer_digits(double a) {
    if (!(a >= 1.0)) return 1;
    return static_cast<int>(std::floor(std::log10(a))) + 1;
}

std::string best_exponent(double v, int width) {
    // Digits are given up one at a time until the text fits: 1234567 in width 8 ends at 3 digits,
    // 1.23E+06. If even one digit is too wide, the empty result turns into stars in right_aligned.
    for (int s = kMaxSignificant; s >= 1; --s) {
        std::string e = exponent(v, s);
        if (static_cast<int>(e.size()) <= width) return e;
    }
    return {};
}

std::string best_form(double v, int width) {
    if (v == 0.0) return "0";
    const double a = std::fabs(v);
    const int sign = v < 0 ? 1 : 0;
    if (a >= 1.0) {
        const int idig = integer_digits(a);
        // Room left after sign, integer digits and point, capped at 15 significant digits:
        // 1234.5678 in width 8 gets min(3, 11) = 3 decimals, 1234.568.
        int decimals = std::min(width - sign - idig - 1, kMaxSignificant - idig);
        // Rounding may carry into a new digit: fewer decimals then.
        for (int d = std::max(decimals, 0); d >= 0; --d) {
            std::string f = fixed(v, d);
            if (static_cast<int>(f.size()) <= width) return f;
        }
        return best_exponent(v, width);
    }
    // Zeros between the point and the first significant digit: 0.00123 has a floored logarithm of
    // -3, so lead is 2.
    const int lead = -static_cast<int>(std::floor(std::log10(a))) - 1;
    const int decimals = std::min(width - sign - 2, kMaxSignificant + lead);
    // The difference is the number of significant digits shown. For 0.00123, width 8 allows 6
    // decimals and shows 4 digits, so fixed point stays; width 6 allows 4 decimals and shows 2, so
    // E notation takes over.
    if (decimals - lead >= kMinFixedSignificant) {
        std::string f = fixed(v, decimals);
        if (static_cast<int>(f.size()) <= width) return f;
    }
    return best_exponent(v, width);
}

std::string drop_trailing_zeros(std::string s) {
    // The exponent is set aside so that only zeros of the mantissa go: 1.50E+10 becomes 1.5E+10,
    // not 1.50E+1. Without a point nothing is dropped, so 100 stays 100.
    const size_t e = s.find('E');
    std::string tail = e == std::string::npos ? std::string() : s.substr(e);
    std::string head = e == std::string::npos ? s : s.substr(0, e);
    if (head.find('.') != std::string::npos) {
        while (!head.empty() && head.back() == '0') head.pop_back();
        if (!head.empty() && head.back() == '.') head.pop_back();
    }
    return head + tail;
}

}  // namespace

std::string format_missing_text(double value, int width) {
    if (width < 1) width = 1;
    std::string s = ".";
    const unsigned code = missing_code_byte(value);
    if (code == kMissingUnderscoreCode)
        s = " ";
    else if (const char letter = missing_code_letter(code))
        s = std::string(".") + letter;
    return right_aligned(s, width);
}

std::string format_with_code(double value, int width, int code) {
    if (width < 1) width = 1;
    if (is_missing(value)) return format_missing_text(value, width);
    if (!std::isfinite(value)) return right_aligned(value > 0 ? "Inf" : "-Inf", width);
    std::string s;
    if (code >= 0 && code <= kFormatMaxDecimals) {
        // Decimals are dropped until the text fits: 123.456 with code 3 in width 6 fails as
        // 123.456 and is kept as 123.46.
        for (int d = code; d >= 0 && s.empty(); --d) {
            std::string f = fixed(value, d);
            if (static_cast<int>(f.size()) <= width) s = f;
        }
        if (s.empty()) s = best_exponent(value, width);
    } else if (code == kFormatExponent) {
        s = best_exponent(value, width);
    } else if (code < 0 && code >= -kFormatMaxDecimals) {
        s = exponent(value, -code);
        if (static_cast<int>(s.size()) > width) s = best_exponent(value, width);
    } else if (code == kFormatFixedBest) {
        s = best_form(value, width);
    } else {
        s = drop_trailing_zeros(best_form(value, width));
    }
    return right_aligned(s, width);
}

std::string format_in_field(double value, int width, int decimals, int room) {
    if (room < 1) return {};
    // Widened before taking the absolute value, because the smallest int has no positive
    // counterpart in int.
    const long long asked = width == 0 ? kDefaultField : std::llabs(static_cast<long long>(width));
    const int field = static_cast<int>(std::min<long long>(asked, room));
    std::string s = format_with_code(value, field, decimals < 0 ? kFormatBest : decimals);
    if (width < 0) {
        // Leading blanks move to the end, so the length stays the same. An all-blank text finds no
        // other character, and the min turns npos into its full size.
        const size_t b = std::min(s.find_first_not_of(' '), s.size());
        s.erase(0, b);
        s.append(b, ' ');
    }
    return s;
}

int format_code_for_width(double largest, int width) {
    if (is_missing(largest) || !std::isfinite(largest)) return kFormatBest;
    // For 12345.6 in width 10 this leaves 10 - 5 - 2 = 3 decimals.
    const int d = width - integer_digits(std::fabs(largest)) - 2;  // sign and point
    if (d < 0) return kFormatBest;
    return d > kFormatMaxDecimals ? kFormatMaxDecimals : d;
}

std::string format_hex_digits(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(bits));
    return buf;
}

int next_text_piece(std::string_view text, int width, int* cursor, int* start, int* length) {
    const int n = static_cast<int>(text.size());
    int s = *cursor < 0 ? 0 : *cursor;
    while (s < n && text[static_cast<size_t>(s)] == ' ') ++s;
    // Moving the cursor to the end also for a width below 1 lets a caller's loop finish; start and
    // length are left unset.
    if (s >= n || width < 1) {
        *cursor = n;
        return -1;
    }
    // The search for a blank begins one past the width, so a word ending exactly there stays
    // whole: "alpha beta gamma" gives "alpha beta" in width 10 but "alpha" in width 8.
    int e = s + width;
    if (e >= n) {
        e = n;
    } else {
        // Cut at the last blank that leaves the piece within the width.
        int cut = e;
        while (cut > s && text[static_cast<size_t>(cut)] != ' ') --cut;
        if (cut > s) e = cut;
    }
    // Trailing blanks leave the piece but not the cursor, which stays at the cut; the next call
    // skips blanks from there.
    int len = e - s;
    while (len > 0 && text[static_cast<size_t>(s + len - 1)] == ' ') --len;
    *start = s;
    *length = len;
    *cursor = e;
    return 0;
}

}  // namespace pelox::host
