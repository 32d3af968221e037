// Well-formed UTF-8 as the host checks it in texts it shows: the log, the
// reports and the parser's messages.
#pragma once

#include <cstddef>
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

}  // namespace pelox::host
