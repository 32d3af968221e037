// NMSIMP: derivative-free minimisation through NLopt (Nelder-Mead, Sbplx for
// NMSIM2, COBYLA when linear constraint rows exist).
#pragma once

#include <nlopt.h>

#include "bridge/objective.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// Minimises from cur.x within the bounds and linear rows; cur receives the
// best point with its gradient.  Returns the run status and sets *term.
int32_t run_simplex(BridgeState& st, Objective& obj, Iterate& cur, int32_t* term);

// The run status of an NLopt result, and in *term the criterion that ended a
// converged run (TERM_PROBLEMS for a failure).
int32_t nlopt_run_status(nlopt_result rc, int32_t* term);

}  // namespace pelox::bridge
