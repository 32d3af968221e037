// Entry point of the Lagrange-multiplier and Wald tests, which the run driver
// calls in the "ModificationIndex" section.
#pragma once

#include "procstate.h"

namespace pelox::output {

// The tests of every model that asks for them, with the information matrix
// of `method` (the second-stage method of a two-stage one).
void run_lm_tests(PROCSTATE* ps, int method);

}  // namespace pelox::output
