// FIML: the observation kernel against closed forms, the group value against
// the log-likelihood summed observation by observation, the gradient against
// finite differences, and the expected Hessian against the information summed
// pattern by pattern.
#include "evaluate/fiml_objective.h"

#include <gtest/gtest.h>

#include <cmath>

#include "evaluate/discrepancy_kernels.h"
#include "evaluate/fiml_moment_space.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "test_util.h"
#include "tests/evaluate/objective_setup.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace tol = pelox::test::tol;

using namespace evaltest;

namespace {

constexpr double kGradientTol = 1e-6;
// The constant of the reported value: ln 2 pi to nine decimals.
constexpr double kLnTwoPi = 1.837877066;

// The kernel of one observation: ln|Sigma_o| + e' Sigma_o^-1 e.
double observation_kernel(const std::vector<int32_t>& present, const std::vector<double>& x,
                          const std::vector<double>& sigma, const std::vector<double>& mu) {
    std::vector<double> record(x);
    record.push_back(1.0);
    const FimlBlock b =
        fiml_block_from_records(present, record.data(), 1, static_cast<int32_t>(record.size()));
    const size_t po = present.size();
    std::vector<double> so, mo;
    for (size_t a = 0; a < po; ++a) {
        mo.push_back(mu[present[a]]);
        for (size_t c = 0; c <= a; ++c)
            so.push_back(sigma[pelox::packed_index(present[a], present[c])]);
    }
    DiscrepancyState st;
    EXPECT_EQ(prepare_discrepancy(DISC_ML, static_cast<int32_t>(po), b.cov.data(), b.mean.data(),
                                  so.data(), mo.data(), true, nullptr, st),
              EVAL_OK);
    return st.value;
}

TEST(FimlKernel, ObservationValuesMatchClosedForms) {
    const std::vector<double> sigma = {2.0, 1.0, 2.0}, mu = {0.0, 0.0};
    // (1, .): ln 2 + 1/2; (1, 2): ln 3 + (2 - 4 + 8) / 3.
    EXPECT_NEAR(observation_kernel({0}, {1.0, 0.0}, sigma, mu), std::log(2.0) + 0.5,
                tol::kSummation);
    EXPECT_NEAR(observation_kernel({0, 1}, {1.0, 2.0}, sigma, mu), std::log(3.0) + 2.0,
                tol::kSummation);
}

TEST(FimlKernel, BlockMomentsFloorFrequenciesAndSkipInvalidOnes) {
    // x, frequency: 2.5 counts as 2, 0.5 not at all.
    const std::vector<double> records = {1.0, 9.0, 2.5, 4.0, 9.0, 1.0, 100.0, 9.0, 0.5};
    const FimlBlock b = fiml_block_from_records({0}, records.data(), 3, 3);
    EXPECT_EQ(b.count, 3.0);
    EXPECT_NEAR(b.mean[0], 2.0, tol::kRounding);
    EXPECT_NEAR(b.cov[0], (2 * 1.0 + 4.0) / 3.0, tol::kRounding);
}

// A FIML group on the latent model: complete observations through sample
// moments, incomplete ones in three patterns.
struct FimlSetup {
    ObjectiveSetup su{METHOD_FIML, {scaled(latent_values(), 1.1)}, {40.0}};
    std::vector<std::vector<int32_t>> present = {{0, 2}, {1, 2, 3}, {3}};
    std::vector<std::vector<double>> records = {
        {0.4, 0, -1.2, 0, 1.0, 1.5, 0, -0.3, 0, 2.0},
        {0, 0.7, 0.2, 1.1, 1.0, 0, -0.5, 0.9, 0.4, 3.0},
        {0, 0, 0, 2.5, 1.0, 0, 0, 0, -1.0, 1.0, 0, 0, 0, 0.3, 1.0}};
    FimlSetup() {
        auto cases = std::make_shared<FimlCases>();
        for (size_t k = 0; k < present.size(); ++k) {
            const int32_t n = static_cast<int32_t>(records[k].size() / 5);
            FimlBlock b = fiml_block_from_records(present[k], records[k].data(), n, 5);
            cases->observed_in_incomplete += b.count * static_cast<double>(present[k].size());
            cases->incomplete_count += b.count;
            cases->blocks.push_back(std::move(b));
        }
        ObjectiveGroup& g = su.ctx.groups[0];
        g.nobs = 40.0;
        g.n_incomplete = cases->incomplete_count;
        g.fiml_cases = cases;
        su.ctx.total_count = 40.0 + g.n_incomplete;
    }
};

TEST(FimlObjective, ValueIsTheLogLikelihoodSummedOverObservations) {
    TrapsOn traps;
    FimlSetup f;
    const std::vector<double> implied = group_moments(f.su.rm, f.su.pv, f.su.map);
    const int p = 4;
    const std::vector<double> sigma(implied.begin(), implied.begin() + 10),
        mu(implied.begin() + 10, implied.end());
    // -2 ln L of the complete observations from their moments, then of each
    // incomplete observation on its own.
    std::vector<double> inv = sigma;
    double det[2];
    ASSERT_EQ(pelox::numeric::invert_packed_spd(p, 0.0, det, inv.data()), 0);
    const double log_det = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    const SampleGroup& s = f.su.groups[0];
    double trace = 0.0, quad = 0.0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            const double w = inv[pelox::packed_index(i, j)];
            trace += w * s.s[pelox::packed_index(i, j)];
            quad += w * (s.means[i] - mu[i]) * (s.means[j] - mu[j]);
        }
    double minus_two_ll = 40.0 * (log_det + trace + quad + p * kLnTwoPi);
    double n = 40.0;
    for (size_t k = 0; k < f.present.size(); ++k)
        for (size_t r = 0; r * 5 < f.records[k].size(); ++r) {
            const std::vector<double> x(f.records[k].begin() + 5 * r,
                                        f.records[k].begin() + 5 * r + 4);
            const double freq = std::floor(f.records[k][5 * r + 4]);
            minus_two_ll += freq * (observation_kernel(f.present[k], x, sigma, mu) +
                                    f.present[k].size() * kLnTwoPi);
            n += freq;
        }
    f.su.ctx.want_gradient = f.su.ctx.want_hessian = false;
    ASSERT_EQ(evaluate_objective(f.su.ctx, f.su.pv.data()), OBJ_OK);
    EXPECT_NEAR(f.su.ctx.objective_value, minus_two_ll / n, tol::kMatrixChain);
}

