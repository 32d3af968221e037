// The level kernels of the latent-variable start methods: pass-record
// offsets, proposed values, least-squares unique variances and the
// instrumental-variable loadings, against closed forms.
#include "numeric/cholesky_packed.h"
#include "tests/start/start_fixture.h"

using namespace pelox::start;

namespace latenttest {
namespace {

constexpr double kExact = 1e-12;

TEST(PassRecordOffset, RecordsBeyondTwoGigabytesKeepTheirPlace) {
    // 2^28 positions make each record's numbers alone 2^31 bytes.
    const int32_t n = 1 << 28;
    const int32_t k[] = {1000, 3, 1};
    const int32_t m[] = {10, 1, 1};
    EXPECT_EQ(latent::pass_record_offset(n, k, m, 0), 0);
    EXPECT_EQ(latent::pass_record_offset(n, k, m, 1), int64_t{1} << 31 | 80000);
    EXPECT_EQ(latent::pass_record_offset(n, k, m, 2), (int64_t{1} << 32) + 80000 + 24);
}

// The floor is 0.01 in the loading's units, sd(indicator) / sd(factor): at
// unit variances 0.01 itself; with the indicator in units 1e-8 of the
// factor's, 1e-10; a variance that is not positive leaves the units at 1.
TEST(ProposedLoading, SmallEstimatesKeepASizeInTheLoadingsUnitsAndTheSignByteNegates) {
    struct Case {
        double estimate;
        bool negated;
        double indicator_variance;
        double factor_variance;
        double proposed;
    };
    const Case cases[] = {{0.004, false, 1.0, 1.0, 0.01},      {-0.004, false, 1.0, 1.0, -0.01},
                          {0.0, false, 1.0, 1.0, 0.01},        {0.7, false, 1.0, 1.0, 0.7},
                          {0.003, true, 1.0, 1.0, -0.01},      {-0.7, true, 1.0, 1.0, 0.7},
                          {0.0, false, 4e-16, 4.0, 1e-10},     {-3e-11, false, 1e-16, 1.0, -1e-10},
                          {0.5e-10, false, 1e-16, 1.0, 1e-10}, {0.004, false, 4.0, 0.0, 0.01},
                          {6e5, false, 1e16, 1e-4, 1e8}};
    for (const Case& c : cases) {
        // The indicator at position 0 and the factor's variance in phi.
        const double moments[] = {c.indicator_variance};
        const double phi[] = {c.factor_variance};
        EXPECT_DOUBLE_EQ(latent::proposed_loading(c.estimate, c.negated, moments, 0, phi, 0),
                         c.proposed)
            << c.estimate << " " << c.indicator_variance << " " << c.factor_variance;
    }
}

class LevelKernelTest : public LatentStartTest {};

// Indicator numbers of the model variables: the indicators at positions
// 0 .. I-1, then up to two factors (not indicators), so that the vector
// covers every model variable the kernels walk.
constexpr int kFactorPositions = 2;
std::vector<int32_t> numbers(int I) {
    std::vector<int32_t> v(I + kFactorPositions, 0);
    for (int i = 0; i < I; ++i) v[i] = i + 1;
    return v;
}

TEST_F(LevelKernelTest, UniqueVariancesOfThreeIndicatorsAreTheExactOnes) {
    // Sigma = l l' phi + Theta: the least-squares fit recovers Theta.
    const double l[3] = {1.0, 0.8, 1.3}, phi = 0.9, theta_true[3] = {0.5, 0.7, 0.3};
    std::vector<double> s(6);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j)
            s[get_packed_index(i, j)] = l[i] * l[j] * phi + (i == j ? theta_true[i] : 0.0);
    in_step([&] {
        const auto ind = numbers(3);
        STARTRESULT r{};
        double theta[3] = {missing_value(), missing_value(), missing_value()};
        ASSERT_EQ(estimate_unique_variances_ls(s.data(), 3, 3, 1, ind.data(), l, theta,
                                               kStartSingularity, &r),
                  UniqueVarianceOutcome::kDone);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(theta[i], theta_true[i], kExact);
        // One free, two fixed at their true values: the same value by the
        // normal equations; a fixed negative value becomes 0.
        double mixed[3] = {0.5, missing_value(), -0.3};
        ASSERT_EQ(estimate_unique_variances_ls(s.data(), 3, 3, 1, ind.data(), l, mixed,
                                               kStartSingularity, &r),
                  UniqueVarianceOutcome::kDone);
        EXPECT_EQ(mixed[0], 0.5);
        EXPECT_TRUE(std::isfinite(mixed[1]));
        EXPECT_EQ(mixed[2], 0.0);
    });
}

// A tenth of the indicator's variance (2.0 here); a fixed value stays.
TEST_F(LevelKernelTest, LoadingsSpanningEveryIndicatorGiveUniqueVariancesOfOneTenthOfTheVariance) {
    const std::vector<double> s = {2.0, 0.3, 1.5};
    const double L[4] = {1.0, 0.2, 0.0, 1.0};  // factor by factor
    in_step([&] {
        const auto ind = numbers(2);
        double theta[2] = {missing_value(), 0.4};
        STARTRESULT r{};
        ASSERT_EQ(estimate_unique_variances_ls(s.data(), 2, 2, 2, ind.data(), L, theta,
                                               kStartSingularity, &r),
                  UniqueVarianceOutcome::kDone);
        EXPECT_NEAR(theta[0], 0.2, kExact);
        EXPECT_NEAR(theta[1], 0.4, kExact);
    });
}

TEST_F(LevelKernelTest, ThreeIndicatorsTakeTheRatioOfTheirInstrumentCovariances) {
    WorkSet w;
    one_factor(w.rm, 3);
    const std::vector<double> s = {1.2, 0.5, 1.1, 0.6, 0.4, 0.9};
    w.prepare(s);
    in_step([&] {
        const auto ind = numbers(3);
        std::vector<int32_t> fac = {0, 0, 0, 1};
        std::vector<double> L(3, missing_value());
        double M[1];
        ASSERT_EQ(estimate_loadings_per_indicator(&w.rm.form, 4, 3, 1, ind.data(), fac.data(),
                                                  w.moments.data(), w.positions.data(), L.data(), M,
                                                  kStartSingularity, &w.result),
                  LoadingOutcome::kDone);
        // The first indicator is the reference; each other one has the
        // remaining indicator as its instrument.
        EXPECT_EQ(L[0], 1.0);
        EXPECT_NEAR(L[1], s[get_packed_index(1, 2)] / s[get_packed_index(0, 2)], kExact);
        EXPECT_NEAR(L[2], s[get_packed_index(2, 1)] / s[get_packed_index(0, 1)], kExact);
        EXPECT_NEAR(M[0], 1.0 / (L[0] * L[0] + L[1] * L[1] + L[2] * L[2]), kExact);
        // With one indicator too few for an instrument: too few at once.
        std::vector<double> L2(2, missing_value());
        EXPECT_EQ(estimate_loadings_per_indicator(&w.rm.form, 4, 2, 1, ind.data(), fac.data(),
                                                  w.moments.data(), w.positions.data(), L2.data(),
                                                  M, kStartSingularity, &w.result),
                  LoadingOutcome::kTooFewIndicators);
    });
}

TEST_F(LevelKernelTest, ReferenceChoiceAndTooFewInstruments) {
    // One factor, the second loading fixed at 1: the second indicator has no
    // free loading and becomes the reference.
    WorkSet w;
    w.rm.u = 3;
    w.rm.m = 1;
    w.rm.endo_obs = 3;
    w.rm.parm(RAM_GAMMA, 0, 0, 0);
    w.rm.fix(RAM_GAMMA, 1, 0, 1.0);
    w.rm.parm(RAM_GAMMA, 1, 2, 0);
    w.rm.build();
    const std::vector<double> s = {1.2, 0.5, 1.1, 0.6, 0.4, 0.9};
    w.prepare(s);
    // Two factors over four indicators: x3 loads freely on both, but only
    // x4 is left as its instrument.
    WorkSet t;
    t.rm.u = 4;
    t.rm.m = 2;
    t.rm.endo_obs = 4;
    t.rm.fix(RAM_GAMMA, 0, 0, 1.0);
    t.rm.fix(RAM_GAMMA, 1, 1, 1.0);
    t.rm.parm(RAM_GAMMA, 0, 2, 0);
    t.rm.parm(RAM_GAMMA, 1, 2, 1);
    t.rm.parm(RAM_GAMMA, 2, 3, 0);
    t.rm.build();
    t.prepare({1.0, 0.2, 1.0, 0.3, 0.3, 1.0, 0.4, 0.1, 0.2, 1.0});
    in_step([&] {
        const auto ind = numbers(4);
        std::vector<int32_t> fac = {0, 0, 0, 1};
        std::vector<double> L = {missing_value(), 1.0, missing_value()};
        double M[4];
        ASSERT_EQ(estimate_loadings_per_indicator(&w.rm.form, 4, 3, 1, ind.data(), fac.data(),
                                                  w.moments.data(), w.positions.data(), L.data(), M,
                                                  kStartSingularity, &w.result),
                  LoadingOutcome::kDone);
        EXPECT_EQ(L[1], 1.0);
        EXPECT_NEAR(L[0], s[get_packed_index(0, 2)] / s[get_packed_index(1, 2)], kExact);
        EXPECT_NEAR(L[2], s[get_packed_index(2, 0)] / s[get_packed_index(1, 0)], kExact);

        std::vector<int32_t> fac2 = {0, 0, 0, 0, 1, 2};
        std::vector<double> L2 = {
            1.0, 0.0, 0.0, 1.0, missing_value(), missing_value(), missing_value(), 0.0};
        EXPECT_EQ(estimate_loadings_per_indicator(&t.rm.form, 6, 4, 2, ind.data(), fac2.data(),
                                                  t.moments.data(), t.positions.data(), L2.data(),
                                                  M, kStartSingularity, &t.result),
                  LoadingOutcome::kMoreFreeThanInstruments);
    });
}

// Each indicator's instrument block is the block of all non-reference
// indicators less its own row and column; the loadings, whose blocks come
// from one inverse of the whole block, are those of inverting each block
// by itself: b_t = s_r'G s_t / s_r'G s_r with G the inverse of the
// instruments' covariances, s_r and s_t their covariances with the
// reference and with t.
TEST_F(LevelKernelTest, EveryIndicatorsLoadingIsItsOwnInstrumentBlocks) {
    constexpr int kK = 7;
    constexpr double kInverseTol = 1e-10;  // two ways of rounding the inverses
    WorkSet w;
    one_factor(w.rm, kK);
    std::vector<double> s(kK * (kK + 1) / 2);
    for (int i = 0; i < kK; ++i)
        for (int j = 0; j <= i; ++j)
            s[get_packed_index(i, j)] =
                (0.6 + 0.1 * i) * (0.6 + 0.1 * j) + (i == j ? 0.5 + 0.05 * i : 0.03 * (i - j));
    w.prepare(s);
    in_step([&] {
        const auto ind = numbers(kK);
        std::vector<int32_t> fac(kK, 0);
        fac.push_back(1);
        std::vector<double> L(kK, missing_value());
        double M[1];
        ASSERT_EQ(estimate_loadings_per_indicator(&w.rm.form, kK + 1, kK, 1, ind.data(), fac.data(),
                                                  w.moments.data(), w.positions.data(), L.data(), M,
                                                  kStartSingularity, &w.result),
                  LoadingOutcome::kDone);
        EXPECT_EQ(L[0], 1.0);
        for (int t = 1; t < kK; ++t) {
            std::vector<int> instruments;
            for (int j = 1; j < kK; ++j)
                if (j != t) instruments.push_back(j);
            const int v = static_cast<int>(instruments.size());
            std::vector<double> g(v * (v + 1) / 2);
            for (int x = 0; x < v; ++x)
                for (int y = 0; y <= x; ++y)
                    g[get_packed_index(x, y)] = s[get_packed_index(instruments[x], instruments[y])];
            double det[2];
            ASSERT_EQ(pelox::numeric::invert_packed_spd(v, 0.0, det, g.data()), 0);
            double num = 0.0, den = 0.0;
            for (int x = 0; x < v; ++x)
                for (int y = 0; y < v; ++y) {
                    const double gxy = g[get_packed_index(x, y)];
                    const double srx = s[get_packed_index(0, instruments[x])];
                    num += srx * gxy * s[get_packed_index(instruments[y], t)];
                    den += srx * gxy * s[get_packed_index(instruments[y], 0)];
                }
            EXPECT_NEAR(L[t], num / den, kInverseTol) << "indicator " << t;
        }
    });
}

TEST_F(LevelKernelTest, ASingularInstrumentBlockWeighsTheInstrumentsEqually) {
    // x4 and x5 are the same variable: the instruments of x2 (x3, x4, x5)
    // have a singular covariance matrix.
    WorkSet w;
    one_factor(w.rm, 5);
    const double l[5] = {1.0, 0.7, 0.9, 1.1, 1.1};
    std::vector<double> s(15);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j <= i; ++j)
            s[get_packed_index(i, j)] = l[i] * l[j] * 0.8 + (i == j && i < 3 ? 0.4 : 0.0);
    s[get_packed_index(4, 3)] = s[get_packed_index(3, 3)] = s[get_packed_index(4, 4)] =
        1.1 * 1.1 * 0.8 + 0.4;
    w.prepare(s);
    in_step([&] {
        const auto ind = numbers(5);
        std::vector<int32_t> fac = {0, 0, 0, 0, 0, 1};
        std::vector<double> L(5, missing_value());
        std::vector<double> M(1);
        ASSERT_EQ(estimate_loadings_per_indicator(&w.rm.form, 6, 5, 1, ind.data(), fac.data(),
                                                  w.moments.data(), w.positions.data(), L.data(),
                                                  M.data(), kStartSingularity, &w.result),
                  LoadingOutcome::kDone);
        // G = I: b = sum_j S[ref, j] S[j, t] / sum_j S[ref, j]^2.
        double num = 0.0, den = 0.0;
        for (int j : {2, 3, 4}) {
            num += s[get_packed_index(0, j)] * s[get_packed_index(j, 1)];
            den += s[get_packed_index(0, j)] * s[get_packed_index(0, j)];
        }
        EXPECT_NEAR(L[1], num / den, kExact);
    });
}

