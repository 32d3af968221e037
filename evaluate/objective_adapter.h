// Builds the objective evaluator's context from the procedure's records.
#pragma once

#include "evaluate/objective.h"
#include "procstate.h"

namespace pelox::evaluate {

// Every group that a model fits, with its sample moments copied from its
// moment matrix (S, and the means row when its model has a mean structure),
// its weight matrix for GLS, ln|S|, its count and its moment index map; the
// parameter counts of the parameter table (the free ones first, the
// dependent ones after them, to be linked by the programming statements).
// The point is not part of the context: the caller passes it to each
// evaluation.  OBJ_OK, or OBJ_BAD_SETUP when a group lacks its moments or
// its map.
int32_t build_objective_context(PROCSTATE* ps, ObjectiveContext& ctx);

// The running optimization's context, or else `own` built for the step;
// null when that cannot be built.
ObjectiveContext* step_objective_context(PROCSTATE* ps, ObjectiveContext& own);

}  // namespace pelox::evaluate
