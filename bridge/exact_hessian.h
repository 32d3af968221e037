// The exact Hessian near the minimum: the Newton techniques start on the
// callbacks' approximate Hessian (the expected information) and take the
// exact one once they are close, and a run that converged on it ends with
// one plain Newton step.
#pragma once

#include "bridge/active_set.h"
#include "bridge/convergence.h"
#include "bridge/objective.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// The exact Hessian takes over once g'H^-1 g on the approximate one is at
// most this fraction of |f|.
inline constexpr double kExactHessianDecrement = 1e-2;
// A finishing Newton step may raise f by this many rounding units of f.
inline constexpr double kFinishNoiseUnits = 64.0;

// The callbacks' approximate Hessian is the better guide far from the
// minimum: it is positive definite, and where the moments are linear in the
// parameters its step is exact; near the minimum its steps shrink the error
// only by a constant factor, where Newton's on the exact Hessian converge
// quadratically.  Takes the exact Hessian (obj.use_exact) where the decrease
// predicted on the approximation, in.ghg / 2, falls below
// kExactHessianDecrement of max(|f|, FSIZE) or where test `met` passed on
// it, and re-evaluates cur there; true when it did.  A point where the
// exact Hessian cannot be had leaves everything as it was.
bool switch_to_exact_hessian(Objective& obj, const Settings& set, const ConvergenceInput& in,
                             int32_t met, Iterate& cur);

// On the exact Hessian the convergence test passes within a step or two
// of the minimum, wherever in the last step's quadratic convergence that
// happens to be; one more plain Newton step (one evaluation) takes the
// estimates to the minimum as closely as the arithmetic allows, so that
// their digits do not depend on that.  It is taken only where hz, the
// Hessian in the working set's null space, is positive definite, the
// decrease it predicts is above the rounding of f, the step stays inside
// the constraints, f does not rise beyond its rounding and the reduced
// gradient falls; otherwise the point stays.  The rounding of f is taken
// relative to max(|f|, 1), f in its size in the data's units.  True when
// cur moved; *taken then receives the step's slope g'p and the ratio of the
// actual to the predicted decrease, -g'p / 2, for the iteration history.
struct FinishingStep {
    double slope = 0.0;
    double ratio = 0.0;
};
bool finishing_newton_step(Objective& obj, const WorkingSet& ws, const VectorXd& gz,
                           const MatrixXd& hz, Iterate& cur, FinishingStep* taken);

}  // namespace pelox::bridge