TEST(FimlObjective, GradientMatchesFiniteDifferences) {
    TrapsOn traps;
    FimlSetup f;
    f.su.ctx.want_gradient = true;
    ASSERT_EQ(evaluate_objective(f.su.ctx, f.su.pv.data()), OBJ_OK);
    const std::vector<double> gradient = f.su.ctx.gradient;
    pelox::test::expect_gradient(
        "FIML gradient", [&](const std::vector<double>& x) { return f.su.value_at(x); }, f.su.pv,
        gradient,
        {1e-6, pelox::test::StepScale::WithX, kGradientTol, pelox::test::Agreement::Relative});
}

TEST(FimlObjective, CompleteDataIsMlPlusItsConstants) {
    TrapsOn traps;
    ObjectiveSetup ml(METHOD_ML, {scaled(latent_values(), 1.1)}, {40.0});
    ObjectiveSetup fiml(METHOD_FIML, {scaled(latent_values(), 1.1)}, {40.0});
    fiml.ctx.groups[0].nobs = 40.0;
    ml.ctx.want_hessian = fiml.ctx.want_hessian = true;
    ASSERT_EQ(evaluate_objective(ml.ctx, ml.pv.data()), OBJ_OK);
    ASSERT_EQ(evaluate_objective(fiml.ctx, fiml.pv.data()), OBJ_OK);
    const double log_det_s = ml.groups[0].log_det;
    EXPECT_NEAR(fiml.ctx.objective_value, ml.ctx.objective_value + log_det_s + 4 + 4 * kLnTwoPi,
                tol::kMatrixChain);
    // The constants do not move the derivatives.
    for (size_t k = 0; k < ml.ctx.gradient.size(); ++k)
        EXPECT_NEAR(fiml.ctx.gradient[k], ml.ctx.gradient[k], tol::kMatrixChain)
            << "parameter " << k;
    for (size_t k = 0; k < ml.ctx.hessian.size(); ++k)
        EXPECT_NEAR(fiml.ctx.hessian[k], ml.ctx.hessian[k], tol::kMatrixChain) << "element " << k;
}

