// The equality rows that the mixing weights of finite mixtures generate:
// a mixture's weights sum to 1, so its free weights sum to 1 less its
// fixed ones.  The rows come before the LINCON rows.
#pragma once

#include <cstdint>
#include <vector>

#include "mixrec.h"
#include "procstate.h"

namespace pelox::languages {

// The parameter of component k's mixing weight, -1 when the weight is not
// a parameter (fixed, or not yet given).
int32_t weight_parameter(const MIXREC& mix, int32_t k);

// The sum of the mixture's fixed mixing weights.
double fixed_weight_sum(const MIXREC& mix);

// The rows the step's mixtures generate: one for each mixture with a free
// weight among the independent parameters.
int32_t mixing_weight_row_count(const PROCSTATE* ps);

// Row `row` (below mixing_weight_row_count) as a'x = b: 1 for each free
// weight of its mixture (a weight that two components share counts twice)
// into coef (indep_parm_count elements, the others 0), and 1 less the
// mixture's fixed weights into rhs.
void mixing_weight_row(const PROCSTATE* ps, int32_t row, double* coef, double* rhs);

// The independent parameters of a mixing-weight row, in component order.
std::vector<int32_t> mixing_weight_row_parameters(const PROCSTATE* ps, int32_t row);

}  // namespace pelox::languages
