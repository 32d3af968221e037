// The sampling variances of a FIML group's saturated moments: the diagonal
// of the inverse expected information of the unrestricted normal model,
// summed over the group's missing-data patterns.  With complete data these
// are the familiar (s_ii s_jj + s_ij^2) / N and s_ii / N; with incomplete
// data they grow with the information the missing values take away.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::output {

// The observations of one missing-data pattern.
struct ObservedPattern {
    std::vector<int32_t> present;  // positions among the p variables, ascending
    double count = 0.0;
};

// Fills variances with p(p+1)/2 covariance variances (packed order) then p
// mean variances, at the population covariance matrix sigma (packed, order
// p).  False when sigma of a pattern's variables or an information matrix
// is not positive definite (variances then empty).
bool saturated_moment_variances(int p, const double* sigma,
                                const std::vector<ObservedPattern>& patterns,
                                std::vector<double>& variances);

}  // namespace pelox::output
