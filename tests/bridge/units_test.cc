// The optimizer in other units: the scaling of the parameters by their
// curvature (exact round trips, its factors and its bounds), one problem
// written in other units run by every technique, and points that meet a
// convergence test without being a minimum.
#include <cmath>
#include <string>

#include "bridge/problem_units.h"
#include "bridge/run_scaling.h"
#include "bridge/scaling.h"
#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

const int32_t kIterativeTechniques[] = {TECH_LEVMAR, TECH_NRRIDG, TECH_NEWRAP, TECH_TRUREG,
                                        TECH_DBLDOG, TECH_QUANEW, TECH_CONGRA};

// Factors are powers of two within sqrt(2) of 1/sqrt(h_ii), so scaling and
// unscaling give back the same bits; a diagonal that says nothing of the
// units (not a positive number) leaves |x_i|, or 1 at zero.
TEST(BridgeScaling, PowerOfTwoFactorsRoundTripExactly) {
    const VectorXd diagonal = (VectorXd(5) << 4.0, 3e-9, 7.5e12, 0.0, -2.0).finished();
    const VectorXd x = (VectorXd(5) << 0.1, 3.3e4, -1.7e-6, 2.5, 0.0).finished();
    const Scaling sc = Scaling::from_curvature(diagonal, x);
    const VectorXd wanted =
        (VectorXd(5) << 0.5, 1.0 / std::sqrt(3e-9), 1.0 / std::sqrt(7.5e12), 2.5, 1.0).finished();
    for (int i = 0; i < 5; ++i) {
        int e = 0;
        EXPECT_EQ(std::frexp(sc.factors()[i], &e), 0.5) << i;  // a power of two
        EXPECT_LE(sc.factors()[i] / wanted[i], std::sqrt(2.0)) << i;
        EXPECT_GE(sc.factors()[i] / wanted[i], 1.0 / std::sqrt(2.0)) << i;
    }
    const VectorXd y = sc.scaled(x);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sc.original(y)[i], x[i]) << i;
    const VectorXd g = (VectorXd(5) << 1e-3, -7.0, 2.0e5, 0.3, 1.0).finished();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sc.original_gradient(sc.scaled_gradient(g))[i], g[i]) << i;

    // Bounds: absent ones stay absent, present ones are scaled like x.
    const double lower[5] = {-kHuge, 0.0, -1.0, -kHuge, 2.0};
    const std::vector<double> lo = sc.scaled_bounds(lower, 5);
    EXPECT_EQ(lo[0], -kHuge);
    EXPECT_EQ(lo[1], 0.0);
    EXPECT_EQ(lo[2], -1.0 / sc.factors()[2]);
    EXPECT_EQ(lo[3], -kHuge);
    EXPECT_EQ(lo[4], 2.0 / sc.factors()[4]);
    EXPECT_TRUE(sc.scaled_bounds(nullptr, 5).empty());

    // Refitting to a curvature 64 times the one the factors were taken at
    // divides the factor by 8, to one 64 times smaller multiplies it by 8; a
    // diagonal element that is not positive keeps its factor.
    const VectorXd now = (VectorXd(5) << 64.0, 1.0, 0.0, 1.0 / 64.0, 1.0).finished();
    const Scaling refit = sc.refitted(now);
    EXPECT_EQ(refit.factors()[0], sc.factors()[0] / 8.0);
    EXPECT_EQ(refit.factors()[1], sc.factors()[1]);
    EXPECT_EQ(refit.factors()[2], sc.factors()[2]);
    EXPECT_EQ(refit.factors()[3], sc.factors()[3] * 8.0);
}

// A scaling no longer fits once the curvature of a parameter off its bounds
// has moved beyond kStaleScale either way.
TEST(BridgeScaling, StaleOnlyBeyondTheFactorAndOffTheBounds) {
    const struct {
        const char* what;
        double diagonal;
        int32_t bound_state;
        bool stale;
    } cases[] = {{"as taken", 1.0, 0, false},      {"ten times", 10.0, 0, false},
                 {"a hundredth", 0.011, 0, false}, {"a thousand times", 1e3, 0, true},
                 {"a thousandth", 1e-3, 0, true},  {"at a bound", 1e6, 1, false},
                 {"not positive", -5.0, 0, false}};
    for (const auto& c : cases) {
        const VectorXd diagonal = (VectorXd(2) << 1.0, c.diagonal).finished();
        EXPECT_EQ(scaling_is_stale(diagonal, {0, c.bound_state}), c.stale) << c.what;
    }
}

