// The techniques on closed-form problems: quadratics, Rosenbrock's valley,
// points where the objective cannot be evaluated, and the iteration limit.
#include <cmath>
#include <limits>
#include <string>

#include "bridge/bridge_state.h"
#include "tests/bridge/bridge_harness.h"
#include "tests/test_util.h"

namespace pelox::bridge::test {
namespace {

// Rosenbrock's function at its start point: a few roundings of numbers near 20.
constexpr double kObjectiveAtStart = 1e-12;
// Every technique and update to the minimum of a quadratic or of Rosenbrock's valley under ABSGCONV
// 1e-10: the point is good to the square root of that.
constexpr double kMinimizerTol = 1e-6;
// Conjugate gradients on a 2000-variable quadratic at their default criteria.
constexpr double kConjugateGradientTol = 1e-5;
// Simplex techniques stop when the values agree to FCONV; the point is good to about its square
// root.
constexpr double kSimplexTol = 1e-5;
// The constrained simplex walks along the active row, more slowly.
constexpr double kConstrainedSimplexTol = 1e-4;

// Convergence of a second-order technique on a quadratic lands on the
// minimiser up to rounding after its last (Newton) step.
constexpr double kQuadraticTol = 1e-8;
// Rosenbrock's valley is flat along (1, 2): with the default absolute
// gradient criterion (1e-5) the run may stop 1e-5 away along it; with a
// criterion of 1e-12 the final Newton steps land within 1e-8.
constexpr double kRosenbrockTol = 1e-4;
constexpr double kRosenbrockTightTol = 1e-8;
// f = x - log x has f* = 1: the relative gradient criterion GCONV stops
// once |x - 1| is about sqrt(2 GCONV) or less (1.4e-4 at its default 1e-8,
// which a run may land anywhere within); at 1e-12 that is 1.4e-6.
constexpr double kLogTol = 1e-5;
constexpr double kLogGconv = 1e-12;

const int32_t kTechniques[] = {TECH_LEVMAR, TECH_NRRIDG, TECH_NEWRAP, TECH_TRUREG};

// f = 1/2 (x - c)'A(x - c) + f0 with its exact derivatives.
Problem quadratic_techniques(const std::vector<Vec>& a, const Vec& c, double f0, const Vec& start) {
    Problem p;
    p.n = static_cast<int>(c.size());
    p.x = start;
    const int n = p.n;
    p.f = [=](const Vec& x) {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) s += 0.5 * (x[i] - c[i]) * a[i][j] * (x[j] - c[j]);
        return s + f0;
    };
    p.grad = [=](const Vec& x) {
        Vec g(n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) g[i] += a[i][j] * (x[j] - c[j]);
        return g;
    };
    p.hess = [=](const Vec&) {
        Vec h(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) h[i * n + j] = a[i][j];
        return h;
    };
    return p;
}

Problem rosenbrock() {
    Problem p;
    p.n = 2;
    p.x = {-1.2, 1.0};
    p.f = [](const Vec& x) {
        return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
    };
    p.grad = [](const Vec& x) {
        return Vec{-400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]), 200 * (x[1] - x[0] * x[0])};
    };
    p.hess = [](const Vec& x) {
        const double h00 = 1200 * x[0] * x[0] - 400 * x[1] + 2, h01 = -400 * x[0];
        return Vec{h00, h01, h01, 200.0};
    };
    return p;
}

struct QuadCase {
    const char* name;
    std::vector<Vec> a;
    Vec c;
    double f0;
    Vec start;
};

TEST(BridgeTechniques, QuadraticsReachTheirMinimum) {
    const QuadCase cases[] = {
        {"diagonal", {{2, 0}, {0, 8}}, {1, -2}, 0.0, {10, 10}},
        {"correlated, positive minimum",
         {{4, 1.5, 0}, {1.5, 2, 0.3}, {0, 0.3, 1}},
         {0.5, -1, 3},
         7.0,
         {0, 0, 0}},
        {"badly scaled", {{1e4, 0}, {0, 1e-2}}, {1e-3, 50}, 1.0, {1, 1}},
    };
    for (const QuadCase& q : cases) {
        for (int32_t tech : kTechniques) {
            Harness h(quadratic_techniques(q.a, q.c, q.f0, q.start));
            const int32_t status = h.solve(tech);
            EXPECT_GE(status, 0) << q.name << " " << bridge_technique_name(tech) << ": "
                                 << bridge_run_status_name(status);
            for (size_t i = 0; i < q.c.size(); ++i)
                EXPECT_NEAR(h.p().x[i], q.c[i], kQuadraticTol * std::fmax(1.0, std::fabs(q.c[i])))
                    << q.name << " " << bridge_technique_name(tech) << " x" << i;
            EXPECT_NEAR(h.results().objective, q.f0, kQuadraticTol) << q.name;
            EXPECT_GT(h.results().termination, 0) << q.name;
        }
    }
}

