// The procedure entry, called once per submission, and the end-of-step callback.
#pragma once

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

}  // namespace pelox::frame
