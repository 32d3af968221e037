// The primary latent-variable start method on whole models: closed forms of
// one factor, the Holzinger-Swineford three-factor model, a second-order
// model with exact moments, and its failures.
#include "tests/start/start_fixture.h"

using namespace pelox::start;

namespace latenttest {
namespace {

// Consistent start estimates: within a quarter of the maximum-likelihood ones.
constexpr double kConsistentRel = 0.25;

constexpr double kLatentPrimaryExact = 1e-10;

class PrimaryTest : public LatentStartTest {};

TEST_F(PrimaryTest, OneFactorWithThreeIndicatorsHasTheClosedForm) {
    // F -> x1 (fixed 1), x2, x3.
    WorkSet w;
    one_factor(w.rm, 3, 0);
    const std::vector<double> s = {1.2, 0.5, 1.1, 0.6, 0.4, 0.9};
    w.prepare(s);
    const int rc = run_primary(w);
    ASSERT_EQ(rc, 0);
    const double s12 = s[1], s13 = s[3], s23 = s[4];
    const double l2 = s23 / s13, l3 = s23 / s12, phi = s12 * s13 / s23;
    EXPECT_NEAR(w.start(RAM_GAMMA, 0), l2, kLatentPrimaryExact);
    EXPECT_NEAR(w.start(RAM_GAMMA, 1), l3, kLatentPrimaryExact);
    // The factor's moments: its variance and its covariances l_i phi.
    EXPECT_NEAR(w.moment(3, 3), phi, kLatentPrimaryExact);
    EXPECT_NEAR(w.moment(3, 0), phi, kLatentPrimaryExact);
    EXPECT_NEAR(w.moment(3, 1), l2 * phi, kLatentPrimaryExact);
    EXPECT_NEAR(w.moment(3, 2), l3 * phi, kLatentPrimaryExact);
    EXPECT_EQ(w.result.slot[START_NO_MEMORY], 0);
    // The unique variances that go with them: s_ii - l_i^2 phi.
    in_step([&] {
        const double L[3] = {1.0, l2, l3};
        double theta[3] = {missing_value(), missing_value(), missing_value()};
        const int32_t ind[3] = {1, 2, 3};
        ASSERT_EQ(estimate_unique_variances_ls(s.data(), 3, 3, 1, ind, L, theta, kStartSingularity,
                                               &w.result),
                  UniqueVarianceOutcome::kDone);
        EXPECT_NEAR(theta[0], s[0] - phi, kLatentPrimaryExact);
        EXPECT_NEAR(theta[1], s[2] - l2 * l2 * phi, kLatentPrimaryExact);
        EXPECT_NEAR(theta[2], s[5] - l3 * l3 * phi, kLatentPrimaryExact);
    });
}

// The instrumental-variable loading of indicator t of the three-factor
// model (references x1, x4, x7; instruments the other non-reference
// indicators): with B = S_RJ S_JJ^-1 S_JR and a = S_RJ S_JJ^-1 S_Jt, the
// free coefficient on factor r is B(:, r)'a / B(:, r)'B(:, r).
double holzinger_iv_loading(const std::vector<double>& s, int t, int r) {
    auto S = [&](int i, int j) { return s[get_packed_index(i, j)]; };
    const int refs[3] = {0, 3, 6};
    std::vector<int> J;
    for (int j : {1, 2, 4, 5, 7, 8})
        if (j != t) J.push_back(j);
    Matrix G(J.size(), std::vector<double>(J.size()));
    for (size_t x = 0; x < J.size(); ++x)
        for (size_t y = 0; y < J.size(); ++y) G[x][y] = S(J[x], J[y]);
    G = inverse(G);
    auto form = [&](int u, int v) {
        double q = 0.0;
        for (size_t x = 0; x < J.size(); ++x)
            for (size_t y = 0; y < J.size(); ++y) q += S(u, J[x]) * G[x][y] * S(J[y], v);
        return q;
    };
    // Each reference's equation over its standard deviation.
    double num = 0.0, den = 0.0;
    for (int q = 0; q < 3; ++q) {
        const double b = form(refs[q], refs[r]), w = 1.0 / S(refs[q], refs[q]);
        num += w * b * form(refs[q], t);
        den += w * b * b;
    }
    return num / den;
}

TEST_F(PrimaryTest, HolzingerSwinefordThreeFactorStartsAreInstrumentalVariableEstimates) {
    WorkSet w;
    holzinger_model(w.rm);
    const std::vector<double> s = holzinger_covariances();
    w.prepare(s);
    const int rc = run_primary(w);
    ASSERT_EQ(rc, 0);
    // Free loadings in entry order: x2, x3, x5, x6, x8, x9.
    const int indicator[6] = {1, 2, 4, 5, 7, 8};
    const double ml[6] = {0.553501, 0.729370, 1.113077, 0.926146, 1.179951, 1.081530};
    for (int e = 0; e < 6; ++e) {
        const double v = w.start(RAM_GAMMA, e);
        ASSERT_TRUE(std::isfinite(v)) << e;
        EXPECT_NEAR(v, holzinger_iv_loading(s, indicator[e], e / 2), kLatentPrimaryExact) << e;
        // Consistent estimates: near the maximum-likelihood ones.
        EXPECT_NEAR(v, ml[e], kConsistentRel * ml[e]) << e;
    }
    // Factor variances and covariances are in the moment matrix, finite,
    // with the variances near the maximum-likelihood ones (N - 1 divisor).
    const double ml_var[3] = {0.812014, 0.982756, 0.385027};
    for (int f = 0; f < 3; ++f) {
        EXPECT_NEAR(w.moment(9 + f, 9 + f), ml_var[f] * 301.0 / 300.0, kConsistentRel * ml_var[f])
            << f;
        for (int g = 0; g <= f; ++g) EXPECT_TRUE(std::isfinite(w.moment(9 + f, 9 + g)));
        for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::isfinite(w.moment(9 + f, i)));
    }
    // The reference indicator's covariance with its factor is the factor variance.
    EXPECT_NEAR(w.moment(9, 0), w.moment(9, 9), kLatentPrimaryExact);
}

TEST_F(PrimaryTest, HolzingerSwinefordSequenceGivesEveryParameterAFiniteStart) {
    // The per-model sequence around the method: the loadings come from it,
    // the unique variances and factor covariances from the filled moments.
    WorkSet w;
    holzinger_model(w.rm);
    w.prepare(holzinger_covariances());
    in_step([&] {
        current_procstate()->parm_count = w.rm.nparm;
        estimate_general_starts(&w.rm.form, w.moments.data(), nullptr, w.positions.data(),
                                w.flags.data(), w.working.data(), &w.result);
    });
    EXPECT_EQ(w.result.slot[START_LATENT_PRIMARY], 1);
    for (int k = 0; k < w.rm.nparm; ++k) EXPECT_TRUE(std::isfinite(w.working[k])) << k;
    // Factor variances (parameters 15, 17, 20) near the estimates.
    const double ml_var[3] = {0.812014, 0.982756, 0.385027};
    const int var_parm[3] = {15, 17, 20};
    for (int f = 0; f < 3; ++f)
        EXPECT_NEAR(w.working[var_parm[f]], ml_var[f], kConsistentRel * ml_var[f]) << f;
    for (int i = 0; i < 9; ++i) EXPECT_GT(w.working[6 + i], 0.0) << i;  // unique variances
}

TEST_F(PrimaryTest, SecondOrderFactorIsCarriedDownToTheObservedIndicators) {
    // G -> F1, F2, F3 (first fixed 1); Fj -> three indicators each (first
    // fixed 1).  Exact moments: every start is the true value, and the
    // covariances of G with the observed indicators come through the pass
    // record of the first level.
    WorkSet w;
    second_order_model(w.rm);
    const double lam[9] = {1.0, 0.8, 1.2, 1.0, 0.6, 0.9, 1.0, 1.1, 0.7};
    const double gam[3] = {1.0, 0.5, 0.8};
    const double theta[9] = {0.5, 0.4, 0.6, 0.3, 0.5, 0.4, 0.6, 0.5, 0.3};
    const double zeta[3] = {0.4, 0.3, 0.2};
    const double var_g = 0.9;
    // Covariances of the first-order factors and of the indicators.
    auto cov_f = [&](int a, int b) { return gam[a] * gam[b] * var_g + (a == b ? zeta[a] : 0.0); };
    std::vector<double> s(45);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j <= i; ++j)
            s[get_packed_index(i, j)] =
                lam[i] * lam[j] * cov_f(i / 3, j / 3) + (i == j ? theta[i] : 0.0);
    w.prepare(s);
    const int rc = run_primary(w);
    ASSERT_EQ(rc, 0);
    int e = 0;
    for (int i = 0; i < 9; ++i) {
        if (i % 3 == 0) continue;
        EXPECT_NEAR(w.start(RAM_B, e++), lam[i], kLatentPrimaryExact) << i;
    }
    EXPECT_NEAR(w.start(RAM_GAMMA, 0), gam[1], kLatentPrimaryExact);
    EXPECT_NEAR(w.start(RAM_GAMMA, 1), gam[2], kLatentPrimaryExact);
    EXPECT_NEAR(w.moment(12, 12), var_g, kLatentPrimaryExact);
    for (int f = 0; f < 3; ++f)
        EXPECT_NEAR(w.moment(12, 9 + f), gam[f] * var_g, kLatentPrimaryExact) << f;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(w.moment(12, i), lam[i] * gam[i / 3] * var_g, kLatentPrimaryExact) << i;
}

