// Entry point of the initial estimates, which the run driver calls before
// each optimization.
#pragma once

// Gives every parameter of the step a start value (flag 1 also scales
// variance start values; any nonzero flag lists the methods used).
void compute_initial_estimates(int flag);