// A singular Hessian (f = (x1 + x2 - 2)^2, flat along (1, -1)): every
// technique ridges or shifts its way to a point of the valley floor, and no
// arithmetic on the singular matrix traps.  A ridged step shrinks the
// distance to the floor by a constant factor, so the absolute gradient test
// is tightened until its stop lies within kQuadraticTol of the floor.
TEST(BridgeTechniques, SingularHessianReachesTheValleyFloor) {
    for (int32_t tech : kTechniques) {
        Harness h(quadratic_techniques({{2, 2}, {2, 2}}, {1, 1}, 0.5, {4, -7}));
        h.describe();
        h.options().absgconv.tol = 1e-10;
        h.options().technique = tech;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        const int32_t status = h.run();
        EXPECT_GE(status, 0) << bridge_technique_name(tech) << ": "
                             << bridge_run_status_name(status);
        EXPECT_NEAR(h.p().x[0] + h.p().x[1], 2.0, kQuadraticTol) << bridge_technique_name(tech);
    }
}

TEST(BridgeTechniques, RosenbrockReachesOneOne) {
    for (int32_t tech : kTechniques) {
        Harness h(rosenbrock());
        const int32_t status = h.solve(tech);
        EXPECT_GE(status, 0) << bridge_technique_name(tech) << ": "
                             << bridge_run_status_name(status);
        EXPECT_NEAR(h.p().x[0], 1.0, kRosenbrockTol) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[1], 1.0, kRosenbrockTol) << bridge_technique_name(tech);
        EXPECT_GT(h.results().iterations, 1);
    }
    for (int32_t tech : kTechniques) {
        Harness h(rosenbrock());
        h.describe();
        h.options().absgconv.tol = 1e-12;
        h.options().technique = tech;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        EXPECT_GE(h.run(), 0) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[0], 1.0, kRosenbrockTightTol) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[1], 1.0, kRosenbrockTightTol) << bridge_technique_name(tech);
    }
}

// NRRIDG's iteration history gives each step's ratio of the actual to the
// predicted decrease of f, -(g's + s'Hs / 2) on the callbacks' Hessian at
// the point it left, whatever its ridge (it once gave the step fraction, 1
// on every step).  Along Rosenbrock's valley the ratio moves from step to
// step, and the ridge carried between iterations still brings the run to
// the minimum.  The iterates are the points whose Hessian the run took.
TEST(BridgeTechniques, RidgedNewtonHistoryGivesTheRatioOfActualToPredictedDecrease) {
    // A ratio of differences of values near 1 and of products of the step.
    constexpr double kRatioTol = 1e-7;
    Problem p = rosenbrock();
    std::vector<Vec> points;
    const auto hess = p.hess;
    p.hess = [&points, hess](const Vec& x) {
        if (points.empty() || points.back() != x) points.push_back(x);
        return hess(x);
    };
    Harness h(p);
    ASSERT_GE(h.solve(TECH_NRRIDG), 0);
    EXPECT_NEAR(h.p().x[0], 1.0, kRosenbrockTol);
    const std::vector<IterRecord>& history = state_of(h.iface())->history;
    ASSERT_EQ(history.size(), points.size());
    double least = 1.0, most = 1.0;
    for (size_t k = 1; k < history.size(); ++k) {
        const Vec& a = points[k - 1];
        const Vec& b = points[k];
        const Vec g = p.grad(a), hm = hess(a);
        const double s[2] = {b[0] - a[0], b[1] - a[1]};
        const double shs =
            s[0] * (hm[0] * s[0] + hm[1] * s[1]) + s[1] * (hm[2] * s[0] + hm[3] * s[1]);
        const double predicted = -(g[0] * s[0] + g[1] * s[1] + 0.5 * shs);
        const double ratio = (p.f(a) - p.f(b)) / predicted;
        EXPECT_NEAR(history[k].ratio, ratio, kRatioTol * std::fmax(1.0, std::fabs(ratio)))
            << "iteration " << k;
        least = std::fmin(least, history[k].ratio);
        most = std::fmax(most, history[k].ratio);
    }
    EXPECT_LT(least, most);
}

