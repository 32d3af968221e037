// Entry point of the Lagrange-multiplier and Wald tests, which the run driver
// calls in the "ModificationIndex" section.  Until the phase is built its
// entry is a placeholder (lmtest_placeholders.cc).
#pragma once

void run_lm_tests(int method);
