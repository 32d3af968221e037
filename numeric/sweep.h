// The sweep operator on packed symmetric matrices with a block of
// right-hand columns, and least-squares coefficients of one data block on
// another through it.
#pragma once

#include "numeric/machine_constants.h"

namespace pelox::numeric {

// Pivot tolerance of sweep_projected_matrix: one unit above 2^−26.5.
inline constexpr double kSweepTolerance = kSqrtUnitRoundoff;

// Sweeps pivots c = 0..n−1 in order (Beaton 1964; Goodnight 1979), keeping
// the swept block positive: after the last pivot a holds the inverse of the
// submatrix on the accepted pivots and each right-hand column (m columns of
// n, contiguous) that inverse times the column.  A pivot (the current
// diagonal, i.e. of the Schur complement) below tol, not positive, or NaN is
// rejected: its row, column and right-hand element become 0.  work holds n
// doubles.  Returns the number of rejected pivots.
int sweep_packed_symmetric(int n, double* a, double* work, int m, double* B, double tol);

// X, Y: n observations by m columns, column after column.  Forms X'X
// (packed, in work) and X'Y (in B, m×m, column j for column j of Y) and
// sweeps them with kSweepTolerance: work then holds (X'X)⁻¹ and B the
// least-squares coefficients.  work holds m(m+1)/2 + m doubles.  Returns the
// number of rejected pivots (0 for full column rank).
int sweep_projected_matrix(int n, int m, const double* X, const double* Y, double* B, double* work);

}  // namespace pelox::numeric
