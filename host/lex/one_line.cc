// Texts written as one line of the log or the listing.
#include "host/lex/one_line.h"

#include <cstdint>
#include <cstring>

#include "host/lex/utf8.h"

namespace pelox::host {

namespace {

void put_hex_escape(unsigned char u, std::string* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *out += "\\x";
    *out += kHex[u >> 4];
    *out += kHex[u & 0xF];
}

}  // namespace

bool needs_one_line_escapes(std::string_view text) {
    // Eight bytes at a time while they are printable ASCII, as nearly every
    // line of the listing is: a byte below 0x20, or of 0x7F and above (DEL,
    // and every byte of a multibyte sequence), sends the rest to the byte
    // by byte test.  (A byte below 0x20 sets its high bit in w - 0x20..20
    // where w's own is clear; one of 0x7F and above sets it in w | w + 1..1.
    // A borrow or carry across bytes can only add a false alarm.)
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= text.size(); i += sizeof(uint64_t)) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, sizeof w);
        const uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighBits;
        const uint64_t del_or_above = (w | (w + kOnes)) & kHighBits;
        if ((below_space | del_or_above) != 0) break;
    }
    for (; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x20 || u == 0x7F) return true;
        if (u < 0x80) continue;
        const size_t len = utf8_sequence_length(text, i);
        if (len == 0 || is_c1_control(text, i) || is_bidi_control(utf8_code_point(text, i, len)))
            return true;
        i += len - 1;
    }
    return false;
}

std::string one_line_text(std::string_view text) {
    if (!needs_one_line_escapes(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x80) {
            // Bytes that are no UTF-8 (a Latin-1 header, a binary file) would
            // reach the terminal as they are; a C1 control would act on it.
            const size_t len = utf8_sequence_length(text, i);
            // A bidirectional control would turn what follows it around on
            // the screen: written as its code point ("\u202E").
            if (len > 0 && is_bidi_control(utf8_code_point(text, i, len))) {
                out += bidi_control_escape(utf8_code_point(text, i, len));
                i += len;
                continue;
            }
            if (len > 0 && !is_c1_control(text, i)) {
                out.append(text.substr(i, len));
                i += len;
                continue;
            }
            for (const size_t end = i + (len > 0 ? len : 1); i < end; ++i)
                put_hex_escape(static_cast<unsigned char>(text[i]), &out);
            continue;
        }
        ++i;
        if (u >= 0x20 && u != 0x7F) {
            out += static_cast<char>(u);
            continue;
        }
        switch (u) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                put_hex_escape(u, &out);
                break;
        }
    }
    return out;
}

}  // namespace pelox::host