TEST_F(PrimaryTest, AFixedFactorVarianceScalesTheLoadingsAndASignByteNegates) {
    // F -> x1, x2, x3 all free, var(F) fixed at 2; the x2 entry enters with
    // a minus sign.  The reference x1 first gets loading 1 and the factor
    // the variance s12 s13 / s23; the scaling then makes that variance 2.
    WorkSet w;
    w.rm.u = 3;
    w.rm.m = 1;
    w.rm.endo_obs = 3;
    w.rm.negated = true;
    w.rm.parm(RAM_GAMMA, 0, 0, 0);
    w.rm.parm(RAM_GAMMA, 1, 1, 0, true);
    w.rm.parm(RAM_GAMMA, 2, 2, 0);
    for (int i = 0; i < 3; ++i) w.rm.parm(RAM_PDD, 3 + i, i, i);
    w.rm.fix(RAM_PII, 0, 0, 2.0);
    w.rm.build();
    const std::vector<double> s = {1.2, 0.5, 1.1, 0.6, 0.4, 0.9};
    w.prepare(s);
    const int rc = run_primary(w);
    ASSERT_EQ(rc, 0);
    const double s12 = s[1], s13 = s[3], s23 = s[4];
    const double phi = s12 * s13 / s23, scale = std::sqrt(2.0 / phi);
    EXPECT_NEAR(w.start(RAM_GAMMA, 0), 1.0 / scale, kLatentPrimaryExact);
    EXPECT_NEAR(w.start(RAM_GAMMA, 1), -(s23 / s13) / scale, kLatentPrimaryExact);
    EXPECT_NEAR(w.start(RAM_GAMMA, 2), (s23 / s12) / scale, kLatentPrimaryExact);
    EXPECT_NEAR(w.moment(3, 3), 2.0, kLatentPrimaryExact);
    // Lambda Phi Lambda' is unchanged: cov(F, x1) stays phi / scale * 2 / 2.
    EXPECT_NEAR(w.moment(3, 0), 2.0 / scale, kLatentPrimaryExact);
}

