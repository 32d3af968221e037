// Entry points of the model and output data sets, which the run driver, the
// group data pass and the optimization run call.  Until the phase is built
// its entries are placeholders (dataset_placeholders.cc).
#pragma once

#include "data/group_outputs.h"
#include "grouprec.h"

// The output data sets of the step and the INEST= start values.
void write_output_datasets(int method, int a, int b, int mode);
void read_initial_estimates(int first);
// The OUTSTAT= rows of one kind and the OUTWGT= data set of a group.
void write_statistics_rows(GROUPREC* group, const STATSROWS* rows, int kind);
void write_weight_dataset(GROUPREC* group, int method);
