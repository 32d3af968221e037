// The output data sets the statements name, checked before any data are read.
#pragma once

#include "procstate.h"

namespace pelox::frame {

// Two kinds of output (OUTMODEL=, OUTEST=, OUTSTAT=, OUTWGT=, OUTFIT=) that
// name one data set: error 8418 for each pair of kinds.  An output that
// names a data set the step reads (DATA=, the data set written last that a
// step without DATA= reads, INWGT=, INMODEL=, INEST=, BASEFIT=): error 8540
// or 8541.  Two output data sets whose files lead through links to one
// file: error 9050.  Any of them stops the step with return code 2000
// before anything is written.  Statements of one kind of output may share a data set (their
// rows are appended).  One data set is the same files, whatever library
// name or letter case reaches them.
void check_output_data_sets(PROCSTATE* ps);

}  // namespace pelox::frame
