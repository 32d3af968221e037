// A fit from start values on trial: the step's own fit, run to its verdict
// on the point it reached, that nobody sees, so that the run driver can
// choose between sets of start values by where their fits end.
#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "estimate/estimate_phase.h"
#include "proc_options.h"

using pelox::core::pmemfre;
using pelox::core::TEMPMEM;

namespace pelox::estimate {

TrialFit run_trial_fit(PROCSTATE* ps) {
    TrialFit trial;
    int32_t pool = 0;
    {
        EstimationRun run(ps, RunRequest{RUNKIND_TRIAL, false}, &pool);
        run.start();
        // The module stays loaded from start() to finish(): its records hold
        // the objective at the start values, and after the run the value
        // where it ended.
        const BRIDGEIFACE& bridge = ps->bridge;
        if (bridge.problem != nullptr && !is_missing(bridge.problem->ctx.value)) {
            trial.evaluable = true;
            trial.start_value = bridge.problem->ctx.value;
        }
        run.estimate();
        if (bridge.results != nullptr) trial.value = bridge.results->objective;
        run.information();
        trial.converged = trial.evaluable && run.finish() == RUNRESULT_OK &&
                          !opt_on(ps->options, procopt::kOptFailed);
    }
    if (pool != 0) pmemfre(TEMPMEM, &pool);
    trial.admissible = trial.converged && estimates_admissible(ps);
    return trial;
}

}  // namespace pelox::estimate
