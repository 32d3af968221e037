// The mixing weights of finite mixtures in the parameter table: the named
// weights registered as parameters, and the equality rows they generate: a
// mixture's weights sum to 1, so its free weights sum to 1 less its fixed
// ones.  The rows come before the LINCON rows.
#pragma once

#include <cstdint>
#include <vector>

#include "languages/parmtable/parameter_registration.h"
#include "mixrec.h"
#include "procstate.h"

namespace pelox::languages {

// Registers each named mixing weight of the step's mixtures (a name with or
// without a start value) as an independent parameter, with its start
// value; a model's parameter of the same name is the same parameter.
// Fixed weights stay fixed.
void register_mixing_weights(PROCSTATE* ps, PARMLIST* list);

// After the table is compacted: each registered weight takes the final
// index of its parameter (index_map from the registration's indices).
void settle_mixing_weights(PROCSTATE* ps, const int32_t* index_map);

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
