// Eigenvectors of a symmetric tridiagonal matrix by inverse iteration, and
// their back-transformation to the packed matrix that was reduced.
#pragma once

namespace pelox::numeric {

// Weakest acceptance of an eigenvector in inverse iteration.
enum EigenvectorAcceptance : int {
    kVectorsFullGrowth = 0,    // every vector reached growth 1
    kVectorsGrowth1e2 = -10,   // growth ≥ 0.01 after three or more iterations
    kVectorsGrowth1e4 = -20,   // growth ≥ 0.0001 after ten or more iterations
    kVectorsGrowthTiny = -30,  // growth > 0 after ten or more iterations
};
const char* eigenvector_acceptance_name(int code);

// Inverse iteration within the diagonal blocks of T after EISPACK TINVIT
// (Peters and Wilkinson 1971), for m eigenvalues with their block numbers
// as left by the eigenvalue routines (e2[0] tells the list order).  Close
// eigenvalues of a block (within 0.001 of its size measure) are grouped and
// their vectors orthogonalised; repeated values are pushed apart by one
// roundoff unit of the block.  No vector is given up: a slowly growing one is
// accepted at a weaker standard, one that never grows (a block whose
// tolerances underflow to 0) becomes a unit vector after a bounded number of
// iterations at the weakest, and the weakest one used is returned.
// vectors: m vectors of n doubles (zero outside the vector's block, unit
// length within it).  scratch: 5n doubles.
int compute_tridiag_eigenvectors(int n, int m, const double* t, const double* values,
                                 int* block_index, double* vectors, double* scratch);

// Applies the Householder reflections recorded in the packed array a by
// tridiagonalize_packed to m vectors of n doubles, after EISPACK TRBAK3:
// eigenvectors of T become eigenvectors of the reduced matrix.  Rows whose
// recorded diagonal is at most about √DBL_MIN were not transformed and are
// skipped.  Lengths are preserved.
void back_transform_eigenvectors(int n, int m, const double* a, double* vectors);

}  // namespace pelox::numeric
