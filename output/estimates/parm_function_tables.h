// The tables of the additional parameters (PARAMETERS), the parametric
// functions (TESTFUNC) and the simultaneous Wald tests (SIMTESTS), printed
// by the results driver after the model tables.
#pragma once

#include <cstdint>

#include "output/estimates/estimate_statistics.h"
#include "output/results_phase.h"
#include "procstate.h"

namespace pelox::output {

// The confidence settings these tables share.
struct ParmFunctionSettings {
    bool statistics;  // standard errors, t and p values available
    bool limits;      // confidence limits printed
    double level;     // the confidence level in percent
    double z;         // the normal quantile of the limits (missing without statistics)
};

ParmFunctionSettings parm_function_settings(const PROCSTATE* ps, bool estimates_phase);

// t, p and limits of one row of these tables: as in the estimate tables,
// except that a t value shown as .I or .M (a zero standard error) has no p
// value.
EstimateStatistics parm_function_statistics(double e, double s, double z);

// "AddParmsInit" in the model set-up phase, "AddParms" in the estimates
// phase; nothing without additional parameters.
void print_add_parms(PROCSTATE* ps, ResultsPhase phase);
// "ParmFunc": the TESTFUNC functions with delta-method standard errors.
void print_parm_func(PROCSTATE* ps);
// "SimTest": each simultaneous test's Wald chi-square, then its functions.
void print_sim_test(PROCSTATE* ps);

}  // namespace pelox::output