// A Hessian callback that overstates the curvature (as an expected
// information can, away from a perfect fit): Newton steps on it shrink the
// error only by a constant factor per iteration and its g'H^-1 g passes the
// relative gradient test early.  The true curvature decides, and the run
// ends at the minimiser, not near it: overstated threefold everywhere, and
// overstated along one direction only (so that one product of the true
// Hessian with the Newton direction does not tell the whole story).
TEST(BridgeTechniques, ApproximateHessianStillReachesTheMinimiser) {
    const Vec c = {0.3, -1.7, 2.2};
    const std::vector<Vec> a = {{4, 1, 0}, {1, 3, 0.5}, {0, 0.5, 2}};
    struct Overstatement {
        const char* name;
        double factor;    // the whole Hessian times this
        double one_axis;  // then this added to the curvature along x0 + x1
    };
    const Overstatement cases[] = {{"threefold", 3.0, 0.0}, {"along one direction", 1.0, 12.0}};
    for (const Overstatement& o : cases) {
        for (int32_t tech : kTechniques) {
            Problem q = quadratic_techniques(a, c, 0.25, {5, 5, 5});
            const auto exact = q.hess;
            q.hess = [exact, o](const Vec& x) {
                Vec h = exact(x);
                for (double& v : h) v *= o.factor;
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j) h[i * 3 + j] += o.one_axis;
                return h;
            };
            Harness h(q);
            EXPECT_GE(h.solve(tech), 0) << o.name << ", " << bridge_technique_name(tech);
            for (size_t i = 0; i < c.size(); ++i)
                EXPECT_NEAR(h.p().x[i], c[i], kQuadraticTol)
                    << o.name << ", " << bridge_technique_name(tech) << " x" << i;
        }
    }
}

// f = sum cosh(x_i - c_i) over c.size() parameters from x_i = start, with
// its diagonal Hessian times `hessian_factor` as the callback's.
Problem cosh_sum(const Vec& c, double start, double hessian_factor) {
    const int n = static_cast<int>(c.size());
    Problem p;
    p.n = n;
    p.x.assign(c.size(), start);
    p.f = [c, n](const Vec& x) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += std::cosh(x[i] - c[i]);
        return s;
    };
    p.grad = [c, n](const Vec& x) {
        Vec g(c.size());
        for (int i = 0; i < n; ++i) g[i] = std::sinh(x[i] - c[i]);
        return g;
    };
    p.hess = [c, n, hessian_factor](const Vec& x) {
        Vec h(c.size() * c.size(), 0.0);
        for (int i = 0; i < n; ++i) h[i * n + i] = hessian_factor * std::cosh(x[i] - c[i]);
        return h;
    };
    return p;
}

// Where the callback's Hessian is the true one, confirming convergence
// takes a gradient or two, not two per parameter: f = sum cosh(x_i - c_i)
// over 40 parameters, with its exact (diagonal) Hessian.  The relative
// gradient criterion stops once g'H^-1 g < 1e-8 f (f about 40), which
// bounds each |x_i - c_i| by sqrt(4e-7), about 6e-4.
TEST(BridgeTechniques, ExactHessianIsConfirmedWithoutDifferencingEveryParameter) {
    constexpr int kN = 40;
    constexpr double kCoshTol = 1e-3;
    Vec c(kN);
    for (int i = 0; i < kN; ++i) c[i] = 0.1 * i - 1.5;
    const Problem p = cosh_sum(c, 0.5, 1.0);
    for (int32_t tech : kTechniques) {
        Harness h(p);
        EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech);
        for (int i = 0; i < kN; ++i)
            EXPECT_NEAR(h.p().x[i], c[i], kCoshTol) << bridge_technique_name(tech) << " x" << i;
        EXPECT_LT(h.gradient_calls, kN) << bridge_technique_name(tech);
    }
}

