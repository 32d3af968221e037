// Eigenvalues of a general (nonsymmetric) real matrix stored by rows.
#pragma once

namespace pelox::numeric {

// Result codes of compute_general_eigenvalues besides k >= 1 (the QR
// iterations did not converge at row k - 1).
enum GeneralEigenCode : int {
    kGeneralEigenOk = 0,
    kGeneralEigenOddTiedRun = -1,       // ordering: a tied complex run of odd length
    kGeneralEigenBadJobLeft = -1,       // jobvl neither 0 nor 1 (nothing written)
    kGeneralEigenBadJobRight = -2,      // jobvr neither 0 nor 1
    kGeneralEigenBadOrder = -3,         // n < 0
    kGeneralEigenBadStride = -5,        // lda < n
    kGeneralEigenBadLeftStride = -9,    // jobvl = 1 and ldvl < n
    kGeneralEigenBadRightStride = -11,  // jobvr = 1 and ldvr < n
    kGeneralEigenNonFinite = -20,       // an element is infinite or NaN
};
const char* general_eigen_code_name(int code);

// All n eigenvalues of the n x n matrix a (row stride lda; destroyed):
// scaled into a safe range, balanced (radix 10), reduced to Hessenberg form
// and iterated to the real Schur form by multishift and double-shift QR,
// then ordered by descending real part with conjugate pairs together,
// positive imaginary part first (wi = 0 exactly for a real eigenvalue).  work: 3n doubles.
// A matrix with a non-finite element is rejected before anything is
// written, since balancing would never finish on it.
int compute_general_eigenvalues(int n, double* a, int lda, double* wr, double* wi, double* work);

// The same eigenvalues (same order) and, on request (jobvl, jobvr = 1; 0 =
// not wanted), the left and right eigenvectors as columns of the n x n
// row-stored vl (row stride ldvl) and vr (ldvr): A·v = λ·v, uᴴ·A = λ·uᴴ.
// A real eigenvalue k has its vector in column k; a pair k, k+1 (wi[k] > 0)
// the real and imaginary parts of the vector of wr[k] + i·wi[k] in columns
// k and k+1.  Every vector has unit Euclidean length, and the component of
// largest modulus of a complex one is real.  The Schur vectors of the
// Hessenberg QR iterations are accumulated and multiplied into the
// eigenvectors of the quasi-triangular form, and the balancing is undone
// (Golub and Van Loan 1996, §7.5–7.6).  a is destroyed.  work: 4n doubles.
// Returns the codes of compute_general_eigenvalues, or −1 (jobvl), −2
// (jobvr), −9 (ldvl < n with jobvl = 1), −11 (ldvr < n with jobvr = 1)
// before anything is written; with k ≥ 1 no vectors are usable.
// The QR iterations keep their shift arrays (a 15 x 15 window and three
// short vectors) as locals rather than in a block the caller passes: they
// are small and of fixed size, and a caller's block would only be one more
// argument to get wrong.
int compute_general_eigen(int jobvl, int jobvr, int n, double* a, int lda, double* wr, double* wi,
                          double* vl, int ldvl, double* vr, int ldvr, double* work);

}  // namespace pelox::numeric
