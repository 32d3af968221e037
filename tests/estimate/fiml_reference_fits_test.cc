// The saturated and baseline fits of a FIML group against closed forms:
// complete data give the sample moments, a monotone pattern the factored
// likelihood's estimates, and the baseline the available-case moments.
#include "estimate/fiml_reference_fits.h"

#include <gtest/gtest.h>

#include <cmath>

#include "packed_index.h"
#include "test_util.h"
#include "tests/tolerances.h"

using pelox::evaluate::fiml_block_from_records;
using pelox::evaluate::FimlCases;
using pelox::evaluate::FimlGroupData;
using pelox::evaluate::kFimlLogTwoPi;
using namespace pelox::estimate;

namespace tol = pelox::test::tol;

namespace {

constexpr double kMomentTol = 1e-10;

// Means m and covariances s (packed, divisor n) of the rows' first v
// variables.
void sample_moments(const std::vector<std::vector<double>>& rows, int v, std::vector<double>& m,
                    std::vector<double>& s) {
    const double n = static_cast<double>(rows.size());
    m.assign(v, 0.0);
    s.assign(pelox::packed_size(v), 0.0);
    for (const auto& r : rows)
        for (int i = 0; i < v; ++i) m[i] += r[i] / n;
    for (const auto& r : rows)
        for (int i = 0; i < v; ++i)
            for (int j = 0; j <= i; ++j)
                s[pelox::packed_index(i, j)] += (r[i] - m[i]) * (r[j] - m[j]) / n;
}

// A group of p variables: n complete observations of means m and
// covariances s, and the incomplete ones of `cases`.
FimlGroupData group_data(int32_t p, const FimlCases& cases, const std::vector<double>& s,
                         const std::vector<double>& m, double n) {
    FimlGroupData data;
    data.p = p;
    data.cases = &cases;
    data.s = s.data();
    data.s_means = m.data();
    data.complete_moments = true;
    data.nobs = data.weight_count = n;
    data.n_incomplete = cases.incomplete_count;
    return data;
}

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
        data = group_data(2, cases, s, means, n);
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

// Two variables, each also observed alone, with two complete pairs: the
// pairs lie on a line, and a covariance matrix that tends to a singular one
// along it raises their likelihood without bound while the lone values keep
// theirs, so the saturated likelihood has no maximum.  EM heads for that
// matrix and is stopped long before its iteration limit (it once ran on,
// or met its step test where the rounding chose).  A third pair off the
// line gives the likelihood its maximum, which EM reaches.
TEST(FimlReferenceFits, NoMaximumIsFoundOutEarly) {
    // Far fewer steps than the iteration limit: EM approaches the singular
    // matrix by a constant factor per step.
    constexpr int32_t kEarly = 1000;
    const std::vector<double> only_x1 = {0.5, 0.0, 1.0, 2.0, 0.0, 1.0, 4.1, 0.0, 1.0};
    const std::vector<double> only_x2 = {0.0, 1.0, 1.0, 0.0, 3.5, 1.0, 0.0, 6.2, 1.0};
    const struct {
        const char* name;
        std::vector<std::vector<double>> pairs;
        int32_t status;
    } cases[] = {
        {"two pairs", {{1.0, 2.0}, {3.0, 5.0}}, REFFIT_NO_MAXIMUM},
        {"three pairs", {{1.0, 2.0}, {3.0, 5.0}, {2.5, 2.0}}, REFFIT_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> means, s;
        sample_moments(c.pairs, 2, means, s);
        FimlCases cases;
        cases.blocks.push_back(fiml_block_from_records({0}, only_x1.data(), 3, 3));
        cases.blocks.push_back(fiml_block_from_records({1}, only_x2.data(), 3, 3));
        cases.incomplete_count = cases.observed_in_incomplete = 6.0;
        ReferenceFit fit;
        const int32_t status = fit_saturated_fiml(
            group_data(2, cases, s, means, static_cast<double>(c.pairs.size())), fit);
        EXPECT_EQ(status, c.status) << reference_fit_status_name(status);
        EXPECT_LT(fit.iterations, kEarly);
    }
}

TEST(FimlReferenceFits, VariableNeverObservedFails) {
    Bivariate b;
    b.data.complete_moments = false;
    b.data.nobs = 0.0;
    ReferenceFit fit;
    EXPECT_EQ(fit_saturated_fiml(b.data, fit), REFFIT_NO_OBSERVATIONS);
    EXPECT_EQ(fit_baseline_fiml(b.data, fit), REFFIT_NO_OBSERVATIONS);
}

// Nested monotone patterns of three variables: x1 always, x2 in all but
// the last two observations, x3 only in the complete ones.  The saturated
// fit factors into regressions (Anderson 1957): x2 on x1 over the
// observations that have x2, x3 on (x1, x2) over the complete ones.
TEST(FimlReferenceFits, NestedMonotonePatternsGiveTheFactoredLikelihoodEstimates) {
    const std::vector<std::vector<double>> complete = {
        {1.0, 2.0, 0.5}, {2.5, 2.9, 1.7}, {3.0, 4.4, 2.2}, {4.2, 4.0, 2.0},
        {5.1, 6.3, 3.9}, {2.2, 3.1, 1.1}, {3.7, 3.3, 2.8}, {0.4, 1.5, 0.2}};
    // Two observations without x3 (kept as deviation rows) and three with x1 only.
    const std::vector<double> no_x3 = {2.8, 3.6, 0.0, 1.0, 4.6, 4.1, 0.0, 1.0};
    const std::vector<double> only_x1 = {0.5, 0.0, 0.0, 1.0, 6.0, 0.0,
                                         0.0, 1.0, 3.3, 0.0, 0.0, 1.0};
    std::vector<double> m3, s3;
    sample_moments(complete, 3, m3, s3);
    FimlCases cases;
    cases.blocks.push_back(fiml_block_from_records({0, 1}, no_x3.data(), 2, 4));
    cases.blocks.push_back(fiml_block_from_records({0}, only_x1.data(), 3, 4));
    ASSERT_EQ(cases.blocks[0].deviation_rows, 2);
    cases.incomplete_count = 5.0;
    cases.observed_in_incomplete = 7.0;
    const FimlGroupData data = group_data(3, cases, s3, m3, 8.0);
    // x1 over all 13 observations.
    std::vector<std::vector<double>> with_x2 = complete, all = complete;
    for (int r = 0; r < 2; ++r) with_x2.push_back({no_x3[4 * r], no_x3[4 * r + 1], 0.0});
    all.insert(all.end(), with_x2.begin() + 8, with_x2.end());
    for (int r = 0; r < 3; ++r) all.push_back({only_x1[4 * r], 0.0, 0.0});
    std::vector<double> m1, s1, m2, s2;
    sample_moments(all, 1, m1, s1);
    sample_moments(with_x2, 2, m2, s2);
    const double b21 = s2[1] / s2[0], e2 = s2[2] - b21 * s2[1];
    const double mu2 = m2[1] + b21 * (m1[0] - m2[0]);
    const double s11 = s1[0], s12 = b21 * s11, s22 = e2 + b21 * b21 * s11;
    // x3 on (x1, x2) in the complete observations.
    const double a11 = s3[0], a21 = s3[1], a22 = s3[2], c1 = s3[3], c2 = s3[4];
    const double det = a11 * a22 - a21 * a21;
    const double g1 = (a22 * c1 - a21 * c2) / det, g2 = (a11 * c2 - a21 * c1) / det;
    const double e3 = s3[5] - g1 * c1 - g2 * c2;
    const double mu3 = m3[2] + g1 * (m1[0] - m3[0]) + g2 * (mu2 - m3[1]);
    const double s13 = g1 * s11 + g2 * s12, s23 = g1 * s12 + g2 * s22;
    const double s33 = e3 + g1 * s13 + g2 * s23;
    ReferenceFit fit;
    ASSERT_EQ(fit_saturated_fiml(data, fit), REFFIT_OK);
    const std::vector<double> want_mu = {m1[0], mu2, mu3};
    const std::vector<double> want_sigma = {s11, s12, s22, s13, s23, s33};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fit.mu[k], want_mu[k], kMomentTol) << "mean " << k;
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(fit.sigma[k], want_sigma[k], kMomentTol) << "covariance " << k;
}

}  // namespace
