// The Newton iteration of direct robust estimation: the objective reweights
// the observations at every evaluation, so the procedure iterates itself
// with the full Hessian, ridging it when it cannot be inverted.
#pragma once

#include <cstdint>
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
    // One flag per parameter (or null): 1 for an intercept, a parameter
    // that moves only the implied means (BRIDGEOPTIONS::data_intercepts).
    const uint8_t* intercepts = nullptr;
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
//
// Where the intercepts are coupled with the other parameters beyond
// kInterceptProfileCoupling (the data's origin far from its centre;
// evaluate/intercept_coupling.h tells it from the Hessian), each
// iteration first takes the intercepts alone to their best values for the
// others (one Newton step on them: at the weights of an evaluation the
// objective is quadratic in the means) and evaluates again there, as the
// optimizer profiles them (bridge/intercept_profile.h): the full Newton
// step from a point off that valley, where a loading times a path times a
// covariate's mean a million deviations from 0 makes the objective far
// from quadratic, left the region where the error covariances are
// positive definite.
RobustNewtonResult run_robust_newton(int n, double* x, const RobustNewtonSettings& settings,
                                     const RobustObjective& objective);

}  // namespace pelox::estimate
