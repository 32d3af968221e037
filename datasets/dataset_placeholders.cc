// Placeholders of the model and output data sets until the phase is built:
// each notes once per step that the phase was skipped, when the step names
// the data sets it would have read or written.
#include "core/not_built_note.h"
#include "datasets/datasets_phase.h"
#include "proc_options.h"
#include "procstate.h"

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
