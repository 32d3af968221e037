// Entry points of the descriptive statistics and residual diagnostics: the
// descriptive tables that the group data pass asks for, and the residual
// outputs that the run driver calls after a fit.
#pragma once

#include "grouprec.h"
#include "procstate.h"

namespace pelox::output {

// Routes one descriptive table (a DataSummaryKind, or one of the kinds of
// summary_printers.h) to its printer.
void print_data_summary_table(PROCSTATE* ps, int kind, int mode, double value, GROUPREC* group);
// The case-level diagnostics of every group read from observations (in the
// "Residuals" folder, after the residual tables).
void print_case_level_diagnostics(PROCSTATE* ps);

}  // namespace pelox::output
