// The Newton iteration of direct robust estimation: the objective reweights
// the observations at every evaluation, so the procedure iterates itself
// with the full Hessian, ridging it when it cannot be inverted.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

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
    // The optimizer's terms, in which a stop is judged: each parameter's
    // size in the data's units (n, or null: none; BRIDGEOPTIONS::data_units),
    // the flags of those that are scales of the data's (or null), and the
    // objective's size there.
    const double* sizes = nullptr;
    const uint8_t* scale_parameters = nullptr;
    double value_unit = 1.0;
    // Where given, the sizes and scale flags taken anew at the point of a
    // stop (false: none to be had there), by which the stop is then judged.
    // Those of the start values may not tell a model's units apart: from
    // loadings started at 0 a factor's variance and its reference
    // indicator's error variance move one moment alone, and for data in
    // units 1000 times the usual the factor variances' sizes came out 1e6
    // to 1e8 times too large, so that every stop at the minimum was refused.
    std::function<bool(std::vector<double>* sizes, std::vector<uint8_t>* scale_parameters)>
        sizes_here;
};

// Why a stop of the iteration was not taken as convergence.
enum class RobustRefusal {
    None,
    NegativeCurvature,  // the Hessian there has a direction of descent: a saddle point
    Decrease,           // its Newton step still predicts a decrease
    DataUnits,          // the gradient in the data's units is far from zero
};
const char* robust_refusal_name(RobustRefusal reason);

struct RobustRefusedStop {
    RobustRefusal reason = RobustRefusal::None;
    int iteration = 0;
    double decrease = 0.0;       // Decrease: the one predicted, in the objective's size
    double data_gradient = 0.0;  // DataUnits: the largest gradient in the data's units
    int parameter = -1;          // and its parameter
};

enum RobustNewtonStatus : int {
    ROBUST_NEWTON_CONVERGED = 0,
    ROBUST_NEWTON_NOT_CONVERGED = -8,
};
const char* robust_newton_status_name(int status);

struct RobustNewtonResult {
    int status = ROBUST_NEWTON_NOT_CONVERGED;
    int iterations = 0;
    int ridge_attempts = 0;            // over all iterations
    int step_halvings = 0;             // back toward the last evaluable point
    bool stopped_early = false;        // not converged before the iteration limit
    bool start_not_evaluable = false;  // the objective cannot be evaluated at the start
    // The last stop refused (reason None where none was); the iteration
    // ends not converged at the kRobustRefusedStops-th in a row.
    RobustRefusedStop refused;
};

// A stop refused this many times in a row ends the iteration: its steps
// have become negligible where the point is no minimum.
inline constexpr int kRobustRefusedStops = 3;

// Moves x (n values) by Newton steps s = H⁻¹g until the largest relative
// change |s_i| / max(|x_i|, |x_i'|, t) falls below max(c, 1e-12).  An
// iterate where the objective cannot be evaluated is pulled halfway back
// toward the last evaluable point, up to 20 times; an unevaluable start or
// a point that stays unevaluable ends the iteration as not converged, as
// does a Hessian still singular after 30 ridge attempts (diagonal ×1.1^k).
// A limit of 0 evaluates nothing.
//
// A stop is judged as the optimizer judges its stops (bridge/stop_rules.h),
// in its terms (the parameters over their sizes in the data's units, the
// intercepts at the data's centre, the objective over its size): it
// stands where the Hessian has no direction of descent, its Newton step
// (ridged where it had to be) predicts no further decrease, and the
// gradient in the data's units is small.  Beyond the origins the arithmetic of the data's own
// values can carry, the reweighted objective's steps shrink below the criterion while the
// parameters are still far from the minimum (a chi-square 1.4 times the minimum's, with covariates
// 1e8 deviations from 0): such a stop is refused, and the iteration ends not converged.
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
