// NMSIMP: derivative-free minimisation through NLopt (Nelder-Mead, Sbplx for
// NMSIM2, COBYLA when linear constraint rows exist).
#pragma once

#include "bridge/objective.h"
#include "bridge/problem_units.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// Times a stop of the simplex that is refused is followed by a fresh
// simplex from the point reached, before the run fails.
inline constexpr int kSimplexRestarts = 3;

// Minimises from cur.x within the bounds and linear rows `cons`, all in the
// terms of the objective (the data's units), under the limits of `set`
// (st's settings, with MAXFUNC= and MAXTIME= what is left of them); cur
// receives the best point with its gradient.  Returns the run status and
// sets *term.
int32_t run_simplex(BridgeState& st, const Settings& set, Objective& obj,
                    const UnitConstraints& cons, Iterate& cur, int32_t* term);

}  // namespace pelox::bridge
