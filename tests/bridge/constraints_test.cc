// Bounds and linear constraints: active bounds with their codes and
// multipliers, equality rows in the null space, dependent rows, inequality
// rows, infeasible constraints, and the results the procedure reads.
#include <cmath>

#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

// Solutions of these problems are exact after a Newton step in the null
// space; the tolerance allows the rounding of the projections.
constexpr double kTol = 1e-8;
const int32_t kConstraintsTechniques[] = {TECH_LEVMAR, TECH_NRRIDG, TECH_NEWRAP, TECH_TRUREG,
                                          TECH_DBLDOG, TECH_QUANEW, TECH_CONGRA};

// f = sum w_i (x_i - c_i)^2 with exact derivatives.
Problem separable(const Vec& w, const Vec& c, const Vec& start) {
    Problem p;
    p.n = static_cast<int>(c.size());
    p.x = start;
    p.f = [=](const Vec& x) {
        double s = 0.0;
        for (size_t i = 0; i < c.size(); ++i) s += w[i] * (x[i] - c[i]) * (x[i] - c[i]);
        return s;
    };
    p.grad = [=](const Vec& x) {
        Vec g(c.size());
        for (size_t i = 0; i < c.size(); ++i) g[i] = 2 * w[i] * (x[i] - c[i]);
        return g;
    };
    p.hess = [=](const Vec&) {
        const size_t n = c.size();
        Vec h(n * n, 0.0);
        for (size_t i = 0; i < n; ++i) h[i * n + i] = 2 * w[i];
        return h;
    };
    return p;
}

void no_bounds(Problem* p) {
    p->lower.assign(p->n, -kHuge);
    p->upper.assign(p->n, kHuge);
}

TEST(BridgeConstraints, ActiveUpperBound) {
    for (int32_t tech : kConstraintsTechniques) {
        Problem p = separable({1}, {2}, {0});
        p.lower = {-kHuge};
        p.upper = {1.0};
        Harness h(std::move(p));
        EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech);
        EXPECT_EQ(h.p().x[0], 1.0);
        ASSERT_NE(h.problem().results.bound_codes, nullptr);
        EXPECT_EQ(h.problem().results.bound_codes[0], -1);
        EXPECT_EQ(h.problem().results.active_count, 1);
        const BRIDGESOLUTION& s = h.results().solution;
        EXPECT_EQ(s.active_bound_count, 1);
        EXPECT_EQ(s.active_count, 0);
        ASSERT_NE(s.multipliers, nullptr);
        EXPECT_NEAR(s.multipliers[0], 2.0, kTol);  // -df/dx at the bound
        EXPECT_NEAR(s.lagrange_gradient[0], 0.0, kTol);
    }
}

TEST(BridgeConstraints, BoundActiveAtTheStartIsLeftWhenItsMultiplierIsNegative) {
    for (int32_t tech : kConstraintsTechniques) {
        Problem p = separable({1, 1}, {2, -3}, {0, 0});
        p.lower = {0.0, 0.0};
        p.upper = {kHuge, kHuge};
        Harness h(std::move(p));
        EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[0], 2.0, kTol);
        EXPECT_EQ(h.p().x[1], 0.0);
        EXPECT_EQ(h.problem().results.bound_codes[0], 0);
        EXPECT_EQ(h.problem().results.bound_codes[1], 1);
        EXPECT_NEAR(h.results().solution.multipliers[0], 6.0, kTol);
    }
}

TEST(BridgeConstraints, EqualBoundsFixTheParameter) {
    Problem p = separable({1, 1}, {2, 2}, {5, 5});
    p.lower = {0.5, -kHuge};
    p.upper = {0.5, kHuge};
    Harness h(std::move(p));
    EXPECT_GE(h.solve(TECH_NRRIDG), 0);
    EXPECT_EQ(h.p().x[0], 0.5);
    EXPECT_NEAR(h.p().x[1], 2.0, kTol);
    EXPECT_EQ(h.problem().results.bound_codes[0], 2);
    EXPECT_EQ(h.problem().results.active_count, 1);
}

// min (x1-1)^2 + (x2-2)^2 subject to x1 + x2 = 1: (0, 1) with multiplier 2.
TEST(BridgeConstraints, LinearEqualityInTheNullSpace) {
    for (int32_t tech : kConstraintsTechniques) {
        Problem p = separable({1, 1}, {1, 2}, {0, 0});
        p.rows = {{1, 1}};
        p.rhs = {1};
        p.meq = 1;
        Harness h(std::move(p));
        EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[0], 0.0, kTol);
        EXPECT_NEAR(h.p().x[1], 1.0, kTol);
        const BRIDGESOLUTION& s = h.results().solution;
        EXPECT_EQ(s.active_count, 1);
        EXPECT_EQ(s.active_bound_count, 0);
        EXPECT_EQ(h.problem().results.active_count, 0);  // bounds only
        EXPECT_NEAR(s.multipliers[0], 2.0, kTol);
        ASSERT_NE(s.projected_gradient, nullptr);
        EXPECT_NEAR(s.projected_gradient[0], 0.0, kTol);
        EXPECT_NEAR(s.lagrange_gradient[0], 0.0, kTol);
        EXPECT_NEAR(s.lagrange_gradient[1], 0.0, kTol);
    }
}

