// The model builder, run once per step after the model and group records
// and the group data sets exist.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "modelrec.h"
#include "procstate.h"

namespace pelox::frame {

// Completes every model (group list, variables, referenced model), runs the
// languages' first phases, the automatic names, the REFMODEL merges in
// reference order and the default-parameter names, and sorts the variable
// lists.  Fatal conditions stop the step.
void pelmd2(PROCSTATE* ps);
// Merges the VAR variables of one group into a model's variable list; *out
// receives the new list when names were added; returns the number added.
int32_t merge_group_variables(NAMEREF** out, NAMEREF* current, int32_t length,
                              const GROUPREC* group);

}  // namespace pelox::frame
