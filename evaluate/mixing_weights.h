// The mixing weights of finite mixtures: the range each free weight may
// take beside the fixed ones, as bounds for the optimizer and as the
// adjustment of start values that lie outside it.
#pragma once

#include <cstdint>

#include "mixrec.h"

namespace pelox::evaluate {

// The parameter of component k's mixing weight, -1 when the weight is not
// a parameter (fixed, or not yet given).
int32_t weight_parameter(const MIXREC& mix, int32_t k);

// The sum of the mixture's fixed mixing weights.
double fixed_weight_sum(const MIXREC& mix);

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
