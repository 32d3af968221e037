// Well-formed UTF-8 as the host checks it in texts it shows: the log, the
// reports and the parser's messages.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace pelox::host {

// Length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
inline size_t utf8_sequence_length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return len;
}

// Whether the well-formed sequence at s[i] is a C1 control (U+0080 to
// U+009F): a terminal acts on these as on the ASCII controls.
inline bool is_c1_control(std::string_view s, size_t i) {
    return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() &&
           static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

// The bytes of the longest start of s, at most `bytes` long, that ends
// between characters (a byte that is no part of UTF-8 counts as one).
inline size_t utf8_prefix_length(std::string_view s, size_t bytes) {
    size_t cut = 0;
    while (cut < s.size()) {
        size_t len = utf8_sequence_length(s, cut);
        if (len == 0) len = 1;
        if (cut + len > bytes) break;
        cut += len;
    }
    return cut;
}

// The code point of the well-formed sequence of `length` bytes at s[i].
inline char32_t utf8_code_point(std::string_view s, size_t i, size_t length) {
    const auto byte = [&](size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
    };
    static constexpr char32_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = byte(i) & kLeadBits[length];
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    return cp;
}

// Whether a code point is a bidirectional formatting control (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069): a terminal or an
// editor shows the text after it in another order than it has, so that a
// name or a message reads as something it is not.
inline bool is_bidi_control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// A bidirectional control written as its code point ("\u202E"), as the
// log, the listing and the HTML report show one.
inline std::string bidi_control_escape(char32_t cp) {
    char code[16];
    std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(cp));
    return code;
}

// What a character of a message is, beside the character itself: its code
// point ("U+00E9") when `raw` is one well-formed character, else the byte
// that is none ("the byte 0xFF, which is no UTF-8").
inline std::string character_code_text(std::string_view raw) {
    char text[48];
    const size_t length = raw.empty() ? 0 : utf8_sequence_length(raw, 0);
    if (length > 0 && length == raw.size()) {
        std::snprintf(text, sizeof text, "U+%04X",
                      static_cast<unsigned>(utf8_code_point(raw, 0, length)));
    } else {
        std::snprintf(text, sizeof text, "the byte 0x%02X, which is no UTF-8",
                      raw.empty() ? 0u : static_cast<unsigned>(static_cast<unsigned char>(raw[0])));
    }
    return text;
}

}  // namespace pelox::host
