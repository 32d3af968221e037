// Placeholders of the phases that are not built yet: each notes once per
// step that its phase was skipped, when the step asks for that phase's output
// (or would get it by default).  A phase's own library replaces its entry.
#include <cstring>
#include <string>
#include <vector>

#include "data/group_outputs.h"
#include "estimate/fit_vector.h"
#include "frame/host_bindings.h"
#include "frame/missing.h"
#include "frame/phase_entries.h"
#include "frame/procedure_main.h"
#include "frame/statement_scope.h"
#include "grouprec.h"
#include "languages/path_language.h"
#include "modelrec.h"
#include "output/diagnostics/summary_printers.h"
#include "proc_options.h"

namespace {

// The phases already noted in this step (keyed by the step's PROCSTATE).
void note_not_built(const char* phase) {
    static const void* step = nullptr;
    static std::vector<std::string> noted;
    const void* current = g_hostctx->task->instance->slots[kSlotProcState];
    if (current != step) {
        step = current;
        noted.clear();
    }
    for (const std::string& n : noted) {
        if (n == phase) return;
    }
    noted.emplace_back(phase);
    host_log_printf("%3zThe %s phase is not available in this build; it was skipped.", phase);
}

// What each unbuilt phase would have printed or written in this step.  A
// placeholder notes only when its phase would have had work, so that the log
// names just the output the user asked for (or gets by default) and missed.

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

// The additional parameters are the names of the PARAMETERS statements.
bool additional_parameters_exist(const PROCSTATE* ps) { return ps->parameters_count > 0; }

const PATHSPEC* path_spec(const MODELREC* m) {
    if (effective_language(m) != LANG_PATH) return nullptr;
    return static_cast<const PATHSPEC*>(m->language_record);
}

bool has_latent_variables(const MODELREC* m) {
    if (effective_language(m) != LANG_PATH) return true;
    const PATHSPEC* spec = path_spec(m);
    return spec != nullptr && spec->nlat_endo + spec->nlat_exo > 0;
}

// Determination coefficients: the model's determination option, or a
// STRUCTEQ or DETERM statement in the PROC scope or in the model's own scope.
bool determination_requested(const PROCSTATE* ps, const MODELREC* m) {
    if (m->statement != nullptr && opt_on(m->statement, procopt::kPdeterm)) return true;
    STMTNODE* found = nullptr;
    auto in_scope = [&found](STMTNODE* start) {
        return find_statement_in_scope("STRUCTEQ", "DETERM  ", start, &found, 3,
                                       kModelGroupBoundaries, 0) != 0;
    };
    if (in_scope(ps->options->next)) return true;
    return m->number != 0 && m->statement != nullptr && m->statement != ps->options &&
           in_scope(m->statement->next);
}

// Latent-variable moments and score coefficients: rows for a statistics data
// set, or printed tables when the model asks for latent moments and has
// latent variables (a FACTOR model prints its score coefficients with the
// estimates).
bool latent_moments_requested(const PROCSTATE* ps, const MODELREC* m, bool rows, bool no_print) {
    if (rows) return true;
    if (no_print || !has_latent_variables(m)) return false;
    const bool latent_moments = m->statement != nullptr && opt_on(m->statement, procopt::kPlatCov);
    switch (effective_language(m)) {
        case LANG_MSTRUCT:
            return false;
        case LANG_FACTOR:
            return latent_moments || opt_on(ps->options, procopt::kPestim);
        default:
            return latent_moments;
    }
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
void print_missing_pattern_tables(GROUPREC*) { note_not_built("missing-pattern table"); }
void write_statistics_rows(GROUPREC*, const STATSROWS*, int) {
    note_not_built("OUTSTAT= data set");
}
void write_weight_dataset(GROUPREC*, int) { note_not_built("OUTWGT= data set"); }
// The data-set phases have work only when the step names their data sets.
void write_output_datasets(int, int, int, int) {
    const PROCSTATE* ps = current_procstate();
    const OPTSLOT* v = ps->options->values;
    if (ps->outputs_defined || v[procopt::kSlotOutModel].given || v[procopt::kSlotOutEst].given)
        note_not_built("output-data-set");
}
void read_initial_estimates(int) {
    if (current_procstate()->options->values[procopt::kSlotInEst].given)
        note_not_built("INEST= data set");
}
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
void run_lm_tests(int) { note_not_built("Lagrange-multiplier test"); }
void print_lineqs_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("LINEQS estimate-table"); }
void print_ram_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("RAM estimate-table"); }
void print_cosan_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("COSAN estimate-table"); }
void print_factor_tables(MODELREC*, int, STDSOLEVAL*, int, int) {
    note_not_built("FACTOR estimate-table");
}
void print_lismod_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("LISMOD estimate-table"); }
void print_mstruct_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("MSTRUCT estimate-table"); }
void print_mixture_summary(int) {}
void print_add_parms(int) {
    if (additional_parameters_exist(current_procstate()))
        note_not_built("additional-parameter table");
}
void print_determination(MODELREC* m) {
    if (determination_requested(current_procstate(), m))
        note_not_built("determination-coefficient");
}
void print_latent_moments_and_scores(MODELREC* m, int stat_request, int no_print) {
    if (latent_moments_requested(current_procstate(), m, stat_request != 0, no_print != 0)) {
        note_not_built("latent-variable moment");
    }
}
// Without the stability check no model is known to allow effects.  Effects
// are read off the RAM form only; other forms have none to report.
int print_stability(MODELREC* m, int) {
    if (m->internal_form == FORM_RAM) note_not_built("effects");
    return 3;
}
void report_effects(STDSOLEVAL*, STDSOLITEM*, int, int stat_request, int no_print) {
    if (stat_request != 0 || no_print == 0) note_not_built("effects");
}
void report_effpart(STDSOLEVAL*, STDSOLITEM*, int, int) { note_not_built("effects"); }
void print_parm_func() { note_not_built("parametric-function table"); }
void print_sim_test() { note_not_built("simultaneous-test table"); }
int run_nonrobust_fit() {
    note_not_built("robust start-value");
    return 1;
}
int run_preliminary_robust_fit(int, int, int, int) {
    note_not_built("preliminary robust fit");
    return 1;
}
int read_baseline_fit(void*) { return 1; }
int fit_saturated_or_baseline(void* record, int) {
    note_not_built("saturated and baseline fit");
    // Nothing was fitted: the record must not read as a successful fit.
    if (record != nullptr) {
        auto* result = static_cast<FITRESULT*>(record);
        result->status = 1;
        result->value = missing_value();
    }
    return 1;
}
void print_group_residual_tables() {
    if (predicted_moments_requested(current_procstate())) note_not_built("predicted-moment");
}
void print_case_level_diagnostics() {
    if (residuals_requested(current_procstate()))
        note_not_built("residual and case-level diagnostics");
}
