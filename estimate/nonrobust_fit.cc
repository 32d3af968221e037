// The fit without robust weights whose estimates start robust estimation.
#include "estimate/estimate_phase.h"
#include "estimate/optimization_run.h"

RunResult run_nonrobust_fit(PROCSTATE* ps) { return run_preliminary_with_robust_kinds(ps, 0); }
