// Robust means and covariances of a group's analysis variables, estimated
// from its raw observations by iterative Huber-type reweighting.
#pragma once

#include "grouprec.h"

namespace pelox::data {

// On entry `cov` (packed p×p) and `means` (p) hold the starting values, the
// sample moments; on return the last iterate.  `partial` is null or the
// npartial rows of p coefficients that adjust the analysis values for the
// PARTIAL variables.  *iterations receives the number of iterations made.
// Returns 0 converged, 1 at the iteration limit, -1 when the cut-off cannot
// be formed, a covariance cannot be inverted or the data cannot be read.
int estimate_robust_moments(int* iterations, GROUPREC* group, double* cov, double* means,
                            const double* partial);

}  // namespace pelox::data
