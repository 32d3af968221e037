// The initial estimates as the run driver runs them: the start values, the
// table of the methods that gave them, and the steps after it.
#pragma once

#include "procstate.h"
#include "start/start_phase.h"

namespace pelox::frame {

// Start values for every parameter of the step, FIML's by `rule`; the
// methods table when the request reports the methods and the print level
// asks for it.  Whether every parameter has a usable start value (always,
// unless the request is quiet: a quiet request leaves a fault to the
// caller).
bool run_initial_estimates(PROCSTATE* ps, pelox::start::StartRequest request,
                           StartRule rule = START_RULE_AVAILABLE_CASES);

// Whether the step's start values may depend on the rule: under FIML some
// group takes its start values from the available-case moments.
bool start_rule_matters(const PROCSTATE* ps);

}  // namespace pelox::frame
