// Placeholders of the phases that are not built yet: each notes once per
// step that its phase was skipped.  A phase's own library replaces its entry.
#include <cstring>
#include <string>
#include <vector>

#include "data/group_outputs.h"
#include "frame/host_bindings.h"
#include "estimate/fit_vector.h"
#include "frame/missing.h"
#include "frame/phase_entries.h"
#include "frame/statement_scope.h"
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

}  // namespace

void print_data_summary_table(int, int, double, GROUPREC*) { note_not_built("descriptive-table"); }
void write_statistics_rows(GROUPREC*, const STATSROWS*, int) { note_not_built("OUTSTAT= data set"); }
void write_weight_dataset(GROUPREC*, int) { note_not_built("OUTWGT= data set"); }
// The data-set phases have work only when the step names their data sets.
void write_output_datasets(int, int, int, int) {
    const PROCSTATE* ps = current_procstate();
    const OPTSLOT* v = ps->options->values;
    if (ps->outputs_defined || v[procopt::kSlotOutModel].given || v[procopt::kSlotOutEst].given) note_not_built("output-data-set");
}
void read_initial_estimates(int) {
    if (current_procstate()->options->values[procopt::kSlotInEst].given) note_not_built("INEST= data set");
}
// Path diagrams are drawn only on request: a PATHDIAGRAM statement or the
// PLOTS= request.
void print_path_diagrams() {
    STMTNODE* p = current_procstate()->options;
    STMTNODE* diagram = nullptr;
    constexpr OptFlag kPlotPathDiagram{52, 0x40};
    if (opt_on(p, kPlotPathDiagram) || opt_on(p, procopt::kPlotsAll) ||
        find_statement_in_scope("PATHDIAG", nullptr, p->next, &diagram, 0, nullptr, 1)) {
        note_not_built("path-diagram");
    }
}
void run_lm_tests(int) { note_not_built("Lagrange-multiplier test"); }
void print_lineqs_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("LINEQS estimate-table"); }
void print_ram_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("RAM estimate-table"); }
void print_cosan_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("COSAN estimate-table"); }
void print_factor_tables(MODELREC*, int, STDSOLEVAL*, int, int) { note_not_built("FACTOR estimate-table"); }
void print_lismod_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("LISMOD estimate-table"); }
void print_mstruct_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("MSTRUCT estimate-table"); }
void print_mixture_summary(int) {}
void print_add_parms(int) { note_not_built("additional-parameter table"); }
void print_sq_mult_corr(MODELREC*) { note_not_built("squared-multiple-correlation"); }
void print_determination(MODELREC*) { note_not_built("determination-coefficient"); }
void print_latent_moments_and_scores(MODELREC*, int, int) { note_not_built("latent-variable moment"); }
// Without the stability check no model is known to allow effects.
int print_stability(MODELREC*, int) {
    note_not_built("effects");
    return 3;
}
void report_effects(STDSOLEVAL*, STDSOLITEM*, int, int, int) { note_not_built("effects"); }
void report_effpart(STDSOLEVAL*, STDSOLITEM*, int, int) { note_not_built("effects"); }
void print_parm_func() { note_not_built("parametric-function table"); }
void print_sim_test() { note_not_built("simultaneous-test table"); }
void note_flagged_groups(int) {}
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
void print_group_residual_tables() { note_not_built("residual"); }
void print_case_level_diagnostics() { note_not_built("case-level diagnostics"); }
