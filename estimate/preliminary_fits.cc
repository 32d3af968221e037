// The preliminary fits that precede robust estimation: the fit without
// robust weights whose estimates start it, and the fit of the other robust
// kind run before a robust fit whose residual outputs read the other moment
// set (of it only the groups' latent-score weights remain).
#include "estimate/estimate_phase.h"
#include "estimate/optimization_run.h"
#include "evaluate/group_score_weights.h"
#include "grouprec.h"
#include "proc_options.h"

using pelox::evaluate::compute_latent_score_weights_all;

namespace pelox::estimate {

RunResult run_nonrobust_fit(PROCSTATE* ps) { return run_preliminary_with_robust_kinds(ps, 0); }

RunResult run_preliminary_robust_fit(PROCSTATE* ps) {
    const uint8_t robust = robust_bits(ps->options);
    const bool direct_f = (robust & procopt::kRobustResidualF.bit) != 0;
    const bool two_stage = (robust & procopt::kRobustTwoStage.bit) != 0;
    if ((robust & procopt::kRobustBits) == 0) return RUNRESULT_OK;
    // Direct robust is preceded by a two-stage fit, two-stage by a direct one.
    const RunResult status = run_preliminary_with_robust_kinds(
        ps, (robust & procopt::kRobustDirectBits) != 0 ? procopt::kRobustTwoStage.bit
                                                       : procopt::kRobustResidualE.bit);
    for (int k = 0; k < ps->group_count; ++k) ps->groups[k].score_weights = nullptr;
    // The weights at the preliminary estimates, before the caller restores
    // the parameter values.
    if (status == RUNRESULT_OK) compute_latent_score_weights_all(ps, {direct_f, two_stage});
    return status;
}

}  // namespace pelox::estimate
