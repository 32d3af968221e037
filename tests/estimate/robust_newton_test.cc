// The Newton iteration of direct robust estimation on objectives whose
// minimum and Newton steps are known in closed form.
#include "estimate/robust_newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pelox::estimate;

namespace {

// Newton's method on a quadratic lands on the minimum up to rounding.
constexpr double kNewtonExact = 1e-12;
// Newton's iteration stops once its step is below its tolerance; the last step is far smaller.
constexpr double kNewtonStop = 1e-8;

// f = ½ (x − a)' A (x − a) with A = [[1, r], [r, 1]] (packed 1, r, 1).
RobustObjective quadratic(double r, std::vector<double> a, int* evaluations) {
    return [r, a, evaluations](const double* x, double* f, double* g, double* h) {
        ++*evaluations;
        const double d0 = x[0] - a[0], d1 = x[1] - a[1];
        g[0] = d0 + r * d1;
        g[1] = r * d0 + d1;
        h[0] = 1.0;
        h[1] = r;
        h[2] = 1.0;
        *f = 0.5 * (d0 * g[0] + d1 * g[1]);
        return 0;
    };
}

TEST(RobustNewton, ClosedFormCases) {
    const struct {
        const char* what;
        double r;
        std::vector<double> start;
        int limit;
        int status, iterations, ridge_attempts, evaluations;
    } cases[] = {
        // A stationary start: s = 0 at once.
        {"stationary", 0.5, {1.0, -2.0}, 50, ROBUST_NEWTON_CONVERGED, 1, 0, 1},
        // One exact step, then a zero step.
        {"quadratic", 0.5, {4.0, 3.0}, 50, ROBUST_NEWTON_CONVERGED, 2, 0, 2},
        // Indefinite A (r = 1.3): the diagonal needs ×1.331 > 1.3.
        {"ridged", 1.3, {1.0, -2.0}, 50, ROBUST_NEWTON_CONVERGED, 1, 3, 1},
        // A limit of 0 evaluates nothing and does not converge.
        {"no iterations", 0.5, {4.0, 3.0}, 0, ROBUST_NEWTON_NOT_CONVERGED, 0, 0, 0},
        // One iteration is not enough to see the zero step.
        {"limit", 0.5, {4.0, 3.0}, 1, ROBUST_NEWTON_NOT_CONVERGED, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int evaluations = 0;
        std::vector<double> x = c.start;
        RobustNewtonSettings s;
        s.iteration_limit = c.limit;
        const RobustNewtonResult res =
            run_robust_newton(2, x.data(), s, quadratic(c.r, {1.0, -2.0}, &evaluations));
        EXPECT_EQ(res.status, c.status) << robust_newton_status_name(res.status);
        EXPECT_EQ(res.iterations, c.iterations);
        EXPECT_EQ(res.ridge_attempts, c.ridge_attempts);
        EXPECT_EQ(evaluations, c.evaluations);
        EXPECT_FALSE(res.stopped_early);
        if (c.status == ROBUST_NEWTON_CONVERGED && c.r < 1.0) {
            EXPECT_NEAR(x[0], 1.0, kNewtonExact);
            EXPECT_NEAR(x[1], -2.0, kNewtonExact);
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
