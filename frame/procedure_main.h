// The procedure entry, called once per submission, and the end-of-step callback.
#pragma once

#include "datasets/datasets_phase.h"
#include "estimate/optimization_run.h"
#include "procstate.h"

extern "C" void procedure_main();
namespace pelox::frame {

// The step with the given driver of its phases (procedure_main passes
// run_analysis; tests pass drivers of their own).
void procedure_step(void (*driver)(PROCSTATE*));
void setup_procedure_task();
void end_of_step_callback();
// The driver of one step's phases.
void run_analysis(PROCSTATE* ps);
// The "Optimization" section of one BY group, after its data passes: the
// start values, the estimation stages, the admissibility checks and each
// stage's results (fit, residuals, estimate tables, output data sets).
pelox::estimate::RunResult run_optimization(PROCSTATE* ps, pelox::datasets::ByGroupPass pass);

}  // namespace pelox::frame
