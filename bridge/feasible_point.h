// A feasible start: the point nearest to the start values that satisfies the
// bounds and the linear constraints.
#pragma once

#include "bridge/bridge_state.h"

namespace pelox::bridge {

// Replaces x by the point of least Euclidean distance to it that satisfies
// lower <= x <= upper (either may be null), the kept equality rows and the
// inequality rows a'x >= b of `rows`.  Without linear rows this is a clamp.
// Returns false when no such point exists (inconsistent constraints).
bool project_feasible(const LinearRows& rows, const double* lower, const double* upper,
                      VectorXd* x);

}  // namespace pelox::bridge
