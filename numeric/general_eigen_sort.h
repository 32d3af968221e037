// Ordering of the eigenvalues of a general matrix: descending real part,
// conjugate pairs together with the positive imaginary part first.
#pragma once

namespace pelox::numeric {

// Absolute tolerance under which two real parts (or two imaginary moduli)
// count as tied.
inline constexpr double kEigenTieTolerance = 1.110223024625157e-15;

// Sorts wr, wi (n eigenvalues) so that x precedes y when wr_x > wr_y, or
// when the real parts are tied and |wi_x| > |wi_y|; then arranges every
// tied run of complex eigenvalues as pairs (positive imaginary part first,
// followed by its own conjugate).  tags (n ints of scratch) end holding
// where each eigenvalue stood before: |tag[k]| - 1, negative for complex.
// Returns 0, or -1 when a tied complex run has an odd number (>= 3) of
// members (the eigenvalues are sorted but that run is left unarranged).
// The arrays come as arguments, not in a record with a deferral stack:
// the sort is a stable insertion sort over tags, which needs no stack and
// so has no "stack full" outcome.
int sort_general_eigenvalues(int n, double* wr, double* wi, int* tags);

}  // namespace pelox::numeric
