// Entry points of the predicted-moment and residual steps that the results
// phase of the run driver calls after every estimation.
#pragma once

#include "procstate.h"
#include "statistics_rows_writer.h"

namespace pelox::output {

// Per group, inside the "Fit" folder: under robust estimation the robust
// moments the group's moment matrix holds, as rows handed to `rows` (direct
// kinds, a group that writes a statistics data set) and as tables; then the
// model-implied moments (matrix, determinant, means), when the group prints
// its moments.
void print_predicted_moments(PROCSTATE* ps, const StatisticsRowsWriter& rows);
// Per group, inside the "Residuals" folder: the raw residuals and the
// standardized forms the options, the method and the estimates allow, each
// form's rows handed to `rows` for a group that writes a statistics data
// set.
void report_residuals(PROCSTATE* ps, const StatisticsRowsWriter& rows);

}  // namespace pelox::output
