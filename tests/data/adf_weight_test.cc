// The ADF weight estimates and the univariate kurtosis against closed forms
// on small samples, and the agreement of the full and diagonal forms.
#include "data/adf_weight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/adf_moments.h"
#include "data/kurtosis.h"
#include "packed_index.h"
#include "tests/test_util.h"

using namespace pelox::data;

namespace tol = pelox::test::tol;

namespace {

// The biased skewness reference is written with nine decimals.
constexpr double kPrintedSkewness = 1e-9;

using pelox::packed_index;

// Sums of a sample (rows of p values) about its mean, divisor d0 = N, with
// the divisor-(N-1) covariances (the standard deviations the scale of the
// univariate powers).
struct Sample {
    int p;
    std::vector<double> mean, cov, sd;
    AdfSums sums;
    Sample(const std::vector<std::vector<double>>& rows, bool full, bool third)
        : p(static_cast<int>(rows[0].size())),
          mean(means(rows)),
          cov(covariances(rows, mean)),
          sd(deviations(cov, p)),
          sums(request(rows, full, third, sd)) {
        for (const auto& r : rows) {
            std::vector<double> x(p);
            for (int i = 0; i < p; ++i) x[i] = r[i] - mean[i];
            sums.add(x.data(), 1.0, 1.0);
        }
        sums.finish();
    }
    static std::vector<double> means(const std::vector<std::vector<double>>& rows) {
        const double n = static_cast<double>(rows.size());
        std::vector<double> m(rows[0].size(), 0.0);
        for (const auto& r : rows)
            for (size_t i = 0; i < m.size(); ++i) m[i] += r[i] / n;
        return m;
    }
    static std::vector<double> covariances(const std::vector<std::vector<double>>& rows,
                                           const std::vector<double>& m) {
        const double n = static_cast<double>(rows.size());
        const int q = static_cast<int>(m.size());
        std::vector<double> c(pelox::packed_size(q), 0.0);
        for (const auto& r : rows)
            for (int i = 0; i < q; ++i)
                for (int j = 0; j <= i; ++j)
                    c[packed_index(i, j)] += (r[i] - m[i]) * (r[j] - m[j]) / (n - 1.0);
        return c;
    }
    static std::vector<double> deviations(const std::vector<double>& c, int q) {
        std::vector<double> s;
        for (int i = 0; i < q; ++i) s.push_back(std::sqrt(c[packed_index(i, i)]));
        return s;
    }
    static AdfSumsRequest request(const std::vector<std::vector<double>>& rows, bool full,
                                  bool third, const std::vector<double>& scale) {
        AdfSumsRequest q;
        q.p = static_cast<int>(rows[0].size());
        q.full = full;
        q.third_order = third;
        q.univariate = true;
        q.univariate_scale = scale.data();
        q.divisor = static_cast<double>(rows.size());
        return q;
    }
    AdfWeightInput input() const {
        AdfWeightInput in;
        in.p = p;
        in.d0 = static_cast<double>(sums.used);
        in.d1 = in.d0 - 1.0;
        in.s = cov.data();
        in.sd = sd.data();
        return in;
    }
};

const std::vector<std::vector<double>> kOneVariable = {{1}, {2}, {3}, {4}, {10}};

// x = 1, 2, 3, 4, 10: m2 = 10, m4 = 278.8 (divisor N), so the plain
// estimate is m4 - m2^2 = 178.8; the unbiased one, with e = 5/6,
// f = 10/3 and g = -35/12, is f m4 + (g - 2e) m2^2 = 471.
TEST(AdfWeight, OneVariableEstimatesAgreeWithClosedForms) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "diagonal");
        const struct {
            AdfEstimate est;
            double want;
        } cases[] = {{ADF_PLAIN, 178.8}, {ADF_UNBIASED, 471.0}};
        for (const auto& c : cases) {
            Sample s(kOneVariable, full, false);
            std::vector<double> w = s.sums.fourth;
            if (full)
                adf_weight_full(c.est, s.input(), w.data());
            else
                adf_weight_diagonal(c.est, s.input(), w.data(), nullptr);
            EXPECT_NEAR_REL(w[0], c.want, tol::kSmallMatrix);
        }
    }
}

