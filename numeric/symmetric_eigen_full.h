// Eigenvalues and eigenvectors of a small symmetric matrix in full
// (square, column-major) storage: Householder reduction to tridiagonal form
// with the transformation accumulated in place, then the implicit QL method
// (EISPACK TRED2 and TQL2; Bowdler, Martin, Reinsch and Wilkinson 1968),
// with a fixed relative tolerance, at most 50 iterations per eigenvalue and
// the eigenvalues in decreasing order.
#pragma once

#include "numeric/machine_constants.h"

namespace pelox::numeric {

// Iterations of the QL method allowed per eigenvalue.
inline constexpr int kFullQlMaxIterations = 50;
// Relative size below which an off-diagonal element counts as zero.
inline constexpr double kFullQlTolerance = kUnitRoundoff;

// Reduces the symmetric n×n matrix A (element (i, k) at k·n + i; only the
// lower triangle is read) to tridiagonal form: d its diagonal, e its
// subdiagonal (e[0] = 0, e[i] couples i − 1 and i), and A the orthogonal
// transformation.  A row whose elements left of the diagonal sum to 0 in
// magnitude is left as it is.
void tridiagonalize_full(int n, double* A, double* d, double* e);

// The eigenvalues of the tridiagonal (d, e) from tridiagonalize_full into d,
// in decreasing order by selection (for j = 0, 1, ... the first largest of
// d[j..n) is exchanged with d[j], so of equal eigenvalues the first found
// is taken first), e destroyed.  With vectors non-zero the transformation in A
// becomes the eigenvectors, column k belonging to d[k]; with vectors zero A
// is not touched.  Returns 0, or ~l = −(l + 1) when eigenvalue l did not
// converge within kFullQlMaxIterations (d and A as reached).  A NaN in the
// input never converges, so it ends in that code too.
int tridiagonal_ql_full(int n, double* A, double* d, double* e, int vectors);

}  // namespace pelox::numeric
