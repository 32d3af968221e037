// The moments a group's start values are computed from.
#pragma once

#include <vector>

#include "grouprec.h"

namespace pelox::start {

// Whether the group is fitted by FIML to case data whose complete
// observations do not give a positive-definite covariance matrix (fewer
// complete rows than variables, or collinear ones).  Its start values then
// come from the available-case moments over every observation, which see
// all the data the fit will; the run driver forms them into
// `GROUPREC::start_moments` before the start values are computed.
bool needs_available_case_starts(const GROUPREC& group);

// Whether the available-case moments (packed covariances) can stand in:
// every variance present and positive.
bool usable_start_moments(const double* covariances, int32_t p);

// The group's sample covariances (packed p x p) followed, with with_means,
// by its p means: the group's moment matrix, or its start moments where the
// driver formed them.  Empty when the moment matrix has not that many
// elements.
std::vector<double> group_start_moments(const GROUPREC& group, bool with_means);

}  // namespace pelox::start
