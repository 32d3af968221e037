// Placeholder of the path diagrams until the phase is built.
#include "core/not_built_note.h"
#include "core/statement_scope.h"
#include "output/pathdiagram/pathdiagram_phase.h"
#include "proc_options.h"
#include "procstate.h"

// Path diagrams are drawn only on request: a PATHDIAGRAM statement or the
// PLOTS= request.
void print_path_diagrams() {
    STMTNODE* p = current_procstate()->options;
    STMTNODE* diagram = nullptr;
    if (opt_on(p, procopt::kPlotPathDiagram) || opt_on(p, procopt::kPlotsAll) ||
        find_statement_in_scope("PATHDIAG", nullptr, p->next, &diagram, 0, nullptr, 1)) {
        note_not_built("path-diagram");
    }
}
