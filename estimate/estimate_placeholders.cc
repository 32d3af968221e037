// Placeholders of the parts of the optimization run not built yet: robust
// estimation's extra fits.
#include "core/missing.h"
#include "core/not_built_note.h"
#include "estimate/estimate_phase.h"
#include "estimate/fit_vector.h"

int run_preliminary_robust_fit(int, int, int, int) {
    note_not_built("preliminary robust fit");
    return 1;
}
