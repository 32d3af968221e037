// What the model bound to a group says about the moments its residual and
// predicted-moment outputs show.  The residual step and the residual tables
// must agree on these: the element count of the work moments follows them.
#pragma once

#include "grouprec.h"
#include "modelrec.h"

namespace pelox::output {

// The group is fitted by a model.
inline bool group_model_bound(const GROUPREC& g) { return g.model != nullptr && g.has_model; }
// The moments carry a mean row: always without a model, else with a mean
// structure.
inline bool group_means_included(const GROUPREC& g) {
    return !group_model_bound(g) || g.model->mean_structure;
}
// The model analyses correlations.
inline bool group_correlation_metric(const GROUPREC& g) {
    return group_model_bound(g) && g.model->covariance_analysis == 0;
}

}  // namespace pelox::output
