// The output data sets the statements name, checked before any data are read.
#pragma once

#include "procstate.h"

namespace pelox::frame {

// Two kinds of output (OUTMODEL=, OUTEST=, OUTSTAT=, OUTWGT=, OUTFIT=) that
// name one data set: error 8418 for each pair of kinds, and the step stops
// with return code 2000.  Statements of one kind may share a data set (their
// rows are appended).
void check_output_data_sets(PROCSTATE* ps);

}  // namespace pelox::frame
