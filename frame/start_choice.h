// The start values a fit takes, where FIML can compute them by either of two
// rules.
#pragma once

#include "procstate.h"
#include "start/start_phase.h"

namespace pelox::frame {

// The start values of the step, as run_initial_estimates gives them.  Where
// a FIML group's complete observations are fewer than half of them, or
// give no positive-definite covariance matrix, its start values can follow
// the ordinary rule (the complete observations' moments where they serve,
// every other indicator an instrument of a loading) or the available-case
// one (the available-case moments of every observation, a loading's
// instruments among the indicators of its own factors), and neither leads
// every fit to the minimum: on 52 rows with 4 complete the available-case
// start values led the default technique to a local minimum 2.8 above the
// admissible one, with three negative variances; on 60 rows with 8
// complete every technique ran off from the ordinary ones.  Where the two
// sets differ, a fit is tried from each, quietly, as the step's own fit
// would run (its technique, limits and stop tests), and the step fits from
// the set whose fit ends best: converged at an admissible solution before
// converged at an inadmissible one, and that before a fit that did not
// converge; of two that ended alike, the one at the lower minimum; else
// the set at which the objective starts lower.  The listing shows that fit
// alone; a note says which set it came from where the two fits ended
// apart, and that neither converged where neither did.  With one set of
// start values (complete data, most observations complete, RANDOM=, every
// start value given) there is no trial; nor where one set is unusable (a
// parameter left without a value, or programming statements that fault at
// it): the step starts from the other.
void run_start_values(PROCSTATE* ps, pelox::start::StartRequest request);

}  // namespace pelox::frame
