// The optimization run: one estimation stage through the optimizer module,
// with the standard errors it leaves behind and the outputs each of its
// steps leaves for the run driver.  The run's own steps live in
// optimization_run.cc; the standard errors and the Hessian at the estimates
// in standard_errors.cc.
#pragma once

#include <cstdint>
#include <memory>

#include "procstate.h"

namespace pelox::estimate {

// What the caller wants of the run.
enum RunKind : int32_t {
    RUNKIND_FIRST_STAGE = 1,   // ULS first stage of a two-stage method
    RUNKIND_SINGLE = 2,        // a one-stage method
    RUNKIND_SECOND_STAGE = 3,  // second stage of a two-stage method
    RUNKIND_PRELIMINARY = 4,   // saturated, baseline and preliminary robust fits: quiet
    // A fit from start values on trial: run as a one-stage method's fit is,
    // to its verdict on the point reached, with nothing shown, written or
    // reported and no standard errors.
    RUNKIND_TRIAL = 5,
};
// Whether a run of the kind is one the user does not see: its messages,
// tables and status stay with the caller.
constexpr bool unseen_run(int32_t kind) {
    return kind == RUNKIND_PRELIMINARY || kind == RUNKIND_TRIAL;
}

// The switches a run fixes at its start and that its later steps read.
struct RunSwitches {
    int32_t kind = RUNKIND_SINGLE;
    bool robust = false;            // a direct robust flag is set
    bool robust_iterative = false;  // robust, iterated by the procedure itself
    bool quiet = false;             // robust or kind 4: most messages suppressed
    bool no_tables = false;   // no optimizer tables (quiet, print level 0, or the no-print flags)
    bool all_tables = false;  // not quiet and print level 4
    bool se_wanted = false;   // standard errors are wanted
    bool estimates_datasets = false;  // an estimates output data set exists (RunRequest)
};

// Results of a run.  RUNRESULT_OK says nothing about the fit itself: the
// status bits of the options record tell whether the optimization or the
// standard errors failed.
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

// What the run driver asks of a run.
struct RunRequest {
    RunKind kind = RUNKIND_SINGLE;
    bool estimates_datasets = false;  // the step has an estimates data set to write to
};

// The outputs of the start values, once the objective has been evaluated
// there: the start-value tables (PINITIAL) and the start rows of the
// estimates data sets.
struct StartValueOutputs {
    bool parameter_tables = false;
    bool estimates_rows = false;
};

// What a covariance output of the estimates shows: nothing, the matrix
// (ps->parm_covariance), or the note that the standard errors failed.
enum class CovarianceOutput : int { none, matrix, not_available };
const char* covariance_output_name(CovarianceOutput output);

// The outputs of the estimates, once their standard errors are known: the
// final parameter tables, the covariance matrix of the estimates (PCOVES or
// print level 4), and the estimates rows of the estimates data sets with
// the rows of that covariance matrix.
struct EstimateOutputs {
    bool parameter_tables = false;
    CovarianceOutput covariance_table = CovarianceOutput::none;
    bool estimates_rows = false;
    CovarianceOutput covariance_rows = CovarianceOutput::none;
};

// The outputs of the information matrix at the estimates (half the
// Hessian, order of the independent parameters): its rows in the estimates
// data sets, then its table.  `matrix` is null when there is none to show.
struct InformationOutputs {
    const double* matrix = nullptr;
    bool rows = false;
    bool table = false;
};

// One optimization run, step by step, so that the run driver shows and
// writes what each step leaves ready before the next one runs: the tables
// of the start values come before the optimizer's own tables, and the
// estimate tables before the information matrix is formed.  The steps are
// taken in order, each once; a step after the run has ended early does
// nothing and returns empty outputs.  The optimizer module stays loaded
// from start() to finish().
class EstimationRun {
  public:
    EstimationRun(PROCSTATE* ps, RunRequest request, int32_t* pool_handle);
    ~EstimationRun();
    EstimationRun(const EstimationRun&) = delete;
    EstimationRun& operator=(const EstimationRun&) = delete;

    // Loads the module, describes the problem and evaluates the objective
    // at the start values.
    StartValueOutputs start();
    // The optimization, the constraint status at the solution and the
    // standard errors (without free parameters, only the status bits).
    EstimateOutputs estimate();
    // The Hessian at the estimates for the information-matrix outputs and
    // the LM tests; sets or clears the options record's Hessian-not-
    // available bit.
    InformationOutputs information();
    // Leaves the Hessian for the LM tests, unloads the module and says how
    // the run ended.
    RunResult finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// One run of the given kind, its steps taken without their outputs: the
// preliminary runs (kind 4) that have none.
RunResult run_bridge_optimization(PROCSTATE* ps, RunKind kind, int32_t* pool_handle);
// A preliminary run with the robust kinds set to `kinds` while it lasts;
// its memory is given back and the step's own kinds restored after it.
RunResult run_preliminary_with_robust_kinds(PROCSTATE* ps, uint8_t kinds);

// Standard errors and the covariance of the estimates after a successful
// run: fills ps->parm_stderr and ps->parm_covariance (orders N), sets or
// clears the status bits.  The bridge is loaded and prepared.
void compute_standard_errors(PROCSTATE* ps, const RunSwitches& run);
// The Hessian at the estimates, when the information-matrix outputs or
// the LM tests want it; false when none was formed (the options record's
// Hessian-not-available bit then stays set).
bool compute_hessian_at_estimates(PROCSTATE* ps, const RunSwitches& run);
// The information matrix that the outputs show, half the Hessian formed;
// empty outputs when none of them is wanted.
InformationOutputs information_outputs(PROCSTATE* ps, const RunSwitches& run);
// After the information outputs: the Hessian as the LM tests read it.
void restore_hessian_for_lm_tests(PROCSTATE* ps, const InformationOutputs& shown);
// Zeroes the off-diagonal elements of a packed symmetric matrix of order m
// that are negligible against the product of their roots.  0, or -1999 when
// no work vector could be had (the matrix is then unchanged).
int zero_negligible_covariances(double* packed, int32_t m);

}  // namespace pelox::estimate
