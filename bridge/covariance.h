// Covariance of the estimates and linear dependences from the information
// matrix, in the null space of the active constraints.
#pragma once

#include "bridge/active_set.h"
#include "bridge/bridge_state.h"
#include "bridge/problem_units.h"

namespace pelox::bridge {

// Standard error from a variance: missing when negative or not a number, 0
// when at most kTinyVariance, else the square root.
double standard_error(double variance);
inline constexpr double kTinyVariance = 1.491668147e-154;

// C = scale Z (Z'HZ)^- Z' with the generalized inverse of the options'
// kind into the result matrix (packed), standard errors into the request's
// array, the Hessian flag when Z'HZ is singular or indefinite, and its rank.
// `info` and the working set are those of the problem in the data's units
// (problem_units.h), so that whether Z'HZ counts as singular does not
// depend on the units; the covariance is taken back to the parameters.
int32_t expected_covariance(BridgeState& st, const WorkingSet& ws, const MatrixXd& info,
                            const ProblemUnits& units);

// The parameters whose columns of Z'HZ depend on earlier ones, each as a
// combination of the independent parameters (kept for the LinDep table),
// judged in the units as above and with coefficients on the parameters.
int32_t linear_dependences(BridgeState& st, const WorkingSet& ws, const MatrixXd& info,
                           const ProblemUnits& units);

}  // namespace pelox::bridge
