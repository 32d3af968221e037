// Latent-score weights against closed forms: without factors M = Θ⁻¹; with
// factors M is the generalized-least-squares residual form
// Θ⁻¹ − Θ⁻¹Λ(Λ'Θ⁻¹Λ)⁻¹Λ'Θ⁻¹, which annihilates Λ; Q is the inverse joint
// covariance of the exogenous values and Bartlett factor scores.
#include "evaluate/score_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "packed_index.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace tol = pelox::test::tol;

namespace {

// Entries of the inverse of Theta run to 1/det, near 20 here, and M subtracts nearly equal products
// of them.
constexpr double kInverseAbs = 1e-9;

using pelox::packed_index;

constexpr double kScoreWeightsExact = 1e-12;

SCOREPARTITION partition(int nx, int ny, int e, std::vector<double>& lambda_t,
                         std::vector<double>& theta, std::vector<double>* joint = nullptr) {
    SCOREPARTITION p{};
    p.n_exogenous_observed = nx;
    p.n_endogenous_observed = ny;
    p.n_factors = e;
    p.factor_effects = lambda_t.data();
    p.error_covariance = theta.data();
    p.joint_covariance = joint != nullptr ? joint->data() : nullptr;
    return p;
}

TEST(ScoreWeights, WithoutFactorsTheWeightIsTheInverseErrorCovariance) {
    std::vector<double> none, theta = {2.0, 0.5, 1.0};
    SCOREPARTITION p = partition(0, 2, 0, none, theta);
    std::vector<double> m(3);
    ASSERT_EQ(build_score_weight_matrices(m.data(), nullptr, nullptr, nullptr, &p, 0, 1),
              SCORE_WEIGHTS_OK);
    const double det = 2.0 * 1.0 - 0.25;
    EXPECT_NEAR(m[0], 1.0 / det, kScoreWeightsExact);
    EXPECT_NEAR(m[1], -0.5 / det, kScoreWeightsExact);
    EXPECT_NEAR(m[2], 2.0 / det, kScoreWeightsExact);
}

TEST(ScoreWeights, OneFactorThreeIndicators) {
    // Λ = (1, 0.8, 0.6), Θ = diag(0.5, 0.4, 0.3) with one error covariance.
    std::vector<double> lambda_t = {1.0, 0.8, 0.6};
    std::vector<double> theta = {0.5, 0.0, 0.4, 0.1, 0.0, 0.3};
    SCOREPARTITION p = partition(0, 3, 1, lambda_t, theta);
    std::vector<double> m(6), w(3), r(9);
    ASSERT_EQ(build_score_weight_matrices(m.data(), nullptr, w.data(), r.data(), &p, 0, 1),
              SCORE_WEIGHTS_OK);
    // Closed form from Θ⁻¹ by cofactors (Θ couples the first and third).
    const double det = 0.5 * 0.4 * 0.3 - 0.1 * 0.1 * 0.4;
    const double ti[3][3] = {
        {0.12 / det, 0, -0.04 / det}, {0, (0.15 - 0.01) / det, 0}, {-0.04 / det, 0, 0.2 / det}};
    double a[3], lal = 0.0;
    for (int i = 0; i < 3; ++i) {
        a[i] = 0.0;
        for (int j = 0; j < 3; ++j) a[i] += ti[i][j] * lambda_t[j];
        lal += lambda_t[i] * a[i];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j)
            EXPECT_NEAR(m[packed_index(i, j)], ti[i][j] - a[i] * a[j] / lal, kInverseAbs) << i << j;
    // M·Λ = 0, R·Λ = 0 and the Bartlett scores are unbiased: W·Λ = 1.
    double wl = 0.0;
    for (int i = 0; i < 3; ++i) {
        double ml = 0.0, rl = 0.0;
        for (int j = 0; j < 3; ++j) {
            ml += m[packed_index(i, j)] * lambda_t[j];
            rl += r[i * 3 + j] * lambda_t[j];
        }
        EXPECT_NEAR(ml, 0.0, kScoreWeightsExact);
        EXPECT_NEAR(rl, 0.0, kScoreWeightsExact);
        wl += w[i] * lambda_t[i];
    }
    EXPECT_NEAR(wl, 1.0, kScoreWeightsExact);
    // Rank 2: a leading 2 × 2 minor is positive, the determinant is 0.
    const double minor = m[0] * m[2] - m[1] * m[1];
    EXPECT_GT(minor, 1e-3);
    const double d3 = m[0] * (m[2] * m[5] - m[4] * m[4]) - m[1] * (m[1] * m[5] - m[4] * m[3]) +
                      m[3] * (m[1] * m[4] - m[2] * m[3]);
    EXPECT_NEAR(d3, 0.0, kInverseAbs);
}

TEST(ScoreWeights, JointFormIsTheInverseCovarianceOfExogenousValuesAndScores) {
    // nx = 1, ny = 3, e = 1: joint covariance of (x, f) = [[1.5, 0.3], [0.3, 0.8]].
    std::vector<double> lambda_t = {1.0, 0.7, 0.9};
    std::vector<double> theta = {0.6, 0.0, 0.5, 0.0, 0.0, 0.4};
    std::vector<double> joint = {1.5, 0.3, 0.8};
    SCOREPARTITION p = partition(1, 3, 1, lambda_t, theta, &joint);
    std::vector<double> m(6), q(10 + 3 + 9), w(3);
    ASSERT_EQ(build_score_weight_matrices(m.data(), q.data(), w.data(), nullptr, &p, 0, 2),
              SCORE_WEIGHTS_OK);
    double lal = 0.0;
    for (int i = 0; i < 3; ++i) lal += lambda_t[i] * lambda_t[i] / theta[packed_index(i, i)];
    const double g = 1.0 / lal;
    // The covariance of (x, W·y) gains G in the score block; its inverse.
    const double c00 = 1.5, c10 = 0.3, c11 = 0.8 + g, det = c00 * c11 - c10 * c10;
    const double i00 = c11 / det, i10 = -c10 / det, i11 = c00 / det;
    const double x = 0.7;
    const double y[3] = {1.2, -0.4, 0.5};
    double score = 0.0;
    for (int i = 0; i < 3; ++i) score += w[i] * y[i];
    const double expected = i00 * x * x + 2.0 * i10 * x * score + i11 * score * score;
    const double z[4] = {x, y[0], y[1], y[2]};
    double got = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) got += q[packed_index(i, j)] * z[i] * z[j];
    EXPECT_NEAR(got, expected, tol::kIterative);
}

