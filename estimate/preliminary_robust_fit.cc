// The preliminary fit of the other robust kind, run before a robust fit
// whose residual outputs read the other moment set.
#include "estimate/estimate_phase.h"
#include "estimate/optimization_run.h"
#include "proc_options.h"

int run_preliminary_robust_fit(int, int direct_e, int direct_f, int two_stage) {
    if (!direct_e && !direct_f && !two_stage) return 0;
    // Direct robust is preceded by a two-stage fit, two-stage by a direct one.
    return run_preliminary_with_robust_kinds(
        (direct_e || direct_f) ? procopt::kRobustTwoStage.bit : procopt::kRobustResidualE.bit);
}