TEST_F(PrimaryTest, CorrelationAnalysisBoundsUniqueVariancesByOne) {
    // One factor, x1 fixed at 1; x3 has a unique variance of 1.7 by the
    // closed form.  Analysing correlations it is taken as 1, which changes
    // the factor variance; analysing covariances it stays 1.7.
    const std::vector<double> s = {1.2, 0.5, 1.1, 0.6, 0.4, 2.3};
    const double s12 = s[1], s13 = s[3], s23 = s[4];
    const double l[3] = {1.0, s23 / s13, s23 / s12}, phi = s12 * s13 / s23;
    double theta[3];
    for (int i = 0; i < 3; ++i) theta[i] = s[get_packed_index(i, i)] - l[i] * l[i] * phi;
    ASSERT_GT(theta[2], 1.0);
    for (bool covariances : {true, false}) {
        WorkSet w;
        one_factor(w.rm, 3, 0);
        w.prepare(s, covariances);
        in_step([&] {
            ASSERT_EQ(
                estimate_latent_starts_primary(&w.rm.form, w.moments.data(), w.positions.data(),
                                               w.flags.data(), w.working.data(), &w.result),
                0);
        });
        // phi = l'W(S - Theta)Wl / (l'Wl)^2 with theta_3 as analysed and
        // W = diag(1 / s_ii), the metric of unit indicator variances.
        const double t3 = covariances ? theta[2] : 1.0;
        auto wt = [&](int i) { return 1.0 / s[get_packed_index(i, i)]; };
        double q = 0.0, ll = 0.0;
        for (int i = 0; i < 3; ++i) {
            ll += wt(i) * l[i] * l[i];
            for (int j = 0; j < 3; ++j)
                q += wt(i) * l[i] * wt(j) * l[j] *
                     (s[get_packed_index(i, j)] - (i == j ? (i == 2 ? t3 : theta[i]) : 0.0));
        }
        EXPECT_NEAR(w.moment(3, 3), q / (ll * ll), kLatentPrimaryExact) << covariances;
    }
}

