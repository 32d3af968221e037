// Analysis variables of the groups' VAR statements that a model leaves out.
#pragma once

#include "modelrec.h"
#include "procstate.h"

// Names in an error each analysis variable of a VAR statement that the
// model's checks left unused (state -2 in the model's variable list); any
// raises the step's return code to a specification error.
void report_unused_analysis_variables(PROCSTATE* ps, const MODELREC* m);
