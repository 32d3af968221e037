// Entry points of the optimization run and fit that the run driver calls
// around each optimization.
#pragma once

#include "estimate/optimization_run.h"
#include "fit_vector.h"
#include "procstate.h"

namespace pelox::estimate {

// The admissibility checks after a successful run; after a failed one only
// the groups whose evaluation failed are noted, by the message of the
// stage (the first stage of a two-stage method has its own).
void check_estimates_admissibility(PROCSTATE* ps);
void note_flagged_groups(PROCSTATE* ps, RunKind stage);
// Whether the estimates are admissible, as the checks judge them but
// without a message: no variance estimate negative beyond its near-zero
// band and no model-implied covariance matrix (of all the variables) with
// a negative eigenvalue.
bool estimates_admissible(const PROCSTATE* ps);
// What a fit from start values on trial reached: whether the objective
// could be evaluated at them and its value there, whether the fit ended
// as the step reports OPT_OK, its value where it ended (in the units of
// the optimizer's objective, comparable between fits of one step), and
// whether the estimates there are admissible.
struct TrialFit {
    bool evaluable = false;
    // The objective at the start values as the optimizer sees it (FIML's in
    // its reference units), and where the fit ended as the step reports it
    // (-2 ln L / N): each is compared only with its own kind.
    double start_value = 0.0;
    bool converged = false;
    double value = 0.0;
    bool admissible = false;
};
// A fit from the parameter values as they stand, run as the step's own
// fit would be (its technique, limits and stop tests) but seen by nobody;
// the parameter values are left at the point it reached.
TrialFit run_trial_fit(PROCSTATE* ps);
// Robust estimation: one fit without the robust weights, and a preliminary
// fit of the other robust kind than the step's ROBUST= kinds, which leaves
// every RAM-form group the latent-score weights of its estimates
// (score_weights; null when the fit failed).  Without robust kinds there
// is no preliminary fit (RUNRESULT_OK).
RunResult run_nonrobust_fit(PROCSTATE* ps);
RunResult run_preliminary_robust_fit(PROCSTATE* ps);
// What the fit indices of an estimation stage take from its set-up: whether
// the user supplied the baseline fit, and its values.
struct FitContext {
    bool baseline_given = false;
    BASELINEFIT baseline{};
};
// The baseline fit the step supplies (the FITINDEX statement's BASEFUNC=,
// DF= or BASEFIT=, else the PROC statement's); not given, with missing
// values, when it supplies none or its data set cannot serve.
FitContext read_baseline_fit(PROCSTATE* ps);
// The fit vectors of one estimation stage (`method` the stage's method)
// and what the fit table and OUTFIT= show of them; the FIML notes mode
// only writes its notes.  An empty report when nothing is to be shown or
// written.
FitReport compute_fit_indices(PROCSTATE* ps, const FitContext& fit, RunKind stage, int method,
                              FitMode mode);
// The unrestricted models of a FIML fit that the chi-square and the
// incremental indices compare the model with.
enum ReferenceModel : int {
    REFERENCE_SATURATED = 1,
    REFERENCE_BASELINE = 2,
};
const char* reference_model_name(ReferenceModel model);
// Fits the reference model of every fitted group into `result` (its
// status 0 and value), keeping each group's moments of it; false, with
// status 1 and the groups' moments released, when a group's fit failed.
bool fit_saturated_or_baseline(PROCSTATE* ps, ReferenceModel model, FITRESULT* result);

}  // namespace pelox::estimate
