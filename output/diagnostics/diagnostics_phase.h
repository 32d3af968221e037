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
// Whether the group is read from observations and asks for case-level
// diagnostics (RESIDUAL or a case-level plot).
bool case_diagnostics_wanted(const GROUPREC& g);
// A group read from moments (a covariance or correlation data set) that asks
// for case-level plots: a note names them and says why none is drawn.
void note_case_plots_without_rows(const GROUPREC& g);
// The group's case-level diagnostics in its "Diagnostics" folder, opened
// where the caller stands (the group's residual folder, before its residual
// tables).  A FIML fit has none; its first group notes it, `fiml_noted`
// keeping the note to once a step.
void print_group_case_diagnostics(PROCSTATE* ps, GROUPREC* g, bool* fiml_noted);

}  // namespace pelox::output
