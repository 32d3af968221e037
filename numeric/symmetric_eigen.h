// Symmetric eigen solver for row-packed matrices: Householder reduction to
// tridiagonal form, eigenvalues by implicit QL (bisection as fallback),
// eigenvectors by inverse iteration and back-transformation, standard bases
// for equal eigenvalues and a sign convention.
#pragma once

namespace pelox::numeric {

// Result codes of compute_symmetric_eigen_packed.  Besides these, the
// weakest eigenvector acceptance of inverse iteration (−10, −20, −30, see
// tridiag_eigenvectors.h) is added, so −11, −21 and −31 also occur.
enum SymmetricEigenCode : int {
    kEigenOk = 0,
    kEigenBisectionUsed = -1,     // QL did not converge; bisection found all eigenvalues
    kEigenDependentCluster = 97,  // a cluster's vectors were linearly dependent
    kEigenBadArguments = 99,      // n < 1, m outside 0..n, missing arrays, non-finite input
};
const char* symmetric_eigen_code_name(int code);

// Reduces the row-packed symmetric matrix a of order n to tridiagonal form
// T (Householder, after EISPACK TRED3; Martin, Reinsch and Wilkinson 1968):
// d in work[0..n), e in work[n..2n) (e[i] couples rows i−1 and i, e[0] = 0),
// e2 = e² in work[2n..3n).  a is left holding the Householder vectors
// (scaled) off the diagonal and scale·√H on the diagonal; a row whose
// off-diagonal magnitudes sum to at most 2.225073858507202e-308 is left
// untransformed (diagonal 0).
void tridiagonalize_packed(int n, double* a, double* work);

// All n eigenvalues of the row-packed symmetric a in descending order, and
// the unit eigenvectors of the m largest (vector k at vectors[k·n ..]).
// work: 9n doubles (8n when m = 0).  a is overwritten by the Householder
// information.  Returns a SymmetricEigenCode plus the eigenvector
// acceptance code; 99 leaves every array untouched.
int compute_symmetric_eigen_packed(int n, double* a, double* values, int m, double* vectors,
                                   double* work);

}  // namespace pelox::numeric
