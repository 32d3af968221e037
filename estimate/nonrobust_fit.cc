// The fit without robust weights whose estimates start robust estimation.
#include "estimate/estimate_phase.h"
#include "estimate/optimization_run.h"

int run_nonrobust_fit() { return run_preliminary_with_robust_kinds(0); }
