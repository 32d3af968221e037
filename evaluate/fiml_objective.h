// One FIML group in the objective evaluator.
#pragma once

#include "evaluate/objective.h"

namespace pelox::evaluate {

// The group's FIML value F_g (fiml_group_value) at the model's implied
// moments md, added to the objective with weight (weight_count + n_inc) /
// total, with its gradient and expected Hessian terms: the complete
// observations through the ML kernel on the sample moments, each pattern
// through the ML kernel on its present variables, their derivatives summed
// with respect to the group's implied moments (fiml_moment_space.h) and
// carried to the parameters once.  The value is taken in the group's
// reference units (FimlCases::unit_scale), so that units a power of two
// times the usual give it bit for bit; the reported -2 ln L / N adds
// log_units_value.  A negative value is an ordinary value here.  OBJ_OK, or
// OBJ_NOT_EVALUABLE when an implied moment is not finite or an implied
// covariance matrix of the present variables is not positive definite.
// With ctx.want_observed the exact Hessian in place of the expected one
// (observed_hessian_available; `work`, the model's RAM work of the
// evaluation, gives the second derivatives of its moments).
int32_t evaluate_fiml_group(ObjectiveContext& ctx, ObjectiveGroup& g, const MODELREC& model,
                            const FORMSIZES& sizes, const MOMENTDERIV& md, const RamWork* work);

}  // namespace pelox::evaluate
