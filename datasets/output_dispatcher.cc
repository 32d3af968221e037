// The dispatcher through which the driver defines and finally closes the
// output data sets and the optimization run asks for rows of the estimates
// data sets.
#include "core/host/host_bindings.h"
#include "datasets/datasets_phase.h"
#include "datasets/estimates_dataset.h"
#include "datasets/model_dataset_writer.h"
#include "datasets/output_sets.h"
#include "modelrec.h"

namespace {

constexpr int kRequestDefine = 1;
constexpr int kModeEstimates = 1;
constexpr int kModeModels = 0;

}  // namespace

bool step_has_estimates_sets() {
    const OUTPUTSETS* sets = step_output_sets(current_procstate());
    return sets != nullptr && sets->count[OUTSET_EST] > 0;
}

void write_output_datasets(int method, const double* matrix, int mode, int request) {
    PROCSTATE* ps = current_procstate();
    if (request == kRequestDefine) {
        define_output_datasets();
        return;
    }
    OUTPUTSETS* sets = step_output_sets(ps);
    if (sets == nullptr) return;
    if (mode == kModeModels) {
        for (int k = 0; k < sets->count[OUTSET_MODEL]; ++k)
            write_model_dataset(&sets->sets[OUTSET_MODEL][k]);
        return;
    }
    if (mode != kModeEstimates) return;
    for (int k = 0; k < sets->count[OUTSET_EST]; ++k)
        write_estimates_dataset(&ps->bridge, matrix, &sets->sets[OUTSET_EST][k], method, request);
}

void finish_output_datasets() {
    OUTPUTSETS* sets = step_output_sets(current_procstate());
    if (sets == nullptr) return;
    for (int kind = 0; kind < OUTSET_KINDS; ++kind) {
        for (int k = 0; k < sets->count[kind]; ++k) {
            const OUTDATASET& set = sets->sets[kind][k];
            if (!set.failed && set.data_set != nullptr && set.variables != nullptr)
                host_close_data_set(set.data_set);
        }
    }
}
