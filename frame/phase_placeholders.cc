// Placeholders of the phases that are not built yet: each notes once per
// step that its phase was skipped.  A phase's own library replaces its entry.
#include <cstring>
#include <string>
#include <vector>

#include "data/group_outputs.h"
#include "frame/host_bindings.h"
#include "frame/phase_entries.h"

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
void write_output_datasets(int, int, int, int) { note_not_built("output-data-set"); }
void read_initial_estimates(int) { note_not_built("INEST= data set"); }
void print_model_results(int) { note_not_built("estimates-output"); }
void print_path_diagrams() { note_not_built("path-diagram"); }
int print_start_parameter_estimates(int) {
    note_not_built("parameter-estimate table");
    return 0;
}
int print_final_parameter_estimates(int) {
    note_not_built("parameter-estimate table");
    return 0;
}
int print_cov_parm_matrix(const double*, int) {
    note_not_built("covariance-of-estimates table");
    return 0;
}
int print_information_matrix(const double*, int) {
    note_not_built("information-matrix table");
    return 0;
}
void run_lm_tests(int) { note_not_built("Lagrange-multiplier test"); }
int run_bridge_optimization(int, int32_t*) {
    note_not_built("optimization");
    // Nothing was estimated: the status variables must not say otherwise.
    auto* ps = static_cast<PROCSTATE*>(g_hostctx->task->instance->slots[kSlotProcState]);
    stmt_byte(ps->options, 65) |= 0x08 | 0x04;
    return 1;
}
void check_estimates_admissibility(int) { note_not_built("admissibility-check"); }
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
void compute_fit_indices(PROCSTATE*, void*, int, int, int) { note_not_built("fit-index"); }
int fit_saturated_or_baseline(void*, int) {
    note_not_built("saturated and baseline fit");
    return 1;
}
void print_group_residual_tables() { note_not_built("residual"); }
void print_case_level_diagnostics() { note_not_built("case-level diagnostics"); }