TEST_F(LevelKernelTest, ASharedLoadingIsTheLeastSquaresSolutionOverEveryEquation) {
    // First loading fixed at 1, the other three one parameter.
    WorkSet w;
    w.rm.u = 4;
    w.rm.m = 1;
    w.rm.endo_obs = 4;
    w.rm.fix(RAM_GAMMA, 0, 0, 1.0);
    for (int i = 1; i < 4; ++i) w.rm.parm(RAM_GAMMA, 0, i, 0);
    w.rm.build();
    const std::vector<double> s = {1.3, 0.6, 1.0, 0.7, 0.5, 1.2, 0.5, 0.45, 0.55, 0.9};
    w.prepare(s);
    in_step([&] {
        const auto ind = numbers(4);
        std::vector<int32_t> fac = {0, 0, 0, 0, 1};
        std::vector<double> L = {1.0, missing_value(), missing_value(), missing_value()};
        double M[1];
        ASSERT_EQ(estimate_loadings_pooled(&w.rm.form, 5, 4, 1, 1, ind.data(), fac.data(),
                                           w.moments.data(), w.positions.data(), L.data(), M,
                                           kStartSingularity, &w.result),
                  LoadingOutcome::kDone);
        // S[t, j] = b S[0, j] over the six pairs of distinct t, j in 1..3,
        // each equation over its units sd(t) sd(j).
        double num = 0.0, den = 0.0;
        for (int t = 1; t < 4; ++t)
            for (int j = 1; j < 4; ++j) {
                if (j == t) continue;
                const double weight = 1.0 / (s[get_packed_index(t, t)] * s[get_packed_index(j, j)]);
                num += weight * s[get_packed_index(0, j)] * s[get_packed_index(t, j)];
                den += weight * s[get_packed_index(0, j)] * s[get_packed_index(0, j)];
            }
        EXPECT_EQ(L[0], 1.0);
        for (int t = 1; t < 4; ++t) EXPECT_NEAR(L[t], num / den, kExact);
        // k - m = 1 leaves no equation: too few indicators.
        EXPECT_EQ(estimate_loadings_pooled(&w.rm.form, 5, 2, 1, 1, ind.data(), fac.data(),
                                           w.moments.data(), w.positions.data(), L.data(), M,
                                           kStartSingularity, &w.result),
                  LoadingOutcome::kTooFewIndicators);
    });
}

