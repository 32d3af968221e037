// The finite mixtures' part of one evaluation of the objective: each
// mixture group's densities and value, and the gradient terms of the
// components, both model components and saturated ones.
#pragma once

#include <cstdint>

#include "evaluate/objective.h"

namespace pelox::evaluate {

// Whether model mi is a component of one of the context's mixtures.
bool is_mixture_component(const ObjectiveContext& ctx, size_t mi);

// The component's mixing weight at the working values.
double mixing_weight(const ObjectiveContext& ctx, const MixtureComponent& component);

// Every mixture group's densities at the working values, then its value
// -2 sum ln f(x_i) into its discrepancy and, divided by the total count,
// into the objective.  The component models' moments are formed here
// without derivatives.  OBJ_OK, or OBJ_NOT_EVALUABLE when a component's
// moments cannot be formed or its covariance matrix is not positive
// definite (its density has no value), or a group's cases cannot be read.
int32_t add_mixture_values(ObjectiveContext& ctx);

// The gradient terms of component model mi over the mixture groups, from
// its moments and derivative rows in md (the model's evaluation in hand).
// OBJ_OK or OBJ_NOT_EVALUABLE.
int32_t add_component_model_gradient(ObjectiveContext& ctx, size_t mi, const FORMSIZES& sizes,
                                     const MOMENTDERIV& md);

// The gradient terms of every saturated component over its mixture's groups.
int32_t add_saturated_component_gradient(ObjectiveContext& ctx);

}  // namespace pelox::evaluate
