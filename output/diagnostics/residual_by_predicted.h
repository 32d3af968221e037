// The residual and predicted value of every outcome variable on every
// complete row of a group, and one residual-by-predicted plot per chosen
// outcome variable.
#pragma once

#include "grouprec.h"
#include "output/diagnostics/case_residuals.h"

namespace pelox::output {

// "CResPredData" (res k, pred k per outcome variable k) and the graphs in
// the folder "ResidualOnFit": every outcome variable, or the ones the
// RESBYPRED variable list names (a repeat gives message 2112, a name that
// is no outcome variable 2113).  Needs the case reader and the weights of
// compute_case_residuals: a group without a case reader stops the step
// with return code 1012.  A model without outcome variables gets message
// 2114 and nothing else.  Returns 0, or kResidualByPredictedNoMemory with
// nothing printed when the row buffer cannot be had.
int print_residual_by_predicted(PROCSTATE* ps, GROUPREC* group, const CaseResidualWeights& weights);

// Message 2114: the group's model has no outcome variable, so it has no
// residual-by-predicted plot.
void note_no_residual_by_predicted(const GROUPREC& group);

inline constexpr int kResidualByPredictedNoMemory = -1999;

}  // namespace pelox::output
