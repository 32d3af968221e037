// Whether the correlations read from a covariance-type data set can be those
// of any data: each within [-1, 1] and the matrix positive semidefinite.
#pragma once

namespace pelox::data {

enum CorrelationVerdict : int {
    CORRELATIONS_VALID = 0,
    CORRELATION_OUT_OF_RANGE = 1,  // a pair's correlation beyond 1 in magnitude
    CORRELATIONS_INDEFINITE = 2,   // a negative eigenvalue, every pair within range
};
const char* correlation_verdict_name(int verdict);

struct CorrelationCheck {
    CorrelationVerdict verdict = CORRELATIONS_VALID;
    int row = 0;         // out of range: the pair (row, column), row > column
    int column = 0;      //
    double value = 0.0;  // the pair's correlation, or the smallest eigenvalue
    int leading = 0;     // indefinite: the fewest leading variables whose
                         // correlations already have a negative eigenvalue
};

// r: the packed correlations of order n (a variable of zero variance has a
// zero row).  A correlation counts as out of range when its magnitude
// exceeds 1 + tol, the matrix as indefinite when its smallest eigenvalue is
// below -tol: within tol, a matrix is a singular one that rounding moved,
// which the singular-matrix checks of the methods judge.  The pair reported
// is the one of largest magnitude.  For an indefinite matrix the leading
// blocks are searched by bisection, as the smallest eigenvalue of a leading
// block never rises when a variable is added (Cauchy interlacing).
CorrelationCheck check_correlation_matrix(int n, const double* r, double tol);

}  // namespace pelox::data
