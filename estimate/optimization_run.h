// The optimization run: one estimation stage through the optimizer module,
// with the standard errors it leaves behind.  The run's own steps live in
// optimization_run.cc; the standard errors and the Hessian at the estimates
// in standard_errors.cc.
#pragma once

#include <cstdint>

#include "procstate.h"

// What the caller wants of the run.
enum RunKind : int32_t {
    RUNKIND_FIRST_STAGE = 1,   // ULS first stage of a two-stage method
    RUNKIND_SINGLE = 2,        // a one-stage method
    RUNKIND_SECOND_STAGE = 3,  // second stage of a two-stage method
    RUNKIND_PRELIMINARY = 4,   // saturated, baseline and preliminary robust fits: quiet
};

// The switches a run fixes at its start and that its later steps read.
struct RunSwitches {
    int32_t kind = RUNKIND_SINGLE;
    bool robust = false;            // a direct robust flag is set
    bool robust_iterative = false;  // robust, iterated by the procedure itself
    bool quiet = false;             // robust or kind 4: most messages suppressed
    bool no_tables = false;   // no optimizer tables (quiet, print level 0, or the no-print flags)
    bool all_tables = false;  // not quiet and print level 4
    bool se_wanted = false;   // standard errors are wanted
    bool estimates_datasets = false;  // an estimates output data set exists
};

// Results of run_bridge_optimization.  RUNRESULT_OK says nothing about the
// fit itself: the status bits of the options record tell whether the
// optimization or the standard errors failed.
enum RunResult : int {
    RUNRESULT_OK = 0,
    // The module could not be loaded or refused the options, or (kinds 1-3)
    // the run status was negative.
    RUNRESULT_FAILED = 1,
    // Kind 4: the run status was negative.
    RUNRESULT_PRELIMINARY_FAILED = 2,
    // Kind 4: no memory for the run (kinds 1-3 stop the step instead).
    RUNRESULT_NO_MEMORY = 9,
};
const char* run_result_name(int result);

// One optimization run of the given kind.
RunResult run_bridge_optimization(int kind, int32_t* pool_handle);
// A preliminary run with the robust kinds set to `kinds` while it lasts;
// its memory is given back and the step's own kinds restored after it.
RunResult run_preliminary_with_robust_kinds(uint8_t kinds);

// Standard errors and the covariance of the estimates after a successful
// run: fills ps->parm_stderr and ps->parm_covariance (orders N), sets or
// clears the status bits.  The bridge is loaded and prepared.
void compute_standard_errors(PROCSTATE* ps, const RunSwitches& run);
// The Hessian at the estimates for the information-matrix outputs and the
// LM tests; sets or clears the options record's Hessian-not-available bit.
void compute_hessian_at_estimates(PROCSTATE* ps, const RunSwitches& run);
// Zeroes the off-diagonal elements of a packed symmetric matrix of order m
// that are negligible against the product of their roots.  0, or -1999 when
// no work vector could be had (the matrix is then unchanged).
int zero_negligible_covariances(double* packed, int32_t m);