// The expected information of the group summed pattern by pattern from
// its own inverse: sum_k w_k (tr(W A W B) + 2 a'W b) over the derivatives
// (A, a), (B, b) of the present variables' moments, here by central
// differences of the implied moments.
TEST(FimlObjective, ExpectedHessianIsTheSumOfThePatternsInformation) {
    TrapsOn traps;
    FimlSetup f;
    const int c = 10, n = f.su.rm.nparm;
    const std::vector<double> at = group_moments(f.su.rm, f.su.pv, f.su.map);
    std::vector<std::vector<double>> d(n);
    for (int k = 0; k < n; ++k) {
        const double h = 1e-6 * std::max(1.0, std::fabs(f.su.pv[k]));
        std::vector<double> up = f.su.pv, down = f.su.pv;
        up[k] += h;
        down[k] -= h;
        const std::vector<double> mu = group_moments(f.su.rm, up, f.su.map),
                                  md = group_moments(f.su.rm, down, f.su.map);
        for (size_t e = 0; e < at.size(); ++e) d[k].push_back((mu[e] - md[e]) / (2 * h));
    }
    std::vector<double> want(pelox::packed_size(n), 0.0);
    const double total = f.su.ctx.total_count;
    auto add_pattern = [&](const std::vector<int32_t>& o, double weight) {
        const int po = static_cast<int>(o.size());
        std::vector<double> w;
        for (int a = 0; a < po; ++a)
            for (int b = 0; b <= a; ++b) w.push_back(at[pelox::packed_index(o[a], o[b])]);
        double det[2];
        ASSERT_EQ(pelox::numeric::invert_packed_spd(po, 0.0, det, w.data()), 0);
        auto wo = [&](int a, int b) { return w[pelox::packed_index(a, b)]; };
        for (int k = 0; k < n; ++k)
            for (int l = 0; l <= k; ++l) {
                auto sk = [&](int a, int b) { return d[k][pelox::packed_index(o[a], o[b])]; };
                auto sl = [&](int a, int b) { return d[l][pelox::packed_index(o[a], o[b])]; };
                double h = 0.0;
                for (int a = 0; a < po; ++a)
                    for (int b = 0; b < po; ++b)
                        for (int e = 0; e < po; ++e)
                            for (int g = 0; g < po; ++g)
                                h += wo(a, b) * sk(b, e) * wo(e, g) * sl(g, a);
                for (int a = 0; a < po; ++a)
                    for (int b = 0; b < po; ++b)
                        h += 2.0 * d[k][c + o[a]] * wo(a, b) * d[l][c + o[b]];
                want[pelox::packed_index(k, l)] += weight * h;
            }
    };
    add_pattern({0, 1, 2, 3}, 40.0 / total);
    for (const FimlBlock& b : f.su.ctx.groups[0].fiml_cases->blocks)
        add_pattern(b.present, b.count / total);
    f.su.ctx.want_hessian = true;
    ASSERT_EQ(evaluate_objective(f.su.ctx, f.su.pv.data()), OBJ_OK);
    for (int k = 0; k < n; ++k)
        for (int l = 0; l <= k; ++l)
            EXPECT_NEAR_REL(f.su.ctx.hessian[pelox::packed_index(k, l)],
                            want[pelox::packed_index(k, l)], 1e-7)
                << "parameters " << k << ", " << l;
}

