// Cholesky factorization, solve and inverse of symmetric positive-definite
// matrices in row-packed lower storage (element (i,j), j ≤ i, at
// i(i+1)/2 + j).  The factor L (A = LL') overwrites A in the same positions.
#pragma once

#include <cmath>

#include "numeric/machine_constants.h"

namespace pelox::numeric {

// Default pivot tolerance of factor_cholesky_packed (used for tol ≤ 0 or NaN).
inline constexpr double kCholeskyDefaultTol = 1.110223024625157e-12;
// log-determinant reported for a factor with zeroed pivots.
inline constexpr double kSingularLogDet = -708.3964185;
// A factor diagonal at or below this counts as zero in divisions (the double
// just above the smallest normal double).
inline constexpr double kTinyPivot = kSafeMinimum;
// ln 10, to turn a decimal determinant into ln det.
inline constexpr double kLn10 = 2.302585092994046;

// Row-oriented Cholesky in place.  A pivot whose squared value s (a_ii minus
// the squares of the row's factor entries) is not above the tolerance (tol
// when tol > 0, else kCholeskyDefaultTol) is set to 0, and so is the column
// below it.  logdet = Σ ln s when no pivot was zeroed, else kSingularLogDet.
// Returns 0 or −(number of zeroed pivots); 0 with logdet 0 for n ≤ 0.
int factor_cholesky_packed(int n, double tol, double* logdet, double* a);

// The same factorization of A with each variable divided by the power of
// two nearest its deviation sqrt(a_ii) (1 where a_ii is not a positive
// number), so that the pivot test does not depend on the variables' units
// and A in unit-sized units is factored bit for bit as above.  logdet is
// that of A itself; a is left holding the factor of the divided matrix.
int factor_cholesky_packed_sized(int n, double tol, double* logdet, double* a);

// Solves LL'x = b for nrhs right-hand sides stored back to back (n doubles
// each), overwriting b.  Components at a diagonal of L ≤ kTinyPivot are set
// to 0.  Returns the number of such diagonals (counted once per vector, the
// total divided by nrhs); 0 when nrhs ≤ 0.
int solve_lower_packed(int n, int nrhs, const double* L, double* b);

// In-place inverse of a positive-definite matrix through its Cholesky factor
// (Dongarra et al. 1979, LINPACK DPPFA/DPPDI).  det receives the determinant
// as (mantissa, decimal exponent), 1 ≤ mantissa < 10.  A pivot s ≤ max(tol,
// 0), or one that fails invertible_diagonal, fails: the result is −(k+1)
// for its row k, det = (0, 0) and the array is partly overwritten.
// Returns 0 on success.
int invert_packed_spd(int n, double tol, double det[2], double* a);

// The same inverse with the pivot test made on the scaled matrix
// D^-1/2 A D^-1/2 (D the diagonal of A), so that whether A counts as
// singular does not depend on the units of its variables: rescaling a
// variable by c leaves the verdict unchanged.  A^-1 = D^-1/2 R^-1 D^-1/2
// and det A = det R * prod a_ii.  A diagonal element that fails
// scalable_diagonal fails at its row like a pivot; results as
// invert_packed_spd.
// det_r, when not null, receives det R alone in the same form: it is the
// same for A and for A with its variables rescaled by powers of two, which
// lets a ratio of determinants be formed without rounding from the units.
int invert_packed_spd_scaled(int n, double tol, double det[2], double* a, double* det_r = nullptr);

// Whether a diagonal element or pivot d leaves an inverse that can be
// formed: d positive, finite and above kTinyPivot.  The inverse's diagonal
// holds at least 1/d, which overflows for d below about 5.6e-309, and so
// does the scale of the determinant; below the smallest normal double the
// element fails like a pivot, without an operation that overflows (which
// would trap where the caller's mode traps overflow).
inline bool invertible_diagonal(double d) {
    return std::isgreater(d, kTinyPivot) && std::isfinite(d);
}

// For the scaled inverses, whose first step is each variable's reciprocal
// scale: whether diagonal element d may be scaled.  One that is positive
// but fails invertible_diagonal raises the overflow its reciprocal would
// meet where the caller's mode traps overflow (data of a tiny scale then
// stop the step with a report that names them), and fails quietly where it
// is masked.
bool scalable_diagonal(double d);

// One bordering step: factors row i of a whose rows 0..i−1 already hold L.
// L(i,m) = s/L(m,m) (0 below a zero pivot); L(i,i) = √s, or 0 when
// s ≤ max(tol, 0).  Returns the squared pivot s of row i; 0 when i < 0.
double factor_cholesky_zero_pivots(int i, double* a, double tol);

// Covariance to correlation in place; sd receives the standard deviations
// (0 for a non-positive variance, whose row, column and diagonal become 0).
// Correlations of magnitude ≤ 1.110223024625157e-13 are stored as 0.
void convert_cov_to_corr_packed(int n, double* a, double* sd);

}  // namespace pelox::numeric