// Skewness and kurtosis have no units: the sample in units of 1e-80, whose
// fourth powers are below the smallest normal double, or of 1e45 gives the
// values of the sample as it is, with either divisor.
TEST(AdfWeight, OneVariableSkewnessAndKurtosis) {
    const KurtosisDivisors d = kurtosis_divisors("DF      ", 5.0, 5.0);
    const struct {
        bool biased;
        double skew, kurt;
    } cases[] = {{false, 1.697056274847714, 3.152}, {true, 1.138419958, -0.212}};
    for (const double unit : {1.0, 1e-80, 1e45}) {
        SCOPED_TRACE(unit);
        std::vector<std::vector<double>> rows = kOneVariable;
        for (auto& r : rows) r[0] *= unit;
        Sample s(rows, true, false);
        for (const auto& c : cases) {
            double skew = 0.0, kurt = 0.0;
            univariate_kurtosis(1, s.mean.data(), s.sd.data(), s.sums.u3.data(), s.sums.u4.data(),
                                d, c.biased, &skew, &kurt);
            EXPECT_NEAR(skew, c.skew, kPrintedSkewness);
            EXPECT_NEAR(kurt, c.kurt, tol::kMatrixChain);
        }
    }
}

TEST(AdfWeight, ConstantVariableAndTinySamples) {
    const KurtosisDivisors d = kurtosis_divisors("DF      ", 5.0, 5.0);
    const double mean = 7.0, sd = 0.0, u3 = 0.0, u4 = 0.0;
    double skew = 1.0, kurt = 1.0;
    univariate_kurtosis(1, &mean, &sd, &u3, &u4, d, false, &skew, &kurt);
    EXPECT_EQ(skew, 0.0);
    EXPECT_EQ(kurt, -3.0);
    // A spread below the rounding of the mean (1e6 times 2^-53) is a
    // constant's under either divisor, whatever sums its noise gave: the
    // standard deviation is what is compared, not the sum of squares.
    const double large_mean = 1e6, noise_sd = 8e-11, noise_u3 = 1.0, noise_u4 = 2.0;
    for (const bool biased : {false, true}) {
        SCOPED_TRACE(biased);
        skew = kurt = 1.0;
        univariate_kurtosis(1, &large_mean, &noise_sd, &noise_u3, &noise_u4, d, biased, &skew,
                            &kurt);
        EXPECT_EQ(skew, 0.0);
        EXPECT_EQ(kurt, -3.0);
    }
    const KurtosisDivisors three = kurtosis_divisors("DF      ", 3.0, 3.0);
    const double sd1 = 1.0;
    univariate_kurtosis(1, &mean, &sd1, &u3, &u4, three, false, &skew, &kurt);
    EXPECT_TRUE(std::isnan(skew));
    EXPECT_TRUE(std::isnan(kurt));
}

// The unbiased estimate divides by (d0-2)(d0-3) and d0-1: weights summing
// to 3 or less must be refused rather than give a division by zero or a
// sign-flipped matrix.
TEST(AdfWeight, UnbiasedEstimateNeedsMoreThanThree) {
    EXPECT_FALSE(unbiased_estimate_defined(3.0));
    EXPECT_FALSE(unbiased_estimate_defined(2.0));
    EXPECT_FALSE(unbiased_estimate_defined(2.5));
    EXPECT_FALSE(unbiased_estimate_defined(3.0000000000000018));  // forty weights of 0.075
    EXPECT_TRUE(unbiased_estimate_defined(3.5));
}

// The diagonal form is the diagonal of the full form, for every estimate.
TEST(AdfWeight, DiagonalFormIsTheDiagonalOfTheFullForm) {
    const std::vector<std::vector<double>> rows = {
        {1.0, 2.0, 0.5}, {2.0, 1.0, 1.5}, {4.0, 3.5, 0.0}, {0.5, 2.5, 2.0},
        {3.0, 5.0, 1.0}, {2.5, 0.5, 3.5}, {6.0, 4.0, 2.5}, {1.5, 1.0, 0.5}};
    for (const AdfEstimate est : {ADF_PLAIN, ADF_UNBIASED, ADF_CORRELATION}) {
        SCOPED_TRACE(static_cast<int>(est));
        Sample full(rows, true, false), diag(rows, false, true);
        AdfWeightInput fi = full.input(), di = diag.input();
        std::vector<double> corr = full.cov;
        if (est == ADF_CORRELATION) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j <= i; ++j) corr[packed_index(i, j)] /= full.sd[i] * full.sd[j];
            fi.s = di.s = corr.data();
        }
        std::vector<double> wf = full.sums.fourth, wd = diag.sums.fourth, t = diag.sums.third;
        adf_weight_full(est, fi, wf.data());
        adf_weight_diagonal(est, di, wd.data(), t.data());
        for (int r = 0; r < 6; ++r)
            EXPECT_NEAR(wd[r], wf[packed_index(r, r)], tol::kMatrixChain) << r;
        if (est != ADF_CORRELATION) continue;
        // The variances of a correlation matrix do not vary: their weight is 0.
        for (int k = 0; k < 3; ++k) {
            const int v = k * (k + 3) / 2;
            EXPECT_NEAR(wf[packed_index(v, v)], 0.0, tol::kSmallMatrix);
        }
    }
}

}  // namespace
