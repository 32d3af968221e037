// The estimate columns and statistics that every estimate table shows: the
// standard error, t value, two-sided p value and confidence limits, by one
// rule for all printers.
#pragma once

#include <cstdint>

#include "evaluate/standardized_solution.h"

struct OUTOBJ;

namespace pelox::output {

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

// A standardized estimate and its standard error.
struct StandardizedEstimate {
    double value;
    double stderr_;
};
// The standardized value of one element (raw value, its parameter or -1,
// StdSolKind, row and column in the model's numbering) and its
// delta-method standard error: `._` when the evaluator gives none, `.` when
// its variance is missing or negative.
StandardizedEstimate standardize_estimate(pelox::evaluate::STDSOLEVAL& ev, double raw,
                                          int32_t parameter, int32_t kind, int32_t row,
                                          int32_t column);

// Appends the Parameter, Estimate, StdErr, tValue, Probt, LowerCL and
// UpperCL columns to the table being defined; null cells leave their column
// out.
void add_estimate_columns(double* estimate, double* stderr_cell, double* t_cell, double* p_cell,
                          double* lower_cell, double* upper_cell, char* name_cell,
                          int32_t name_width, int32_t print_parm, double level, int32_t omit_limits,
                          int32_t print_limits, int32_t statistics, OUTOBJ* table);

}  // namespace pelox::output
