// Eigenvectors of a real upper quasi-triangular matrix in Schur form, by
// back-substitution with scaling against overflow.
#pragma once

namespace pelox::numeric {

// Argument codes of compute_quasi_triangular_eigenvectors (the negated
// argument position).
enum class QuasiTriangularVectorsStatus : int {
    kOk = 0,
    kBadSide = -1,
    kBadHowMany = -2,
    kBadOrder = -3,
    kTooFewColumns = -4,
    kBadLdt = -7,
    kBadLdvl = -10,
    kBadLdvr = -12,
};
const char* quasi_triangular_vectors_status_name(int code);

// Right eigenvectors T·x = λ·x and/or left eigenvectors yᴴ·T = λ·yᴴ of the
// n × n upper quasi-triangular T (row stride ldt; a nonzero t(j+1, j) marks
// the 2 × 2 block of a complex pair on rows j, j+1), by LAPACK DTREVC's
// scaled back-substitution (Anderson et al. 1999, LAPACK Users' Guide).
// side: 'r', 'l' or 'b' (both).  howmny: 'a' all vectors of T; 'o' all
// vectors multiplied into the n × n matrices given in vl / vr (the Schur
// vectors Q, giving the vectors of Q·T·Qᵀ); 's' only the eigenvalues whose
// select flag is set (the flag of a pair is moved to its first row).
// Vectors are columns of the row-stored n × mm vl / vr: a real eigenvalue
// takes one column, a pair two (real then imaginary part of the vector of
// the eigenvalue with positive imaginary part), in the order of the
// diagonal.  Each vector is scaled so that its largest |component|
// (|re| + |im| for a pair) is 1.  m receives the number of columns used.
// work: 3n doubles.  Returns 0 or a QuasiTriangularVectorsStatus code
// (checked in the order −1, −2, −3, −7, −10, −12, −4; m is set before −4).
int compute_quasi_triangular_eigenvectors(int side, int howmny, int* select, int n, const double* t,
                                          int ldt, double* vl, int ldvl, double* vr, int ldvr,
                                          int mm, int* m, double* work);

}  // namespace pelox::numeric