// f = 1/2 (u - c)'A(u - c) + 1/4 sum (u_i - c_i)^4 with u = x / d: the same
// problem in parameters measured in units d_i, with its exact derivatives.
Problem in_units(const Vec& d, const Vec& start) {
    const Vec c = {0.3, -1.7, 2.2};
    const double a[3][3] = {{4, 1, 0}, {1, 3, 0.5}, {0, 0.5, 2}};
    Problem p;
    p.n = 3;
    p.x = start;
    auto u = [=](const Vec& x) {
        Vec e(3);
        for (int i = 0; i < 3; ++i) e[i] = x[i] / d[i] - c[i];
        return e;
    };
    p.f = [=](const Vec& x) {
        const Vec e = u(x);
        double s = 0.0;
        for (int i = 0; i < 3; ++i) {
            s += 0.25 * std::pow(e[i], 4);
            for (int j = 0; j < 3; ++j) s += 0.5 * e[i] * a[i][j] * e[j];
        }
        return s;
    };
    p.grad = [=](const Vec& x) {
        const Vec e = u(x);
        Vec g(3, 0.0);
        for (int i = 0; i < 3; ++i) {
            g[i] = std::pow(e[i], 3);
            for (int j = 0; j < 3; ++j) g[i] += a[i][j] * e[j];
            g[i] /= d[i];
        }
        return g;
    };
    p.hess = [=](const Vec& x) {
        const Vec e = u(x);
        Vec h(9);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                h[i * 3 + j] = (a[i][j] + (i == j ? 3.0 * e[i] * e[i] : 0.0)) / (d[i] * d[j]);
        return h;
    };
    return p;
}

// Every technique fits the problem in units from 2^-20 to 1e8 as in the
// unit ones: it converges, and to the unit-scale minimiser times the units.
// Once the absolute gradient test passed at the start values in large units
// (the gradient is divided by them), and in small ones a step too short to
// change f, or a gradient test on a badly scaled quasi-Newton matrix,
// stopped runs far from the minimiser as converged.
TEST(BridgeUnits, EveryTechniqueFitsTheProblemInOtherUnits) {
    constexpr double kMinimiserRel = 1e-5;
    const Vec c = {0.3, -1.7, 2.2};
    const Vec units[] = {{1.0, 1.0, 1.0},
                         {1048576.0, 1.0 / 1048576.0, 1.0 / 128.0},
                         {1e4, 1e-4, 1e8},
                         {1e-8, 1e-8, 1e-8}};
    for (int32_t tech : kIterativeTechniques) {
        for (const Vec& d : units) {
            const std::string what = std::string(bridge_technique_name(tech)) + " in units " +
                                     std::to_string(d[0]) + ", " + std::to_string(d[1]) + ", " +
                                     std::to_string(d[2]);
            Harness h(in_units(d, {2.0 * d[0], 1.0 * d[1], -1.0 * d[2]}));
            const int32_t status = h.solve(tech);
            EXPECT_GE(status, 0) << what << ": " << bridge_run_status_name(status);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(h.p().x[i] / (c[i] * d[i]), 1.0, kMinimiserRel) << what << " x" << i;
        }
    }
}

