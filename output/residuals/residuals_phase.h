// Entry points of the predicted-moment and residual steps that the results
// phase of the run driver calls after every estimation.
#pragma once

// Per group: the model-implied moments (matrix, determinant, means) inside
// the "Fit" folder, when the group prints its moments.
void print_predicted_moments();
// Per group, inside the "Residuals" folder: the raw residuals and the
// standardized forms the options, the method and the estimates allow.
void report_residuals();
