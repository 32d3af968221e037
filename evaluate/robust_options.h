// The options of robust estimation that a group statement may set for its
// own group and the PROC statement for all.
#pragma once

#include "grouprec.h"

namespace pelox::evaluate {

// The tail proportion and iteration limit of a group: its own statement's
// ROBPHI= and ROBITER= when given, else the PROC statement's, else 0.05
// and 5000.
double robust_tail_option(const GROUPREC* group);
int robust_iteration_limit(const GROUPREC* group);

}  // namespace pelox::evaluate
