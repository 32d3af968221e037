// Entry points of the optimization run and fit that the run driver calls
// around each optimization.
#pragma once

#include "estimate/fit_vector.h"
#include "procstate.h"

// The admissibility checks after a successful run; after a failed one only
// the groups whose evaluation failed are noted.
void check_estimates_admissibility(int kind);
void note_flagged_groups(int kind);
// Robust estimation: one fit without the robust weights (0 on success), and
// a preliminary fit of the other robust kind, which leaves every RAM-form
// group the latent-score weights of its estimates (score_weights; null
// when the fit failed).
int run_nonrobust_fit();
int run_preliminary_robust_fit(int method, int direct_e, int direct_f, int two_stage);
// What the fit indices of an estimation stage take from its set-up: whether
// the user supplied the baseline fit, and its values.
struct FitContext {
    uint8_t baseline_given = 0;
    BASELINEFIT baseline{};
};
// Fit: the baseline values the step supplies into a FitContext (0 when
// given); the fit vectors of one estimation stage, filled and shown; the
// fit of the saturated or baseline model.
int read_baseline_fit(void* fit_context);
void compute_fit_indices(PROCSTATE* ps, void* fit_context, int stage, int method, int kind);
int fit_saturated_or_baseline(void* record, int mode);
