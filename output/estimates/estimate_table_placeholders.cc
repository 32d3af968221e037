// Placeholders of the estimate tables of the model languages not built yet:
// each notes once per step that its tables were skipped.
#include "core/not_built_note.h"
#include "output/estimates/estimates_phase.h"

void print_lineqs_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("LINEQS estimate-table"); }
void print_cosan_tables(MODELREC*, int, STDSOLEVAL*) { note_not_built("COSAN estimate-table"); }
void print_factor_tables(MODELREC*, int, STDSOLEVAL*, int, int) {
    note_not_built("FACTOR estimate-table");
}
