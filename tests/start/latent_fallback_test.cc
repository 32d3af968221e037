// The fallback latent-variable start method: principal axes turned towards
// the model's pattern, on the Holzinger-Swineford model, exact moments, a
// singular indicator block and its edge cases.
#include "tests/start/start_fixture.h"
#include "tests/tolerances.h"

using pelox::start::estimate_latent_starts_fallback;
using pelox::start::kStartNoMemory;
using pelox::start::START_NO_MEMORY;

namespace tol = pelox::test::tol;

namespace latenttest {
namespace {

// The fallback method promises starts in the right region: within 15 percent of the fitted values.
constexpr double kRegionRel = 0.15;

class FallbackTest : public LatentStartTest {};

TEST_F(FallbackTest, OneFactorWithExactMomentsLandsNearTheLoadings) {
    // F -> x1 (fixed 1), x2, x3, x4 with free unique variances: the
    // rotation towards the fixed loading and the rescaling to it give
    // loadings near the true ones when the moments are exact.
    WorkSet w;
    one_factor(w.rm, 4, 0);
    const double l[4] = {1.0, 0.8, 1.2, 0.6}, theta[4] = {0.5, 0.4, 0.3, 0.6}, phi = 0.7;
    std::vector<double> s(10);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j)
            s[get_packed_index(i, j)] = l[i] * l[j] * phi + (i == j ? theta[i] : 0.0);
    w.prepare(s);
    ASSERT_EQ(run_fallback(w), 0);
    // Principal axes of a reduced matrix are not the exact factor loadings;
    // the method promises starts in the right region, scaled to x1.
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(w.start(RAM_GAMMA, e), l[e + 1], kRegionRel * l[e + 1]) << e;
    EXPECT_NEAR(w.moment(4, 4), phi, kRegionRel * phi);
    // The factor's covariances with its indicators: Lambda Phi.
    EXPECT_NEAR(w.moment(4, 0), w.moment(4, 4), tol::kMatrixChain);
    EXPECT_NEAR(w.moment(4, 2), w.start(RAM_GAMMA, 1) * w.moment(4, 4), tol::kMatrixChain);
}

TEST_F(FallbackTest, HolzingerSwinefordStartsAreFiniteAndNearTheEstimates) {
    WorkSet w;
    holzinger_model(w.rm);
    w.prepare(holzinger_covariances());
    ASSERT_EQ(run_fallback(w), 0);
    // Principal axes turned towards a target whose free cells are the axes
    // themselves are a crude start: the promise is the sign and the order
    // of magnitude (within a factor of two of the estimates here).
    const double ml[6] = {0.553501, 0.729370, 1.113077, 0.926146, 1.179951, 1.081530};
    for (int e = 0; e < 6; ++e) {
        const double v = w.start(RAM_GAMMA, e);
        ASSERT_TRUE(std::isfinite(v)) << e;
        EXPECT_GT(v, 0.5 * ml[e]) << e;
        EXPECT_LT(v, 2.0 * ml[e]) << e;
    }
    const double ml_var[3] = {0.812014, 0.982756, 0.385027};
    for (int f = 0; f < 3; ++f) {
        EXPECT_GT(w.moment(9 + f, 9 + f), 0.5 * ml_var[f]) << f;
        EXPECT_LT(w.moment(9 + f, 9 + f), 2.0 * ml_var[f]) << f;
        for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::isfinite(w.moment(9 + f, i)));
    }
}

TEST_F(FallbackTest, ALoneIndicatorStillGetsAStart) {
    // F -> x1 with a free loading, the factor variance fixed at 1.
    WorkSet w;
    lone_indicator(w.rm);
    w.prepare({2.0});
    ASSERT_EQ(run_fallback(w), 0);
    const double v = w.start(RAM_GAMMA, 0);
    ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(std::fabs(v), 0.0);
    EXPECT_NEAR(w.moment(1, 1), 1.0, tol::kMatrixChain);  // the fixed factor variance
}

