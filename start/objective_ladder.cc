// The line search of start values along a ladder of rungs.
#include "start/objective_ladder.h"

#include <cmath>

#include "core/data/missing.h"
#include "procstate.h"
#include "start/start_methods.h"

namespace pelox::start {

int descend_objective_ladder(const std::function<bool(int)>& place, int rungs) {
    const PROCSTATE* ps = current_procstate();
    if (rungs <= 0 || ps == nullptr || !place(0)) return 0;
    double best = start_objective(ps->parm_values);
    int at = 0, placed = 0;
    for (int k = 1; k < rungs && !is_missing(best); ++k) {
        placed = k;
        const double f = place(k) ? start_objective(ps->parm_values) : missing_value();
        // A tie also ends the search: objectives 10, 8, 8 stop at rung 2 with at = 1.
        if (is_missing(f) || !std::isless(f, best)) break;
        best = f;
        at = k;
    }
    // The last rung tried may have failed or not lowered the objective, so the best one is placed
    // again over its values.
    if (placed != at) place(at);
    return at;
}

}  // namespace pelox::start
