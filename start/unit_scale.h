// Start-value computations that do not depend on the variables' units: a
// variable multiplied by c multiplies the proposals by the matching powers
// of c, so floors, ridges and singularity tests are taken relative to the
// moments they guard instead of as absolute numbers.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::start {

namespace startwork {

// Outcome of a positive-definite solve.
enum class SpdSolve : int {
    kSolved = 0,
    kNotPositiveDefinite = 1,  // a pivot at or below the tolerance
    kSolveFailed = 2,          // a zero pivot in the substitution
};
const char* spd_solve_name(SpdSolve outcome);

// Solves G x = b for one right-hand side (G packed lower, order n,
// overwritten by the factor of its unit-diagonal form; b by x).  G is
// scaled to unit diagonal, D^-1 G D^-1 (D x) = D^-1 b with D = diag(G)^1/2,
// before the Cholesky factorization, so that the pivots are judged against
// `tolerance` whatever the units of the unknowns; a diagonal element that
// is not positive makes G not positive definite.
SpdSolve solve_spd_equilibrated(int32_t n, double tolerance, double* g, double* b);

// Solves the symmetric (possibly indefinite) A x = b the same way, by the
// Bunch-Kaufman factorization of the matrix scaled by |diag(A)|^-1/2 (rows
// with a zero diagonal unscaled).  `info` and `pivots` are the
// factorization's record and pivot array.  False when A is singular at the
// tolerance; then b is unchanged.
bool solve_symmetric_equilibrated(int32_t n, double tolerance, double* info, double* a,
                                  int32_t* pivots, double* b);

// sqrt(var_to / var_from): the units of a coefficient from a variable of
// variance var_from into one of variance var_to; 1 when either variance is
// missing or not positive.
double ratio_unit(double var_to, double var_from);

// The units of a path coefficient from the variable at matrix position
// `from` into the one at `to`: sd(to) / sd(from) from the working moment
// matrix, or 1 when either variance is missing or not positive.
double path_unit(const double* moments, int32_t to, int32_t from);

// The geometric mean of |x_k| with the sign of their product (missing for
// none), exact under a change of every x_k by one power of two: data in
// units a power of two times the usual give the same value times that
// power.
double signed_geometric_mean(const std::vector<double>& x);

// v, at least `floor` in size with its sign kept (0 counts as positive).
double at_least(double v, double floor);

// The mean of the diagonal of a packed matrix of order n (1 when n is 0 or
// the mean is not positive): the size of a ridge that stands in for a
// fixed amount at unit variances.
double mean_diagonal(const double* packed, int32_t n);

}  // namespace startwork

}  // namespace pelox::start
