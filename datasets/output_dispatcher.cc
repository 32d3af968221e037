// The dispatcher through which the driver defines the output data sets and
// the optimization run asks for rows of the estimates data sets.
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
