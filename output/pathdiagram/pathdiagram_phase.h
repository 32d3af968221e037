// Entry point of the path diagrams, which the run driver calls after the
// results of a fit when the output manager allows graphs.
#pragma once

#include "procstate.h"

namespace pelox::output {

// Draws the diagrams of every PATHDIAGRAM statement, or without one the
// default diagrams of PLOTS=PATHDIAGRAM, into the folder "PathDiagram";
// nothing without either request.
void print_path_diagrams(PROCSTATE* ps);

// Closes the phase's folder (*folder left null).  Where memory ran out
// while the output manager closed it, warning 1515 says that diagrams may
// be missing before the failed call stops the step, as any failed output
// call does.
void close_path_diagram_folder(OUTOBJ** folder);

}  // namespace pelox::output
