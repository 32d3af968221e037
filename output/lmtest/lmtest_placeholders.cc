// Placeholders of the tests of the "ModificationIndex" phase that are not
// built yet: each notes in the log that it was skipped.
#include "core/not_built_note.h"
#include "output/lmtest/lm_later_tests.h"

int print_wald_test(const double*, double*, NAMEREF*, int32_t, double, double, int32_t*) {
    note_not_built("stepwise Wald test");
    return 0;
}

int print_lagrange_boundary(int32_t, int32_t, const int32_t*, const double*, const double*, double*,
                            int, int32_t*) {
    note_not_built("boundary-constraint LM test");
    return 0;
}