// Where the callback's Hessian overstates the curvature threefold, the true
// curvature takes over near the minimum, differenced one-sidedly from the
// gradient already known: one gradient per parameter and differenced
// Hessian (central differences would take two).  The curvature is not
// constant, so the one-sided rounding must still give Newton steps that
// reach the minimiser; the relative gradient test bounds |x_i - c_i| by
// about 6e-4 and the quadratic convergence takes it much closer.
TEST(BridgeTechniques, OverstatedCurvatureIsReplacedByOneSidedDifferences) {
    constexpr int kN = 40;
    constexpr double kCoshTol = 1e-6;
    Vec c(kN);
    for (int i = 0; i < kN; ++i) c[i] = 0.05 * i - 1.0;
    Harness h(cosh_sum(c, 0.3, 3.0));
    EXPECT_GE(h.solve(TECH_LEVMAR), 0);
    for (int i = 0; i < kN; ++i) EXPECT_NEAR(h.p().x[i], c[i], kCoshTol) << "x" << i;
    EXPECT_GT(h.gradient_calls, kN);  // the curvature was differenced
    // One differenced Hessian or two, n gradients each; central differences
    // took more than 4n here.
    EXPECT_LT(h.gradient_calls, 3 * kN) << h.gradient_calls;
}

// With an exact Hessian callback beside the approximate one, the Newton
// techniques take the exact one near the minimum: no curvature is
// differenced, and the finishing Newton step lands on the minimiser as
// closely as the quadratic convergence allows.
TEST(BridgeTechniques, ExactHessianCallbackDrivesTheNewtonTechniques) {
    constexpr int kN = 40;
    constexpr double kCoshTol = 1e-9;
    constexpr int kFinalGradient = 1;
    Vec c(kN);
    for (int i = 0; i < kN; ++i) c[i] = 0.05 * i - 1.0;
    for (int32_t tech : kTechniques) {
        Problem p = cosh_sum(c, 0.3, 3.0);
        p.exact_hess = cosh_sum(c, 0.3, 1.0).hess;
        Harness h(p);
        EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech);
        for (int i = 0; i < kN; ++i)
            EXPECT_NEAR(h.p().x[i], c[i], kCoshTol) << bridge_technique_name(tech) << " x" << i;
        EXPECT_GT(h.exact_hessian_calls, 0) << bridge_technique_name(tech);
        EXPECT_LT(h.gradient_calls + h.exact_hessian_calls, kN) << bridge_technique_name(tech);
        // Not even a few gradients along conjugate directions check a test
        // passed on the exact Hessian: the one gradient is that which leaves
        // the procedure's last evaluation at the point reached.
        EXPECT_EQ(h.gradient_calls, kFinalGradient) << bridge_technique_name(tech);
    }
}

// Beyond 500 parameters the quasi-Newton techniques start from the
// callback's Hessian: on a quadratic whose curvatures span four orders of
// magnitude the identity start needs many steps to learn them, the
// Hessian's start one Newton step (the double dogleg a few more, while its
// radius grows to the step).  Without the callback the run still reaches
// the minimiser, in more iterations.
TEST(BridgeTechniques, QuasiNewtonBeyondFiveHundredParametersStartsFromTheHessian) {
    constexpr int kN = 600;
    constexpr double kTol = 1e-5;
    auto curvature = [](int i) { return std::pow(10.0, (i % 5)); };
    Problem p;
    p.n = kN;
    p.x.assign(kN, 0.0);
    p.f = [=](const Vec& x) {
        double s = 0.0;
        for (int i = 0; i < kN; ++i) s += 0.5 * curvature(i) * std::pow(x[i] - 1.0, 2);
        return s + 1.0;
    };
    p.grad = [=](const Vec& x) {
        Vec g(kN);
        for (int i = 0; i < kN; ++i) g[i] = curvature(i) * (x[i] - 1.0);
        return g;
    };
    p.hess = [=](const Vec&) {
        Vec h(static_cast<size_t>(kN) * kN, 0.0);
        for (int i = 0; i < kN; ++i) h[static_cast<size_t>(i) * kN + i] = curvature(i);
        return h;
    };
    for (int32_t tech : {TECH_QUANEW, TECH_DBLDOG}) {
        int iterations[2] = {0, 0};
        // The small form runs the identity start (the long run) once.
        const bool identity_start = tech == TECH_QUANEW || !pelox::test::small_form();
        for (const bool callback : {true, false}) {
            if (!callback && !identity_start) continue;
            Harness h(p);
            h.use_hessian_callback = callback;
            EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech) << callback;
            for (int i = 0; i < kN; i += 37)
                EXPECT_NEAR(h.p().x[i], 1.0, kTol) << bridge_technique_name(tech) << callback;
            EXPECT_EQ(h.hessian_calls, callback ? 1 : 0) << bridge_technique_name(tech);
            iterations[callback] = h.results().iterations;
        }
        EXPECT_LE(iterations[1], tech == TECH_QUANEW ? 2 : 6) << bridge_technique_name(tech);
        if (identity_start)
            EXPECT_GT(iterations[0], 2 * iterations[1]) << bridge_technique_name(tech);
    }
}

