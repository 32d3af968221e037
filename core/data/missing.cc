// Special missing values.
#include "core/data/missing.h"

namespace pelox::core {

// Scans arrays for missing values, decodes one into a small kind number, and builds missing values
// from fixed bit patterns. An empty array has no NaN and counts as all present.
int has_nan(const double* v, int n) {
    for (int i = 0; i < n; ++i) {
        // Only a NaN differs from itself, so infinities pass here although all_present rejects
        // them.
        if (v[i] != v[i]) return 1;
    }
    return 0;
}

bool all_present(const double* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (is_missing(v[i])) return false;
    }
    return true;
}

int decode_missing_kind(double x) {
    if (!is_missing(x)) return 0;
    const unsigned code = missing_code_byte(x);
    if (code == kMissingUnderscoreCode) return 1;
    if (code == kMissingOrdinaryCode) return 2;
    // The byte is the complement of the letter: .A gives 65 - 62 = 3, .Z gives 90 - 62 = 28.
    return static_cast<int>(0xFF - code) - 62;
}

double make_missing_underscore(int) { return std::bit_cast<double>(kMissingUnderscoreBits); }
double make_missing_i() { return std::bit_cast<double>(kMissingIBits); }
double make_missing_m(int) { return std::bit_cast<double>(kMissingMBits); }

void fill_doubles(double x, double* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = x;
}

}  // namespace pelox::core
