// The secant matrix renewed after the first step: the callbacks' Hessian at
// the point reached takes its place unless a convergence test passed there
// or that Hessian is no positive definite matrix.
#include "bridge/secant_renewal.h"

#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

// f = 0.5 x' H x with the Hessian the callback gives: diag(2, 3), or an
// indefinite diag(2, -3).
struct RenewalCase {
    const char* name;
    int32_t met;
    bool indefinite;
    bool renewed;
};

TEST(BridgeSecantRenewal, TakesTheCallbackHessianUnlessConvergedOrIndefinite) {
    const RenewalCase cases[] = {
        {"not converged", TERM_NONE, false, true},
        {"a convergence test passed", TERM_GTOL, false, false},
        {"indefinite Hessian", TERM_NONE, true, false},
    };
    for (const RenewalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double h11 = c.indefinite ? -3.0 : 3.0;
        Problem p;
        p.n = 2;
        p.x = {1.0, 1.0};
        p.f = [=](const Vec& x) { return 0.5 * (2.0 * x[0] * x[0] + h11 * x[1] * x[1]); };
        p.grad = [=](const Vec& x) { return Vec{2.0 * x[0], h11 * x[1]}; };
        p.hess = [=](const Vec&) { return Vec{2.0, 0.0, 0.0, h11}; };
        Harness h(p);
        h.describe();
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        BridgeState& st = *state_of(h.iface());
        TrapScope traps;
        Objective obj(h.iface(), st);
        Iterate cur;
        cur.x = VectorXd::Ones(2);
        ASSERT_TRUE(obj.gradient(cur.x, &cur.f, &cur.g));
        // The secant matrix as the updates left it.
        cur.h = MatrixXd::Identity(2, 2) * 7.0;
        const MatrixXd updated = cur.h;
        const int calls_before = h.hessian_calls;

        EXPECT_EQ(renew_secant_matrix(obj, c.met, cur), c.renewed);
        if (c.renewed) {
            EXPECT_EQ(cur.h, (MatrixXd(2, 2) << 2.0, 0.0, 0.0, 3.0).finished());
        } else {
            EXPECT_EQ(cur.h, updated);
        }
        EXPECT_EQ(h.hessian_calls - calls_before, c.met == TERM_NONE ? 1 : 0);
        // The point and its derivatives stay.
        EXPECT_EQ(cur.x, VectorXd::Ones(2));
        EXPECT_EQ(cur.g, (VectorXd(2) << 2.0, h11).finished());
    }
}

}  // namespace
}  // namespace pelox::bridge::test