// Near the minimum the reductions a model predicts are a few rounding units
// of f, and the value computed at a new point may be off by as many (as a
// sum of logarithms is): here every point but the start comes out 40 units
// high.  The ratio of reductions is noise there; the run must still follow
// the exact gradient to the minimiser rather than shrink its radius on
// noise until it gives up.
TEST(BridgeTechniques, LevmarFollowsTheGradientBelowTheRoundingOfTheValue) {
    constexpr double kNoiseTol = 1e-10;
    const Vec c = {0.3, -1.7, 2.2};
    const std::vector<Vec> a = {{4, 1, 0}, {1, 3, 0.5}, {0, 0.5, 2}};
    const Vec start = {0.3 + 3e-8, -1.7 - 2e-8, 2.2 + 2.5e-8};
    Problem q = quadratic_techniques(a, c, 1.0, start);
    const auto exact = q.f;
    q.f = [exact, start](const Vec& x) {
        return exact(x) + (x == start ? 0.0 : 40.0 * std::numeric_limits<double>::epsilon());
    };
    Harness h(q);
    h.describe();
    h.options().technique = TECH_LEVMAR;
    h.options().absgconv.tol = 1e-13;
    h.options().gconv = 0.0;
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_GE(h.run(), 0);
    for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(h.p().x[i], c[i], kNoiseTol) << "x" << i;
}

TEST(BridgeTechniques, HessianFromGradientDifferencesWhenNoCallback) {
    for (int32_t tech : kTechniques) {
        Harness h(rosenbrock());
        h.use_hessian_callback = false;
        EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[0], 1.0, kRosenbrockTol);
        EXPECT_NEAR(h.p().x[1], 1.0, kRosenbrockTol);
        EXPECT_EQ(h.hessian_calls, 0);
    }
}

// f = x - log x, minimum at 1; from x = 10 the Newton step lands far below
// zero, where f cannot be evaluated: the step must be shortened.
TEST(BridgeTechniques, PointsThatCannotBeEvaluatedShortenTheStep) {
    for (int32_t tech : kTechniques) {
        int missing = 0;
        Problem p;
        p.n = 1;
        p.x = {10.0};
        p.f = [&missing](const Vec& x) {
            if (x[0] <= 0.0) {
                ++missing;
                return missing_value();
            }
            return x[0] - std::log(x[0]);
        };
        p.grad = [](const Vec& x) { return Vec{1.0 - 1.0 / x[0]}; };
        p.hess = [](const Vec& x) { return Vec{1.0 / (x[0] * x[0])}; };
        Harness h(std::move(p));
        h.options().gconv = kLogGconv;
        const int32_t status = h.solve(tech);
        EXPECT_GE(status, 0) << bridge_technique_name(tech) << ": "
                             << bridge_run_status_name(status);
        EXPECT_NEAR(h.p().x[0], 1.0, kLogTol) << bridge_technique_name(tech);
        if (tech != TECH_LEVMAR) {
            EXPECT_GT(missing, 0) << bridge_technique_name(tech);
        }
    }
}

TEST(BridgeTechniques, MissingObjectiveAtTheStart) {
    for (int32_t tech : {TECH_LEVMAR, TECH_NRRIDG, TECH_NEWRAP, TECH_NONE}) {
        Problem p = rosenbrock();
        p.f = [](const Vec&) { return missing_value(); };
        Harness h(std::move(p));
        EXPECT_EQ(h.solve(tech), BRIDGE_RUN_NOT_EVALUABLE) << bridge_technique_name(tech);
        EXPECT_EQ(h.results().termination, TERM_PROBLEMS);
        EXPECT_NE(h.results().error.code, BRIDGE_OK);
    }
    // A missing start value is no better.
    Problem p = rosenbrock();
    p.x[1] = missing_value();
    Harness h(std::move(p));
    EXPECT_EQ(h.solve(TECH_LEVMAR), BRIDGE_RUN_NOT_EVALUABLE);
}

TEST(BridgeTechniques, IterationLimitReportsThePointReached) {
    for (int32_t tech : kTechniques) {
        Harness h(rosenbrock());
        h.describe();
        h.options().max_iter = 1.0;
        h.options().technique = tech;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        const int32_t status = h.run();
        EXPECT_LE(status, -5) << bridge_technique_name(tech);
        EXPECT_EQ(status, BRIDGE_RUN_MAX_ITER);
        EXPECT_EQ(h.results().iterations, 1);
        // The procedure's parameters hold the point reached, and f there is lower.
        EXPECT_LT(h.p().f(h.p().x), h.p().f({-1.2, 1.0}));
    }
}

