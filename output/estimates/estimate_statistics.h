// The estimate columns and statistics that every estimate table shows: the
// standard error, t value, two-sided p value and confidence limits, by one
// rule for all printers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/output/results_table.h"
#include "evaluate/held_constraints.h"
#include "evaluate/standardized_solution.h"

struct OUTOBJ;
struct PROCSTATE;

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

using pelox::evaluate::held_at_bound;
using pelox::evaluate::reaches_nothing;

// The statistics of the estimate e of parameter k with standard error s:
// those of compute_estimate_statistics, except that a parameter held at a
// bound has no test (t and p missing): the bound fixes it, and its zero
// standard error says so, not that the estimate is significant; and one
// that reaches nothing has neither test nor confidence limits.
EstimateStatistics compute_parameter_statistics(const PROCSTATE* ps, int32_t k, double e, double s,
                                                double z, bool want_limits);

// The footnotes of a table of raw estimates with statistics, into the
// table's template variables: when some parameter is held at a bound or
// reaches nothing, and in a correlation analysis, what its standard errors
// are; each footnote alone, for a table that knows its own cells.
void add_untested_parameter_footnotes(std::vector<OUTATTR>& vars, const PROCSTATE* ps);
void add_held_at_bound_footer(std::vector<OUTATTR>& vars);
void add_unreached_footer(std::vector<OUTATTR>& vars);
// Under the CORR option, and for correlations given without standard
// deviations, the correlations are fitted as covariances: the standard
// errors of the raw estimates are a covariance structure's, not those of
// the correlation structure the standardized results give.
bool analyses_correlations(const PROCSTATE* ps);
void add_correlation_se_footer(std::vector<OUTATTR>& vars);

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
