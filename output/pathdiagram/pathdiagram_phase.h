// Entry point of the path diagrams, which the run driver calls after the
// results of a fit when the output manager allows graphs.
#pragma once

#include "procstate.h"

namespace pelox::output {

// Draws the diagrams of every PATHDIAGRAM statement, or without one the
// default diagrams of PLOTS=PATHDIAGRAM, into the folder "PathDiagram";
// nothing without either request.
void print_path_diagrams(PROCSTATE* ps);

}  // namespace pelox::output
