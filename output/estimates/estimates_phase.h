// Entry points of the estimates output that the run driver calls: the
// results of every model in a phase, and the parameter-estimate tables of
// the optimization run.
#pragma once

#include "output/results_phase.h"
#include "procstate.h"
#include "statistics_rows_writer.h"

namespace pelox::output {

// The results of every model in one phase.  The estimates and standardized
// phases hand the statistics rows they form (effects, predicted moments,
// factor results) to `rows`.
void print_model_results(PROCSTATE* ps, ResultsPhase phase, const StatisticsRowsWriter& rows);
// The parameter tables of the optimization run: the start values with
// their gradient before it optimizes, the estimates with their statistics
// after it.
void print_start_parameter_estimates(PROCSTATE* ps);
void print_final_parameter_estimates(PROCSTATE* ps);
// The covariance matrix of all estimates and the information matrix of the
// independent ones (packed); false when the labels could not be had
// (nothing printed).
bool print_cov_parm_matrix(PROCSTATE* ps, const double* matrix);
bool print_information_matrix(PROCSTATE* ps, const double* matrix);

}  // namespace pelox::output
