// A group's moments as its model implies them at the current parameter
// values, or the group's residual moments (sample less implied), in the
// group's own variable order.  The fit indices, the predicted-moment tables
// and the residual outputs all read them.
#pragma once

#include <cstdint>
#include <vector>

#include "procstate.h"

namespace pelox::evaluate {

// The singularity tolerance of the step's model evaluations: SINGULAR=,
// or the default where it is not positive.
double evaluation_singularity(const PROCSTATE* ps);

// Which moments compute_group_implied_moments forms.
enum GroupMomentsKind : int32_t {
    GROUP_MOMENTS_RESIDUAL = 1,  // the group's sample moments less the implied ones
    GROUP_MOMENTS_IMPLIED = 3,
};
const char* group_moments_kind_name(int kind);

// The implied or residual moments of group `gi` at ps->parm_values, in the
// augmented packed layout (covariances, then with means the mean row and a
// 0 corner).  0, or the nonzero code of a failed evaluation (out then holds
// what was formed; empty when the group has no model or a parameter value
// is missing).
int compute_group_implied_moments(PROCSTATE* ps, int32_t gi, GroupMomentsKind kind,
                                  std::vector<double>& out);

}  // namespace pelox::evaluate
