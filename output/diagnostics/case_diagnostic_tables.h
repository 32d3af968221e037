// The case-level diagnostic outputs of one group: the outlier, leverage and
// departure tables, the case data object and the graphs drawn from it.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "output/diagnostics/case_residuals.h"

namespace pelox::output {

// Which graphs of the case data object are asked for.
struct CasePlotSwitches {
    bool leverage = false;    // ResidualByLeverage
    bool quantile = false;    // ResidualByQuantile
    bool percentile = false;  // ResPercentileByExpPercentile
    bool histogram = false;   // CaseResidualHistogram
    bool any() const { return leverage || quantile || percentile || histogram; }
};

// The critical value sqrt(chi-square quantile of 1 - alpha, df): 0 at
// alpha 1, so that every case exceeds it; the largest double when that
// quantile does not exist (alpha 0 or outside [0, 1], df < 1), so that no
// case exceeds it.
double case_critical_value(double alpha, int df);

// The result of print_case_diagnostic_tables when its work memory cannot
// be had.
inline constexpr int kCaseTablesNoMemory = -1999;

// From `rows` residual and leverage distances (data order, missing where a
// row has none) and, when `ranks` is given, their ranks.  `has_leverage`:
// the model has an exogenous block.  Returns 0, or kCaseTablesNoMemory
// when work memory ran out: with nothing printed, or, when only the outlier
// or the leverage list could not be had, with that table left out.
int print_case_diagnostic_tables(PROCSTATE* ps, GROUPREC* group, const CaseResidualWeights& weights,
                                 const double* resdist, const double* levdist, const int32_t* ranks,
                                 int64_t rows, bool has_leverage, const CasePlotSwitches& plots);

}  // namespace pelox::output
