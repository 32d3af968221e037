// The line search of the first-order techniques (quasi-Newton and conjugate
// gradients): along a descent direction of the working set's null space it
// finds a step that decreases f sufficiently (Armijo) and, for the methods
// that look at the slope, also flattens it (the strong Wolfe condition),
// stopping at the first constraint in the way.  The accepted point carries
// its gradient; the Hessian callbacks are never called.
#pragma once

#include "bridge/technique.h"

namespace pelox::bridge {

struct LineSearchRequest {
    VectorXd s;           // full-space direction
    double slope = 0.0;   // g's, negative
    double alpha0 = 1.0;  // first trial step length
    int method = 0;       // LINESEARCH= (0: the technique's default)
    double sigma = 0.4;   // default curvature fraction of the method
};

// Accepted: cur moved to the new point (its h left as it was), with the step
// length in step_param, the slope in ratio and the blocking constraint.
StepResult line_search(StepContext& c, const LineSearchRequest& rq);

}  // namespace pelox::bridge
