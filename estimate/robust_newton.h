// The Newton iteration of direct robust estimation: the objective reweights
// the observations at every evaluation, so the procedure iterates itself
// with the full Hessian, ridging it when it cannot be inverted.
#pragma once

#include <functional>

namespace pelox::estimate {

// The objective at x: value, gradient (n) and packed Hessian (n(n+1)/2);
// 0 when it could be evaluated there.
using RobustObjective =
    std::function<int(const double* x, double* value, double* gradient, double* hessian)>;

struct RobustNewtonSettings {
    double change_criterion = 1e-8;  // relative parameter change of convergence
    double typical_size = 0.0;       // floor of the change's denominator
    int iteration_limit = 5000;
};

enum RobustNewtonStatus : int {
    ROBUST_NEWTON_CONVERGED = 0,
    ROBUST_NEWTON_NOT_CONVERGED = -8,
};
const char* robust_newton_status_name(int status);

struct RobustNewtonResult {
    int status = ROBUST_NEWTON_NOT_CONVERGED;
    int iterations = 0;
    int ridge_attempts = 0;      // over all iterations
    int step_halvings = 0;       // back toward the last evaluable point
    bool stopped_early = false;  // not converged before the iteration limit
};

// Moves x (n values) by Newton steps s = H⁻¹g until the largest relative
// change |s_i| / max(|x_i|, |x_i'|, t) falls below max(c, 1e-12).  An
// iterate where the objective cannot be evaluated is pulled halfway back
// toward the last evaluable point, up to 20 times; an unevaluable start or
// a point that stays unevaluable ends the iteration as not converged, as
// does a Hessian still singular after 30 ridge attempts (diagonal ×1.1^k).
// A limit of 0 evaluates nothing.
RobustNewtonResult run_robust_newton(int n, double* x, const RobustNewtonSettings& settings,
                                     const RobustObjective& objective);

}  // namespace pelox::estimate
