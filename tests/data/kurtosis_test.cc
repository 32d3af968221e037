// Kurtosis of the Holzinger-Swineford (1939) tests x1-x9 from the sums of
// one data pass, with the summaries the kurtosis tables derive from them.
#include "data/kurtosis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/adf_moments.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "tests/test_util.h"

using namespace pelox::data;

namespace tol = pelox::test::tol;

namespace {

using pelox::packed_index;
using pelox::packed_size;

// Published to six decimals.
constexpr double kSixDecimals = 5e-7;

// Runs accumulated fourth-moment sums through the kurtosis functions and compares the results with
// fixed numbers. The first test makes two passes over the raw rows for means and covariances,
// feeds centred rows to the accumulator, finishes it, and passes its sums to the univariate, kappa
// and top-contribution functions. The second drives the accumulator with three hand-picked values,
// so the ranking can be checked by hand.
TEST(Kurtosis, HolzingerSwinefordAgreesWithPublishedValues) {
    const auto rows =
        pelox::test::read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    const int p = 9;
    const double n = static_cast<double>(rows.size());
    ASSERT_EQ(rows.size(), 301u);
    std::vector<double> mean(p, 0.0), cov(packed_size(p), 0.0), sd(p);
    for (const auto& r : rows)
        for (int i = 0; i < p; ++i) mean[i] += r[i] / n;
    // The deviations need the final means, so this cannot be merged with the pass above.
    for (const auto& r : rows)
        for (int i = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j)
                cov[packed_index(i, j)] += (r[i] - mean[i]) * (r[j] - mean[j]) / (n - 1.0);
    for (int i = 0; i < p; ++i) sd[i] = std::sqrt(cov[packed_index(i, i)]);
    // The inversion overwrites its argument, and cov itself is still needed for the kappa
    // estimates.
    std::vector<double> inverse = cov;
    double det[2];
    ASSERT_EQ(pelox::numeric::invert_packed_spd(p, 1e-12, det, inverse.data()), 0);

    AdfSumsRequest req;
    req.p = p;
    req.full = true;
    req.univariate = true;
    req.univariate_scale = sd.data();
    req.s_inverse = inverse.data();
    req.divisor = n;
    AdfSums sums(req);
    for (const auto& r : rows) {
        std::vector<double> x(p);
        // The accumulator is given deviations from the mean, not raw scores.
        for (int i = 0; i < p; ++i) x[i] = r[i] - mean[i];
        sums.add(x.data(), 1.0, 1.0);
    }
    sums.finish();
    const KurtosisDivisors d = kurtosis_divisors("DF      ", n, n);
    // Rescales fourth-order sums built on one covariance divisor to another: a covariance factor
    // n/d.l enters them squared.
    const double a = (n / d.l) * (n / d.l);
    // The expected coefficient under normality, 9 · 11 = 99, so an excess of 4.590911 means b =
    // 103.590911 and b / v = 1.046373.
    const double v = p * (p + 2.0);

    // Mardia's coefficients as the kurtosis table derives them.
    const double b = sums.mardia * a / n;
    const double excess = b - v;
    EXPECT_NEAR(excess, 4.590911, kSixDecimals);
    EXPECT_NEAR(b / v, 1.046373, kSixDecimals);
    EXPECT_NEAR(excess / std::sqrt(8.0 * v / n), 2.830216, kSixDecimals);
    EXPECT_NEAR(excess / v, 0.046373, kSixDecimals);

    std::vector<double> skew(p), kurt(p);
    univariate_kurtosis(p, mean.data(), sd.data(), sums.u3.data(), sums.u4.data(), d, false,
                        skew.data(), kurt.data());
    double sum = 0.0, adjusted = 0.0;
    for (int i = 0; i < p; ++i) {
        sum += kurt[i];
        // Raises each kurtosis to at least -6/(p + 2), here -6/11 or about -0.545, before
        // averaging.
        adjusted += std::fmax(kurt[i], -6.0 / (p + 2.0));
    }
    EXPECT_NEAR(sum / (3.0 * p), 0.060178, kSixDecimals);
    EXPECT_NEAR(adjusted / (3.0 * p), 0.072878, kSixDecimals);
    EXPECT_NEAR(skew[5], 0.866566, kSixDecimals);
    EXPECT_NEAR(kurt[7], 1.239779, kSixDecimals);

    // NAN makes the checks below fail if the call leaves an output unwritten.
    double kappa_mean = NAN, kappa_ls = NAN;
    kappa_estimates(p, cov.data(), sums.fourth.data(), d.l, d.m, &kappa_mean, &kappa_ls);
    EXPECT_NEAR(kappa_mean, 0.039246, kSixDecimals);
    EXPECT_NEAR(kappa_ls, 0.019746, kSixDecimals);

    double top[kTopKurtosis];
    // Normalizing rescales the list in place, so it works on a copy.
    std::copy(sums.top_contrib, sums.top_contrib + kTopKurtosis, top);
    ASSERT_EQ(normalize_top_contributions(p, top, sums.top_obs, a, d.m), kTopKurtosis);
    const int obs[] = {180, 163, 262, 78, 233};
    const double contrib[] = {448.951912, 435.764061, 412.107208, 348.816996, 301.641817};
    for (int k = 0; k < kTopKurtosis; ++k) {
        EXPECT_EQ(sums.top_obs[k], obs[k]);
        EXPECT_NEAR(top[k], contrib[k], kSixDecimals);
    }
}

// The top list keeps the largest |contribution| first; with fewer used
// observations than places only those count.
TEST(Kurtosis, TopListOrderAndCount) {
    AdfSumsRequest req;
    req.p = 1;
    const double inverse = 1.0;
    req.s_inverse = &inverse;
    AdfSums sums(req);
    // The list is read without finish(), so add() alone must keep it in order.
    for (const double x : {1.0, 2.0, 0.0}) sums.add(&x, 1.0, 1.0);
    // Contributions x^4 - 3: -2, 13, -3 -> ordered 13 (2nd), -3 (3rd), -2 (1st).
    EXPECT_EQ(sums.top_obs[0], 2);
    EXPECT_EQ(sums.top_obs[1], 3);
    EXPECT_EQ(sums.top_obs[2], 1);
    double top[kTopKurtosis];
    std::copy(sums.top_contrib, sums.top_contrib + kTopKurtosis, top);
    EXPECT_EQ(normalize_top_contributions(1, top, sums.top_obs, 1.0, 3.0), 3);
    // With p = 1 and a last argument of 3, 8p(p + 2)/3 = 8, hence the division of 13 by √8.
    EXPECT_NEAR(top[0], 13.0 / std::sqrt(8.0), tol::kSummation);
}

}  // namespace
