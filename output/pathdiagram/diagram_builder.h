// One path diagram: one model, one kind, the full or the structural model.
#pragma once

#include "evaluate/standardized_solution.h"
#include "modelrec.h"
#include "output/pathdiagram/diagram_options.h"
#include "procstate.h"

namespace pelox::output {

// Builds the diagram's nodes and links from the model's RAM form, applies
// the statement's (may be null) structural additions, labels and path
// lists, chooses the layout and sends the "PathDiagramData" object and the
// graph that draws it.  A diagram without nodes sends nothing (message 1513,
// or 1514 for a structural one).  standardized is the model's set-up
// solution for the standardized kind, else null.  Returns the status of the
// graph output, 0 when no graph was sent, -1999 without memory.
int build_path_diagram(PROCSTATE* ps, const STMTNODE* statement, const PDOPTIONS& o,
                       bool structural, int kind, pelox::evaluate::STDSOLEVAL* standardized,
                       MODELREC* model);

}  // namespace pelox::output
