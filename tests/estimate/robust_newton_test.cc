// The Newton iteration of direct robust estimation on objectives whose
// minimum and Newton steps are known in closed form.
#include "estimate/robust_newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bridge/bridge.h"
#include "evaluate/intercept_coupling.h"

using namespace pelox::estimate;

namespace {

// Newton's method on a quadratic lands on the minimum up to rounding.
constexpr double kNewtonExact = 1e-12;
// Newton's iteration stops once its step is below its tolerance; the last step is far smaller.
constexpr double kNewtonStop = 1e-8;

// f = ½ c (x − a)' A (x − a) with A = [[1, r], [r, 1]] (packed 1, r, 1).
RobustObjective quadratic(double r, std::vector<double> a, double c, int* evaluations) {
    return [r, a, c, evaluations](const double* x, double* f, double* g, double* h) {
        ++*evaluations;
        const double d0 = x[0] - a[0], d1 = x[1] - a[1];
        g[0] = c * (d0 + r * d1);
        g[1] = c * (r * d0 + d1);
        h[0] = c;
        h[1] = c * r;
        h[2] = c;
        *f = 0.5 * (d0 * g[0] + d1 * g[1]);
        return 0;
    };
}

// A stop is judged as the optimizer's stops are: a saddle point, a point
// from which the Newton step still predicts a decrease and one where the
// gradient in the data's units (each parameter's size 1 here) is not small
// are refused, however short the step.  The third refusal in a row ends
// the iteration; a refused stop whose step is then taken converges.
TEST(RobustNewton, ClosedFormCases) {
    const std::vector<double> minimum = {1.0, -2.0}, away = {4.0, 3.0};
    // Steps of 1e-7 and 10 at parameters of 100 and 1e12 are below the
    // change criterion (1e-8 of the parameter).
    const std::vector<double> near_100 = {100.0, -2.0}, at_100 = {100.0 + 1e-7, -2.0};
    const std::vector<double> near_e12 = {1e12, -2.0}, at_e12 = {1e12 + 10.0, -2.0};
    const struct {
        const char* what;
        double r, c;
        std::vector<double> a, start;
        bool sizes;
        int limit;
        int status, iterations, ridge_attempts, evaluations;
        RobustRefusal refused;
    } cases[] = {
        // A stationary start: s = 0 at once.
        {"stationary", 0.5, 1.0, minimum, minimum, false, 50, ROBUST_NEWTON_CONVERGED, 1, 0, 1,
         RobustRefusal::None},
        // One exact step, then a zero step.
        {"quadratic", 0.5, 1.0, minimum, away, false, 50, ROBUST_NEWTON_CONVERGED, 2, 0, 2,
         RobustRefusal::None},
        // Indefinite A (r = 1.3): the diagonal needs x1.331 > 1.3, and the
        // stationary point is a saddle, refused three times.
        {"saddle", 1.3, 1.0, minimum, minimum, false, 50, ROBUST_NEWTON_NOT_CONVERGED, 3, 9, 3,
         RobustRefusal::NegativeCurvature},
        // A step of 10 at 1e12 still predicts a decrease of 50.
        {"decrease", 0.5, 1.0, near_e12, at_e12, false, 50, ROBUST_NEWTON_CONVERGED, 2, 0, 2,
         RobustRefusal::Decrease},
        // Curvature 1e6: a step of 1e-7 predicts a decrease of 5e-9, but the
        // gradient is 0.1 per unit of the parameter.
        {"data units", 0.0, 1e6, near_100, at_100, true, 50, ROBUST_NEWTON_CONVERGED, 2, 0, 2,
         RobustRefusal::DataUnits},
        // Without sizes that gradient has no scale to be judged on.
        {"no sizes", 0.0, 1e6, near_100, at_100, false, 50, ROBUST_NEWTON_CONVERGED, 1, 0, 1,
         RobustRefusal::None},
        // A limit of 0 evaluates nothing and does not converge.
        {"no iterations", 0.5, 1.0, minimum, away, false, 0, ROBUST_NEWTON_NOT_CONVERGED, 0, 0, 0,
         RobustRefusal::None},
        // One iteration is not enough to see the zero step.
        {"limit", 0.5, 1.0, minimum, away, false, 1, ROBUST_NEWTON_NOT_CONVERGED, 1, 0, 1,
         RobustRefusal::None},
    };
    const double sizes[2] = {1.0, 1.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int evaluations = 0;
        std::vector<double> x = c.start;
        RobustNewtonSettings s;
        s.iteration_limit = c.limit;
        if (c.sizes) s.sizes = sizes;
        const RobustNewtonResult res =
            run_robust_newton(2, x.data(), s, quadratic(c.r, c.a, c.c, &evaluations));
        EXPECT_EQ(res.status, c.status) << robust_newton_status_name(res.status);
        EXPECT_EQ(res.iterations, c.iterations);
        EXPECT_EQ(res.ridge_attempts, c.ridge_attempts);
        EXPECT_EQ(evaluations, c.evaluations);
        EXPECT_FALSE(res.stopped_early);
        EXPECT_EQ(res.refused.reason, c.refused) << robust_refusal_name(res.refused.reason);
        if (c.status == ROBUST_NEWTON_CONVERGED && c.r < 1.0) {
            EXPECT_NEAR(x[0], c.a[0], kNewtonExact * std::fabs(c.a[0]));
            EXPECT_NEAR(x[1], c.a[1], kNewtonExact * std::fabs(c.a[1]));
        }
    }
}

// f = x − ln x on x > 0 (minimum at 1); the Newton step is x → 2x − x².
RobustObjective log_barrier(double upper) {
    return [upper](const double* x, double* f, double* g, double* h) {
        if (!(x[0] > 0.0) || !(x[0] < upper)) return 1;
        *f = x[0] - std::log(x[0]);
        g[0] = 1.0 - 1.0 / x[0];
        h[0] = 1.0 / (x[0] * x[0]);
        return 0;
    };
}

// The gradient with the intercepts at the data's centre, (I - K)' g with K =
// H_aa^-1 H_ao, where an intercept a is coupled with a path b by a
// covariate's mean m (H_ab = m) and b with c: g_b - m g_a, the others kept.
// Below the profile's coupling nothing is centred.
TEST(RobustNewton, CentredGradientTakesTheInterceptsMeanTermsOut) {
    const std::vector<uint8_t> intercepts = {1, 0, 0};
    const std::vector<double> g = {0.25, 3.0, -1.5};
    for (const double m : {1e3, 1e7, 4.0}) {
        SCOPED_TRACE(m);
        // Packed: (a,a) (b,a) (b,b) (c,a) (c,b) (c,c).
        const std::vector<double> h = {2.0, 2.0 * m, 2.0 * m * m + 1.0, 0.0, 0.5, 2.0};
        const pelox::evaluate::InterceptCoupling coupling(h.data(), 3, intercepts, 1e-16);
        const std::vector<double> gc = coupling.centred_gradient(h.data(), g.data());
        const bool centred = m > kInterceptProfileCoupling;
        EXPECT_EQ(coupling.none(), !centred);
        EXPECT_EQ(gc[0], g[0]);
        EXPECT_NEAR(gc[1], centred ? g[1] - m * g[0] : g[1], kNewtonExact * m * std::fabs(g[0]));
        EXPECT_EQ(gc[2], g[2]);
    }
}

TEST(RobustNewton, UnevaluableIteratesArePulledBack) {
    // From 3 the step lands on −3; halving toward 3 gives 0 (still outside),
    // then 1.5, from where the iteration converges to 1.
    double x = 3.0;
    RobustNewtonSettings s;
    RobustNewtonResult res = run_robust_newton(1, &x, s, log_barrier(1e300));
    EXPECT_EQ(res.status, ROBUST_NEWTON_CONVERGED);
    EXPECT_EQ(res.step_halvings, 2);
    EXPECT_NEAR(x, 1.0, kNewtonStop);
    // The minimum outside the evaluable region (x < 0.5): every step toward
    // it from 0.25 fails after 20 halvings.
    x = 0.25;
    res = run_robust_newton(1, &x, s, log_barrier(0.25 + 1e-9));
    EXPECT_EQ(res.status, ROBUST_NEWTON_NOT_CONVERGED);
    EXPECT_TRUE(res.stopped_early);
    EXPECT_EQ(res.step_halvings, 20);
    EXPECT_TRUE(std::isfinite(x));
    // An unevaluable start ends at once.
    x = -1.0;
    res = run_robust_newton(1, &x, s, log_barrier(1e300));
    EXPECT_EQ(res.status, ROBUST_NEWTON_NOT_CONVERGED);
    EXPECT_TRUE(res.stopped_early);
    EXPECT_EQ(res.iterations, 0);
}

}  // namespace
