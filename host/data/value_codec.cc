// Numeric cells as text and back.
#include "host/data/value_codec.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "host/missing_values.h"

namespace pelox::host::data {

namespace {

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool parse_numeric_cell(std::string_view text, double* value) {
    const std::string_view s = trim_blanks(text);
    if (s.empty() || s == ".") {
        *value = missing_value();
        return true;
    }
    if (s.size() == 2 && s[0] == '.') {
        if (s[1] == '_') {
            *value = std::bit_cast<double>(kMissingUnderscoreBits);
            return true;
        }
        if (is_letter(s[1])) {
            const char up = static_cast<char>(s[1] >= 'a' ? s[1] - 'a' + 'A' : s[1]);
            *value = missing_letter(up);
            return true;
        }
    }
    // Digits, a sign, a point and an exponent only: from_chars would also take
    // "inf" and "nan", which are not numbers in a data set.
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return false;
        }
    }
    std::string_view body = s;
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '+' || body.front() == '-') return false;
    }
    double d = 0.0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
    if (ec != std::errc() || end != body.data() + body.size()) return false;
    *value = d;
    return true;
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
