// The variance divisor of VARDEF=.
#include "core/data/vardef_divisor.h"

#include <cmath>

#include "core/host/host_rc.h"

namespace pelox::core {

namespace {
// Picks a variance divisor by the second character of the VARDEF= text and raises a negative
// result to 0.
constexpr double kWdfLossFactor = 0.0001;
}

double compute_vardef_divisor(const char* vardef, double n, double df, double sum_weights) {
    double d;
    switch (vardef[1]) {
        case ' ':
        case '\0':
            d = n;
            break;
        case 'F':
            d = n - df;
            break;
        case 'D': {
            const double excess = sum_weights - df;
            // With df = 5 and an excess of 1e-13, adding 1e-17 leaves 5 unchanged, so d is 0; an
            // excess of 3 is kept.
            d = df + kWdfLossFactor * excess == df ? 0.0 : excess;
            break;
        }
        case 'E':
        case 'G':
            d = sum_weights;
            break;
        default: {
            report_internal_bug(nullptr, "ERROR: invalid VARDEF=%.8s.", vardef);
            d = n - df;
            break;
        }
    }
    // isless is false for a NaN, which therefore passes through.
    return std::isless(d, 0.0) ? 0.0 : d;
}

}  // namespace pelox::core
