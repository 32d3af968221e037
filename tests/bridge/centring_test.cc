// The intercepts at the data's centre: the linear change of centring.h and
// its transforms against the dense matrices they stand for, and a problem
// whose intercept moves with a far origin, fitted by every technique with
// the intercept marked (profiled or centred) as with the origin at 0, with
// the same covariance of the other parameters and no dependence among them.
#include "bridge/centring.h"

#include <cmath>
#include <string>

#include "bridge/bridge_state.h"
#include "tests/bridge/bridge_harness.h"
#include "tests/tolerances.h"

namespace pelox::bridge::test {
namespace {

// Products and sums of a few terms of order 1: a few machine epsilons of
// the largest entry they meet.
constexpr double kTransformRel = 1e-13;

// An SPD matrix of order 5 whose first two parameters (intercepts) are
// coupled with the others by about `coupling`.
MatrixXd coupled_information(double coupling) {
    MatrixXd b = MatrixXd::Identity(5, 5);
    b(0, 2) = coupling;
    b(0, 3) = -0.5 * coupling;
    b(1, 4) = 0.3 * coupling;
    b(1, 2) = 0.1 * coupling;
    MatrixXd core(5, 5);
    core << 3, 1, 0.2, 0, 0.1, 1, 2, 0, 0.3, 0, 0.2, 0, 1.5, 0.4, 0, 0, 0.3, 0.4, 2.5, 0.6, 0.1, 0,
        0, 0.6, 1.2;
    // H = B^-T core B^-1: in the centred terms c = B u it is `core`.
    const MatrixXd binv = b.inverse();
    return binv.transpose() * core * binv;
}

double largest_entry(const MatrixXd& m) { return m.cwiseAbs().maxCoeff(); }

// K = H_aa^-1 H_ao makes the centred curvature block diagonal, and every
// transform is the dense change (I - K) and its inverse (I + K).
TEST(BridgeCentring, TransformsAreTheDenseChangeAndItsInverse) {
    const uint8_t intercepts[5] = {1, 1, 0, 0, 0};
    const MatrixXd h = coupled_information(40.0);
    const Centring c = Centring::from_curvature(h, intercepts);
    ASSERT_FALSE(c.none());
    EXPECT_GT(c.largest_coupling(), 1.0);
    // The dense B = I - K, recovered from the point transform.
    MatrixXd b(5, 5);
    for (int j = 0; j < 5; ++j) b.col(j) = c.uncentred(VectorXd::Unit(5, j));
    const MatrixXd hc = c.centred_hessian(h);
    const double size = largest_entry(h);
    EXPECT_LE(largest_entry(hc - b.transpose() * h * b), kTransformRel * size);
    for (int i = 0; i < 2; ++i)
        for (int j = 2; j < 5; ++j) EXPECT_LE(std::fabs(hc(i, j)), kTransformRel * size) << i << j;
    EXPECT_LE(largest_entry(c.uncentred_hessian(hc) - h), kTransformRel * size);
    const VectorXd u = (VectorXd(5) << 1.5, -2.0, 0.25, 3.0, -0.75).finished();
    EXPECT_LE((c.uncentred(c.centred(u)) - u).cwiseAbs().maxCoeff(), kTransformRel * 1e3);
    EXPECT_LE((c.centred_gradient(u) - b.transpose() * u).cwiseAbs().maxCoeff(),
              kTransformRel * 1e3);
    EXPECT_LE((c.uncentred_gradient(c.centred_gradient(u)) - u).cwiseAbs().maxCoeff(),
              kTransformRel * 1e3);
    // The covariance of u from that of c: the inverse of H.
    const MatrixXd cov = c.uncentred_covariance(hc.inverse());
    EXPECT_LE(largest_entry(cov - h.inverse()), 1e-9 * largest_entry(h.inverse()));
    // Two changes in a row are one: K + K_more.
    const Centring more = Centring::from_curvature(coupled_information(3.0), intercepts);
    const Centring both = c.followed_by(more);
    EXPECT_LE((both.centred(u) - more.centred(c.centred(u))).cwiseAbs().maxCoeff(),
              kTransformRel * 1e4);
    // Nothing to centre without intercepts, or with all of them.
    const uint8_t none[5] = {0, 0, 0, 0, 0}, all[5] = {1, 1, 1, 1, 1};
    EXPECT_TRUE(Centring::from_curvature(h, none).none());
    EXPECT_TRUE(Centring::from_curvature(h, all).none());
    EXPECT_TRUE(Centring::from_curvature(h, nullptr).none());
}

// The mean of y = a + l g z, with z's mean at `origin` (its deviation 1),
// fitted with a weight w against y's, beside a curvature of (l, g) of their
// own: f = w (ybar + origin - a - l g origin)^2 + (l - 0.8)^2 + 4 (g - 0.5)^2
// + (l g - 0.35)^2.  A shift of the origin moves a* = ybar + origin -
// l* g* origin and nothing else.  The callbacks' Hessian leaves out the
// mean residual's second-derivative term, as the expected information
// does: at an origin of 1e6 the residual's rounding times it would be of
// the order of the curvature itself.
Problem covariate_origin(double origin) {
    constexpr double w = 50.0, ybar = 0.4;
    Problem p;
    p.n = 3;
    p.x = {ybar + origin * (1.0 - 0.3), 1.0, 0.3};  // the intercept at the start's l g
    auto r = [=](const Vec& x) { return ybar + origin - x[0] - x[1] * x[2] * origin; };
    p.f = [=](const Vec& x) {
        const double e = r(x), lg = x[1] * x[2] - 0.35;
        return w * e * e + (x[1] - 0.8) * (x[1] - 0.8) + 4.0 * (x[2] - 0.5) * (x[2] - 0.5) +
               lg * lg;
    };
    p.grad = [=](const Vec& x) {
        const double e = r(x), lg = x[1] * x[2] - 0.35;
        return Vec{-2.0 * w * e,
                   -2.0 * w * e * x[2] * origin + 2.0 * (x[1] - 0.8) + 2.0 * lg * x[2],
                   -2.0 * w * e * x[1] * origin + 8.0 * (x[2] - 0.5) + 2.0 * lg * x[1]};
    };
    p.hess = [=](const Vec& x) {
        const double l = x[1], g = x[2], R = origin;
        const double al = 2.0 * w * g * R, ag = 2.0 * w * l * R;
        const double ll = 2.0 * w * g * g * R * R + 2.0 + 2.0 * g * g;
        const double lgh = 2.0 * w * l * g * R * R + 2.0 * (2.0 * l * g - 0.35);
        const double gg = 2.0 * w * l * l * R * R + 8.0 + 2.0 * l * l;
        return Vec{2.0 * w, al, ag, al, ll, lgh, ag, lgh, gg};
    };
    return p;
}

struct OriginFit {
    int32_t status = 0;
    Vec x;
    double cov_lg[3] = {0, 0, 0};  // var l, cov(l, g), var g
    uint8_t hessian_flag = 1;
    size_t dependences = 1;
};

OriginFit fit_at(double origin, int32_t technique, bool marked) {
    OriginFit out;
    Harness h(covariate_origin(origin));
    h.describe();
    const Vec sizes = {1.0, 1.0, 1.0};
    const uint8_t intercepts[3] = {1, 0, 0};
    h.options().data_units = sizes.data();
    h.options().data_intercepts = marked ? intercepts : nullptr;
    h.options().technique = technique;
    h.options().gconv = 1e-14;
    h.options().fconv = 1e-15;
    h.options().max_iter = 500;
    h.options().max_func = 20000;
    EXPECT_EQ(h.prepare(), BRIDGE_OK) << h.results().error.text;
    out.status = h.run();
    out.x = h.p().x;
    if (out.status < 0) return out;
    Vec se;
    h.problem().cov.reserved = 0;
    h.problem().cov.singularity = 1e-15;
    se.assign(3, -1.0);
    h.problem().cov.stderr_out = se.data();
    h.problem().cov.scale = 1.0;
    h.running = false;
    EXPECT_EQ(h.compute(BRIDGE_REQ_EXPECTED_COV), BRIDGE_OK) << h.results().error.text;
    const double* m = h.problem().result.matrix;
    out.cov_lg[0] = m[2];
    out.cov_lg[1] = m[4];
    out.cov_lg[2] = m[5];
    out.hessian_flag = h.problem().cov.hessian_flag;
    EXPECT_EQ(h.compute(BRIDGE_REQ_LINDEP), BRIDGE_OK) << h.results().error.text;
    out.dependences = state_of(h.iface())->lindep.size();
    return out;
}

// Every technique reaches the same (l, g) with the origin at 0, at 1e3 and
// at 1e6 deviations, the intercept where the mean is fitted, the same
// covariance of (l, g), a Hessian flag of 0 and no dependence.  Unmarked,
// the intercept and the paths were coupled by the origin: most techniques
// crawled to their limits or stopped short of the minimum as converged,
// and at 1e4 the sweep found a dependence that is none.
TEST(BridgeCentring, AFarOriginIsFittedAsTheOriginAtZero) {
    // The minimiser to the runs' criteria.  The covariance is that of the
    // curvature at the minimiser, which the callbacks give in the
    // parameters' own terms: its entries for (l, g) carry the origin
    // squared, and what the centring keeps of them is their rounding's
    // reach, eps origin^2 relative (a few units of it: 1e-3 at an origin
    // of 1e6, 1e-9 at 1e3).
    constexpr double kMinimiserRel = 1e-7;
    constexpr double kRoundingUnits = 64.0;
    const int32_t techniques[] = {TECH_LEVMAR, TECH_NRRIDG, TECH_NEWRAP, TECH_TRUREG,
                                  TECH_DBLDOG, TECH_QUANEW, TECH_CONGRA};
    for (const int32_t tech : techniques) {
        const OriginFit own = fit_at(0.0, tech, true);
        ASSERT_GE(own.status, 0) << bridge_technique_name(tech);
        for (const double origin : {1e3, 1e6}) {
            const std::string what =
                std::string(bridge_technique_name(tech)) + " at origin " + std::to_string(origin);
            const OriginFit far = fit_at(origin, tech, true);
            ASSERT_GE(far.status, 0) << what << ": " << bridge_run_status_name(far.status);
            for (int i = 1; i < 3; ++i)
                EXPECT_NEAR(far.x[i] / own.x[i], 1.0, kMinimiserRel) << what << " x" << i;
            const double mean = far.x[0] + far.x[1] * far.x[2] * origin - origin;
            EXPECT_NEAR(mean, 0.4, kMinimiserRel * origin) << what;
            const double covariance_rel = kRoundingUnits * pelox::test::tol::kEps * origin * origin;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(far.cov_lg[k], own.cov_lg[k], covariance_rel * std::fabs(own.cov_lg[0]))
                    << what << " covariance " << k;
            EXPECT_EQ(far.hessian_flag, 0) << what;
            EXPECT_EQ(far.dependences, 0u) << what;
        }
    }
}

}  // namespace
}  // namespace pelox::bridge::test
