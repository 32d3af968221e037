// The per-model start-value routines on small RAM forms whose answers are
// known in closed form: the transfer of proposals, the propagation of
// moments along paths, the path, covariance, mean and composite methods,
// and the defaults.
#include <gtest/gtest.h>

#include <cmath>

#include "constraints.h"
#include "start/central_covariances.h"
#include "tests/start/start_fixture.h"

using namespace pelox::start;

namespace pelox::test {
namespace {

// Closed-form answers computed in another order of operations.
constexpr double kTol = 1e-12;

using StartMethods = StartKernelTest;

// A parameter carried by three entries with proposals 0.4, none and 0.6
// gets 0.5; the proposals used are cleared; a parameter that already has a
// value keeps both its value and its proposals.
TEST_F(StartMethods, TransferAveragesTheProposalsOfAParameter) {
    evaltest::TrapsOn traps;
    StartModel s;
    s.rm.u = 3;
    s.rm.endo_obs = 3;
    for (int k = 0; k < 3; ++k) s.rm.parm(RAM_PDD, 0, k, k);
    s.rm.parm(RAM_PDD, 1, 1, 0);
    s.build(2);
    *s.start(RAM_PDD, 0) = 0.4;
    *s.start(RAM_PDD, 2) = 0.6;
    *s.start(RAM_PDD, 3) = 9.0;
    s.working[1] = 1.0;
    collect_entry_starts(&s.rm.model, s.working.data(), 2);
    EXPECT_DOUBLE_EQ(s.working[0], 0.5);
    EXPECT_TRUE(is_missing(*s.start(RAM_PDD, 0)));
    EXPECT_TRUE(is_missing(*s.start(RAM_PDD, 2)));
    EXPECT_EQ(s.working[1], 1.0);
    EXPECT_EQ(*s.start(RAM_PDD, 3), 9.0);
}

// eta <- x with a negated free path of value 2 (coefficient -2), y <- x
// fixed; a latent independent variable that nothing points to stays
// missing.
TEST_F(StartMethods, PropagationAlongPathsKeepsTheSignAndStopsAtUnreachedRows) {
    evaltest::TrapsOn traps;
    StartModel s;
    s.rm.u = 2;  // y (observed), eta (latent)
    s.rm.endo_obs = 1;
    s.rm.m = 2;  // x (observed), xi (latent)
    s.rm.exo_obs = 1;
    s.rm.negated = true;
    s.rm.parm(RAM_GAMMA, 0, 1, 0, true);
    s.rm.fix(RAM_GAMMA, 0, 0, 0.5);
    s.build(1);
    s.working[0] = 2.0;
    const int y = 0, eta = 1, x = 2, xi = 3;
    s.m(y, y) = 3.0;
    s.m(x, y) = 1.2;
    s.m(x, x) = 2.0;
    propagate_path_moments(&s.rm.form, s.n(), 2, s.moments.data(), s.positions.data(),
                           s.working.data());
    EXPECT_NEAR(s.m(eta, y), -2.0 * 1.2, kTol);
    EXPECT_NEAR(s.m(eta, x), -2.0 * 2.0, kTol);
    EXPECT_NEAR(s.m(eta, eta), 4.0 * 2.0, kTol);
    for (int v : {y, eta, x, xi}) EXPECT_TRUE(is_missing(s.m(xi, v))) << v;

    // The counts of missing entries by kind, and the row flags they refresh.
    s.rm.parm(RAM_PII, 1, 0, 0);
    s.rm.parm(RAM_WD, 2, 0, 0);
    StartModel t = s;
    t.build(3);
    t.working[0] = 2.0;
    std::copy(s.moments.begin(), s.moments.end(), t.moments.begin());
    EXPECT_EQ(count_missing_entries(&t.rm.form, 0, nullptr, t.working.data(), nullptr, 3, 1), 0);
    EXPECT_EQ(count_missing_entries(&t.rm.form, 0, nullptr, t.working.data(), nullptr, 3, 2), 1);
    EXPECT_EQ(count_missing_entries(&t.rm.form, 0, nullptr, t.working.data(), nullptr, 3, 4), 1);
    EXPECT_EQ(count_missing_entries(&t.rm.form, 0, nullptr, t.working.data(), nullptr, 3, 5), 2);
    EXPECT_EQ(count_missing_entries(&t.rm.form, 0, nullptr, t.working.data(), nullptr, 2, 5), 1);
    count_missing_entries(&t.rm.form, t.n(), t.moments.data(), t.working.data(), t.flags.data(), 3,
                          1);
    EXPECT_EQ(t.flags, (std::vector<int32_t>{1, 1, 1, 0}));
}

// y = a x + e with a known: var(e) = var(y) - 2a cov(x, y) + a^2 var(x);
// residual variances are floored at 1% of the variable's variance and
// residual covariances at 0.1% of sqrt(var a var b), so small values that
// are large for their variables' units stay; a positive independent
// variance or covariance stays as it is.
TEST_F(StartMethods, ErrorAndIndependentCovariances) {
    evaltest::TrapsOn traps;
    StartModel s;
    s.rm.u = 3;  // y, y1, y2
    s.rm.endo_obs = 3;
    s.rm.m = 2;  // x, z
    s.rm.exo_obs = 2;
    s.rm.parm(RAM_GAMMA, 0, 0, 0);
    s.rm.parm(RAM_PDD, 1, 0, 0);
    s.rm.parm(RAM_PDD, 2, 2, 1);
    s.rm.parm(RAM_PDD, 3, 1, 1);
    s.rm.parm(RAM_PII, 4, 0, 0);
    s.rm.parm(RAM_PII, 5, 1, 1);
    s.rm.parm(RAM_PII, 6, 1, 0);
    s.build(7);
    s.working[0] = 0.5;
    const double full[5][5] = {{3.0, 0.1, 0.2, 1.2, 0.3},
                               {0.1, 0.005, 0.0002, 0.0, 0.0},
                               {0.2, 0.0002, 1.0, 0.0, 0.0},
                               {1.2, 0.0, 0.0, 2.0, 0.004},
                               {0.3, 0.0, 0.0, 0.004, 0.004}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j <= i; ++j) s.m(i, j) = full[i][j];
    EXPECT_EQ(estimate_covariance_starts(&s.rm.form, s.moments.data(), s.positions.data(),
                                         s.working.data(), &s.result),
              0);
    EXPECT_NEAR(*s.start(RAM_PDD, 0), 3.0 - 2 * 0.5 * 1.2 + 0.25 * 2.0, kTol);
    EXPECT_NEAR(*s.start(RAM_PDD, 1), 0.0002, kTol);  // above 0.001 sqrt(0.005 * 1)
    EXPECT_NEAR(*s.start(RAM_PDD, 2), 0.005, kTol);   // the whole variance 0.005
    EXPECT_NEAR(*s.start(RAM_PII, 0), 2.0, kTol);
    EXPECT_NEAR(*s.start(RAM_PII, 1), 0.004, kTol);  // variance 0.004
    EXPECT_NEAR(*s.start(RAM_PII, 2), 0.004, kTol);  // covariance 0.004

    // The same proposals in other units: y1 measured in units 1000 times
    // larger scales its variance by 1e-6 and its covariances by 1e-3; no
    // absolute floor may replace them.
    for (auto& v : s.starts) std::fill(v.begin(), v.end(), na());
    for (int j = 0; j < 5; ++j) s.m(1, j) = full[1][j] * (j == 1 ? 1e-6 : 1e-3);
    EXPECT_EQ(estimate_covariance_starts(&s.rm.form, s.moments.data(), s.positions.data(),
                                         s.working.data(), &s.result),
              0);
    EXPECT_NEAR(*s.start(RAM_PDD, 1) / 0.0002e-3, 1.0, kTol);
    EXPECT_NEAR(*s.start(RAM_PDD, 2) / 0.005e-6, 1.0, kTol);
    for (int j = 0; j < 5; ++j) s.m(1, j) = full[1][j];

    // A negative small residual covariance; then one missing element stops
    // every error proposal but no independent one whose element is known.
    for (auto& v : s.starts) std::fill(v.begin(), v.end(), na());
    s.m(2, 1) = -0.0002;
    s.m(4, 2) = na();
    EXPECT_EQ(estimate_covariance_starts(&s.rm.form, s.moments.data(), s.positions.data(),
                                         s.working.data(), &s.result),
              0);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(is_missing(*s.start(RAM_PDD, k))) << k;
    EXPECT_NEAR(*s.start(RAM_PII, 0), 2.0, kTol);
    s.m(4, 2) = 0.0;
    EXPECT_EQ(estimate_covariance_starts(&s.rm.form, s.moments.data(), s.positions.data(),
                                         s.working.data(), &s.result),
              0);
    EXPECT_NEAR(*s.start(RAM_PDD, 1), -0.0002, kTol);
    // A path without a value leaves its error variance unserved and counted.
    s.working[0] = na();
    for (auto& v : s.starts) std::fill(v.begin(), v.end(), na());
    EXPECT_EQ(estimate_covariance_starts(&s.rm.form, s.moments.data(), s.positions.data(),
                                         s.working.data(), &s.result),
              1);
    EXPECT_TRUE(is_missing(*s.start(RAM_PDD, 0)));
}

// The covariance matrix of y1, y2, x1, x2 used by the path methods.
const double kPathCov[4][4] = {
    {2.0, 0.6, 0.9, 0.5}, {0.6, 1.5, 0.4, 0.7}, {0.9, 0.4, 1.3, 0.3}, {0.5, 0.7, 0.3, 1.1}};

StartModel path_model() {
    StartModel s;
    s.rm.u = 2;
    s.rm.endo_obs = 2;
    s.rm.m = 2;
    s.rm.exo_obs = 2;
    return s;
}
void fill_path_moments(StartModel& s) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j) s.m(i, j) = kPathCov[i][j];
}

