// Bounds and start adjustments of mixing weights.
#include "evaluate/mixing_weights.h"

#include <algorithm>
#include <cmath>

#include "core/data/missing.h"
#include "modelrec.h"

namespace pelox::evaluate {

namespace {

// The room left to the free weights when the fixed ones exceed 1.
constexpr double kOverfullRoom = 0.02;
// A start value outside (0, R) moves this far inside, or R/100 when R is small.
constexpr double kInsideStep = 0.02;

}  // namespace

// Keeps the free weights of a mixture within the room its fixed weights leave, which is 1 less
// their sum. One function lists the free weights when that room is too small, one narrows the
// optimizer's bounds to it, and one moves start values strictly inside it. All three skip a
// component whose parameter index lies outside 0 to n - 1.
std::vector<int32_t> weights_without_room(const MIXREC& mix, int32_t n) {
    std::vector<int32_t> free;
    for (int32_t k = 0; k < mix.component_count; ++k) {
        const int32_t j = weight_parameter(mix, k);
        if (j >= 0 && j < n) free.push_back(j);
    }
    if (std::isgreater(1.0 - fixed_weight_sum(mix), kLeastWeightRoom)) free.clear();
    return free;
}

void bound_mixing_weights(const MIXREC* mixtures, int32_t count, int32_t n, double* lower,
                          double* upper) {
    for (int32_t m = 0; m < count; ++m) {
        const double room = 1.0 - fixed_weight_sum(mixtures[m]);
        for (int32_t k = 0; k < mixtures[m].component_count; ++k) {
            const int32_t j = weight_parameter(mixtures[m], k);
            if (j < 0 || j >= n) continue;
            // Bounds are only ever tightened, so a weight shared by several mixtures ends with the
            // smallest room among them.
            lower[j] = std::max(lower[j], 0.0);
            upper[j] = std::min(upper[j], room);
        }
    }
}

void adjust_mixing_weight_starts(const MIXREC* mixtures, int32_t count, int32_t n, double* values) {
    for (int32_t m = 0; m < count; ++m) {
        const MIXREC& mix = mixtures[m];
        double room = mix.component_count > 0 ? 1.0 - fixed_weight_sum(mix) : 1.0;
        if (room < 0.0) room = kOverfullRoom;
        // With fixed weights summing to 0.4 the room is 0.6 and the step 0.006: a start of -0.1
        // becomes 0.006 and one of 0.7 becomes 0.594.
        const double step = std::min(kInsideStep, room / 100.0);
        for (int32_t k = 0; k < mix.component_count; ++k) {
            const int32_t j = weight_parameter(mix, k);
            if (j < 0 || j >= n || is_missing(values[j])) continue;
            if (values[j] <= 0.0)
                values[j] = step;
            else if (values[j] >= room)
                values[j] = room - step;
        }
    }
}

}  // namespace pelox::evaluate
