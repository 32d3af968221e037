// Placeholders of the descriptive and residual outputs not built yet: each
// notes once per step that its output was skipped, when the step asks for
// that output (or would get it by default).
#include <initializer_list>

#include "core/not_built_note.h"
#include "grouprec.h"
#include "modelrec.h"
#include "output/diagnostics/diagnostics_phase.h"
#include "output/diagnostics/summary_printers.h"
#include "proc_options.h"
#include "procstate.h"

namespace {

bool case_plots_requested(const STMTNODE* node) {
    using namespace procopt;
    for (OptFlag f :
         {kPlotCaseResidual, kPlotCresHist, kPlotResByPred, kPlotPp, kPlotQq, kPlotResByLev}) {
        if (opt_on(node, f)) return true;
    }
    return false;
}

// Case-level diagnostics: a group read from observations that asks for its
// residual tables or for case plots.
bool case_diagnostics_requested(const PROCSTATE* ps) {
    for (int k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        if (g.node == nullptr || !g.raw_data) continue;
        if (opt_on(g.node, procopt::kResidual) || case_plots_requested(g.node)) return true;
    }
    return false;
}

}  // namespace

// The case-level diagnostics are not built yet: a step that asks for them
// notes that they were skipped.
void print_case_level_diagnostics() {
    if (case_diagnostics_requested(current_procstate())) note_not_built("case-level diagnostics");
}
