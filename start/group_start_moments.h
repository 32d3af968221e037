// The moments a group's start values are computed from.
#pragma once

#include <vector>

#include "grouprec.h"

// The group's sample covariances (packed p x p) followed, with with_means,
// by its p means: the group's moment matrix, except for a group fitted by
// FIML to case data whose complete observations do not give a positive-
// definite covariance matrix (fewer complete rows than variables, or
// collinear ones).  Its start values then come from the available-case
// moments over every observation, which see all the data the fit will.
// Empty when the moment matrix has not that many elements.
std::vector<double> group_start_moments(const GROUPREC& group, bool with_means);
