// The initial estimates as the run driver runs them: the start values, the
// table of the methods that gave them, and the steps after it.
#pragma once

#include "procstate.h"
#include "start/start_phase.h"

namespace pelox::frame {

// Start values for every parameter of the step; the methods table when the
// request reports the methods and the print level asks for it.
void run_initial_estimates(PROCSTATE* ps, pelox::start::StartRequest request);

}  // namespace pelox::frame
