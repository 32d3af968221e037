// The fit without robust weights whose estimates start robust estimation.
#include "core/memory_pools.h"
#include "estimate/estimate_phase.h"
#include "estimate/optimization_run.h"
#include "proc_options.h"
#include "procstate.h"

int run_nonrobust_fit() {
    PROCSTATE* ps = current_procstate();
    const uint8_t kinds = robust_bits(ps->options);
    set_robust_bits(ps->options, 0);
    int32_t pool = 0;
    const RunResult status = run_bridge_optimization(RUNKIND_PRELIMINARY, &pool);
    if (pool != 0) pmemfre(TEMPMEM, &pool);
    set_robust_bits(ps->options, kinds);
    return status;
}
