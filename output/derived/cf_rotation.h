// Rotation of a loading matrix by the generalized Crawford-Ferguson family
// of quartic criteria (Crawford and Ferguson 1970; Jennrich 1979): planar
// sweeps that maximize the criterion under orthogonal rotation, and
// one-factor oblique steps that minimize it under oblique rotation.
#pragma once

#include <cstdint>

namespace pelox::output {

// The criterion Q(L) = w0 S^2 + w1 sum_i R_i^2 + w2 sum_j C_j^2 +
// w3 sum_ij l_ij^4 with R_i the row sums and C_j the column sums of the
// squared loadings and S their total.
struct CfWeights {
    double w0 = 0, w1 = 0, w2 = 0, w3 = 0;
};
double cf_criterion(const CfWeights& w, int p, int n, const double* L);

// Results of rotate_cf_family besides the iteration count plus one.
enum CfRotationResult : int {
    CF_NOT_CONVERGED = -1,       // the iteration limit was reached
    CF_CORRELATION_ONE = -2,     // an oblique step made two factors perfectly correlated
    CF_NO_MINIMIZING_STEP = -3,  // an oblique step found no minimizing step length
};
const char* cf_rotation_result_name(int result);

// Rotates L (p x n, column-major) in place; T (n x n column-major, may be
// null) receives the same column operations, so that L_rotated = L T; Phi
// (n x n packed lower, may be null when orthogonal) holds the factor
// correlations of an oblique rotation.  With normalize the rows are first
// scaled to unit communality (Kaiser 1958) and scaled back at the end.
// Returns the number of sweeps plus 1 on convergence (relative change of Q
// at most eps), else a CfRotationResult; L, T and Phi hold the state reached.
int rotate_cf_family(const CfWeights& w, bool oblique, bool normalize, int p, int n, double* L,
                     double* Phi, double* T, int max_iterations, double eps);

// The real roots of a x^3 + b x^2 + c x + d (Cardano, with the complex cube
// root in polar form); returns their number (0 to 3) and stores them in
// r1, r2, r3 in that order.
int solve_cubic_real_roots(double* r1, double* r2, double* r3, double a, double b, double c,
                           double d);

}  // namespace pelox::output
