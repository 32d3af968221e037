// Eigenvalues of a general (nonsymmetric) real matrix stored by rows.
#pragma once

namespace pelox {

// Result codes of compute_general_eigenvalues besides k >= 1 (the QR
// iterations did not converge at row k - 1).
enum GeneralEigenCode : int {
    kGeneralEigenOk = 0,
    kGeneralEigenOddTiedRun = -1,  // ordering: a tied complex run of odd length
    kGeneralEigenBadOrder = -3,    // n < 0
    kGeneralEigenBadStride = -5,   // lda < n
    kGeneralEigenNonFinite = -20,  // an element is infinite or NaN
};
const char* general_eigen_code_name(int code);

// All n eigenvalues of the n x n matrix a (row stride lda; destroyed):
// scaled into a safe range, balanced (radix 10), reduced to Hessenberg form
// and iterated to the real Schur form by double-shift QR, then ordered by
// descending real part with conjugate pairs together, positive imaginary
// part first (wi = 0 exactly for a real eigenvalue).  work: 3n doubles.
// A matrix with a non-finite element is rejected before anything is
// written, since balancing would never finish on it.
int compute_general_eigenvalues(int n, double* a, int lda, double* wr, double* wi, double* work);

}  // namespace pelox
