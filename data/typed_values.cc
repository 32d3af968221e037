// The rounding a typed number carries and the standard deviation that a
// variance allows.
#include "data/typed_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelox::data {

namespace {

// Enough significant digits to write every double exactly.
constexpr int kMostDigits = 17;

}  // namespace

double typed_rounding(double v) {
    if (!(std::fabs(v) > 0.0) || !std::isfinite(v)) return 0.0;
    char text[64];
    for (int digits = 1; digits <= kMostDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, v);
        if (std::strtod(text, nullptr) != v) continue;
        const char* e = std::strchr(text, 'e');
        const int exponent = e != nullptr ? std::atoi(e + 1) : 0;
        return 0.5 * std::pow(10.0, exponent - digits + 1);
    }
    return 0.0;
}

bool std_fits_variance(double sd, double var, double n) {
    if (!(var >= 0.0) || !(sd >= 0.0)) return true;
    const double var_slack = typed_rounding(var);
    const double sd_slack = typed_rounding(sd);
    // A standard deviation with the divisor N beside a variance with N - 1,
    // or the reverse, differs by the factor sqrt(N / (N - 1)).
    const double divisors = n >= 2.0 ? std::sqrt(n / (n - 1.0)) : 1.0;
    const double low = std::sqrt(std::fmax(var - var_slack, 0.0)) / divisors - sd_slack;
    const double high = std::sqrt(var + var_slack) * divisors + sd_slack;
    return sd >= low && sd <= high;
}

}  // namespace pelox::data
