// A line search of start values along a ladder of rungs (variances raised
// or scaled by powers of 4), judged by the step's objective.
#pragma once

#include <functional>

namespace pelox::start {

// Places rung 0, then rungs 1, 2, ... up to `rungs` - 1 while the step's
// objective at the start values (start_objective) falls from one to the
// next, and leaves the values at the last rung that lowered it; returns
// that rung.  place(k) puts rung k into the parameter table and says
// whether it may be evaluated (false ends the search).  Where the
// objective cannot be evaluated at rung 0 the values stay there.
int descend_objective_ladder(const std::function<bool(int)>& place, int rungs);

}  // namespace pelox::start
