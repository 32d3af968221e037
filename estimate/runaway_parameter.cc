// The parameter of a failed optimization that ran off without bound.
#include "estimate/runaway_parameter.h"

#include <algorithm>
#include <cmath>

namespace pelox::estimate {

// Scans the parameters once and keeps the one whose final magnitude is the most multiples of its
// size, among those passing both thresholds; an empty span leaves index -1.
RunawayParameter runaway_parameter(std::span<const double> start, std::span<const double> end,
                                   std::span<const double> sizes) {
    RunawayParameter out;
    const size_t n = std::min({start.size(), end.size(), sizes.size()});
    for (size_t k = 0; k < n; ++k) {
        const double size = sizes[k], x = end[k], x0 = start[k];
        if (!std::isfinite(size) || !std::isgreater(size, 0.0) || !std::isfinite(x) ||
            !std::isfinite(x0))
            continue;
        const double in_sizes = std::abs(x) / size;
        // From a start of 0 the growth test passes for any nonzero end; from 5 with size 1, an end
        // of 40 fails it, not exceeding 50.
        if (!std::isgreater(in_sizes, kRunawaySizes) ||
            !std::isgreater(std::abs(x), kRunawayGrowth * std::abs(x0)))
            continue;
        // On a tie the earlier parameter stays.
        if (out.index >= 0 && !std::isgreater(in_sizes, out.sizes)) continue;
        out = RunawayParameter{static_cast<int32_t>(k), x0, x, in_sizes};
    }
    return out;
}

}  // namespace pelox::estimate
