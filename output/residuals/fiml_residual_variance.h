// The sampling variances of a FIML fit's residuals, the saturated (EM)
// moments less the model's.  The saturated estimates vary as the inverse of
// the saturated model's observed information at them; the model's part is
// taken out through the model's derivatives and the saturated information
// at the model's moments, with the estimates' covariance as that
// information carries it (the sum over the groups of Delta' A Delta,
// inverted on the parameters the fit did not hold at a bound, or under the
// constraints that held).  Where that covariance cannot be formed
// (parameters defined by programming statements, a singular sum) the
// covariance of the estimates takes its place.  The terms are formed with
// each moment in the size of its variables (element_sizes), and without
// constraints through an orthonormal basis of the derivatives, so that
// neither the units nor the data's origin move the results.
#pragma once

#include <vector>

#include "output/residuals/residual_projection.h"
#include "output/residuals/saturated_moment_variance.h"
#include "procstate.h"

namespace pelox::output {

// The group's observations by missing-data pattern with their moments: the
// incomplete patterns, then the complete observations from the group's
// sample moments (when it has them) as one more.
std::vector<ObservedPattern> fiml_observed_patterns(const GROUPREC& g);

class FimlResidualVariances {
  public:
    // Forms every group's terms and the estimates' covariance; false when no
    // group's could be formed.
    bool set_up(PROCSTATE* ps);
    // The variances of group gi's residuals (covariances in packed order,
    // then the means); missing where one cannot be formed; empty when the
    // group's terms could not be formed.
    std::vector<double> variances(int gi) const;

  private:
    struct Group {
        bool formed = false;
        MomentDerivatives delta;
        std::vector<double> model_information;  // saturated, at the model's moments
        std::vector<double> gamma;              // inverse saturated, at the saturated moments
        std::vector<double> size;               // each moment's size
    };
    // The estimates' covariance as the saturated information carries it,
    // into covariance_; false when it cannot be formed.
    bool carried_covariance(PROCSTATE* ps);
    std::vector<Group> groups_;
    std::vector<double> covariance_;
    const double* v_ = nullptr;
};

}  // namespace pelox::output
