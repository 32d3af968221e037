// Householder reflectors and the unblocked reduction of a general row-stored
// matrix to upper Hessenberg form.
#pragma once

namespace pelox::numeric {

// The reflector H = I - tau·v·v^T with v = (1, x') that maps (alpha, x) to
// (beta, 0) (LAPACK DLARFG): x (n - 1 elements, stride incx) is overwritten
// by x', alpha by beta, tau returned.  tau = 0 (H = I) when x is zero.
// Tiny beta is rescaled by 1 / (safe minimum / unit roundoff) so that tau
// and v stay accurate.
double generate_reflector(int n, double* alpha, double* x, int incx);

// Reduces rows and columns [ilo, ihi) of the n x n matrix a (row stride lda)
// to upper Hessenberg form Q^T A Q (LAPACK DGEHD2): the Householder vectors
// stay below the subdiagonal, their scalars go to tau[ilo .. ihi - 2].
// Outside the block a must already be triangular (as balancing leaves it).
void reduce_to_hessenberg(int n, int ilo, int ihi, int lda, double* a, double* tau);

}  // namespace pelox::numeric
