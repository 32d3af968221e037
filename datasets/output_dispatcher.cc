// The dispatcher through which the driver defines the output data sets and
// the optimization run asks for rows of the estimates data sets.
#include "core/not_built_note.h"
#include "datasets/datasets_phase.h"
#include "datasets/estimates_dataset.h"
#include "datasets/output_sets.h"
#include "modelrec.h"

namespace {

constexpr int kRequestDefine = 1;
constexpr int kModeEstimates = 1;

bool model_sets_named(const PROCSTATE* ps) {
    auto named = [](const STMTNODE* n) {
        return n != nullptr && n->values != nullptr &&
               n->values[procopt::kSlotOutModel].value.dataset != nullptr;
    };
    if (named(ps->options)) return true;
    for (int32_t m = 0; m < ps->model_count; ++m)
        if (named(ps->models[m].statement)) return true;
    return false;
}

}  // namespace

bool step_has_estimates_sets() {
    const OUTPUTSETS* sets = step_output_sets(current_procstate());
    return sets != nullptr && sets->count[OUTSET_EST] > 0;
}

void write_output_datasets(int method, const double* matrix, int mode, int request) {
    PROCSTATE* ps = current_procstate();
    if (request == kRequestDefine) {
        define_output_datasets();
        // The model data sets are not built yet.
        if (model_sets_named(ps)) note_not_built("OUTMODEL= data set");
        return;
    }
    if (mode != kModeEstimates) return;
    OUTPUTSETS* sets = step_output_sets(ps);
    if (sets == nullptr) return;
    for (int k = 0; k < sets->count[OUTSET_EST]; ++k)
        write_estimates_dataset(&ps->bridge, matrix, &sets->sets[OUTSET_EST][k], method, request);
}