// The problem in the data's units: sizes rounded to powers of two (an
// unknown one is 1), so that u = x / d, the value F / v, the gradient and
// the rows go there and back with the same bits; a row divided by its size
// in u, the largest |a_j d_j| as a power of two.
TEST(BridgeProblemUnits, PowerOfTwoSizesTakeTheProblemThereAndBackExactly) {
    const double sizes[4] = {3e-9, 1.0, NAN, 7.3e5};
    const ProblemUnits units(sizes, 4, 1.6e-15, 0.0);
    ASSERT_FALSE(units.identity());
    // Without a whole apart from the value's size, the two are one; with
    // one, the ratio of the two powers of two (2^-28 over 2^-49); one below
    // the value's size is the value's.
    EXPECT_EQ(units.whole_over_value(), 1.0);
    EXPECT_EQ(ProblemUnits(sizes, 4, 1.6e-15, 3.3e-9).whole_over_value(), 0x1p21);
    EXPECT_EQ(ProblemUnits(sizes, 4, 3.3e-9, 1.6e-15).whole_over_value(), 1.0);
    const VectorXd& d = units.parameters().factors();
    for (int i = 0; i < 4; ++i) {
        int e = 0;
        EXPECT_EQ(std::frexp(d[i], &e), 0.5) << i;
        const double want = std::isnan(sizes[i]) ? 1.0 : sizes[i];
        EXPECT_LE(d[i] / want, std::sqrt(2.0)) << i;
        EXPECT_GE(d[i] / want, 1.0 / std::sqrt(2.0)) << i;
    }
    EXPECT_EQ(d[1], 1.0);
    EXPECT_EQ(d[2], 1.0);
    int e = 0;
    EXPECT_EQ(std::frexp(units.value(), &e), 0.5);
    const VectorXd x = (VectorXd(4) << 2.1e-9, -0.3, 4.0, 1.1e6).finished();
    const VectorXd u = units.parameters().scaled(x);
    const VectorXd g = (VectorXd(4) << 7e7, 1e-3, -2.0, 3e-8).finished();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(units.parameters().original(u)[i], x[i]) << i;
        EXPECT_EQ(units.scaled_gradient(g)[i], g[i] * d[i] / units.value()) << i;
        EXPECT_EQ(units.original_gradient(units.scaled_gradient(g))[i], g[i]) << i;
    }
    EXPECT_EQ(units.original_value(units.scaled_value(0.731)), 0.731);

    LinearRows rows;
    rows.m = 2;
    rows.a = (MatrixXd(2, 4) << 1.0 / d[0], -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0).finished();
    rows.b = (VectorXd(2) << 5.0, 3.0).finished();
    VectorXd row_sizes;
    const LinearRows ur = units.scaled_rows(rows, &row_sizes);
    EXPECT_EQ(row_sizes[0], 1.0);  // the largest |a_j d_j| is 1
    EXPECT_EQ(row_sizes[1], 1.0);  // a row without coefficients
    EXPECT_EQ(ur.a(0, 0), 1.0);
    EXPECT_EQ(ur.a(0, 1), -1.0);
    const VectorXd a = (VectorXd(4) << 0.0, 3e4, 0.0, 1e-3).finished();
    EXPECT_EQ(units.row_size(a), nearest_power_of_two(std::fmax(3e4, 1e-3 * d[3])));
}

