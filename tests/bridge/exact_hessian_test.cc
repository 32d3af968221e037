// The finishing Newton step on the exact Hessian: on a quadratic it lands on
// the minimiser, and wherever it is not safe it leaves the point, and the
// procedure's parameters, where they were.
#include "bridge/exact_hessian.h"

#include <cmath>
#include <limits>
#include <string>

#include "bridge/linear_constraints.h"
#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

// f = 0.5 (x - a)' A (x - a) + 7, minimised at a.
const double kA[4] = {4.0, 1.0, 1.0, 3.0};
const Vec kMin = {1.0, -2.0};

double quadratic(const Vec& x) {
    const double d0 = x[0] - kMin[0], d1 = x[1] - kMin[1];
    return 0.5 * (kA[0] * d0 * d0 + 2.0 * kA[1] * d0 * d1 + kA[3] * d1 * d1) + 7.0;
}

// The step from the minimum of a quadratic is a solve of a 2 x 2 system:
// a few rounding units of the coordinates.
constexpr double kLandingTolerance = 16 * std::numeric_limits<double>::epsilon();
// The gain of a step against its prediction: a difference of two values of
// f over a product of the gradient and the step, each a few roundings off.
constexpr double kGainRel = 1e-12;

struct FinishCase {
    const char* name;
    Vec start;
    double hessian_factor;  // the matrix handed in is this multiple of A
    bool indefinite;        // the matrix handed in is diag(1, -1) instead
    double lower1;          // lower bound of x1 (-kHuge: none)
    bool moves;
};

TEST(BridgeExactHessian, FinishingStepLandsOnTheMinimumOrLeavesThePoint) {
    const FinishCase cases[] = {
        {"exact Hessian", {3.0, 1.0}, 1.0, false, -kHuge, true},
        {"indefinite matrix", {3.0, 1.0}, 1.0, true, -kHuge, false},
        // x1 would cross its bound at -1 on the way to -2.
        {"bound in the way", {3.0, 1.0}, 1.0, false, -1.0, false},
        // A step 100 times too long raises f.
        {"overstated step", {3.0, 1.0}, 0.01, false, -kHuge, false},
        // No decrease above the rounding of f is left to gain.
        {"at the minimum", kMin, 1.0, false, -kHuge, false},
    };
    for (const FinishCase& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        p.n = 2;
        p.x = c.start;
        p.f = quadratic;
        p.grad = [](const Vec& x) {
            const double d0 = x[0] - kMin[0], d1 = x[1] - kMin[1];
            return Vec{kA[0] * d0 + kA[1] * d1, kA[2] * d0 + kA[3] * d1};
        };
        p.hess = [](const Vec&) { return Vec(kA, kA + 4); };
        p.lower = {-kHuge, c.lower1};
        p.upper = {kHuge, kHuge};
        Harness h(p);
        h.describe();
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        BridgeState& st = *state_of(h.iface());
        TrapScope traps;
        ASSERT_EQ(read_linear_rows(h.iface(), st), BRIDGE_OK);

        Objective obj(h.iface(), st);
        Iterate cur;
        cur.x = Eigen::Map<const VectorXd>(c.start.data(), 2);
        ASSERT_TRUE(obj.gradient(cur.x, &cur.f, &cur.g));
        WorkingSet ws(st.rows, st.options.lower, st.options.upper, 2, st.settings.lceps,
                      st.settings.lcsing);
        VectorXd x = cur.x;
        ws.start(&x);
        const MatrixXd a = Eigen::Map<const MatrixXd>(kA, 2, 2);
        const MatrixXd hz = c.indefinite ? MatrixXd(Eigen::Vector2d(1.0, -1.0).asDiagonal())
                                         : MatrixXd(ws.reduce(MatrixXd(c.hessian_factor * a)));
        const VectorXd gz = ws.reduce(cur.g);
        const Iterate before = cur;

        FinishingStep taken;
        EXPECT_EQ(finishing_newton_step(obj, ws, gz, hz, cur, &taken), c.moves);
        if (c.moves) {
            EXPECT_NEAR(cur.x[0], kMin[0], kLandingTolerance);
            EXPECT_NEAR(cur.x[1], kMin[1], kLandingTolerance);
            EXPECT_LT(cur.f, before.f);
            // On a quadratic the Newton step gains what it predicts, half
            // its slope.
            EXPECT_NEAR(taken.ratio, 1.0, kGainRel);
            EXPECT_NEAR(taken.slope, -2.0 * (before.f - cur.f), kGainRel * before.f);
        } else {
            EXPECT_EQ(cur.x, before.x);
            EXPECT_EQ(cur.f, before.f);
        }
        // The procedure's parameters are those of the point kept, not of a
        // trial point the step refused.
        EXPECT_EQ(h.p().x[0], cur.x[0]);
        EXPECT_EQ(h.p().x[1], cur.x[1]);
    }
}

}  // namespace
}  // namespace pelox::bridge::test
