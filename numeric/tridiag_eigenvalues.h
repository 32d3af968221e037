// Eigenvalues of a symmetric tridiagonal matrix T (d, e, e2 as left by
// tridiagonalize_packed): implicit QL for all of them, bisection on Sturm
// counts for a range of them.  Both record each eigenvalue's diagonal block
// and mark negligible couplings by zeros in e2.
#pragma once

namespace pelox::numeric {

// Order marker stored in e2[0]: the eigenvalue list is descending.
inline constexpr double kDescendingMarker = 2.0;

// Implicit QL with the shift of Martin and Wilkinson (1968), after EISPACK
// IMTQLV (Smith et al. 1976).  t: d at 0, e at n (e[i] couples rows i−1
// and i), e2 at 2n.  values receives all n eigenvalues in descending order,
// block_index their block numbers (1, 2, … from the top of T); e2[0] is set
// to kDescendingMarker.  scratch: n doubles.  Returns 0, or −(l+1) when
// eigenvalue l did not converge within 50 sweeps (values, block_index and
// e2 are then partly changed).
int compute_tridiag_eigenvalues_ql(int n, double* t, double* values, int* block_index,
                                   double* scratch);

// Bisection on Sturm sequence counts after EISPACK TRIDIB (Barth, Martin and
// Wilkinson 1967).  m > 0: the m largest eigenvalues, descending (e2[0] set
// to kDescendingMarker); m < 0: the |m| smallest, ascending; m = 0: none.
// eps1 ≤ 0 selects a tolerance per block.  scratch: 2n doubles.  Returns
// the number of eigenvalues stored, which can exceed |m| when the requested
// index range could not be cut exactly.
int compute_tridiag_eigenvalues_bisect(int n, int m, double eps1, double* t, double* values,
                                       int* block_index, double* scratch);

}  // namespace pelox::numeric
