// One optimization run: the feasible start, the iteration of the technique in
// effect with its working set, and the results record.
#pragma once

#include "bridge/active_set.h"
#include "bridge/bridge_state.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// Fills the results and the problem's result record from the final iterate
// and working set.  status is the run status, termination the criterion.
void fill_results(BridgeState& st, const WorkingSet* ws, const Iterate& cur, int32_t status,
                  int32_t termination, int iterations);

}  // namespace pelox::bridge
