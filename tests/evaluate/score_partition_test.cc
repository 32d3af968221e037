// The latent-score partition of RAM-form models against hand computations,
// and the weights built on it.
#include "evaluate/score_partition.h"

#include <gtest/gtest.h>

#include <vector>

#include "packed_index.h"
#include "tests/evaluate/eval_fixture.h"

using namespace pelox::evaluate;

using namespace evaltest;

namespace {

using pelox::packed_index;

constexpr double kExact = 1e-12;

RamWork evaluate(RamModel& rm, std::vector<double>& pv, int32_t request) {
    Moments mo(rm.model, rm.sizes(), true, pv.data());
    mo.md.has_means = 1;
    RamWork work;
    EXPECT_EQ(
        compute_ram_moments(rm.form, &rm.model, mo.md, false, kDefaultSingularity, &work, request),
        EVAL_OK);
    return work;
}

TEST(ScorePartition, LatentEndogenousVariablesCountAsFactorsOnlyWhenAsked) {
    std::vector<double> pv = kScoreChainValues;
    {
        // Residuals after the observed exogenous variable only: no factor;
        // the effect of x on y1 is 0.5·2 and Θ = T Ψ T' at y1 = 2.15.
        RamModel rm = score_chain_model();
        const RamWork w = evaluate(rm, pv, REQ_SCORES_ALL);
        SCOREPARTITION p;
        ScoreWeightStore s;
        partition_score_weights(&p, rm.form, w, pv.data(), 0, 2, &s);
        EXPECT_EQ(p.n_factors, 0);
        EXPECT_NEAR(p.intercepts[0], 2.0, kExact);
        EXPECT_NEAR(p.exogenous_effects[0], 1.0, kExact);
        EXPECT_NEAR(p.error_covariance[0], 2.15, kExact);
        EXPECT_NEAR(p.joint_covariance[0], 4.0, kExact);
    }
    {
        // With the latent y2 as a factor: its effect 0.5 on y1, Θ = ψ11, and
        // the joint covariance holds Φ and ψ22.
        RamModel rm = score_chain_model();
        const RamWork w = evaluate(rm, pv, REQ_SCORES_OBSERVED);
        SCOREPARTITION p;
        ScoreWeightStore s;
        partition_score_weights(&p, rm.form, w, pv.data(), 1, 2, &s);
        EXPECT_EQ(p.n_latent_endogenous, 1);
        EXPECT_EQ(p.n_factors, 1);
        EXPECT_NEAR(p.factor_effects[0], 0.5, kExact);
        EXPECT_NEAR(p.error_covariance[0], 1.0, kExact);
        const std::vector<double> joint = {4.0, 0.0, 3.0};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.joint_covariance[k], joint[k], kExact) << k;
        // One factor on one observed endogenous variable leaves no df.
        SCOREPARTITION q;
        SCOREWEIGHTS r{};
        r.kind = 1;
        r.include_latent_endogenous = 1;
        r.partition = &q;
        EXPECT_EQ(compute_latent_score_weights(&r, rm.form, w, pv.data(), &s), kScoreWeightsNoDf);
    }
}

TEST(ScorePartition, OneFactorThreeIndicators) {
    // f (latent exogenous, mean 0.5, variance 1.2) -> y1..y3 with loadings
    // (1, 0.8, 0.6), error variances (0.5, 0.4, 0.3), intercepts (1, 2, 3).
    RamModel rm;
    rm.u = 3;
    rm.m = 1;
    rm.endo_obs = 3;
    rm.exo_obs = 0;
    rm.means = true;
    for (int j = 0; j < 3; ++j) {
        rm.parm(RAM_GAMMA, j, j, 0);
        rm.parm(RAM_PDD, 3 + j, j, j);
        rm.parm(RAM_WD, 6 + j, j, 0);
    }
    rm.parm(RAM_PII, 9, 0, 0);
    rm.parm(RAM_WI, 10, 0, 0);
    rm.build();
    std::vector<double> pv = {1.0, 0.8, 0.6, 0.5, 0.4, 0.3, 1.0, 2.0, 3.0, 1.2, 0.5};
    const RamWork w = evaluate(rm, pv, REQ_SCORES_ALL);
    SCOREPARTITION p;
    SCOREWEIGHTS r{};
    r.kind = 2;
    r.partition = &p;
    ScoreWeightStore s;
    ASSERT_EQ(compute_latent_score_weights(&r, rm.form, w, pv.data(), &s), 0);
    EXPECT_EQ(p.n_factors, 1);
    const double lambda[] = {1.0, 0.8, 0.6};
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(p.intercepts[j], 1.0 + j + 0.5 * lambda[j], kExact) << j;
        double ml = 0.0;
        for (int k = 0; k < 3; ++k) ml += r.residual_weight[packed_index(j, k)] * lambda[k];
        EXPECT_NEAR(ml, 0.0, kExact) << j;
    }
    // Rank 2: a positive leading minor.
    const double* m = r.residual_weight;
    EXPECT_GT(m[0] * m[2] - m[1] * m[1], 1e-3);
    ASSERT_NE(r.score_coefficients, nullptr);
    double wl = 0.0;
    for (int j = 0; j < 3; ++j) wl += r.score_coefficients[j] * lambda[j];
    EXPECT_NEAR(wl, 1.0, kExact);
}

}  // namespace
