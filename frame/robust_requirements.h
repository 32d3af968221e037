// What robust estimation needs of the groups' data, the models' internal
// forms and the constraints.
#pragma once

#include "procstate.h"

namespace pelox::frame {

// Drops robust estimation when a group has no raw data, notes models without
// a mean structure, stops the step (999) for robust ML with constraints, and
// changes the residual kind F to E when a model couples observed and latent
// dependent residuals; notes a ROBITER= that limits nothing in the step.
// Runs after the parameter table is built.
void check_robust_requirements(PROCSTATE* ps);

}  // namespace pelox::frame
