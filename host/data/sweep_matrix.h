// The sweep operator on a packed symmetric matrix, with a status byte per
// pivot so that sweeping a swept pivot again undoes it.
#pragma once

namespace pelox::host::data {

// Sweeps the packed lower-triangular symmetric matrix a of order n on pivot k
// (0-based) in place (Beaton 1964; Goodnight 1979), in the symmetric form
// whose swept block stays positive.  With S the set of swept pivots, a
// matrix A swept on S holds
//     S x S:  A_SS^-1
//     S x U:  -A_SS^-1 A_SU   (minus the regression coefficients of U on S)
//     U x U:  A_UU - A_US A_SS^-1 A_SU
// so sweeping Sigma^-1 on S leaves Sigma_UU^-1 in U x U.  status[k] reads
// '0' (unswept) or '1' (swept): an unswept pivot is swept forward when its
// diagonal is above tol; a swept one is swept back when its diagonal is
// above tol in magnitude; the byte toggles.  Otherwise nothing changes and
// the result is hostdata::kPivotTooSmall.  work holds n doubles.  The
// diagonal before each sweep is the pivot whose logarithms add up to
// ln|A_SS| (a pivot swept back contributes the reciprocal).
int sweep_symmetric_packed(double* a, int k, int n, char* status, double* work, double tol);

}  // namespace pelox::host::data