TEST(ScoreWeights, SingularMatricesAreReported) {
    std::vector<double> none, theta = {1.0, 1.0, 1.0};  // rank 1
    SCOREPARTITION p = partition(0, 2, 0, none, theta);
    std::vector<double> m(3);
    EXPECT_EQ(build_score_weight_matrices(m.data(), nullptr, nullptr, nullptr, &p, 0, 1),
              SCORE_WEIGHTS_SINGULAR);
    std::vector<double> good = {1.0, 0.0, 1.0}, joint = {0.0};
    SCOREPARTITION q = partition(1, 2, 0, none, good, &joint);
    std::vector<double> buffer(1);
    EXPECT_EQ(build_score_weight_matrices(m.data(), buffer.data(), nullptr, nullptr, &q, 0, 2),
              SCORE_WEIGHTS_JOINT_SINGULAR);
    EXPECT_STREQ(score_weight_code_name(SCORE_WEIGHTS_JOINT_SINGULAR),
                 "SCORE_WEIGHTS_JOINT_SINGULAR");
}

TEST(ScoreWeights, ObservationResidualAndDistances) {
    // nx = 1, ny = 2; e = y − m2 − B2'x with B2 = (0.5, −1), m2 = (1, 2).
    const double b2[] = {0.5, -1.0}, m2[] = {1.0, 2.0};
    const double b1[] = {0.25, 0.0}, m1[] = {0.0, 1.0};
    const double weight[] = {2.0, 0.5, 1.0};  // packed
    const double x_weight[] = {4.0};
    const double centre[] = {1.0};
    double y[] = {3.0, 1.0}, x[] = {2.0}, work[2];
    double d1 = -1.0, d2 = -1.0;
    compute_observation_residual(&d1, &d2, y, x, centre, b1, m1, b2, m2, weight, x_weight, 2, 1, 0,
                                 work, 1);
    // e = (3 − 1 − 1, 1 − 2 + 2) = (1, 1): e'Me = 2 + 1 + 1 = 4.
    EXPECT_NEAR(d1, 2.0, kScoreWeightsExact);
    EXPECT_NEAR(y[0], 3.0 - 0.5, kScoreWeightsExact);
    EXPECT_NEAR(y[1], 0.0, kScoreWeightsExact);
    EXPECT_NEAR(x[0], 1.0, kScoreWeightsExact);
    EXPECT_NEAR(d2, 2.0, kScoreWeightsExact);  // √(4·1²)
    // Without the second distance the residual replaces y.
    double y2[] = {3.0, 1.0}, x2[] = {2.0};
    compute_observation_residual(&d1, nullptr, y2, x2, centre, b1, m1, b2, m2, weight, x_weight, 2,
                                 1, 0, work, 0);
    EXPECT_NEAR(y2[0], 1.0, kScoreWeightsExact);
    EXPECT_NEAR(y2[1], 1.0, kScoreWeightsExact);
    EXPECT_NEAR(x2[0], 2.0, kScoreWeightsExact);
    // A residual of 0 lies under the distance floor.
    double y3[] = {2.0, 0.0}, x3[] = {2.0};
    compute_observation_residual(&d1, nullptr, y3, x3, centre, b1, m1, b2, m2, weight, x_weight, 2,
                                 1, 0, work, 0);
    EXPECT_EQ(d1, 0.0);
}

}  // namespace
