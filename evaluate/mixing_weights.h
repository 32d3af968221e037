// The mixing weights of finite mixtures: the range each free weight may
// take beside the fixed ones, as bounds for the optimizer and as the
// adjustment of start values that lie outside it.
#pragma once

#include <cstdint>
#include <vector>

#include "languages/parmtable/mixing_weight_rows.h"
#include "mixrec.h"

namespace pelox::evaluate {

using pelox::languages::fixed_weight_sum;
using pelox::languages::weight_parameter;

// Fixed weights whose sum comes this close to 1 leave the free ones no
// room: rounding in a sum of typed weights (0.3 + 0.7) is far below it.
inline constexpr double kLeastWeightRoom = 1e-12;

// The free weights (parameters among the first n) of a mixture whose fixed
// weights sum to 1 or more, so that they leave the free ones no room; empty
// when the mixture has no free weight or leaves it room.
std::vector<int32_t> weights_without_room(const MIXREC& mix, int32_t n);

// Each free weight among the first n parameters is bounded to [0, 1 - s],
// s the sum of its mixture's fixed weights, inside the bounds it had.
void bound_mixing_weights(const MIXREC* mixtures, int32_t count, int32_t n, double* lower,
                          double* upper);

// The start value p of each free weight (of the first n parameters) that
// is not strictly inside (0, R), R = 1 - s (0.02 when the fixed weights
// exceed 1), moves just inside: min(0.02, R/100) from the end it passed.
// A missing start value stays missing.
void adjust_mixing_weight_starts(const MIXREC* mixtures, int32_t count, int32_t n, double* values);

}  // namespace pelox::evaluate
