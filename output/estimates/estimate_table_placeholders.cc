// Placeholders of the estimate tables of the model languages not built yet:
// each notes once per step that its tables were skipped.
#include "core/not_built_note.h"
#include "output/estimates/estimates_phase.h"

