// The objective evaluator behind the optimizer's problem record.
#pragma once

#include <cstdint>

#include "bridge/bridge.h"
#include "evaluate/objective.h"

namespace pelox::estimate {

// The optimizer's callbacks (value; value and gradient; value, gradient and
// Hessian): they evaluate at the free parameters x (the point the optimizer
// placed, ctx.free_parameter_count values), store f in problem.ctx.value and
// value2, the free gradient in problem.ctx.gradient and the packed free
// Hessian in problem.result.matrix, and count the calls in problem.iter.  A
// point that cannot be evaluated gives a missing f and missing gradient
// entries (the optimizer shortens its step); the result is 0 then.  It is
// nonzero for OBJ_BAD_SETUP and for OBJ_NEGATIVE_VALUE, which the context
// keeps (ctx.negative_value) for the run to end as failed with its reason.
int32_t objective_callback(BRIDGEPROBLEM& problem, pelox::evaluate::ObjectiveContext& ctx,
                           const double* x);
int32_t objective_gradient_callback(BRIDGEPROBLEM& problem, pelox::evaluate::ObjectiveContext& ctx,
                                    const double* x);
int32_t objective_hessian_callback(BRIDGEPROBLEM& problem, pelox::evaluate::ObjectiveContext& ctx,
                                   const double* x);
// As objective_hessian_callback with the exact Hessian (want_observed),
// for contexts where observed_hessian_available holds.
int32_t objective_exact_hessian_callback(BRIDGEPROBLEM& problem,
                                         pelox::evaluate::ObjectiveContext& ctx, const double* x);

}  // namespace pelox::estimate
