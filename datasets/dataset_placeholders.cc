// Placeholders of the output data sets not built yet: each notes once per
// step that the phase was skipped, when the step names the data set.
#include "core/not_built_note.h"
#include "datasets/datasets_phase.h"

void write_weight_dataset(GROUPREC*, int) { note_not_built("OUTWGT= data set"); }