TEST_F(FallbackTest, SingularIndicatorMoments) {
    // Two factors, two indicators each, no error terms, and indicator
    // moments of rank one: the second principal axis comes from the ridge,
    // and the loadings it leads to are too close to collinear for Lambda'Lambda:
    // the level ends with -5 and nothing is proposed.
    WorkSet w;
    w.rm.u = 4;
    w.rm.m = 2;
    w.rm.endo_obs = 4;
    w.rm.fix(RAM_GAMMA, 0, 0, 1.0);
    w.rm.parm(RAM_GAMMA, 0, 1, 0);
    w.rm.fix(RAM_GAMMA, 2, 1, 1.0);
    w.rm.parm(RAM_GAMMA, 1, 3, 1);
    w.rm.parm(RAM_PII, 2, 0, 0);
    w.rm.parm(RAM_PII, 3, 1, 0);
    w.rm.parm(RAM_PII, 4, 1, 1);
    w.rm.build();
    const double a[4] = {1.0, 0.5, 0.8, 1.5};
    std::vector<double> s(10);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j) s[get_packed_index(i, j)] = a[i] * a[j];
    w.prepare(s);
    EXPECT_EQ(run_fallback(w), -5);
    EXPECT_TRUE(is_missing(w.start(RAM_GAMMA, 0)));
    EXPECT_TRUE(is_missing(w.start(RAM_GAMMA, 1)));

    // One factor over four indicators two of which are the same variable:
    // singular, but of rank above the number of factors, so the principal
    // axis is there and the loadings are proposed.
    WorkSet d;
    one_factor(d.rm, 4, 0);
    const double l[4] = {1.0, 0.8, 1.2, 1.2}, theta[4] = {0.5, 0.4, 0.3, 0.3};
    std::vector<double> sd(10);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j)
            sd[get_packed_index(i, j)] =
                l[i] * l[j] * 0.7 + (i == j || (i == 3 && j == 2) ? theta[i] : 0.0);
    d.prepare(sd);
    ASSERT_EQ(run_fallback(d), 0);
    for (int e = 0; e < 3; ++e) EXPECT_TRUE(std::isfinite(d.start(RAM_GAMMA, e))) << e;
    EXPECT_NEAR(d.start(RAM_GAMMA, 1), d.start(RAM_GAMMA, 2),
                tol::kIterative);  // the two copies load alike
}

TEST_F(FallbackTest, MoreFactorsThanIndicatorsProposesNothing) {
    // x1 <- F1, F2 and nothing else: one indicator, two factors.
    WorkSet w;
    two_factors_one_indicator(w.rm);
    w.prepare({1.5});
    EXPECT_EQ(run_fallback(w), -2);
    EXPECT_TRUE(is_missing(w.start(RAM_GAMMA, 0)));
    EXPECT_TRUE(is_missing(w.start(RAM_GAMMA, 1)));
}

TEST_F(FallbackTest, SecondOrderFactorReachesTheObservedIndicators) {
    // G -> F1, F2, F3 -> three indicators each (first loadings fixed at 1):
    // level 1 takes the first-order factors as indicators, and the pass
    // record of level 0 carries G's covariances down to x1 .. x9.
    WorkSet w;
    second_order_model(w.rm);
    const double lam[9] = {1.0, 0.8, 1.2, 1.0, 0.6, 0.9, 1.0, 1.1, 0.7};
    const double gam[3] = {1.0, 0.5, 0.8};
    auto cov_f = [&](int a, int b) { return gam[a] * gam[b] * 0.9 + (a == b ? 0.3 : 0.0); };
    std::vector<double> s(45);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j <= i; ++j)
            s[get_packed_index(i, j)] =
                lam[i] * lam[j] * cov_f(i / 3, j / 3) + (i == j ? 0.5 : 0.0);
    w.prepare(s);
    ASSERT_EQ(run_fallback(w), 0);
    for (int e = 0; e < 6; ++e) EXPECT_TRUE(std::isfinite(w.start(RAM_B, e))) << e;
    for (int e = 0; e < 2; ++e) EXPECT_TRUE(std::isfinite(w.start(RAM_GAMMA, e))) << e;
    // Level 0 left Lambda0 Phi0 and Phi0 in the moment matrix, level 1 the
    // covariances c of G with F1 .. F3; the back-substitution must give
    // cov(x_i, G) = Lambda0(i, :) c with Lambda0 = (Lambda0 Phi0) Phi0^-1.
    Matrix phi0(3, std::vector<double>(3));
    for (int f = 0; f < 3; ++f)
        for (int g = 0; g < 3; ++g) phi0[f][g] = w.moment(9 + f, 9 + g);
    const Matrix inv = inverse(phi0);
    for (int i = 0; i < 9; ++i) {
        double expected = 0.0;
        for (int f = 0; f < 3; ++f) {
            double lambda_if = 0.0;
            for (int g = 0; g < 3; ++g) lambda_if += w.moment(i, 9 + g) * inv[g][f];
            expected += lambda_if * w.moment(12, 9 + f);
        }
        EXPECT_NEAR(w.moment(12, i), expected, tol::kIterative) << i;
    }
    EXPECT_TRUE(std::isfinite(w.moment(12, 12)));
}

TEST_F(FallbackTest, ModelsWithoutIndicatorsAndShortMemory) {
    WorkSet obs;
    observed_regression(obs.rm);
    obs.prepare({1.0, 0.5, 2.0});
    EXPECT_EQ(run_fallback(obs), 1);
    EXPECT_TRUE(is_missing(obs.start(RAM_GAMMA, 0)));

    WorkSet w;
    holzinger_model(w.rm);
    w.prepare(holzinger_covariances());
    host_.set_option("MEMSIZE", "0");
    EXPECT_EQ(run_fallback(w), kStartNoMemory);
    EXPECT_EQ(w.result.slot[START_NO_MEMORY], 1);
}

TEST_F(FallbackTest, EveryRefusedBlockEndsInTheAnswerOrOutOfMemory) {
    expect_refused_blocks_end_cleanly(
        [](WorkSet& w) {
            holzinger_model(w.rm);
            w.prepare(holzinger_covariances());
        },
        &estimate_latent_starts_fallback);
}

}  // namespace
}  // namespace latenttest
