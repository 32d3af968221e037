// The factor-analytic start of FACTOR models against closed forms: the
// unique-variance rules, the bounds on the proposals, the echelon form of an
// exploratory model, and the model without unique variances.
#include "languages/factor_language.h"
#include "numeric/symmetric_eigen.h"
#include "tests/start/start_fixture.h"
#include "tests/tolerances.h"

using pelox::start::compute_factor_analytic_start;

namespace tol = pelox::test::tol;

namespace latenttest {
namespace {

constexpr double kFactorAnalyticStartExact = 1e-12;

// An exploratory k-factor pattern on p observed variables: loadings in
// echelon form (parameters first), then the unique variances.
void exploratory_pattern(evaltest::RamModel& rm, int p, int k) {
    rm.u = p;
    rm.m = k;
    rm.endo_obs = p;
    int parm = 0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= std::min(i, k - 1); ++j) rm.parm(RAM_GAMMA, parm++, i, j);
    for (int i = 0; i < p; ++i) rm.parm(RAM_PDD, parm++, i, i);
    for (int j = 0; j < k; ++j) rm.fix(RAM_PII, j, j, 1.0);
    rm.build();
}

class FactorStartTest : public LatentStartTest {
  protected:
    int run(WorkSet& w, FACTORSPEC& spec) {
        w.rm.model.language = LANG_FACTOR;
        w.rm.model.language_record = &spec;
        int done = -1, rc = -99;
        in_step([&] {
            current_procstate()->parm_count = w.rm.nparm;
            rc = compute_factor_analytic_start(&done, &w.rm.form, w.moments.data(),
                                               w.positions.data(), w.working.data(), &w.result);
        });
        EXPECT_EQ(done, 1);
        return rc;
    }
    // The proposal of the unique variance of variable i (entries follow the
    // loadings in the Pdd block in variable order).
    static double unique_start(const WorkSet& w, int i) { return w.start(RAM_PDD, i); }
};

std::vector<double> diagonal(const std::vector<double>& d) {
    const int p = static_cast<int>(d.size());
    std::vector<double> s(static_cast<size_t>(p) * (p + 1) / 2, 0.0);
    for (int i = 0; i < p; ++i) s[get_packed_index(i, i)] = d[i];
    return s;
}

TEST_F(FactorStartTest, UniqueVariancesFromTheInverseAndTheirFloors) {
    // S diagonal: s^ii = 1/s_ii, so psi_i = (1 - k/(2p)) s_ii = (5/6) s_ii,
    // and S - Psi = S/6, whose two leading axes are x6 and x5.
    WorkSet w;
    exploratory_pattern(w.rm, 6, 2);
    w.prepare(diagonal({0.036, 2, 3, 4, 5, 6}));
    FACTORSPEC spec{};
    spec.exploratory = 1;
    ASSERT_EQ(run(w, spec), 0);
    // Every psi_i is above a tenth of its variance: proposed as it is.
    EXPECT_NEAR(unique_start(w, 0), (5.0 / 6.0) * 0.036, kFactorAnalyticStartExact);
    for (int i = 1; i < 6; ++i)
        EXPECT_NEAR(unique_start(w, i), (5.0 / 6.0) * (i + 1), kFactorAnalyticStartExact) << i;
    // Loadings: x6 on factor 1 is +-1, x5 on factor 2 +-sqrt(5/6); every
    // zero loading is proposed as 0.01 standard deviations of its variable.
    // Entries: x1 (1), x2 (2), ..., the last two are x6 on factors 1 and 2.
    EXPECT_NEAR(w.start(RAM_GAMMA, 0), 0.01 * std::sqrt(0.036), kFactorAnalyticStartExact);
    EXPECT_NEAR(std::fabs(w.start(RAM_GAMMA, 9)), 1.0, kFactorAnalyticStartExact);
    EXPECT_NEAR(w.start(RAM_GAMMA, 10), 0.01 * std::sqrt(6.0), kFactorAnalyticStartExact);
    EXPECT_NEAR(std::fabs(w.start(RAM_GAMMA, 8)), std::sqrt(5.0 / 6.0), kFactorAnalyticStartExact);
    // The working moment matrix keeps the reduced diagonal.
    EXPECT_NEAR(w.moment(5, 5), 1.0, kFactorAnalyticStartExact);
}

TEST_F(FactorStartTest, AUniqueVarianceBelowATenthOfTheVarianceIsProposedAsThatTenth) {
    // Two variables of variance 4 correlated 0.99, one factor: (S^-1)_ii =
    // 1 / (4 (1 - 0.99^2)), psi_i = (1 - 1/4) / (S^-1)_ii = 0.0597, below
    // 0.1 x 4.
    WorkSet w;
    exploratory_pattern(w.rm, 2, 1);
    w.prepare({4.0, 3.96, 4.0});
    FACTORSPEC spec{};
    spec.exploratory = 1;
    ASSERT_EQ(run(w, spec), 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(unique_start(w, i), 0.4, kFactorAnalyticStartExact) << i;
}

TEST_F(FactorStartTest, SingularCovariancesStartAtAShareOfTheVariance) {
    // Three copies of one variable of variance 2: S is singular, and psi
    // is 0.36 * 2 = 0.72 (a share of the variance, not of its square).
    WorkSet w;
    exploratory_pattern(w.rm, 3, 1);
    std::vector<double> s(6, 2.0);
    w.prepare(s);
    FACTORSPEC spec{};
    spec.exploratory = 1;
    ASSERT_EQ(run(w, spec), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(unique_start(w, i), 0.72, kFactorAnalyticStartExact);
    // 2 J - 0.72 I has the leading eigenvalue 5.28 on (1, 1, 1)/sqrt(3).
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(std::fabs(w.start(RAM_GAMMA, i)), std::sqrt(5.28 / 3.0),
                    kFactorAnalyticStartExact);
}

TEST_F(FactorStartTest, ExploratoryLoadingsAreTurnedToEchelonForm) {
    // The first six tests: the principal factors have a nonzero loading of
    // x1 on factor 2, which the QR rotation removes.
    WorkSet w;
    exploratory_pattern(w.rm, 6, 2);
    std::vector<double> s(21);
    const std::vector<double> all = holzinger_covariances();
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j <= i; ++j) s[get_packed_index(i, j)] = all[get_packed_index(i, j)];
    w.prepare(s);
    FACTORSPEC spec{};
    spec.exploratory = 1;
    ASSERT_EQ(run(w, spec), 0);
    // Entries: x1 on f1 (0), then x2 .. x6 on f1 and f2.  The rotation is
    // orthogonal, so the loadings' sum of squares is that of the principal
    // factors: the two leading eigenvalues of the reduced matrix, which the
    // working moment matrix now holds.
    std::vector<double> reduced(21), values(6), vectors(12), work(54);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j <= i; ++j) reduced[get_packed_index(i, j)] = w.moment(i, j);
    ASSERT_GE(pelox::numeric::compute_symmetric_eigen_packed(6, reduced.data(), values.data(), 2,
                                                             vectors.data(), work.data()),
              0);
    double squares = 0;
    for (int q = 0; q < 11; ++q) squares += w.start(RAM_GAMMA, q) * w.start(RAM_GAMMA, q);
    EXPECT_NEAR(squares, values[0] + values[1], tol::kIterative);
}

TEST_F(FactorStartTest, ComponentModelKeepsTheFullCovariances) {
    // Without unique variances S is not reduced: its leading axis is x6
    // with loading sqrt(6), and no unique variance is proposed.
    WorkSet w;
    exploratory_pattern(w.rm, 6, 1);
    w.prepare(diagonal({1, 2, 3, 4, 5, 6}));
    FACTORSPEC spec{};
    spec.exploratory = 1;
    spec.no_unique_var = 1;
    ASSERT_EQ(run(w, spec), 0);
    EXPECT_NEAR(std::fabs(w.start(RAM_GAMMA, 5)), std::sqrt(6.0), kFactorAnalyticStartExact);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(is_missing(unique_start(w, i)));
    EXPECT_NEAR(w.moment(5, 5), 6.0, kFactorAnalyticStartExact);
}

TEST_F(FactorStartTest, OtherLanguagesAreLeftAlone) {
    WorkSet w;
    exploratory_pattern(w.rm, 3, 1);
    w.prepare(diagonal({1, 2, 3}));
    int done = -1, rc = -99;
    in_step([&] {
        rc = compute_factor_analytic_start(&done, &w.rm.form, w.moments.data(), w.positions.data(),
                                           w.working.data(), &w.result);
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace latenttest
