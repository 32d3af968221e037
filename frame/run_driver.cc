// The driver of one step's phases.
#include "frame/procedure_main.h"

// The phases (statements, BY groups, estimation, output) are added phase by
// phase; until then a step parses nothing and ends with its return code.
void run_analysis(PROCSTATE* /*ps*/) {}