// f = 1/x has no minimum: it levels off towards 0 as x grows.  Its gradient
// -1/x^2 passes the absolute gradient test (1e-5) once x > 316, where a
// Newton step (x/2) still predicts a decrease of 1/(4x).  The run must not
// end there as converged; it reports the point reached and says why.
TEST(BridgeTechniques, AbsoluteGradientOnAFlatSlopeIsNotConvergence) {
    for (int32_t tech : kTechniques) {
        Problem p;
        p.n = 1;
        p.x = {1.0};
        p.f = [](const Vec& x) { return x[0] > 0.0 ? 1.0 / x[0] : missing_value(); };
        p.grad = [](const Vec& x) { return Vec{-1.0 / (x[0] * x[0])}; };
        p.hess = [](const Vec& x) { return Vec{2.0 / (x[0] * x[0] * x[0])}; };
        Harness h(std::move(p));
        const int32_t status = h.solve(tech);
        EXPECT_EQ(status, BRIDGE_RUN_FLAT_SLOPE)
            << bridge_technique_name(tech) << ": " << bridge_run_status_name(status);
        EXPECT_EQ(h.results().termination, TERM_PROBLEMS) << bridge_technique_name(tech);
        EXPECT_EQ(h.results().error.code, BRIDGE_E_FLAT_SLOPE) << bridge_technique_name(tech);
        EXPECT_NE(std::string(h.results().error.text).find("ABSGTOL"), std::string::npos)
            << h.results().error.text;
        EXPECT_GT(h.p().x[0], 316.0) << bridge_technique_name(tech);
    }
}

TEST(BridgeTechniques, FunctionCallLimit) {
    Harness h(rosenbrock());
    h.describe();
    h.options().max_func = 3.0;
    h.options().technique = TECH_NEWRAP;
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_EQ(h.run(), BRIDGE_RUN_MAX_FUNC);
}

TEST(BridgeTechniques, NoneEvaluatesWithoutMoving) {
    Harness h(rosenbrock());
    EXPECT_EQ(h.solve(TECH_NONE), BRIDGE_RUN_CONVERGED);
    EXPECT_EQ(h.p().x, (Vec{-1.2, 1.0}));
    EXPECT_NEAR(h.results().objective, 24.2, kObjectiveAtStart);
    EXPECT_EQ(h.results().termination, TERM_NONE);
}

TEST(BridgeTechniques, ConvergedAtTheStartAddsOneHundred) {
    Harness h(quadratic_techniques({{2, 0}, {0, 2}}, {1, 1}, 3.0, {1, 1}));
    EXPECT_EQ(h.solve(TECH_NRRIDG), BRIDGE_RUN_CONVERGED);
    EXPECT_GT(h.results().termination, kTermAtStartOffset);
    EXPECT_EQ(h.results().iterations, 0);
}

}  // namespace
}  // namespace pelox::bridge::test

