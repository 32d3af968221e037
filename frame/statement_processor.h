// The statement processor: parses the submission and builds the step's
// options, model and group records and side-statement records.
#pragma once

#include "procstate.h"

namespace pelox::frame {

// The first phase of the driver; returns 0.  Stops the step on syntax errors
// (3000) and on specification errors (2000) at its check points.
int process_statements(PROCSTATE* ps);

// The side statements (PARAMETERS, BOUNDS, NLINCON, LINCON, TESTFUNC,
// SIMTESTS) into their records, then the check point that stops the step
// on the errors they found.
void read_side_statements(PROCSTATE* ps);

}  // namespace pelox::frame
