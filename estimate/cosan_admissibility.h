// The admissibility check of a COSAN model's central matrices: variances
// at or below zero on their diagonals, and matrices that are not positive
// definite.
#pragma once

#include <cstdint>

#include "modelrec.h"

namespace pelox::estimate {

// For every term with a central matrix that is not an identity block: its
// free and fixed diagonal elements at or below zero (messages 2628-2631)
// and its eigenvalues within the singularity tolerance (2632-2635), the
// matrix filled from the parameter values.
void check_cosan_central_matrices(const MODELREC& model, const double* values, int32_t parm_count,
                                  double tolerance);

}  // namespace pelox::estimate