// The exact Hessian away from the minimum, with incomplete patterns and
// complete observations, against differences of the analytic gradient
// (checked against differences of the value above); it is not the
// expected information there.
TEST(FimlObjective, ExactHessianMatchesDifferencesOfTheGradient) {
    TrapsOn traps;
    FimlSetup f;
    ASSERT_TRUE(observed_hessian_available(f.su.ctx));
    f.su.ctx.want_hessian = true;
    ASSERT_EQ(evaluate_objective(f.su.ctx, f.su.pv.data()), OBJ_OK);
    const std::vector<double> expected = f.su.ctx.hessian;
    f.su.ctx.want_observed = true;
    ASSERT_EQ(evaluate_objective(f.su.ctx, f.su.pv.data()), OBJ_OK);
    const std::vector<double> exact = f.su.ctx.hessian;
    f.su.ctx.want_observed = false;
    double largest = 0.0, largest_gap = 0.0;
    for (size_t k = 0; k < exact.size(); ++k) {
        largest = std::fmax(largest, std::fabs(exact[k]));
        largest_gap = std::fmax(largest_gap, std::fabs(exact[k] - expected[k]));
    }
    EXPECT_GT(largest_gap, 1e-3 * largest);
    pelox::test::expect_jacobian(
        "FIML exact Hessian", [&](const std::vector<double>& x) { return f.su.gradient_at(x); },
        f.su.pv, [&](size_t j, size_t i) { return exact[i * (i + 1) / 2 + j]; },
        {1e-6, pelox::test::StepScale::WithX, 1e-5, pelox::test::Agreement::Relative},
        [](size_t j, size_t i) { return j <= i; });
}

// A block keeps its observations about their mean when they are no more
// than its present variables; its terms through them are those through
// its covariance matrix.
TEST(FimlKernel, DeviationRowsAndCovarianceGiveTheSameTerms) {
    const std::vector<int32_t> present = {0, 2, 3};
    const std::vector<double> records = {0.4, 0, -1.2, 0.3, 2.0, 1.5, 0, -0.3, 1.1, 1.0};
    const FimlBlock rows = fiml_block_from_records(present, records.data(), 2, 5);
    ASSERT_EQ(rows.deviation_rows, 2);
    FimlBlock dense = rows;
    dense.deviation_rows = -1;
    dense.deviations.clear();
    const std::vector<double> sigma = {2.0, 0.5, 1.5, 0.3, 0.2, 1.8, 0.4, 0.1, 0.6, 2.2};
    const std::vector<double> mu = {0.1, -0.2, 0.3, 0.4};
    const FimlImplied implied = fiml_implied(4, sigma.data(), mu.data());
    FimlBlockWork work;
    double v_rows = 0.0, v_dense = 0.0;
    std::vector<double> g_rows(16, 0.0), g_dense(16, 0.0), m_rows(4, 0.0), m_dense(4, 0.0);
    ASSERT_EQ(factor_fiml_block(rows, implied, work, &v_rows), FIML_BLOCK_OK);
    add_fiml_block_gradient(rows, 4, 0.7, work, g_rows.data(), m_rows.data());
    ASSERT_EQ(factor_fiml_block(dense, implied, work, &v_dense), FIML_BLOCK_OK);
    add_fiml_block_gradient(dense, 4, 0.7, work, g_dense.data(), m_dense.data());
    EXPECT_NEAR(v_rows, v_dense, 1e-13);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(g_rows[k], g_dense[k], 1e-13) << "element " << k;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(m_rows[k], m_dense[k], 1e-13) << "mean " << k;
}

