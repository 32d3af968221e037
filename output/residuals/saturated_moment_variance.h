// The information of a FIML group's saturated model, the unrestricted normal
// model of its means and covariances, summed over the group's missing-data
// patterns, and the sampling variances of the saturated moments it gives.
// With complete data these are the familiar (s_ii s_jj + s_ij^2) / N and
// s_ii / N; with incomplete data they grow with the information the missing
// values take away.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::output {

// The observations of one missing-data pattern: their count and, for the
// observed information, their means and covariances (divisor count) over
// the present variables.
struct ObservedPattern {
    std::vector<int32_t> present;  // positions among the p variables, ascending
    double count = 0.0;
    std::vector<double> mean;  // present.size() values
    std::vector<double> cov;   // packed, order present.size()
};

// The information of the saturated model at the population moments sigma
// (packed, order p) and mu, packed over its p(p+1)/2 + p elements (the
// covariances in packed order, then the means).  Expected: the covariance
// and mean blocks of each pattern's expected information, without the
// patterns' moments.  Observed: the negative Hessian of the log-likelihood,
// which also reads the patterns' moments (mu is used only here); with
// incomplete data its mean and covariance blocks are linked, so the means
// that FIML estimates carry the covariances' variance.  False when sigma
// of a pattern's variables is not positive definite.
bool saturated_information(int p, const double* sigma, const double* mu,
                           const std::vector<ObservedPattern>& patterns, bool observed,
                           std::vector<double>& info);

// Fills variances with p(p+1)/2 covariance variances (packed order) then p
// mean variances, at the population covariance matrix sigma (packed, order
// p), from the expected information.  False when sigma of a pattern's
// variables or the information is not positive definite (variances then
// empty).
bool saturated_moment_variances(int p, const double* sigma,
                                const std::vector<ObservedPattern>& patterns,
                                std::vector<double>& variances);

// Inverts the packed information of order n in place; false when it is not
// positive definite on its correlation form.
bool invert_saturated_information(int64_t n, std::vector<double>& info);

}  // namespace pelox::output
