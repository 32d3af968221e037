// The sampling variances of residuals that compare saturated estimates with
// a model's: the residual is (I - Delta V Delta' A) times the saturated
// estimates' error, so its covariance is Q Gamma Q' with Q = I - Delta V
// Delta' A, Gamma the saturated estimates' covariance (the inverse of the
// saturated information at the saturated estimates), A the saturated
// information at the model's moments and V the covariance of the model's
// estimates.  With V the inverse of Delta' A Delta (the model's information
// carried through its derivatives) Q is a projection; whatever V, Q Gamma Q'
// is positive semidefinite, so no variance comes out negative beyond
// rounding.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::output {

// The derivatives of a group's model moments: count rows (the moments in
// the saturated information's order) of m values, one per parameter.
struct MomentDerivatives {
    int64_t count = 0;
    int32_t m = 0;
    std::vector<double> rows;  // count x m, row-major
    const double* row(int64_t e) const { return rows.data() + e * m; }
};

// An orthonormal basis of the space the columns of the groups' stacked
// derivatives span, the columns `dropped` flags left out: each group's
// rows of it into basis (count x r, r the rank).  Q depends on that space
// only, and a basis keeps the digits that parameters of nearly parallel
// columns (an intercept and a slope on a variable far from its origin)
// lose in Delta' A Delta.  A column whose part beyond the others' is within
// rounding of its length depends on them.
int32_t orthonormal_moment_basis(const std::vector<const MomentDerivatives*>& groups,
                                 const std::vector<int32_t>& dropped,
                                 std::vector<MomentDerivatives>& basis);

// Adds Delta' A Delta (A packed of order count) to info (packed, order m).
void add_model_information(const MomentDerivatives& delta, const std::vector<double>& a,
                           std::vector<double>& info);

// The diagonal of Q Gamma Q' (see above): gamma the inverse saturated
// information (packed, order count), a the saturated information at the
// model's moments (packed), v the covariance of the estimates (packed,
// order m).  A variance within the rounding of gamma's diagonal element is
// not known: missing.
std::vector<double> projected_residual_variances(const MomentDerivatives& delta, const double* v,
                                                 const std::vector<double>& a,
                                                 const std::vector<double>& gamma);

}  // namespace pelox::output
