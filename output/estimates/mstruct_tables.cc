// The tables of an MSTRUCT model: its Variables table in the model set-up
// phase; the matrix-form tables of _COV_ and _MEAN_ are not built yet and
// the step notes that they were skipped.
#include "core/not_built_note.h"
#include "languages/mstruct_language.h"
#include "output/estimates/estimates_phase.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/variables_table.h"

void print_mstruct_tables(MODELREC* m, int phase, STDSOLEVAL*) {
    auto* spec = static_cast<MSTRUCTSPEC*>(m->language_record);
    if (spec == nullptr) return;
    if (phase == LIST_PHASE_INIT)
        print_variable_list_table(spec->variables, spec->p, m, LANG_MSTRUCT);
    note_not_built("MSTRUCT matrix-form table");
}
