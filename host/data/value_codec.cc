// Numeric cells as text and back.
#include "host/data/value_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "host/missing_values.h"

namespace pelox::host::data {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool equal_folded(std::string_view a, std::string_view upper) {
    if (a.size() != upper.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// Whether a number that a double cannot hold (already known to be out of
// range) is too small rather than too large: its decimal order of magnitude,
// from the position of the first nonzero digit and the exponent, is
// negative.  Decided on the text, so that no overflow is ever computed.
bool below_smallest_double(std::string_view body) {
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    const size_t e = body.find_first_of("eE");
    const std::string_view digits = body.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = body.substr(e + 1);
        const bool negative = !x.empty() && x.front() == '-';
        if (!x.empty() && (x.front() == '-' || x.front() == '+')) x.remove_prefix(1);
        for (char c : x) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        if (negative) exponent = -exponent;
    }
    // Order of the first nonzero digit relative to the point.
    const size_t point = digits.find('.');
    const size_t int_end = point == std::string_view::npos ? digits.size() : point;
    long order = 0;
    bool found = false;
    for (size_t i = 0; i < digits.size() && !found; ++i) {
        if (digits[i] < '1' || digits[i] > '9') continue;
        found = true;
        order = i < int_end ? static_cast<long>(int_end - i) - 1 : -static_cast<long>(i - int_end);
    }
    return !found || order + exponent < 0;
}

}  // namespace

bool parse_numeric_cell(std::string_view text, double* value) {
    return classify_numeric_cell(text, value) == CellKind::kNumber;
}

CellKind classify_numeric_cell(std::string_view text, double* value) {
    if (read_simple_decimal(text, value)) return CellKind::kNumber;
    const std::string_view s = trim_blanks(text);
    if (s.empty() || s == "." || equal_folded(s, "NA")) {
        *value = missing_value();
        return CellKind::kNumber;
    }
    if (s.size() == 2 && s[0] == '.') {
        if (s[1] == '_') {
            *value = std::bit_cast<double>(kMissingUnderscoreBits);
            return CellKind::kNumber;
        }
        if (is_letter(s[1])) {
            const char up = static_cast<char>(s[1] >= 'a' ? s[1] - 'a' + 'A' : s[1]);
            *value = missing_letter(up);
            return CellKind::kNumber;
        }
    }
    std::string_view unsigned_text = s;
    if (unsigned_text.front() == '+' || unsigned_text.front() == '-')
        unsigned_text.remove_prefix(1);
    if (equal_folded(unsigned_text, "INF") || equal_folded(unsigned_text, "INFINITY") ||
        equal_folded(unsigned_text, "NAN")) {
        return CellKind::kNotFinite;
    }
    // Digits, a sign, a point and an exponent only: from_chars would also take
    // "inf" and "nan", which are not numbers in a data set.
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return CellKind::kNotNumber;
        }
    }
    std::string_view body = s;
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '+' || body.front() == '-') return CellKind::kNotNumber;
    }
    double d = 0.0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
    if (end != body.data() + body.size()) return CellKind::kNotNumber;
    if (ec == std::errc::result_out_of_range) {
        if (!below_smallest_double(body)) return CellKind::kNotFinite;
        *value = body.front() == '-' ? -0.0 : 0.0;
        return CellKind::kNumber;
    }
    if (ec != std::errc()) return CellKind::kNotNumber;
    *value = d;
    return CellKind::kNumber;
}

char missing_code(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    if (!is_missing(value)) return 0;
    if (bits == kMissingUnderscoreBits) return '_';
    if (bits == kMissingOrdinaryBits) return '.';
    const char letter = missing_code_letter(missing_code_byte(value));
    if (letter != 0 && bits == missing_letter_bits(letter)) return letter;
    return '.';
}

std::string format_numeric_cell(double value) {
    const char code = missing_code(value);
    if (code == '.') return ".";
    if (code != 0) return std::string(".") + code;
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return ".";
    return std::string(buf, end);
}

int compare_numeric_values(double a, double b) {
    const char ca = missing_code(a);
    const char cb = missing_code(b);
    // Missing values sort before numbers, in the order _ . A .. Z.
    auto rank = [](char c) { return c == '_' ? 0 : c == '.' ? 1 : 2 + (c - 'A'); };
    if (ca != 0 || cb != 0) {
        if (ca == 0) return 1;
        if (cb == 0) return -1;
        return rank(ca) - rank(cb);
    }
    if (std::isless(a, b)) return -1;
    if (std::isgreater(a, b)) return 1;
    return 0;
}

}  // namespace pelox::host::data