// y1 on x1 and x2 with free paths: ordinary regression; with the x2 path
// fixed at 0.5 the equations cov(x_m, y1 - c x1 - 0.5 x2) = 0 each weighed
// by x_m's variance (they are in the units of x_m): c = sum a_m b_m / v_m
// / sum a_m^2 / v_m, a_m = cov(x_m, x1), b_m = cov(y1, x_m) - 0.5 cov(x_m,
// x2), v_m = var(x_m).
TEST_F(StartMethods, EquationWiseRegression) {
    evaltest::TrapsOn traps;
    StartModel s = path_model();
    s.rm.parm(RAM_GAMMA, 0, 0, 0);
    s.rm.parm(RAM_GAMMA, 1, 0, 1);
    s.build(2);
    fill_path_moments(s);
    ASSERT_EQ(estimate_path_starts_regression(&s.rm.form, s.moments.data(), s.positions.data(),
                                              s.working.data(), kStartSingularity, &s.result),
              StartOutcome::kProposed);
    const double det = 1.3 * 1.1 - 0.3 * 0.3;
    EXPECT_NEAR(*s.start(RAM_GAMMA, 0), (1.1 * 0.9 - 0.3 * 0.5) / det, kTol);
    EXPECT_NEAR(*s.start(RAM_GAMMA, 1), (1.3 * 0.5 - 0.3 * 0.9) / det, kTol);

    StartModel f = path_model();
    f.rm.parm(RAM_GAMMA, 0, 0, 0);
    f.rm.fix(RAM_GAMMA, 0, 1, 0.5);
    f.rm.fix(RAM_GAMMA, 1, 1, 0.0);  // a zero path is no predictor
    f.build(1);
    fill_path_moments(f);
    ASSERT_EQ(estimate_path_starts_regression(&f.rm.form, f.moments.data(), f.positions.data(),
                                              f.working.data(), kStartSingularity, &f.result),
              StartOutcome::kProposed);
    const double a1 = 1.3, a2 = 0.3, v1 = 1.3, v2 = 1.1;
    const double b1 = 0.9 - 0.5 * 0.3, b2 = 0.5 - 0.5 * 1.1;
    EXPECT_NEAR(*f.start(RAM_GAMMA, 0),
                (a1 * b1 / v1 + a2 * b2 / v2) / (a1 * a1 / v1 + a2 * a2 / v2), kTol);

    // Perfectly correlated predictors: no proposal.
    StartModel c = path_model();
    c.rm.parm(RAM_GAMMA, 0, 0, 0);
    c.rm.parm(RAM_GAMMA, 1, 0, 1);
    c.build(2);
    fill_path_moments(c);
    c.m(3, 3) = 1.3;
    c.m(3, 2) = 1.3;
    EXPECT_EQ(estimate_path_starts_regression(&c.rm.form, c.moments.data(), c.positions.data(),
                                              c.working.data(), kStartSingularity, &c.result),
              StartOutcome::kNothingProposed);
    EXPECT_TRUE(is_missing(*c.start(RAM_GAMMA, 0)));
}

