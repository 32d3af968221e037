// Entry points of the descriptive statistics and residual diagnostics: the
// descriptive tables that the group data pass asks for, and the residual
// outputs that the run driver calls after a fit.  Those not built yet are
// placeholders (diagnostics_placeholders.cc).
#pragma once

#include "grouprec.h"

// Routes one descriptive table (a DataSummaryKind, or one of the kinds of
// summary_printers.h) to its printer.
void print_data_summary_table(int kind, int mode, double value, GROUPREC* group);
// The residual tables of every group (in the "Fit" folder) and the
// case-level diagnostics (in the "Residuals" folder).
void print_group_residual_tables();
void print_case_level_diagnostics();
