// The orthogonal rotation of a loading matrix that brings it closest to a
// target in least squares (Schoenemann 1966): R = C (C'C)^-1/2 with
// C = L'T, the polar factor of C.
#pragma once

#include <cstdint>

namespace pelox::start {

// Turns the p x k loadings L towards the target T (both column by column,
// column j at [j p]) in place: L becomes L R.  Eigenvalues of C'C at most
// 2^-53 times the largest are left out of the inverse root; L stays as it
// is when the eigen solver fails or no eigenvalue of C'C is above the
// smallest square root of a normal number.
void rotate_towards_target(int32_t p, int32_t k, double* L, const double* T);

}  // namespace pelox::start
