// The estimate columns and statistics that every estimate table shows: the
// standard error, t value, two-sided p value and confidence limits, by one
// rule for all printers.
#pragma once

#include <cstdint>

struct OUTOBJ;

// The statistics of one estimate.
struct EstimateStatistics {
    double t;
    double p;
    double lower;
    double upper;
};

// t, p and (when want_limits) the limits of estimate e with standard error s
// at the normal quantile z.  Cells that do not apply hold `._`, cells that
// cannot be computed `.`, t of a nonzero estimate with a zero standard
// error `.I` or `.M`.
EstimateStatistics compute_estimate_statistics(double e, double s, double z, bool want_limits);

// Appends the Parameter, Estimate, StdErr, tValue, Probt, LowerCL and
// UpperCL columns to the table being defined; null cells leave their column
// out.
void add_estimate_columns(double* estimate, double* stderr_cell, double* t_cell, double* p_cell,
                          double* lower_cell, double* upper_cell, char* name_cell,
                          int32_t name_width, int32_t print_parm, double level, int32_t omit_limits,
                          int32_t print_limits, int32_t statistics, OUTOBJ* table);