// Only the covariances of variables observed together enter: an implied
// Sigma that is not positive definite as a whole still gives the value of
// patterns whose own Sigma_o are, and one nearly singular through a pair
// never observed together gives it to full accuracy.
TEST(FimlKernel, PatternsNeedOnlyTheirOwnCovariances) {
    TrapsOn traps;
    // Variables 0 and 1 are never observed together.
    const struct { double r01, r02, r12; } cases[] = {{1.9, 0.5, 0.2}, {0.9999999, 0.5, 0.5}};
    const std::vector<double> mu = {0.0, 0.0, 0.0};
    const std::vector<double> records = {0.5, 0.0, 1.0, 1.0, 0.0, -1.0, 2.0, 1.0};
    FimlCases cases_data;
    cases_data.blocks.push_back(fiml_block_from_records({0, 2}, records.data(), 1, 4));
    cases_data.blocks.push_back(fiml_block_from_records({1, 2}, records.data() + 4, 1, 4));
    cases_data.observed_in_incomplete = 4.0;
    cases_data.incomplete_count = 2.0;
    FimlGroupData g;
    g.p = 3;
    g.cases = &cases_data;
    g.n_incomplete = 2.0;
    // Each pattern's kernel in closed form: |Sigma_o| = 1 - r^2.
    auto kernel = [](double r, double x, double y) {
        const double det = 1.0 - r * r;
        return std::log(det) + (x * x - 2.0 * r * x * y + y * y) / det;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r01);
        const std::vector<double> sigma = {1.0, c.r01, 1.0, c.r02, c.r12, 1.0};
        double value = 0.0;
        ASSERT_EQ(fiml_value_at(g, sigma.data(), mu.data(), &value), 0);
        const double want =
            (kernel(c.r02, 0.5, 1.0) + kernel(c.r12, -1.0, 2.0)) / 2.0 + 2.0 * kLnTwoPi;
        EXPECT_NEAR(value, want, 1e-13);
    }
}

// The covariance part of the information formed in panels of rows gives
// the rows of the whole matrix, whichever rows a panel starts and ends at.
TEST(FimlKernel, InformationPanelsHoldTheRowsOfTheWholeMatrix) {
    const std::vector<double> records = {0.4, 0, -1.2, 0.3, 0, 2.0};
    const FimlBlock b = fiml_block_from_records({0, 2, 3}, records.data(), 1, 6);
    std::vector<double> sigma(15, 0.0), mu(5, 0.0);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j <= i; ++j) sigma[pelox::packed_index(i, j)] = i == j ? 1.5 + i : 0.3;
    const FimlImplied implied = fiml_implied(5, sigma.data(), mu.data());
    FimlBlockWork work;
    double v = 0.0;
    ASSERT_EQ(factor_fiml_block(b, implied, work, &v), FIML_BLOCK_OK);
    const int c = 15;
    std::vector<double> whole(c * c, 0.0);
    add_fiml_block_cov_information(b, 5, 0.5, work, 0, c, whole.data());
    // K (whole + whole') at packed (i, j), (k, l) is W_ik W_jl + W_il W_jk
    // over the present variables, 0 elsewhere.
    const std::vector<int32_t> place = {0, -1, 1, 2, -1};
    auto w = [&](int i, int j) { return work.w[place[i] + place[j] * 3]; };
    for (int i = 0, r = 0; i < 5; ++i)
        for (int j = 0; j <= i; ++j, ++r)
            for (int k = 0, s = 0; k < 5; ++k)
                for (int l = 0; l <= k; ++l, ++s) {
                    const bool seen =
                        place[i] >= 0 && place[j] >= 0 && place[k] >= 0 && place[l] >= 0;
                    const double want = seen ? 0.5 * (w(i, k) * w(j, l) + w(i, l) * w(j, k)) : 0.0;
                    EXPECT_NEAR(whole[r * c + s] + whole[s * c + r], want, 1e-15)
                        << "(" << i << "," << j << ") (" << k << "," << l << ")";
                }
    for (const auto& [first, last] : {std::pair{0, 4}, std::pair{4, 9}, std::pair{9, 15}}) {
        std::vector<double> panel((last - first) * c, 0.0);
        add_fiml_block_cov_information(b, 5, 0.5, work, first, last, panel.data());
        for (int r = first; r < last; ++r)
            for (int s = 0; s < c; ++s)
                EXPECT_EQ(panel[(r - first) * c + s], whole[r * c + s]) << r << ", " << s;
    }
}

}  // namespace
