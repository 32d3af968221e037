// Nonlinear constraint rows through sequential quadratic programming:
// problems with closed-form solutions, their multipliers checked against
// the stationarity condition g = J'λ, and the techniques that refuse them.
#include <cfenv>
#include <cmath>

#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

// The SQP solution of a problem with a closed-form minimum, stopped by the default criteria: the
// point is good to about 1e-7.
constexpr double kSolutionTol = 1e-7;
// Multipliers and the Lagrangian gradient come from the last quadratic subproblem: about the square
// root of the function tolerance.
constexpr double kMultiplierTol = 1e-6;
// The minimum value 0 is reached at the solution itself: rounding of the final steps only.
constexpr double kExactMinimum = 1e-12;

// min x1 + x2 subject to 2 - x1^2 - x2^2 >= 0: (-1, -1), multiplier 1/2.
Problem linear_in_disc() {
    Problem p;
    p.n = 2;
    p.x = {0.5, -0.2};
    p.f = [](const Vec& x) { return x[0] + x[1]; };
    p.grad = [](const Vec&) { return Vec{1.0, 1.0}; };
    p.nl_rows = 1;
    p.nl = [](const Vec& x) { return Vec{2.0 - x[0] * x[0] - x[1] * x[1]}; };
    p.nl_jacobian = [](const Vec& x) { return Vec{-2.0 * x[0], -2.0 * x[1]}; };
    return p;
}

// min (x1-1)^2 + (x2-2)^2 with x1^2 + x2^2 = r2 (equality) or <= r2.
Problem distance_to_circle(double r2, bool equality) {
    Problem p;
    p.n = 2;
    p.x = {0.3, 0.1};
    p.f = [](const Vec& x) { return (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2); };
    p.grad = [](const Vec& x) { return Vec{2 * (x[0] - 1), 2 * (x[1] - 2)}; };
    p.nl_rows = 1;
    p.nl_meq = equality ? 1 : 0;
    p.nl = [r2](const Vec& x) { return Vec{r2 - x[0] * x[0] - x[1] * x[1]}; };
    p.nl_jacobian = [](const Vec& x) { return Vec{-2.0 * x[0], -2.0 * x[1]}; };
    return p;
}

// g - J'λ at the solution, from the problem's own derivatives.
double stationarity_residual(Harness& h) {
    const Vec g = h.p().grad(h.p().x);
    Vec j(2);
    if (h.p().nl_jacobian) j = h.p().nl_jacobian(h.p().x);
    const double lambda =
        h.results().solution.multipliers != nullptr ? h.results().solution.multipliers[0] : 0.0;
    return std::hypot(g[0] - lambda * j[0], g[1] - lambda * j[1]);
}

TEST(BridgeNonlinear, LinearObjectiveOnDisc) {
    Harness h(linear_in_disc());
    EXPECT_GE(h.solve(TECH_QUANEW), 0) << h.results().error.text;
    EXPECT_NEAR(h.p().x[0], -1.0, kSolutionTol);
    EXPECT_NEAR(h.p().x[1], -1.0, kSolutionTol);
    EXPECT_NEAR(h.results().objective, -2.0, kSolutionTol);
    const BRIDGESOLUTION& s = h.results().solution;
    EXPECT_EQ(s.nlc_reported, 1);
    EXPECT_EQ(s.nlcon_count, 1);
    EXPECT_EQ(s.nlcon_eq_count, 0);
    EXPECT_EQ(s.active_count, 1);
    ASSERT_NE(s.multipliers, nullptr);
    EXPECT_NEAR(s.multipliers[0], 0.5, kMultiplierTol);
    EXPECT_LT(stationarity_residual(h), 1e-6);
    ASSERT_NE(s.lagrange_gradient, nullptr);
    EXPECT_NEAR(s.lagrange_gradient[0], 0.0, kMultiplierTol);
    EXPECT_NEAR(s.lagrange_gradient[1], 0.0, kMultiplierTol);
    EXPECT_EQ(h.hessian_calls, 0);
}

TEST(BridgeNonlinear, ClosestPointOnCircle) {
    Harness h(distance_to_circle(1.0, true));
    EXPECT_GE(h.solve(TECH_QUANEW), 0) << h.results().error.text;
    const double r = 1.0 / std::sqrt(5.0);
    EXPECT_NEAR(h.p().x[0], r, kSolutionTol);
    EXPECT_NEAR(h.p().x[1], 2 * r, kSolutionTol);
    EXPECT_NEAR(h.results().objective, 6.0 - 2.0 * std::sqrt(5.0), kSolutionTol);  // 1.5278640
    const BRIDGESOLUTION& s = h.results().solution;
    EXPECT_EQ(s.nlcon_eq_count, 1);
    EXPECT_EQ(s.active_count, 1);
    ASSERT_NE(s.multipliers, nullptr);
    // With c = 1 - |x|^2, g = λ ∇c gives λ = 1 - sqrt(5) = -1.2360680: the
    // multiplier of the row as the module sees it, its magnitude 1.2360680.
    EXPECT_NEAR(std::fabs(s.multipliers[0]), std::sqrt(5.0) - 1.0, kMultiplierTol);
    EXPECT_LT(stationarity_residual(h), 1e-6);
}

