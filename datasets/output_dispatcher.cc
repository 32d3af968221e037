// The dispatcher through which the driver defines and finally closes the
// output data sets and the optimization run asks for rows of the estimates
// data sets.
#include "core/host/host_bindings.h"
#include "datasets/datasets_phase.h"
#include "datasets/estimates_dataset.h"
#include "datasets/model_dataset_writer.h"
#include "datasets/output_sets.h"
#include "modelrec.h"

using pelox::core::host_close_data_set;

namespace pelox::datasets {

// Also false before the output sets exist, so it can be asked at that stage.
bool step_has_estimates_sets(const PROCSTATE* ps) {
    const OUTPUTSETS* sets = step_output_sets(ps);
    return sets != nullptr && sets->count[OUTSET_EST] > 0;
}

void write_model_datasets(PROCSTATE* ps) {
    OUTPUTSETS* sets = step_output_sets(ps);
    if (sets == nullptr) return;
    for (int k = 0; k < sets->count[OUTSET_MODEL]; ++k)
        write_model_dataset(ps, &sets->sets[OUTSET_MODEL][k]);
}

// Each OUTEST= set receives the same request and matrix; without output sets the call does
// nothing.
void write_estimates_rows(PROCSTATE* ps, EstimatesMode request, const double* matrix) {
    OUTPUTSETS* sets = step_output_sets(ps);
    if (sets == nullptr) return;
    for (int k = 0; k < sets->count[OUTSET_EST]; ++k)
        write_estimates_dataset(ps, matrix, &sets->sets[OUTSET_EST][k], ps->method, request);
}

// Call this once, after the last row has been written, since the handles are not cleared after
// closing.
void finish_output_datasets(PROCSTATE* ps) {
    OUTPUTSETS* sets = step_output_sets(ps);
    if (sets == nullptr) return;
    for (int kind = 0; kind < OUTSET_KINDS; ++kind) {
        for (int k = 0; k < sets->count[kind]; ++k) {
            const OUTDATASET& set = sets->sets[kind][k];
            // A set is closed here only if its variable list was created and no call on it failed.
            // The kinds need no separate treatment because a kind without sets has a count of 0.
            if (!set.failed && set.data_set != nullptr && set.variables != nullptr)
                host_close_data_set(set.data_set);
        }
    }
}

}  // namespace pelox::datasets
