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

bool writes_statistics(const GROUPREC& g) {
    return g.node != nullptr && g.node->values != nullptr &&
           g.node->values[procopt::kSlotOutStat].value.dataset != nullptr;
}

// Predicted moments: a group that prints its moment matrices or writes a
// statistics data set.
bool predicted_moments_requested(const PROCSTATE* ps) {
    for (int k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        if (g.node != nullptr && (opt_on(g.node, procopt::kPcorr) || writes_statistics(g)))
            return true;
    }
    return false;
}

bool case_plots_requested(const STMTNODE* node) {
    using namespace procopt;
    for (OptFlag f :
         {kPlotCaseResidual, kPlotCresHist, kPlotResByPred, kPlotPp, kPlotQq, kPlotResByLev}) {
        if (opt_on(node, f)) return true;
    }
    return false;
}

// Residual tables and case-level diagnostics: a group that asks for
// residuals, residual or case plots, or a statistics data set; a group whose
// model analyses correlations prints its raw residuals unless printing is
// suppressed.
bool residuals_requested(const PROCSTATE* ps) {
    for (int k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        if (g.node == nullptr) continue;
        const bool correlations = g.model != nullptr && g.model->covariance_analysis == 0;
        if (opt_on(g.node, procopt::kResidual) || opt_on(g.node, procopt::kPlotResidual) ||
            case_plots_requested(g.node) || writes_statistics(g) ||
            (correlations && !printing_suppressed(ps))) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Descriptive and residual outputs whose printers are not built yet; the
// dispatcher calls them only when their output is asked for.
void print_moment_matrix(int, int, double, GROUPREC*) { note_not_built("moment-matrix table"); }
void print_kurtosis(GROUPREC*) { note_not_built("kurtosis table"); }
void print_weight_matrix(int, int, double, GROUPREC*) { note_not_built("weight-matrix table"); }
void print_weight_determinant(int, int, double, GROUPREC*) {
    note_not_built("weight-matrix table");
}
void print_predicted_moment_output(int, int, double, GROUPREC*) {
    note_not_built("predicted-moment");
}
void print_residual_outputs(int, GROUPREC*) { note_not_built("residual table"); }
void print_group_residual_tables() {
    if (predicted_moments_requested(current_procstate())) note_not_built("predicted-moment");
}
void print_case_level_diagnostics() {
    if (residuals_requested(current_procstate()))
        note_not_built("residual and case-level diagnostics");
}