// The problem in units d with a linear row active at the solution and a
// nonlinear equality, given to the optimizer with sizes 1.3 d: every
// technique that takes the row (and SLSQP the nonlinear one) ends at the
// unit-scale solution times d, with the same multiplier (the row's value
// does not change with the units).  The active range, the violation and
// NLopt's tolerances were once absolute in the parameters' own units.  The
// runs stop at criteria tight enough that the comparison says something.
TEST(BridgeUnits, ConstraintRowsHoldInOtherUnitsGivenTheSizes) {
    constexpr double kSolutionRel = 1e-6;
    // SLSQP ends where its subproblem makes no more progress and the
    // Lagrange gradient is within 1e-6 of the gradient: point and
    // multiplier to about 1e-5.
    constexpr double kSlsqpRel = 1e-4;
    const Vec units[] = {{1.0, 1.0, 1.0}, {1e5, 1e-4, 1e8}, {1e-6, 1e-6, 1e-6}};
    struct Run {
        int32_t technique;
        bool nonlinear;
    };
    const Run runs[] = {
        {TECH_LEVMAR, false}, {TECH_QUANEW, false}, {TECH_NMSIMP, false}, {TECH_QUANEW, true}};
    for (const Run& run : runs) {
        Vec unit_x;
        double unit_multiplier = 0.0;
        for (const Vec& d : units) {
            const std::string what = std::string(bridge_technique_name(run.technique)) +
                                     (run.nonlinear ? " nonlinear" : " linear") + " in units " +
                                     std::to_string(d[0]);
            Problem p = in_units(d, {2.0 * d[0], 1.0 * d[1], -1.0 * d[2]});
            if (run.nonlinear) {
                // u1 u3 = 1.
                p.nl_rows = p.nl_meq = 1;
                p.nl = [d](const Vec& x) { return Vec{x[0] * x[2] / (d[0] * d[2]) - 1.0}; };
                p.nl_jacobian = [d](const Vec& x) {
                    return Vec{x[2] / (d[0] * d[2]), 0.0, x[0] / (d[0] * d[2])};
                };
            } else {
                // u1 + u2 >= 0, active: the free minimiser has u1 + u2 = -1.4.
                p.rows = {{1.0 / d[0], 1.0 / d[1], 0.0}};
                p.rhs = {0.0};
            }
            Harness h(std::move(p));
            h.describe();
            const Vec sizes = {1.3 * d[0], 1.3 * d[1], 1.3 * d[2]};
            h.options().data_units = sizes.data();
            h.options().technique = run.technique;
            h.options().gconv = 1e-16;
            h.options().absgconv.tol = 1e-11;
            h.options().fconv = 1e-15;
            h.options().xconv = 1e-15;
            ASSERT_EQ(h.prepare(), BRIDGE_OK) << what;
            const int32_t status = h.run();
            ASSERT_GE(status, 0) << what << ": " << h.results().error.text;
            ASSERT_NE(h.problem().results.row_sizes, nullptr) << what;
            int e = 0;
            EXPECT_EQ(std::frexp(h.problem().results.row_sizes[0], &e), 0.5) << what;
            const double multiplier = h.results().solution.multipliers != nullptr
                                          ? h.results().solution.multipliers[0]
                                          : 0.0;
            if (unit_x.empty()) {
                unit_x = h.p().x;
                unit_multiplier = multiplier;
                EXPECT_GT(std::fabs(multiplier), 0.1) << what << ": the row is active";
                continue;
            }
            const double rel = run.nonlinear ? kSlsqpRel : kSolutionRel;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(h.p().x[i] / (unit_x[i] * d[i]), 1.0, rel) << what << " x" << i;
            if (run.technique != TECH_NMSIMP) {
                EXPECT_NEAR(multiplier, unit_multiplier, rel * std::fabs(unit_multiplier)) << what;
            }
        }
    }
}

// Beyond 500 parameters a secant technique starts its matrix from the
// callbacks' Hessian, whose diagonal scales the parameters too.  With the
// parameters in units 1e10 times the usual, the gradient at the start is
// below ABSGCONV in those units; in units 1e-6 times the usual it stays far
// above it at the minimiser.  From the scaled Hessian each run takes the
// few steps the unit-scale one takes and ends at the minimiser.
TEST(BridgeUnits, SecantStartBeyondFiveHundredParametersFitsInOtherUnits) {
    constexpr int kN = 600;
    constexpr double kMinimiserRel = 1e-6;
    constexpr int kMostIterations = 2;
    auto curvature = [](int i) { return std::pow(10.0, i % 5); };
    for (const double d : {1.0, 1e10, 1e-6}) {
        Problem p;
        p.n = kN;
        p.x.assign(kN, 0.0);
        p.f = [=](const Vec& x) {
            double s = 1.0;
            for (int i = 0; i < kN; ++i) s += 0.5 * curvature(i) * std::pow(x[i] / d - 1.0, 2);
            return s;
        };
        p.grad = [=](const Vec& x) {
            Vec g(kN);
            for (int i = 0; i < kN; ++i) g[i] = curvature(i) * (x[i] / d - 1.0) / d;
            return g;
        };
        p.hess = [=](const Vec&) {
            Vec h(static_cast<size_t>(kN) * kN, 0.0);
            for (int i = 0; i < kN; ++i)
                h[static_cast<size_t>(i) * kN + i] = curvature(i) / (d * d);
            return h;
        };
        for (const int32_t tech : {TECH_QUANEW, TECH_DBLDOG}) {
            const std::string what =
                std::string(bridge_technique_name(tech)) + " in units " + std::to_string(d);
            Harness h(p);
            const int32_t status = h.solve(tech);
            ASSERT_GE(status, 0) << what << ": " << h.results().error.text;
            EXPECT_EQ(h.hessian_calls, 1) << what;
            EXPECT_LE(h.results().iterations, kMostIterations) << what;
            for (int i = 0; i < kN; i += 37)
                EXPECT_NEAR(h.p().x[i] / d, 1.0, kMinimiserRel) << what << " x" << i;
        }
    }
}