// One factor over I error-free indicators whose moments are all s.
struct ScalingCase {
    const char* name;
    int I;
    double s;
    bool fixed_variance;   // var(F) fixed at 1
    double fixed_loading;  // the x1 loading fixed at this value (0: free)
    double lambda_in;      // every loading on entry
    double lambda_out;     // every loading after the rescaling
    double phi_out;
};

TEST_F(LevelKernelTest, FactorsAreScaledToAFixedVarianceOrElseToAFixedLoading) {
    const ScalingCase cases[] = {
        // Estimated variance 4, fixed at 1: s = 0.5, the loadings double.
        {"variance", 3, 4.0, true, 0.0, 1.0, 2.0, 1.0},
        // Loadings 2 with x1 fixed at 1: g = 0.5, the variance goes from 1 to 4.
        {"loading", 3, 4.0, false, 1.0, 2.0, 1.0, 4.0},
        // A fixed variance equal to the estimate (exactly 1 here) leaves the
        // scale to the fixed loading 0.5.
        {"variance equal", 4, 1.0, true, 0.5, 1.0, 0.5, 4.0},
    };
    for (const ScalingCase& c : cases) {
        WorkSet w;
        w.rm.u = c.I;
        w.rm.m = 1;
        w.rm.endo_obs = c.I;
        for (int i = 0; i < c.I; ++i) {
            if (i == 0 && c.fixed_loading != 0.0)
                w.rm.fix(RAM_GAMMA, 0, 0, c.fixed_loading);
            else
                w.rm.parm(RAM_GAMMA, i, i, 0);
        }
        if (c.fixed_variance)
            w.rm.fix(RAM_PII, 0, 0, 1.0);
        else
            w.rm.parm(RAM_PII, c.I, 0, 0);
        w.rm.build();
        w.prepare(std::vector<double>(c.I * (c.I + 1) / 2, c.s));
        in_step([&] {
            const auto ind = numbers(c.I);
            std::vector<int32_t> fac(c.I + 1, 0);
            fac[c.I] = 1;
            std::vector<double> lambda(c.I, c.lambda_in);
            double phi[1];
            ASSERT_EQ(latent::estimate_level_covariances(
                          w.rm.form, w.moments.data(), w.positions.data(), c.I + 1, c.I, 1,
                          ind.data(), fac.data(), lambda.data(), phi, kStartSingularity, &w.result),
                      0);
            for (int i = 0; i < c.I; ++i) EXPECT_NEAR(lambda[i], c.lambda_out, kExact) << c.name;
            EXPECT_NEAR(phi[0], c.phi_out, kExact) << c.name;
        });
    }
}

TEST_F(LevelKernelTest, AllLoadingsFixedKeepTheirPattern) {
    WorkSet w;
    w.rm.u = 3;
    w.rm.m = 1;
    w.rm.endo_obs = 3;
    const double fixed[3] = {1.0, 0.5, -0.7};
    for (int i = 0; i < 3; ++i) w.rm.fix(RAM_GAMMA, i, 0, fixed[i]);
    w.rm.build();
    w.prepare({1.2, 0.5, 1.1, 0.6, 0.4, 0.9});
    in_step([&] {
        const auto ind = numbers(3);
        const std::vector<int32_t> fac = {0, 0, 0, 1};
        std::vector<double> lambda(3, 9.0);
        ASSERT_EQ(latent::estimate_level_loadings(w.rm.form, w.moments.data(), w.positions.data(),
                                                  4, 3, 1, ind.data(), fac.data(), lambda.data(),
                                                  kStartSingularity),
                  0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(lambda[i], fixed[i]);
    });
}

}  // namespace
}  // namespace latenttest
