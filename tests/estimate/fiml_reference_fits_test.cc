// The saturated and baseline fits of a FIML group against closed forms:
// complete data give the sample moments, a monotone pattern the factored
// likelihood's estimates, and the baseline the available-case moments.
#include "estimate/fiml_reference_fits.h"

#include <gtest/gtest.h>

#include <cmath>

#include "packed_index.h"
#include "test_util.h"
#include "tests/tolerances.h"

namespace tol = pelox::test::tol;

namespace {

constexpr double kMomentTol = 1e-10;

// A bivariate group: complete pairs (x1, x2), and observations with x2
// missing (present {x1}), each record x1, x2, frequency.
struct Bivariate {
    std::vector<double> x1 = {1.0, 2.5, 3.0, 4.2, 5.1, 2.2, 3.7};
    std::vector<double> x2 = {2.0, 2.9, 4.4, 4.0, 6.3, 3.1, 3.3};
    std::vector<double> only_x1 = {0.5, 6.0, 3.3, 4.8};
    std::vector<double> s, means;
    FimlCases cases;
    FimlGroupData data;
    Bivariate() {
        const double n = static_cast<double>(x1.size());
        means = {0.0, 0.0};
        for (size_t i = 0; i < x1.size(); ++i) {
            means[0] += x1[i] / n;
            means[1] += x2[i] / n;
        }
        s.assign(3, 0.0);
        for (size_t i = 0; i < x1.size(); ++i) {
            const double d1 = x1[i] - means[0], d2 = x2[i] - means[1];
            s[0] += d1 * d1 / n;
            s[1] += d1 * d2 / n;
            s[2] += d2 * d2 / n;
        }
        std::vector<double> records;
        for (double v : only_x1) records.insert(records.end(), {v, 0.0, 1.0});
        cases.blocks.push_back(
            fiml_block_from_records({0}, records.data(), static_cast<int32_t>(only_x1.size()), 3));
        cases.observed_in_incomplete = static_cast<double>(only_x1.size());
        cases.incomplete_count = static_cast<double>(only_x1.size());
        data.p = 2;
        data.cases = &cases;
        data.s = s.data();
        data.s_means = means.data();
        data.complete_moments = true;
        data.nobs = data.weight_count = n;
        data.n_incomplete = cases.incomplete_count;
    }
};

TEST(FimlReferenceFits, CompleteDataSaturatedFitIsTheSampleMoments) {
    Bivariate b;
    b.cases.blocks.clear();
    b.cases.observed_in_incomplete = b.cases.incomplete_count = 0.0;
    b.data.n_incomplete = 0.0;
    ReferenceFit fit;
    ASSERT_EQ(fit_saturated_fiml(b.data, fit), REFFIT_OK);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fit.sigma[k], b.s[k], kMomentTol);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(fit.mu[k], b.means[k], kMomentTol);
    // -2 ln L / N = ln|S| + p + p ln 2 pi at the sample moments.
    const double log_det = std::log(b.s[0] * b.s[2] - b.s[1] * b.s[1]);
    EXPECT_NEAR(fit.value, log_det + 2 + 2 * kFimlLogTwoPi, tol::kMatrixChain);
}

TEST(FimlReferenceFits, MonotonePatternGivesTheFactoredLikelihoodEstimates) {
    // x1 from every observation; x2 by its regression on x1 in the complete
    // pairs (Anderson 1957): mu2 = a + b mu1, s12 = b s11, s22 = e + b^2 s11.
    Bivariate b;
    const double b1 = b.s[1] / b.s[0], a = b.means[1] - b1 * b.means[0];
    const double e = b.s[2] - b1 * b.s[1];
    std::vector<double> all = b.x1;
    all.insert(all.end(), b.only_x1.begin(), b.only_x1.end());
    double mu1 = 0.0, s11 = 0.0;
    for (double v : all) mu1 += v / all.size();
    for (double v : all) s11 += (v - mu1) * (v - mu1) / all.size();
    ReferenceFit fit;
    ASSERT_EQ(fit_saturated_fiml(b.data, fit), REFFIT_OK) << reference_fit_status_name(1);
    EXPECT_NEAR(fit.mu[0], mu1, kMomentTol);
    EXPECT_NEAR(fit.mu[1], a + b1 * mu1, kMomentTol);
    EXPECT_NEAR(fit.sigma[0], s11, kMomentTol);
    EXPECT_NEAR(fit.sigma[1], b1 * s11, kMomentTol);
    EXPECT_NEAR(fit.sigma[2], e + b1 * b1 * s11, kMomentTol);
}

TEST(FimlReferenceFits, BaselineIsTheAvailableCaseMoments) {
    Bivariate b;
    std::vector<double> all = b.x1;
    all.insert(all.end(), b.only_x1.begin(), b.only_x1.end());
    double mu1 = 0.0, s11 = 0.0;
    for (double v : all) mu1 += v / all.size();
    for (double v : all) s11 += (v - mu1) * (v - mu1) / all.size();
    ReferenceFit fit;
    ASSERT_EQ(fit_baseline_fiml(b.data, fit), REFFIT_OK);
    EXPECT_NEAR(fit.mu[0], mu1, kMomentTol);
    EXPECT_NEAR(fit.sigma[0], s11, kMomentTol);
    EXPECT_EQ(fit.sigma[1], 0.0);
    EXPECT_NEAR(fit.mu[1], b.means[1], kMomentTol);
    EXPECT_NEAR(fit.sigma[2], b.s[2], kMomentTol);
    // The saturated model fits at least as well as the baseline.
    ReferenceFit saturated;
    ASSERT_EQ(fit_saturated_fiml(b.data, saturated), REFFIT_OK);
    EXPECT_LT(saturated.value, fit.value);
}

TEST(FimlReferenceFits, VariableNeverObservedFails) {
    Bivariate b;
    b.data.complete_moments = false;
    b.data.nobs = 0.0;
    ReferenceFit fit;
    EXPECT_EQ(fit_saturated_fiml(b.data, fit), REFFIT_NO_OBSERVATIONS);
    EXPECT_EQ(fit_baseline_fiml(b.data, fit), REFFIT_NO_OBSERVATIONS);
}

}  // namespace
