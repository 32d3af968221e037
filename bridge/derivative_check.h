// The derivative check (DERCHECK): the analytic gradient at the start values
// against central differences of the objective.
#pragma once

#include "bridge/objective.h"

namespace pelox::bridge {

// A relative difference above this marks a gradient component as suspect.
inline constexpr double kDerivativeCheckLimit = 1e-4;

struct DerivativeCheck {
    bool done = false;  // false when f could not be evaluated around x
    double largest = 0.0;
    int worst = -1;  // parameter with the largest relative difference
};

// Compares g, the analytic gradient at x, with central differences of f;
// leaves the procedure's parameters at x.
DerivativeCheck check_derivatives(Objective& obj, const VectorXd& x, const VectorXd& g);

}  // namespace pelox::bridge
