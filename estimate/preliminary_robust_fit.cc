// The preliminary fit of the other robust kind, run before a robust fit
// whose residual outputs read the other moment set.
#include "core/memory_pools.h"
#include "estimate/estimate_phase.h"
#include "estimate/optimization_run.h"
#include "proc_options.h"
#include "procstate.h"

int run_preliminary_robust_fit(int, int direct_e, int direct_f, int two_stage) {
    if (!direct_e && !direct_f && !two_stage) return 0;
    PROCSTATE* ps = current_procstate();
    const uint8_t kinds = robust_bits(ps->options);
    // Direct robust is preceded by a two-stage fit, two-stage by a direct one.
    const uint8_t other =
        (direct_e || direct_f) ? procopt::kRobustTwoStage.bit : procopt::kRobustResidualE.bit;
    set_robust_bits(ps->options, other);
    int32_t pool = 0;
    const RunResult status = run_bridge_optimization(RUNKIND_PRELIMINARY, &pool);
    if (pool != 0) pmemfre(TEMPMEM, &pool);
    set_robust_bits(ps->options, kinds);
    return status;
}