// y1 = a x1 and y2 = a x2 with one shared a, each equation weighed by the
// variances of its two variables, z_m = var(y_m) var(x_m):
// a = sum c(y_m,x_m) c(x_m,x_m) / z_m / sum c(x_m,x_m)^2 / z_m.
TEST_F(StartMethods, JointLeastSquaresKeepsASharedParameter) {
    evaltest::TrapsOn traps;
    StartModel s = path_model();
    s.rm.parm(RAM_GAMMA, 0, 0, 0);
    s.rm.parm(RAM_GAMMA, 0, 1, 1);
    s.build(1);
    fill_path_moments(s);
    ASSERT_EQ(estimate_path_starts_joint(&s.rm.form, s.moments.data(), s.positions.data(),
                                         s.working.data(), kStartSingularity, &s.result),
              StartOutcome::kProposed);
    const double z1 = 2.0 * 1.3, z2 = 1.5 * 1.1;
    const double a = (0.9 * 1.3 / z1 + 0.7 * 1.1 / z2) / (1.3 * 1.3 / z1 + 1.1 * 1.1 / z2);
    EXPECT_NEAR(*s.start(RAM_GAMMA, 0), a, kTol);
    EXPECT_NEAR(*s.start(RAM_GAMMA, 1), a, kTol);
    // Nothing missing: nothing to do.
    s.working[0] = 0.3;
    EXPECT_EQ(estimate_path_starts_joint(&s.rm.form, s.moments.data(), s.positions.data(),
                                         s.working.data(), kStartSingularity, &s.result),
              StartOutcome::kNothingProposed);
}