namespace pelox::bridge::test {
namespace {

struct FirstOrderCase {
    int32_t tech, update, line_search;
};

// Every update and line search of the first-order techniques, on a
// correlated quadratic and on Rosenbrock's valley, with a tight gradient
// criterion: they reach the minimiser without asking for a Hessian to
// iterate (one at the start values scales the parameters).
TEST(BridgeTechniques, FirstOrderTechniquesReachTheMinimumWithoutHessians) {
    std::vector<FirstOrderCase> cases;
    for (int32_t upd : {0, 1, 2, 6, 7})
        for (int ls = 0; ls <= 8; ++ls) cases.push_back({TECH_QUANEW, upd, ls});
    for (int32_t upd : {0, 11, 12, 13, 14}) cases.push_back({TECH_CONGRA, upd, 0});
    for (int32_t upd : {0, 1, 2}) cases.push_back({TECH_DBLDOG, upd, 0});
    const Vec c = {0.5, -1, 3};
    for (const FirstOrderCase& k : cases) {
        const std::string what = std::string(bridge_technique_name(k.tech)) + " update " +
                                 std::to_string(k.update) + " line search " +
                                 std::to_string(k.line_search);
        // DFP crawls along Rosenbrock's valley unless the line search is precise.
        const bool dfp = k.update == 2 || k.update == 7;
        const bool imprecise = k.tech == TECH_DBLDOG || (k.line_search != 0 && k.line_search != 8);
        const int problems = dfp && imprecise ? 1 : 2;
        for (int problem = 0; problem < problems; ++problem) {
            Harness h(problem == 0 ? quadratic_techniques({{4, 1.5, 0}, {1.5, 2, 0.3}, {0, 0.3, 1}},
                                                          c, 7.0, {0, 0, 0})
                                   : rosenbrock());
            h.describe();
            h.options().technique = k.tech;
            h.options().update = k.update;
            h.options().line_search = k.line_search;
            h.options().absgconv.tol = 1e-10;
            h.options().gconv = 1e-15;
            h.options().max_iter = 5000;
            h.options().max_func = 100000;
            ASSERT_EQ(h.prepare(), BRIDGE_OK) << what;
            const int32_t status = h.run();
            EXPECT_GE(status, 0) << what << ": " << bridge_run_status_name(status) << " term "
                                 << h.results().termination << " iter " << h.results().iterations;
            const Vec want = problem == 0 ? c : Vec{1.0, 1.0};
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_NEAR(h.p().x[i], want[i], kMinimizerTol) << what << " problem " << problem;
            EXPECT_EQ(h.hessian_calls, 1) << what;
        }
    }
}

// 2,000 parameters: the automatic choice is CONGRA, which converges on a
// badly scaled separable quadratic without a Hessian call.
TEST(BridgeTechniques, ManyParametersRunConjugateGradientsByDefault) {
    const int n = 2000;
    Problem p;
    p.n = n;
    p.x.assign(n, 0.0);
    auto scale = [](int i) { return 1.0 + (i % 10); };
    p.f = [=](const Vec& x) {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += 0.5 * scale(i) * (x[i] - 1.0 - 0.001 * i) * (x[i] - 1.0 - 0.001 * i);
        return s;
    };
    p.grad = [=](const Vec& x) {
        Vec g(n);
        for (int i = 0; i < n; ++i) g[i] = scale(i) * (x[i] - 1.0 - 0.001 * i);
        return g;
    };
    p.hess = [=](const Vec&) { return Vec(static_cast<size_t>(n) * n, 0.0); };
    Harness h(p);
    h.describe();
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_EQ(*h.problem().technique, TECH_CONGRA);
    const int32_t status = h.run();
    EXPECT_GE(status, 0) << bridge_run_status_name(status);
    for (int i = 0; i < n; i += 199)
        EXPECT_NEAR(h.p().x[i], 1.0 + 0.001 * i, kConjugateGradientTol) << i;
    EXPECT_EQ(h.hessian_calls, 0);
}

}  // namespace
}  // namespace pelox::bridge::test

