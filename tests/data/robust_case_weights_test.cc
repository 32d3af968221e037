// One robust step of direct robust estimation over a small data set, against
// the closed forms of two residual degrees of freedom: q = −2 ln α, c =
// 1/(1 − α), and the residual form Θ⁻¹ − Θ⁻¹λλ'Θ⁻¹/(λ'Θ⁻¹λ) of one factor.
#include "evaluate/robust_case_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "evaluate/case_reading.h"
#include "packed_index.h"
#include "tests/data/moments_fixture.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace pelox::test {
namespace {

// The chi-square quantile at alpha = 1e-8 is found to about 1e-10 relative; the weights carry it
// into the means.
constexpr double kFarQuantileTol = 1e-8;

class RobustCaseWeights : public MomentsTest {
  protected:
    // y1-y3 with a frequency and a weight; the model's order is y3, y1, y2.
    void SetUp() override {
        MomentsTest::SetUp();
        write_file("robust.csv",
                   "y1,y2,y3,f,w\n"
                   "1.5,2.4,3.1,1,1\n"
                   "0.2,1.1,2.8,2.7,1\n"  // counts twice
                   "2.1,2.9,3.9,1,0.5\n"
                   "9.0,-4.0,3.0,1,1\n"  // an outlier
                   "1.0,2.0,,1,1\n"      // incomplete
                   "1.7,2.2,3.4,1,0\n"   // weight 0
                   "0.8,1.9,2.5,1,1\n");
        group("robust", {{"y1", 1}, {"y2", 2}, {"y3", 3}}, {}, 4, 5);
        g_.data_nobs = 6.0;  // the complete observations' frequencies
        form_.n_endo = 3;
        form_.n_endo_obs = 3;
        form_.n_exo = 1;
        refs_form_[0] = NAMEREF{"y3", 2, 0};
        refs_form_[1] = NAMEREF{"y1", 2, 1};
        refs_form_[2] = NAMEREF{"y2", 2, 2};
        refs_form_[3] = NAMEREF{"F", 1, 0};
        for (int k = 0; k < 4; ++k) ptrs_[k] = &refs_form_[k];
        form_.variable_refs = ptrs_;
        ASSERT_EQ(G_Read_Order_Residual_Weights(&g_, &form_, 1, METHOD_ML), CASEREAD_OK);
        // One factor in the model's order (y3, y1, y2).
        part_.n_endogenous_observed = 3;
        part_.n_factors = 1;
        part_.factor_effects = lambda_;
        part_.error_covariance = theta_;
        part_.intercepts = intercepts_;
        weights_.kind = 1;
        weights_.partition = &part_;
        weights_.residual_weight = m_;
        ASSERT_EQ(build_score_weight_matrices(m_, nullptr, nullptr, nullptr, &part_, 0, 1), 0);
    }

