// What a group is told when its weight matrix cannot be formed or inverted:
// the error of a weight method, or the warning that a two-stage method goes
// on with its ULS stage alone.
#pragma once

#include <cstdint>

#include "data/weight_steps.h"
#include "grouprec.h"
#include "procstate.h"

namespace pelox::data {

// The message of a weight matrix that failed (`why`, not WEIGHT_FORMED)
// under `method`, n the group's number of observations.  A one-stage method
// gets its error: 2026 (too few observations, or a VARDEF= divisor too
// small for the unbiased estimate), 2017 (unusable) or 2009 (not
// invertible).  A two-stage method, whose fit goes on with its ULS stage,
// gets a warning that says which weight matrix failed and why (the reason
// of each WeightStepResult: 8885 with N, 8887 with the divisor, 8888, 8886):
// 8884 naming the BY group by its number and BY line under BY, 8883
// otherwise.  The caller settles what the fit does next.
void report_weight_failure(const PROCSTATE& ps, const GROUPREC& group, int32_t method,
                           WeightStepResult why, double n);

}  // namespace pelox::data
