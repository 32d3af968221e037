// Opening and releasing the step's output manager.
#include "frame/procedure_main.h"

int open_output_manager(PROCSTATE* /*ps*/) { return 0; }

void release_output_manager(PROCSTATE* ps) { ps->output_manager = nullptr; }
