// Trapezoidal quadrature with change of variable.
#include "numeric/quadrature.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// The integral of e^(-x) converges to within two roundings of 1.
constexpr double kTwoRoundings = 4e-16;
// The transformed trapezoidal rule stops once its refinements agree to about 1e-14.
constexpr double kQuadratureRel = 1e-13;

struct Scaled {
    QuadRec* q = nullptr;
    double largest_log = -1e300;
    bool fail = false;
};

int exp_minus(double x, void* user, double* value) {
    auto* s = static_cast<Scaled*>(user);
    if (s->fail) return 1;
    *value = std::exp(-x);
    return 0;
}

// e^(−x) delivered as e^(ℓ − offset) with ℓ = 700 − x, raising the offset
// to trunc(ℓ) as larger values appear.
int exp_minus_scaled(double x, void* user, double* value) {
    auto* s = static_cast<Scaled*>(user);
    const double l = 700.0 - x;
    s->largest_log = std::fmax(s->largest_log, l);
    if (l > s->q->offset) s->q->offset = static_cast<int>(std::trunc(l));
    *value = std::exp(l - s->q->offset);
    return 0;
}

int gaussian(double x, void*, double* value) {
    *value = std::exp(-0.5 * x * x);
    return 0;
}

int beta_2_3(double x, void*, double* value) {
    *value = x * (1 - x) * (1 - x);
    return 0;
}

void half_line(QuadRec* q, Scaled* s, QuadIntegrand f) {
    q->kind = kQuadHalfLine;
    q->a = 0;
    q->centre = 1;
    q->step = 1;
    q->tolerance = 1e-15;
    q->convergence_mode = 1;
    q->refinement_limit = 10;
    q->integrand = f;
    q->user = s;
    s->q = q;
}

TEST(Quadrature, ExponentialOnHalfLine) {
    Scaled s;
    QuadRec q;
    half_line(&q, &s, exp_minus);
    double r = 0;
    ASSERT_EQ(integrate_transformed(&q, &r), 0);
    EXPECT_NEAR(r, 1.0, kTwoRoundings);
    EXPECT_LE(q.refinements, 3);
}

TEST(Quadrature, LogScaledIntegrandKeepsItsOffset) {
    Scaled s;
    QuadRec q;
    half_line(&q, &s, exp_minus_scaled);
    q.log_scaling = 1;
    q.scale_base = 2.718281828459045;
    double r = 0;
    ASSERT_EQ(integrate_transformed(&q, &r), 0);
    EXPECT_NEAR(std::log(r) + q.offset, 700.0, kQuadratureRel);  // ∫ e^(700 − x) dx
    EXPECT_EQ(q.offset, static_cast<int>(std::trunc(s.largest_log)));
}

TEST(Quadrature, WholeLineAndInterval) {
    QuadRec g;
    g.kind = kQuadWholeLine;
    g.centre = 0.3;
    g.step = 0.5;
    g.tolerance = 1e-14;
    g.convergence_mode = 0;
    g.refinement_limit = 10;
    g.integrand = gaussian;
    double r = 0;
    ASSERT_EQ(integrate_transformed(&g, &r), 0);
    EXPECT_NEAR_REL(r, std::sqrt(2 * M_PI), tol::kSummation);

    QuadRec b;
    b.kind = kQuadInterval;
    b.a = 0;
    b.b = 1;
    b.centre = 0.4;
    b.step = 1;
    b.tolerance = 1e-14;
    b.convergence_mode = 1;
    b.refinement_limit = 12;
    b.integrand = beta_2_3;
    ASSERT_EQ(integrate_transformed(&b, &r), 0);
    EXPECT_NEAR_REL(r, 1.0 / 12, kQuadratureRel);  // B(2, 3)
}

// The centre in the left tail of a Gaussian (nodes -12, -18, ... below
// it): the terms below are negligible against those above from the first
// on, and that side still sums three terms before it stops.
TEST(Quadrature, EachSideOfTheFirstLevelSumsThreeTerms) {
    QuadRec g;
    g.kind = kQuadWholeLine;
    g.centre = -6.0;
    g.step = 6.0;
    g.tolerance = 1e-14;
    g.refinement_limit = 12;
    g.integrand = gaussian;
    double r = 0;
    ASSERT_EQ(integrate_transformed(&g, &r), 0);
    EXPECT_EQ(g.down_count, 3);
    EXPECT_NEAR_REL(r, std::sqrt(2 * M_PI), tol::kSummation);
}

TEST(Quadrature, FailuresLeaveResultUnwritten) {
    Scaled s;
    {
        QuadRec q;
        half_line(&q, &s, exp_minus);
        q.refinement_limit = 0;
        double r = 42;
        EXPECT_EQ(integrate_transformed(&q, &r), 1);
        EXPECT_EQ(r, 42.0);
    }
    {
        s.fail = true;
        QuadRec q;
        half_line(&q, &s, exp_minus);
        double r = 42;
        EXPECT_EQ(integrate_transformed(&q, &r), 1);
        EXPECT_EQ(r, 42.0);
        s.fail = false;
    }
    {
        QuadRec q;
        half_line(&q, &s, exp_minus);
        q.kind = 7;
        double r = 42;
        EXPECT_EQ(integrate_transformed(&q, &r), 1);
    }
}

}  // namespace
}  // namespace pelox
