// Placeholder of the Lagrange-multiplier and Wald tests until the phase is
// built.
#include "core/not_built_note.h"
#include "output/lmtest/lmtest_phase.h"

void run_lm_tests(int) { note_not_built("Lagrange-multiplier test"); }