// y = a x with one observed independent x: the ordinary regression slope
// c(y, x) / c(x, x).
TEST_F(StartMethods, TwoStageLeastSquares) {
    evaltest::TrapsOn traps;
    StartModel s = path_model();
    s.rm.u = 1;
    s.rm.endo_obs = 1;
    s.rm.m = 1;
    s.rm.exo_obs = 1;
    s.rm.parm(RAM_GAMMA, 0, 0, 0);
    s.build(1);
    s.m(0, 0) = 2.0;
    s.m(1, 0) = 0.9;
    s.m(1, 1) = 1.3;
    std::fill(s.flags.begin(), s.flags.end(), 1);
    ASSERT_EQ(estimate_path_starts_2sls(&s.rm.form, s.moments.data(), s.positions.data(),
                                        s.flags.data(), s.working.data(), &s.result),
              StartOutcome::kProposed);
    EXPECT_NEAR(*s.start(RAM_GAMMA, 0), 0.9 / 1.3, kTol);

    // y2 <- y1 <- x1: y2's equation replaces y1 by its projection on x1,
    // b = c(y2, x1) / c(y1, x1); a solution of 0.0004 becomes 0.001 in the
    // path's units, sd(y2) / sd(y1).
    StartModel c = path_model();
    c.rm.m = 1;
    c.rm.exo_obs = 1;
    c.rm.parm(RAM_GAMMA, 0, 0, 0);
    c.rm.parm(RAM_B, 1, 1, 0);
    c.build(2);
    const double full[3][3] = {{2.0, 0.6, 0.9}, {0.6, 1.5, 0.0004 * 0.9}, {0.9, 0.0004 * 0.9, 1.3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) c.m(i, j) = full[i][j];
    std::fill(c.flags.begin(), c.flags.end(), 1);
    ASSERT_EQ(estimate_path_starts_2sls(&c.rm.form, c.moments.data(), c.positions.data(),
                                        c.flags.data(), c.working.data(), &c.result),
              StartOutcome::kProposed);
    EXPECT_NEAR(*c.start(RAM_GAMMA, 0), 0.9 / 1.3, kTol);
    EXPECT_NEAR(*c.start(RAM_B, 0), 0.001 * std::sqrt(1.5 / 2.0), kTol);

    // A latent variable with an incomplete row pointing into an observed one.
    StartModel l = path_model();
    l.rm.u = 1;
    l.rm.endo_obs = 1;
    l.rm.m = 1;
    l.rm.exo_obs = 0;
    l.rm.parm(RAM_GAMMA, 0, 0, 0);
    l.build(1);
    l.m(0, 0) = 1.0;
    l.flags = {1, 0};
    EXPECT_EQ(estimate_path_starts_2sls(&l.rm.form, l.moments.data(), l.positions.data(),
                                        l.flags.data(), l.working.data(), &l.result),
              StartOutcome::kNothingProposed);
}

// y = alpha + b x with b known: alpha = mean(y) - b mean(x); a latent
// independent variable no mean entry names gets mean 0; with y = alpha + xi
// and kappa = E(xi) missing, nothing in the equation fixes kappa's origin:
// kappa starts at 0 and alpha takes mean(y), as they do under any shift of
// y's origin.
TEST_F(StartMethods, InterceptsAndLatentMeans) {
    evaltest::TrapsOn traps;
    StartModel s;
    s.rm.u = 1;
    s.rm.endo_obs = 1;
    s.rm.m = 2;  // x observed, xi latent (no mean entry)
    s.rm.exo_obs = 1;
    s.rm.means = true;
    s.rm.parm(RAM_GAMMA, 0, 0, 0);
    s.rm.parm(RAM_WD, 1, 0, 0);
    s.build(2);
    s.working[0] = 0.8;
    std::vector<double> means = {3.0, 2.0, na()};
    EXPECT_EQ(estimate_mean_starts(&s.rm.form, means.data(), s.positions.data(), s.working.data(),
                                   &s.result),
              StartOutcome::kProposed);
    EXPECT_NEAR(s.working[1], 3.0 - 0.8 * 2.0, kTol);
    EXPECT_EQ(means[2], 0.0);

    StartModel k;
    k.rm.u = 1;
    k.rm.endo_obs = 1;
    k.rm.m = 1;  // xi latent
    k.rm.means = true;
    k.rm.fix(RAM_GAMMA, 0, 0, 1.0);
    k.rm.parm(RAM_WD, 0, 0, 0);
    k.rm.parm(RAM_WI, 1, 0, 0);
    k.build(2);
    std::vector<double> m2 = {3.0, na()};
    estimate_mean_starts(&k.rm.form, m2.data(), k.positions.data(), k.working.data(), &k.result);
    EXPECT_EQ(k.working[1], 0.0);
    EXPECT_EQ(k.working[0], 3.0);
}

// One factor F with indicators x1 (loading fixed 1), x2, x3: the
// composite's correlation with x_i is rho_i = (sum_j r_ij) / sqrt(w), w = 3
// + 2(r12 + r13 + r23), and F is the composite in the metric of its fixed
// loading, d = rho_1 SD(x1): cov(F, x_i) = d rho_i SD(x_i), var(F) = d^2,
// so that x1's loading on F, cov(F, x1) / var(F), is the fixed 1.
TEST_F(StartMethods, LatentCovariancesFromTheIndicatorComposite) {
    evaltest::TrapsOn traps;
    StartModel s;
    s.rm.u = 3;
    s.rm.endo_obs = 3;
    s.rm.m = 1;
    s.rm.exo_obs = 0;
    s.rm.fix(RAM_GAMMA, 0, 0, 1.0);
    s.rm.parm(RAM_GAMMA, 0, 1, 0);
    s.rm.parm(RAM_GAMMA, 1, 2, 0);
    s.build(2);
    const double sd[3] = {1.5, 0.8, 1.2};
    const double r12 = 0.5, r13 = 0.4, r23 = 0.3;
    const double r[3][3] = {{1, r12, r13}, {r12, 1, r23}, {r13, r23, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) s.m(i, j) = r[i][j] * sd[i] * sd[j];
    const std::vector<double> observed(s.moments.begin(), s.moments.begin() + 6);
    EXPECT_EQ(estimate_latent_covariances_by_composites(&s.rm.form, s.moments.data(),
                                                        s.positions.data(), s.working.data()),
              0);
    const double w = 3 + 2 * (r12 + r13 + r23);
    const double rho1 = (1 + r12 + r13) / std::sqrt(w), rho3 = (1 + r13 + r23) / std::sqrt(w);
    const double d = rho1 * sd[0];
    EXPECT_NEAR(s.m(3, 0), d * rho1 * sd[0], kTol);
    EXPECT_NEAR(s.m(3, 2), d * rho3 * sd[2], kTol);
    EXPECT_NEAR(s.m(3, 3), d * d, kTol);
    EXPECT_NEAR(s.m(3, 0) / s.m(3, 3), 1.0, kTol);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(s.moments[i], observed[i], kTol) << i;
}

// No seed and the constant 0.5: a path 0.5, an error variance 50 under
// covariance analysis and 5 under correlation analysis.
TEST_F(StartMethods, DefaultsOfPathsAndVariances) {
    evaltest::TrapsOn traps;
    for (const auto& [analysis, variance] : {std::pair{1, 50.0}, std::pair{0, 5.0}}) {
        StartModel s;
        s.rm.u = 1;
        s.rm.endo_obs = 1;
        s.rm.m = 1;
        s.rm.exo_obs = 1;
        s.rm.parm(RAM_GAMMA, 0, 0, 0);
        s.rm.parm(RAM_PDD, 1, 0, 0);
        s.build(2);
        s.rm.model.covariance_analysis = static_cast<uint8_t>(analysis);
        ps->parm_count = 2;
        set_default_entry_starts(ps, &s.rm.model, s.working.data(), na());
        collect_entry_starts(&s.rm.model, s.working.data(), 2);
        EXPECT_EQ(s.working[0], 0.5);
        EXPECT_EQ(s.working[1], variance);
        // A given scale of 2: (0.5 + 1) x 2.
        s.working.assign(2, na());
        set_default_entry_starts(ps, &s.rm.model, s.working.data(), 2.0);
        collect_entry_starts(&s.rm.model, s.working.data(), 2);
        EXPECT_EQ(s.working[1], 3.0);
    }
}

// Variance scaling: (|v| + 1) x s, once per parameter; a scale below 1e-8
// in size is used as 1e-8, a negative one as it is.
TEST_F(StartMethods, VarianceScaling) {
    StartModel s;
    s.rm.u = 2;
    s.rm.endo_obs = 2;
    s.rm.parm(RAM_PDD, 0, 0, 0);
    s.rm.parm(RAM_PDD, 0, 1, 1);
    s.rm.parm(RAM_PDD, 1, 1, 0);
    s.build(2);
    struct Case {
        double scale, expected;
    };
    for (const Case& c : {Case{2.0, 10.0}, Case{1e-10, 5e-8}, Case{-3.0, -15.0}}) {
        std::vector<double> values = {4.0, 0.7};
        std::vector<uint8_t> scaled(2, 0);
        scale_model_variance_starts(&s.rm.model, c.scale, nullptr, scaled.data(), values.data(), 2);
        EXPECT_DOUBLE_EQ(values[0], c.expected) << c.scale;
        EXPECT_EQ(values[1], 0.7);  // a covariance is not scaled
    }
}

// The sequence on y = a x + e with var(x) known: two-stage least squares
// gives a, the covariance step the error variance; slots 7 and 5 record
// them, and no latent-variable method runs for a model without latent
// variables.
TEST_F(StartMethods, SequenceOnAnObservedRegression) {
    evaltest::TrapsOn traps;
    StartModel s;
    s.rm.u = 1;
    s.rm.endo_obs = 1;
    s.rm.m = 1;
    s.rm.exo_obs = 1;
    s.rm.parm(RAM_GAMMA, 0, 0, 0);
    s.rm.parm(RAM_PDD, 1, 0, 0);
    s.rm.parm(RAM_PII, 2, 0, 0);
    s.build(3);
    ps->parm_count = ps->indep_parm_count = 3;
    s.working[2] = 1.3;
    s.m(0, 0) = 2.0;
    s.m(1, 0) = 0.9;
    s.m(1, 1) = 1.3;
    estimate_general_starts(&s.rm.form, s.moments.data(), nullptr, s.positions.data(),
                            s.flags.data(), s.working.data(), &s.result);
    const double a = 0.9 / 1.3;
    EXPECT_NEAR(s.working[0], a, kTol);
    EXPECT_NEAR(s.working[1], 2.0 - 2 * a * 0.9 + a * a * 1.3, kTol);
    EXPECT_EQ(s.working[2], 1.3);
    const int expected[10] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(s.result.slot[k], expected[k]) << k;
}

// Two models' proposals combined by their weights: a parameter only one
// model carries gets its value; one both carry with values 1 and 2 and
// weights 1 and 3 gets 1.75; one that had a value at the start keeps it.
TEST(StartCombination, ModelsAreWeightedByTheirObservations) {
    const int P = 3;
    double sums[P] = {0, 0, 0};
    double weights[P] = {0, 0, -1.0};
    const double model1[P] = {1.0, na(), 7.0};
    const double model2[P] = {2.0, 5.0, 8.0};
    accumulate_model_starts(sums, weights, model1, P, 1.0, 4.0);
    accumulate_model_starts(sums, weights, model2, P, 3.0, 4.0);
    double values[P] = {na(), na(), 0.25};
    EXPECT_EQ(combine_model_starts(model2, weights, sums, 2, values, P), 0);
    EXPECT_DOUBLE_EQ(values[0], 1.75);
    EXPECT_DOUBLE_EQ(values[1], 5.0);
    EXPECT_EQ(values[2], 0.25);
    // One model: its working values fill what is missing.
    double one[P] = {na(), 0.5, na()};
    EXPECT_EQ(combine_model_starts(model1, nullptr, nullptr, 1, one, P), 0);
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(one[1], 0.5);
}

// Start values outside their bounds move inside, by 0.02 of the larger of
// the value and the bound it crosses (at most a hundredth of the range), so
// that the same start in other units moves alike.
TEST(StartBounds, ValuesMoveInsideTheirBounds) {
    struct Case {
        double v, lower, upper, expected;
    };
    const Case cases[] = {
        {1.5, 0.0, 1.0, 0.99},                         // 1 - min(0.03, 0.01)
        {-1.0, 0.0, kUnbounded, 0.02},                 // open above
        {1.0 - 1e-13, 1.0, 2.0, 1.0 - 1e-13},          // within 1e-12 of the bound's size
        {-1e-13, 0.0, 1.0, 2e-15},                     // far below, in its own size
        {5.0, -kUnbounded, 3.0, 2.9},                  // open below, 3 - 0.02 * 5
        {-5.0, -2.0, 8.0, -1.9},                       // min(0.1, 0.1)
        {0.65, 0.7, kUnbounded, 0.714},                // a variance bound in the data's units
        {0.65e-4, 0.7e-4, kUnbounded, 0.714e-4},       // the same, units a hundredth
        {0.65e-4, 0.7e-4, 0.7e-4 + 1e-7, 0.70001e-4},  // a narrow range
        {0.5, 0.0, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        const double got = adjust_into_bounds(c.v, c.lower, c.upper);
        EXPECT_NEAR(got, c.expected, 1e-14 * std::fabs(c.expected)) << c.v;
    }
}

// A pattern form's covariance list names the variances among its entries
// in both its storages: a full packed triangle (the first entry's row
// -10000), whose diagonal sits at i(i+3)/2, and a list of entries whose
// rows hold their packed indices.  Without groups every size is 1.
TEST_F(StartMethods, CentralVariancesOfAPatternFormInBothStorages) {
    std::vector<PARMENTRY> entries;
    for (int k = 0; k < 6; ++k) entries.push_back(PARMENTRY{k, k == 0 ? -10000 : 0, 0});
    PATTERNFORM form{};
    form.variable_count = 3;
    form.parm_cov_count = 6;
    form.parm_cov_entries = entries.data();
    MODELREC model{};
    model.internal_form = FORM_PATTERN;
    model.form_record = &form;
    auto variances = [&] {
        std::vector<int> out;
        for (const CentralEntry& e : central_entries(model)) {
            EXPECT_EQ(e.size, 1.0);
            out.push_back(e.variance() ? 1 : 0);
        }
        return out;
    };
    EXPECT_EQ(variances(), (std::vector<int>{1, 0, 1, 0, 0, 1}));
    // A list holds each entry's packed index in its row: (0,0), (2,1), (2,2).
    entries = {PARMENTRY{0, 0, 0}, PARMENTRY{1, 4, 1}, PARMENTRY{2, 5, 2}};
    form.parm_cov_count = 3;
    form.parm_cov_entries = entries.data();
    EXPECT_EQ(variances(), (std::vector<int>{1, 0, 1}));
}

}  // namespace
}  // namespace pelox::test