TEST(BridgeNonlinear, InactiveInequalityHasZeroMultiplier) {
    Harness h(distance_to_circle(10.0, false));
    EXPECT_GE(h.solve(TECH_QUANEW), 0) << h.results().error.text;
    EXPECT_NEAR(h.p().x[0], 1.0, kSolutionTol);
    EXPECT_NEAR(h.p().x[1], 2.0, kSolutionTol);
    EXPECT_NEAR(h.results().objective, 0.0, kExactMinimum);
    const BRIDGESOLUTION& s = h.results().solution;
    EXPECT_EQ(s.active_count, 0);
    EXPECT_LT(stationarity_residual(h), 1e-6);
}

TEST(BridgeNonlinear, DifferencedJacobianAndAutomaticChoice) {
    Problem p = distance_to_circle(1.0, true);
    p.nl_jacobian = nullptr;
    Harness h(std::move(p));
    EXPECT_GE(h.solve(TECH_AUTOMATIC), 0) << h.results().error.text;
    EXPECT_NEAR(h.p().x[0], 1.0 / std::sqrt(5.0), kMultiplierTol);
    EXPECT_NEAR(h.p().x[1], 2.0 / std::sqrt(5.0), kMultiplierTol);
}

TEST(BridgeNonlinear, BoundsStayInForce) {
    // x1 >= 0 as a bound: the closest point of the disc with x1 >= 0.5.
    Problem p = distance_to_circle(1.0, false);
    p.lower = {0.5, -kHuge};
    p.upper = {kHuge, kHuge};
    Harness h(std::move(p));
    EXPECT_GE(h.solve(TECH_QUANEW), 0) << h.results().error.text;
    EXPECT_NEAR(h.p().x[0], 0.5, kSolutionTol) << h.p().x[1] << " " << h.results().objective;
    EXPECT_NEAR(h.p().x[1], std::sqrt(0.75), kSolutionTol);
    // The bound and the row are both active: g = λ_b e_1 + λ_c ∇c with
    // both multipliers positive.
    const BRIDGESOLUTION& s = h.results().solution;
    EXPECT_EQ(s.active_bound_count, 1);
    EXPECT_EQ(s.active_count, 1);
    ASSERT_NE(s.multipliers, nullptr);
    ASSERT_NE(s.active_list, nullptr);
    EXPECT_EQ(s.active_list[0], 0);
    const Vec x = h.p().x, g = h.p().grad(x), j = h.p().nl_jacobian(x);
    const double lb = s.multipliers[0], lc = s.multipliers[1];
    EXPECT_GT(lb, 0.0);
    EXPECT_GT(lc, 0.0);
    EXPECT_NEAR(g[0] - lb - lc * j[0], 0.0, kMultiplierTol);
    EXPECT_NEAR(g[1] - lc * j[1], 0.0, kMultiplierTol);
    EXPECT_EQ(h.problem().results.bound_codes[0], 1);
    EXPECT_EQ(h.problem().results.nlc_active_inequalities, 1);
}

TEST(BridgeNonlinear, OtherTechniquesRefuseTheRows) {
    Harness h(linear_in_disc());
    h.describe();
    h.options().technique = TECH_NEWRAP;
    EXPECT_EQ(h.prepare(), BRIDGE_E_NLCON_UNAVAILABLE);
}

// A floating-point trap or a stop of the step inside a callback arrives as a
// C++ exception.  Out of a run that NLopt drives it reaches the caller as it
// is, with the caller's traps back in force, and only after NLopt has
// released its memory (which the sanitizer build checks at exit).
TEST(BridgeNonlinear, ExceptionInCallbackLeavesNloptRunCleanly) {
    struct Stop {};
    const struct {
        const char* what;
        int32_t technique;
        bool rows;
        bool in_constraint;
    } cases[] = {{"simplex, objective", TECH_NMSIMP, false, false},
                 {"SLSQP, objective", TECH_QUANEW, true, false},
                 {"SLSQP, constraint row", TECH_QUANEW, true, true}};
    constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Problem p = distance_to_circle(1.0, true);
        if (!c.rows) p.nl_rows = p.nl_meq = 0;
        int calls = 0;
        const auto nl = p.nl;
        if (c.in_constraint) {
            p.nl = [&calls, nl](const Vec& x) {
                if (++calls > 3) throw Stop{};
                return nl(x);
            };
        } else {
            const auto f = p.f;
            p.f = [&calls, f](const Vec& x) {
                if (++calls > 6) throw Stop{};
                return f(x);
            };
        }
        Harness h(std::move(p));
        h.describe();
        h.options().technique = c.technique;
        ASSERT_EQ(h.prepare(), BRIDGE_OK) << h.results().error.text;
        TrapScope traps;
        h.running = true;
        EXPECT_THROW(h.iface()->funcs->run(h.iface()), Stop);
        EXPECT_EQ(fegetexcept() & kTraps, kTraps);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT) & kTraps, 0);
    }
}

}  // namespace
}  // namespace pelox::bridge::test
