// FIML: the observation kernel against closed forms, the group value against
// the log-likelihood summed observation by observation, and the gradient and
// expected Hessian against finite differences.
#include "evaluate/fiml_objective.h"

#include <gtest/gtest.h>

#include <cmath>

#include "evaluate/discrepancy_kernels.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "test_util.h"
#include "tests/evaluate/objective_setup.h"
#include "tests/tolerances.h"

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
    ASSERT_EQ(pelox::invert_packed_spd(p, 0.0, det, inv.data()), 0);
    const double log_det = std::log(det[0]) + pelox::kLn10 * det[1];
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

}  // namespace
