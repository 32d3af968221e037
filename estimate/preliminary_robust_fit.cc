// The preliminary fit of the other robust kind, run before a robust fit
// whose residual outputs read the other moment set.  Of it only the
// groups' latent-score weights remain.
#include "estimate/estimate_phase.h"
#include "estimate/optimization_run.h"
#include "evaluate/group_score_weights.h"
#include "grouprec.h"
#include "proc_options.h"

int run_preliminary_robust_fit(int, int direct_e, int direct_f, int two_stage) {
    if (!direct_e && !direct_f && !two_stage) return 0;
    // Direct robust is preceded by a two-stage fit, two-stage by a direct one.
    const int status = run_preliminary_with_robust_kinds(
        (direct_e || direct_f) ? procopt::kRobustTwoStage.bit : procopt::kRobustResidualE.bit);
    PROCSTATE* ps = current_procstate();
    for (int k = 0; k < ps->group_count; ++k) ps->groups[k].score_weights = nullptr;
    // The weights at the preliminary estimates, before the caller restores
    // the parameter values.
    if (status == 0) compute_latent_score_weights_all(direct_f, two_stage);
    return status;
}
