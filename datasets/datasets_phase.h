// Entry points of the model and output data sets, which the run driver, the
// group data pass and the optimization run call.
#pragma once

#include "data/group_outputs.h"
#include "grouprec.h"

// The output data sets of the step: request 1 defines them; otherwise mode
// 1 writes the estimates rows of request `request` (matrix: the packed
// covariance or information matrix of the matrix requests, else null) and
// mode 0 the model rows.
void write_output_datasets(int method, const double* matrix, int mode, int request);
// Whether the step has an estimates data set to write to.
bool step_has_estimates_sets();
// The INEST= start values of the BY-group pass; first is 1 in the first pass.
void read_initial_estimates(int first);
// The OUTSTAT= rows of one kind and the OUTWGT= data set of a group.
void write_statistics_rows(GROUPREC* group, const STATROWREQ* rows, int kind);
void write_weight_dataset(GROUPREC* group, int method);
