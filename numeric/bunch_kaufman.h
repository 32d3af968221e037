// Symmetric indefinite factorization A = U D U' with Bunch–Kaufman diagonal
// pivoting on row-packed lower storage, its determinant and inertia, and
// the solve with the factor.
#pragma once

namespace pelox::numeric {

// Bunch–Kaufman pivot-size constant (1 + √17)/8.
inline constexpr double kBunchKaufmanAlpha = 0.6403882032022076;

// Entries of the determinant-and-inertia record filled by the factorization.
enum BunchKaufmanInfo : int {
    kBkDetMantissa = 0,
    kBkDetExponent = 1,
    kBkPositive = 2,
    kBkNegative = 3,
    kBkZero = 4,
    kBkInfoSize = 5,
};

// Factors the packed matrix of order n in place, working on the upper
// triangle it equals, from the last row to the first (Bunch and Kaufman
// 1977; Dongarra et al. 1979, LINPACK DSPFA/DSPDI).  kpvt[k] ≥ 0: a 1×1
// block, kpvt[k] the row exchanged with k (k itself for none); kpvt[k] < 0:
// row k is in a 2×2 block and −kpvt[k] − 1 is the row exchanged with the
// block's first row.  A step whose pivot column has no magnitude above
// max(tol, 0) is skipped (one row, or two for a 2×2 choice) and counted.
// info, when not null, receives (mantissa, decimal exponent, positive,
// negative, zero eigenvalue counts); the determinant is (0, 0) when any step
// was skipped, and |d| ≤ max(tol, 0) counts as a zero eigenvalue.
// Returns the number of rows judged singular; 0 on success.
int factor_bunch_kaufman_packed(int n, double tol, double* info, double* a, int* kpvt);

// Solves A x = b with the factor for nrhs right-hand sides: element r of
// right-hand side j is b[r·ld + j].  Meaningful only after a factorization
// that returned 0.  Returns nrhs (0 when nrhs ≤ 0).
int solve_bunch_kaufman_packed(int n, int nrhs, int ld, const double* a, double* b,
                               const int* kpvt);

}  // namespace pelox::numeric