// The gradient a stop is judged by in the data's units: each element for a
// change of its parameter by its size there, and for a parameter marked as a
// scale of the data's (a variance, a covariance, a coefficient) beyond that
// scale by its own value, |u| df/du, which is df/d(log u).  A variance drifted
// to 1e8 times its size has a gradient 1e-8 in u that is 1 on its own value;
// an intercept of data shifted by 1e7 standard deviations keeps its size.
TEST(BridgeUnits, BeyondTheDataScaleAScaleIsJudgedOnItsOwnValue) {
    const VectorXd x = (VectorXd(4) << 1e8, 1e7, 0.5, -3e6).finished();
    const VectorXd g = (VectorXd(4) << 1e-8, 1e-6, 2e-3, 1e-9).finished();
    const uint8_t scale[4] = {1, 0, 1, 1};
    const struct {
        const char* what;
        const uint8_t* flags;
        double largest;
        int parameter;
    } cases[] = {{"no parameter marked", nullptr, 2e-3, 2},
                 {"the variances and the coefficient marked", scale, 1.0, 0}};
    LinearRows rows;
    rows.a = MatrixXd::Zero(0, 4);
    rows.b = VectorXd::Zero(0);
    WorkingSet ws(rows, nullptr, nullptr, 4, 1e-8, 1e-8);
    VectorXd start = x;
    ws.start(&start);
    for (const auto& c : cases) {
        const DataUnitGradient d = data_unit_gradient(Scaling(), ws, x, g, c.flags);
        EXPECT_DOUBLE_EQ(d.largest, c.largest) << c.what;
        EXPECT_EQ(d.parameter, c.parameter) << c.what;
    }
}

// f = x^2 + (y^2 - 1)^2 from (0.5, 0): the gradient along y is zero on the
// line y = 0, so the iterations run into the saddle point (0, 0), where
// every gradient test passes.  No technique may report it as a minimum:
// those that follow negative curvature go on to a minimum (0, +-1), the
// others end without converging and say why.
TEST(BridgeUnits, SaddlePointIsNoMinimum) {
    for (int32_t tech : kIterativeTechniques) {
        Problem p;
        p.n = 2;
        p.x = {0.5, 0.0};
        p.f = [](const Vec& x) { return x[0] * x[0] + std::pow(x[1] * x[1] - 1.0, 2); };
        p.grad = [](const Vec& x) { return Vec{2.0 * x[0], 4.0 * x[1] * (x[1] * x[1] - 1.0)}; };
        p.hess = [](const Vec& x) { return Vec{2.0, 0.0, 0.0, 12.0 * x[1] * x[1] - 4.0}; };
        Harness h(std::move(p));
        const int32_t status = h.solve(tech);
        const std::string what = bridge_technique_name(tech);
        if (status >= 0) {
            EXPECT_NEAR(std::fabs(h.p().x[1]), 1.0, 1e-6) << what;
            EXPECT_NEAR(h.results().objective, 0.0, 1e-10) << what;
        } else {
            EXPECT_EQ(h.results().error.code, BRIDGE_E_REFUSED_STOP) << what;
            EXPECT_NE(std::string(h.results().error.text).find("negative curvature"),
                      std::string::npos)
                << what << ": " << h.results().error.text;
        }
        if (tech == TECH_LEVMAR || tech == TECH_TRUREG) {
            EXPECT_GE(status, 0) << what;
        }
    }
}

}  // namespace
}  // namespace pelox::bridge::test
