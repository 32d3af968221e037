// NMSIMP: derivative-free minimisation through NLopt (Nelder-Mead, Sbplx for
// NMSIM2, COBYLA when linear constraint rows exist).
#pragma once

#include "bridge/objective.h"
#include "bridge/problem_units.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// Minimises from cur.x within the bounds and linear rows `cons`, all in the
// terms of the objective (the data's units); cur receives the best point
// with its gradient.  Returns the run status and sets *term.
int32_t run_simplex(BridgeState& st, Objective& obj, const UnitConstraints& cons, Iterate& cur,
                    int32_t* term);

}  // namespace pelox::bridge