namespace pelox::bridge::test {
namespace {

// DERCHECK: a correct gradient passes quietly; one wrong component is named.
TEST(BridgeTechniques, DerivativeCheckNamesTheWrongGradientComponent) {
    for (bool spoil : {false, true}) {
        Problem p = rosenbrock();
        if (spoil) {
            const auto good = p.grad;
            p.grad = [good](const Vec& x) {
                Vec g = good(x);
                g[1] *= 1.01;
                return g;
            };
        }
        Harness h(p);
        h.describe();
        h.options().derivative_check = 3;
        h.options().technique = TECH_NEWRAP;
        h.options().max_iter = 1;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        h.run();
        EXPECT_EQ(h.results().note.code, BRIDGE_NOTE_DERIVATIVE_CHECK);
        const std::string text = h.results().note.text;
        EXPECT_EQ(text.find("WARNING") != std::string::npos, spoil) << text;
        if (spoil) {
            EXPECT_NE(text.find("parameter X2"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace pelox::bridge::test

namespace pelox::bridge::test {
namespace {

// NMSIMP (Nelder-Mead), NMSIM2 (Sbplx) and, with a linear row, COBYLA: the
// minimum from values alone; the evaluation limit keeps the best point.
TEST(BridgeTechniques, SimplexTechniquesUseValuesOnly) {
    for (int32_t tech : {TECH_NMSIMP, TECH_NMSIM2}) {
        Harness h(quadratic_techniques({{4, 1.5}, {1.5, 2}}, {0.5, -1}, 7.0, {3, 3}));
        h.describe();
        h.options().technique = tech;
        h.options().fconv = 1e-15;
        h.options().max_func = 5000;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        const int32_t status = h.run();
        EXPECT_GE(status, 0) << bridge_technique_name(tech) << bridge_run_status_name(status);
        EXPECT_NEAR(h.p().x[0], 0.5, kSimplexTol) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[1], -1.0, kSimplexTol) << bridge_technique_name(tech);
        EXPECT_EQ(h.hessian_calls, 0);
    }
    {
        // x1 + x2 >= 1 is active: the minimum of |x - (0.5, -1)|^2 on it.
        Problem p = quadratic_techniques({{2, 0}, {0, 2}}, {0.5, -1}, 0.0, {3, 3});
        p.rows = {{1, 1}};
        p.rhs = {1.0};
        Harness h(p);
        h.describe();
        h.options().technique = TECH_NMSIMP;
        h.options().fconv = 1e-15;
        h.options().max_func = 5000;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        EXPECT_GE(h.run(), 0);
        EXPECT_NEAR(h.p().x[0], 1.25, kConstrainedSimplexTol);
        EXPECT_NEAR(h.p().x[1], -0.25, kConstrainedSimplexTol);
    }
    Harness h(rosenbrock());
    h.describe();
    h.options().technique = TECH_NMSIMP;
    h.options().max_func = 20;
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_EQ(h.run(), BRIDGE_RUN_MAX_FUNC);
    EXPECT_LT(h.results().objective, 24.2);  // better than the start
}

// The simplex on a quadratic of twelve parameters, some directions of
// little curvature, whose minimum holds three bounds.  NLopt's tolerance is
// on f: it ends near the bounds, not on them, and a Newton step across one
// of them refused its stop ("FTOL was met, where a Newton step still
// predicted that the objective function falls by 0.0026") where no
// feasible point was lower by more than 1e-8.  The stop stands, the point
// ends on the three bounds, held, and at the minimum under them: the
// quadratic minimised over the free parameters with those bounds held,
// where the bounds' multipliers have the sign of a minimum.
TEST(BridgeTechniques, SimplexEndsOnTheBoundsItsMinimumHolds) {
    constexpr int n = 12;
    Eigen::MatrixXd a(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            a(i, j) = i == j ? 0.05 : 0.0;
            for (int k = 0; k < n; ++k)
                a(i, j) += std::sin(1.0 + 7 * i + 3 * k) * std::sin(1.0 + 7 * j + 3 * k);
        }
    Eigen::VectorXd c(n);
    for (int i = 0; i < n; ++i) c[i] = std::cos(1.0 + i);
    Vec lower(n, -kHuge), upper(n, kHuge);
    lower[1] = c[1] + 0.3;
    lower[4] = c[4] + 0.2;
    upper[7] = c[7] - 0.25;
    const int held[] = {1, 4, 7};
    const double at[] = {lower[1], lower[4], upper[7]};
    const int32_t code[] = {1, 1, -1};

    // The minimum with the three held: d = x - c, A_ff d_f = -A_fb d_b.
    std::vector<int> free;
    for (int i = 0; i < n; ++i)
        if (i != 1 && i != 4 && i != 7) free.push_back(i);
    Eigen::VectorXd d = Eigen::VectorXd::Zero(n);
    for (int b = 0; b < 3; ++b) d[held[b]] = at[b] - c[held[b]];
    const Eigen::VectorXd df = a(free, free).ldlt().solve(-a(free, held) * d(held));
    d(free) = df;
    const Eigen::VectorXd g = a * d;
    ASSERT_GT(g[1], 0.0);
    ASSERT_GT(g[4], 0.0);
    ASSERT_LT(g[7], 0.0);
    const double minimum = 0.5 * d.dot(g) + 3.0;

    std::vector<Vec> rows(n, Vec(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) rows[i][j] = a(i, j);
    for (int32_t tech : {TECH_NMSIMP, TECH_NMSIM2}) {
        SCOPED_TRACE(bridge_technique_name(tech));
        Problem p = quadratic_techniques(rows, Vec(c.data(), c.data() + n), 3.0, Vec(n, 0.0));
        p.lower = lower;
        p.upper = upper;
        Harness h(p);
        h.describe();
        h.options().technique = tech;
        h.options().max_func = 200000;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        EXPECT_GE(h.run(), 0) << h.results().error.text;
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(h.p().x[held[b]], at[b]) << held[b];
            EXPECT_EQ(h.problem().results.bound_codes[held[b]], code[b]) << held[b];
        }
        EXPECT_EQ(h.problem().results.active_count, 3);
        // The bar of a stop: a fall of at most 1e-6 max(|f|, 1) is left.
        EXPECT_NEAR(h.results().objective, minimum, 1e-6 * minimum);
    }
}

}  // namespace
}  // namespace pelox::bridge::test