    // The expected robust means and covariance (group order) by the closed
    // forms, from the rows that count.
    void expected(double alpha, std::vector<double>* means, std::vector<double>* cov,
                  const double* centre = nullptr, std::vector<double>* second = nullptr) {
        const double rows[5][3] = {
            {1.5, 2.4, 3.1}, {0.2, 1.1, 2.8}, {2.1, 2.9, 3.9}, {9.0, -4.0, 3.0}, {0.8, 1.9, 2.5}};
        const double fw[5] = {1, 2, 0.5, 1, 1};
        const double q = -2.0 * std::log(alpha), c = 1.0 / (1.0 - alpha), r = std::sqrt(q);
        // P in the model's order from the diagonal Θ.
        double ti[3], lal = 0.0;
        for (int i = 0; i < 3; ++i) {
            ti[i] = 1.0 / theta_[packed_index(i, i)];
            lal += lambda_[i] * lambda_[i] * ti[i];
        }
        std::vector<double> w1(5);
        double sum = 0.0;
        means->assign(3, 0.0);
        for (int k = 0; k < 5; ++k) {
            const double y[3] = {rows[k][2], rows[k][0], rows[k][1]};  // model order
            double e[3], d2 = 0.0;
            for (int i = 0; i < 3; ++i) e[i] = y[i] - intercepts_[i];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const double pij =
                        (i == j ? ti[i] : 0.0) - ti[i] * lambda_[i] * lambda_[j] * ti[j] / lal;
                    d2 += e[i] * pij * e[j];
                }
            const double d = std::sqrt(d2);
            w1[k] = d <= r ? 1.0 : r / d;
            sum += w1[k] * fw[k];
            for (int i = 0; i < 3; ++i) (*means)[i] += w1[k] * fw[k] * rows[k][i];
        }
        for (double& m : *means) m /= sum;
        cov->assign(6, 0.0);
        for (int k = 0; k < 5; ++k)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j <= i; ++j)
                    (*cov)[packed_index(i, j)] += c * w1[k] * w1[k] * fw[k] *
                                                  (rows[k][i] - (*means)[i]) *
                                                  (rows[k][j] - (*means)[j]) / 6.0;
        if (second == nullptr) return;
        second->assign(6, 0.0);
        for (int k = 0; k < 5; ++k)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j <= i; ++j)
                    (*second)[packed_index(i, j)] += c * w1[k] * w1[k] * fw[k] *
                                                     (rows[k][i] - centre[i]) *
                                                     (rows[k][j] - centre[j]) / 6.0;
    }

    RAMFORM form_{};
    NAMEREF refs_form_[4];
    NAMEREF* ptrs_[4];
    double lambda_[3] = {1.0, 0.8, 0.6};
    double theta_[6] = {0.5, 0.0, 0.4, 0.0, 0.0, 0.3};
    double intercepts_[3] = {3.0, 1.0, 2.0};
    double m_[6] = {};
    SCOREPARTITION part_{};
    SCOREWEIGHTS weights_{};
};

TEST_F(RobustCaseWeights, MeansAndCovariancesFromTheResidualDistances) {
    for (double alpha : {0.05, 0.3}) {
        SCOPED_TRACE(alpha);
        std::vector<double> means(3), cov(6), second(6);
        const double centre[3] = {1.0, 2.0, 3.0};
        ASSERT_EQ(compute_robust_case_weights(means.data(), cov.data(), second.data(), centre,
                                              weights_, alpha, 1, &g_),
                  ROBUST_WEIGHTS_OK);
        std::vector<double> want_means, want_cov, want_second;
        expected(alpha, &want_means, &want_cov, centre, &want_second);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(means[i], want_means[i], tol::kMatrixChain) << i;
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(cov[k], want_cov[k], tol::kMatrixChain) << k;
            EXPECT_NEAR(second[k], want_second[k], tol::kMatrixChain) << k;
        }
    }
}

TEST_F(RobustCaseWeights, ZeroTailProportionIsClampedAndEdgeCases) {
    // α = 0 (which the grammar allows) works as α = 1e-8 instead of
    // failing to form a cut-off.
    std::vector<double> means(3), cov(6), want_means, want_cov;
    ASSERT_EQ(compute_robust_case_weights(means.data(), cov.data(), nullptr, nullptr, weights_, 0.0,
                                          1, &g_),
              ROBUST_WEIGHTS_OK);
    expected(1e-8, &want_means, &want_cov);
    // The quantile that far in the tail is found to about 1e-10 relative.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(means[i], want_means[i], kFarQuantileTol) << i;
    // Three factors on three variables leave no degrees of freedom: nothing
    // is written.
    part_.n_factors = 3;
    std::vector<double> untouched = {-7, -7, -7};
    EXPECT_EQ(compute_robust_case_weights(untouched.data(), nullptr, nullptr, nullptr, weights_,
                                          0.05, 1, &g_),
              ROBUST_WEIGHTS_NO_DF);
    EXPECT_EQ(untouched, (std::vector<double>{-7, -7, -7}));
    EXPECT_STREQ(robust_case_weight_code_name(ROBUST_WEIGHTS_NO_DF), "ROBUST_WEIGHTS_NO_DF");
}

}  // namespace
}  // namespace pelox::test
