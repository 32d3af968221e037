// The orthogonal factor of the Hessenberg reduction, formed explicitly.
#pragma once

namespace pelox::numeric {

// Overwrites a (row stride lda), as left by reduce_to_hessenberg on the
// block [ilo, ihi) with scalars tau[ilo .. ihi − 2], by the n × n orthogonal
// Q = H(ilo)·H(ilo + 1)···H(ihi − 2) with Qᵀ·A·Q the Hessenberg matrix
// (LAPACK DORGHR with the unblocked DORG2R).  Q is the identity outside
// rows and columns [ilo + 1, ihi).  work: n doubles.  Returns 0, or −1
// (n < 0), −2 (ilo < 0 or ihi < ilo), −3 (ihi > n), −4 (lda < n) with
// nothing changed.
int generate_hessenberg_q(int n, int ilo, int ihi, int lda, const double* tau, double* a,
                          double* work);

}  // namespace pelox::numeric
