// Coefficients of determination of sets of equations: one minus the ratio
// of the determinant of the sets' residual covariance matrix to that of
// their model-implied covariance matrix.
#pragma once

#include <cstdint>
#include <vector>

// Status of one coefficient.
enum DeterminationStatus : int32_t {
    kDeterminationOk = 0,
    kDeterminationSingular = 1,  // a determinant could not be formed
};
const char* determination_status_name(int32_t status);

// 1 - |P_S| / |Sigma_S| for the variables S (positions into the packed
// lower-triangular sigma and p of order n), by Cholesky log-determinants.
// *value is the ordinary missing value unless the result is kDeterminationOk.
int32_t compute_determination_coefficient(const std::vector<double>& sigma,
                                          const std::vector<double>& p,
                                          const std::vector<int32_t>& set, double* value);