TEST(BridgeConstraints, DependentEqualityRowIsDropped) {
    Problem p = separable({1, 1, 1}, {1, 2, 3}, {0, 0, 0});
    p.rows = {{1, 1, 0}, {0, 1, 1}, {1, 2, 1}};  // row 3 = row 1 + row 2
    p.rhs = {1, 1, 2};
    p.meq = 3;
    Harness h(std::move(p));
    EXPECT_GE(h.solve(TECH_LEVMAR), 0);
    const BRIDGEPROBRESULTS& r = h.problem().results;
    EXPECT_EQ(r.dropped_eq, 1);
    EXPECT_EQ(r.eq_status[0], 0);
    EXPECT_EQ(r.eq_status[1], 0);
    EXPECT_LT(r.eq_status[2], 0);
    const Vec& x = h.p().x;
    EXPECT_NEAR(x[0] + x[1], 1.0, kTol);
    EXPECT_NEAR(x[1] + x[2], 1.0, kTol);
    // min |x - c|^2 on the line x = (0, 1, 0) + t (1, -1, 1) is at t = 1.
    EXPECT_NEAR(x[0], 1.0, kTol);
    EXPECT_NEAR(x[1], 0.0, kTol);
    EXPECT_NEAR(x[2], 1.0, kTol);
    const BRIDGESOLUTION& s = h.results().solution;
    EXPECT_EQ(s.active_count, 2);
    EXPECT_EQ(s.ld_active_count, 1);
    EXPECT_EQ(s.active_list[2], 2);
}

TEST(BridgeConstraints, ContradictoryDependentRowIsAnError) {
    Problem p = separable({1, 1}, {0, 0}, {0, 0});
    p.rows = {{1, 1}, {2, 2}};
    p.rhs = {1, 3};
    p.meq = 2;
    Harness h(std::move(p));
    EXPECT_EQ(h.solve(TECH_NRRIDG), BRIDGE_RUN_BAD_INPUT);
    EXPECT_EQ(h.results().error.code, BRIDGE_E_BAD_PROBLEM);
    EXPECT_NE(std::string(h.results().error.text).find("row 2"), std::string::npos)
        << h.results().error.text;
}

// "2a - b <= 3" reaches the module as -2a + b >= -3.  min (a-3)^2 + (b+1)^2
// lies outside; the solution is the projection (1.4, -0.2), multiplier 1.6.
TEST(BridgeConstraints, ActiveInequalityRow) {
    for (int32_t tech : kConstraintsTechniques) {
        Problem p = separable({1, 1}, {3, -1}, {0, 0});
        p.rows = {{-2, 1}};
        p.rhs = {-3};
        Harness h(std::move(p));
        EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[0], 1.4, kTol);
        EXPECT_NEAR(h.p().x[1], -0.2, kTol);
        const BRIDGESOLUTION& s = h.results().solution;
        EXPECT_EQ(s.active_count, 1);
        EXPECT_EQ(s.active_list[0], 0);
        EXPECT_NEAR(s.multipliers[0], 1.6, kTol);
    }
}

// An inequality and a bound meet on a plane: the null space of the working
// set shrinks as constraints become active.  min |x - (2,2,0)|^2 with
// x1 + x2 + x3 = 1 and x3 >= 0 from an infeasible start: (0.5, 0.5, 0), with
// multipliers 3 for the equality and 3 for the bound.
TEST(BridgeConstraints, EqualityAndBoundTogetherFromAnInfeasibleStart) {
    for (int32_t tech : kConstraintsTechniques) {
        Problem p = separable({1, 1, 1}, {2, 2, 0}, {-5, 7, -2});
        no_bounds(&p);
        p.lower[2] = 0.0;
        p.rows = {{1, 1, 1}};
        p.rhs = {1};
        p.meq = 1;
        Harness h(std::move(p));
        EXPECT_GE(h.solve(tech), 0) << bridge_technique_name(tech);
        EXPECT_NEAR(h.p().x[0], 0.5, kTol);
        EXPECT_NEAR(h.p().x[1], 0.5, kTol);
        EXPECT_EQ(h.p().x[2], 0.0);
        const BRIDGESOLUTION& s = h.results().solution;
        EXPECT_EQ(s.active_bound_count, 1);
        EXPECT_EQ(s.active_count, 1);
        EXPECT_EQ(s.parameter_order[2], 2);
        EXPECT_NEAR(s.multipliers[0], 3.0, kTol);  // bound first
        EXPECT_NEAR(s.multipliers[1], 3.0, kTol);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.lagrange_gradient[i], 0.0, kTol);
    }
}

TEST(BridgeConstraints, InconsistentConstraintsHaveNoFeasiblePoint) {
    Problem p = separable({1}, {0}, {0});
    p.lower = {-kHuge};
    p.upper = {1.0};
    p.rows = {{1}};
    p.rhs = {2};  // x >= 2
    Harness h(std::move(p));
    EXPECT_EQ(h.solve(TECH_LEVMAR), BRIDGE_RUN_INFEASIBLE);
    EXPECT_NE(h.results().error.code, BRIDGE_OK);
}

// A projection that must leave constraints it entered on the way: several
// inequality rows violated at once around a vertex.
TEST(BridgeConstraints, FeasibleStartFromManyViolatedRows) {
    Problem p = separable({1, 1}, {0, 0}, {-10, -10});
    p.rows = {{1, 0}, {0, 1}, {1, 1}, {-1, -1}};
    p.rhs = {0, 0, 1, -4};  // x >= 0, y >= 0, 1 <= x + y <= 4
    Harness h(std::move(p));
    EXPECT_GE(h.solve(TECH_NRRIDG), 0);
    EXPECT_NEAR(h.p().x[0], 0.5, kTol);
    EXPECT_NEAR(h.p().x[1], 0.5, kTol);
    EXPECT_EQ(h.results().solution.active_count, 1);
}

}  // namespace
}  // namespace pelox::bridge::test
