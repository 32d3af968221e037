// The size and digest of a CSV file, and the digest's text form.
#include "host/data/csv_stamp.h"

#include <charconv>

namespace pelox::host::data {

namespace {

// Stamps a whole CSV text with its length and XXH64, and converts a digest to fixed-width
// hexadecimal and back.
constexpr size_t kDigestDigits = 16;

}  // namespace

CsvStamp csv_stamp(std::string_view csv) { return {csv.size(), xxh64(csv)}; }

std::string digest_text(uint64_t digest) {
    std::string text(kDigestDigits, '0');
    // Fills from the last digit back, lowest four bits first: 0x2f gives fourteen zeros, then
    // "2f".
    for (size_t k = kDigestDigits; k-- > 0; digest >>= 4) text[k] = "0123456789abcdef"[digest & 15];
    return text;
}

bool parse_digest_text(std::string_view text, uint64_t* digest) {
    if (text.size() != kDigestDigits) return false;
    for (char c : text) {
        // from_chars alone would also accept upper-case digits, which digest_text never writes.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *digest, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace pelox::host::data