TEST_F(PrimaryTest, ObservedOnlyModelsAndLoneIndicatorsProposeNothing) {
    // Only observed variables: 1 at once.
    WorkSet obs;
    observed_regression(obs.rm);
    obs.prepare({1.0, 0.5, 2.0});
    // One factor with a single indicator whose loading is free: no
    // instrument, so the loading estimation fails (-1).
    WorkSet lone;
    lone_indicator(lone.rm);
    lone.prepare({2.0});
    int rc_obs = -99, rc_lone = -99;
    in_step([&] {
        rc_obs =
            estimate_latent_starts_primary(&obs.rm.form, obs.moments.data(), obs.positions.data(),
                                           obs.flags.data(), obs.working.data(), &obs.result);
        rc_lone = estimate_latent_starts_primary(&lone.rm.form, lone.moments.data(),
                                                 lone.positions.data(), lone.flags.data(),
                                                 lone.working.data(), &lone.result);
    });
    EXPECT_EQ(rc_obs, 1);
    EXPECT_EQ(rc_lone, -1);
    EXPECT_TRUE(is_missing(lone.start(RAM_GAMMA, 0)));
    // An indicator that loads on two factors and is the only indicator: 2.
    WorkSet two;
    two_factors_one_indicator(two.rm);
    two.prepare({1.5});
    int rc_two = -99;
    in_step([&] {
        rc_two =
            estimate_latent_starts_primary(&two.rm.form, two.moments.data(), two.positions.data(),
                                           two.flags.data(), two.working.data(), &two.result);
    });
    EXPECT_EQ(rc_two, 2);
    EXPECT_TRUE(is_missing(two.start(RAM_GAMMA, 0)));
}

TEST_F(PrimaryTest, AParameterWithAValueGetsNoProposal) {
    WorkSet w;
    holzinger_model(w.rm);
    w.prepare(holzinger_covariances());
    w.working[0] = 0.5;  // the x2 loading
    const int rc = run_primary(w);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(is_missing(w.start(RAM_GAMMA, 0)));
    EXPECT_TRUE(std::isfinite(w.start(RAM_GAMMA, 1)));
}

TEST_F(PrimaryTest, OutOfMemoryReturnsTenAndSetsTheSlot) {
    WorkSet w;
    holzinger_model(w.rm);
    w.prepare(holzinger_covariances());
    host_.set_option("MEMSIZE", "0");  // every request is too large
    int rc = -99;
    const auto r = in_step([&] {
        rc = estimate_latent_starts_primary(&w.rm.form, w.moments.data(), w.positions.data(),
                                            w.flags.data(), w.working.data(), &w.result);
    });
    EXPECT_EQ(rc, kStartNoMemory);
    EXPECT_EQ(w.result.slot[START_NO_MEMORY], 1);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.leaked_blocks, 0u);
}

TEST_F(PrimaryTest, EveryRefusedBlockEndsInTheAnswerOrOutOfMemory) {
    expect_refused_blocks_end_cleanly(
        [](WorkSet& w) {
            holzinger_model(w.rm);
            w.prepare(holzinger_covariances());
        },
        &estimate_latent_starts_primary);
}

TEST_F(PrimaryTest, AFailedPassRecordWriteEndsTheStepWithTheDiskCode) {
    WorkSet w;
    holzinger_model(w.rm);
    w.prepare(holzinger_covariances());
    host_.fail_service("scratch_write", 1);
    const auto r = in_step([&] {
        estimate_latent_starts_primary(&w.rm.form, w.moments.data(), w.positions.data(),
                                       w.flags.data(), w.working.data(), &w.result);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.rc, RC_DISK);
    EXPECT_EQ(r.leaked_blocks, 0u);
}

}  // namespace
}  // namespace latenttest
