// Group records from the GROUP statements (or the default group), their
// variable statements, and the options a group takes from its model.
#pragma once

#include "grouprec.h"
#include "modelrec.h"
#include "procstate.h"

namespace pelox::frame {

// Fills group record 0 from the PROC statement when there is no GROUP
// statement; its role lists are the PROC-scope lists themselves.
void init_default_group(PROCSTATE* ps);
// Fills one group record per GROUP statement, in statement order, with the
// VAR, FREQ, PARTIAL, WEIGHT and MISSVAR statements of its scope (the first
// four inherited from the PROC scope when the group has none).
void process_group_variable_statements(PROCSTATE* ps);
// Copies the options that the group's statement leaves unspecified from
// the statement of the model that analyses it; returns 0.
int inherit_group_options(PROCSTATE* ps, GROUPREC* group, MODELREC* model);

}  // namespace pelox::frame
