// What a group is told when its weight matrix cannot be formed or inverted:
// the error of a weight method, or the warning that a two-stage method goes
// on with its ULS stage alone; and that fall-back itself.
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

// A weight matrix that failed under `method` (`why`, n as above), reported
// first: a two-stage method releases the weight matrix and goes on with its
// ULS stage (ps->method becomes METHOD_ULS), and the result is true.  False
// for a one-stage method, whose caller ends the group.  Both the pass that
// forms the weights and the inversion after it fall back here.
bool fall_back_to_uls_stage(PROCSTATE* ps, GROUPREC* group, int32_t method, WeightStepResult why,
                            double n);

}  // namespace pelox::data
