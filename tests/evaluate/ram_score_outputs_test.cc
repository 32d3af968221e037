// The extra outputs of a RAM evaluation for latent-variable scores
// (requests 6 and 7) against a hand computation.
#include <gtest/gtest.h>

#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace tol = pelox::test::tol;

using namespace evaltest;

namespace {

// The expected outputs on the chain model (score_chain_model):
// T = [[1, .5], [0, 1]], so by hand
//   T Wu = (1 + .5*2, 2) = (2, 2),
//   T Psi T' = [[2.15, 1.9], [1.9, 3]]  (packed 2.15, 1.9, 3),
//   the Psi entries among observed endogenous variables: psi11 t1 t1' = (1, 0, 0).
struct ScoreCase {
    int32_t request;
    std::vector<double> residual_cov;
};

}  // namespace

TEST(RamScoreOutputs, Requests6And7MatchTheHandComputation) {
    TrapsOn traps;
    const ScoreCase cases[] = {{REQ_SCORES_OBSERVED, {1.0, 0.0, 0.0}},
                               {REQ_SCORES_ALL, {2.15, 1.9, 3.0}}};
    for (const ScoreCase& c : cases) {
        RamModel rm = score_chain_model();
        std::vector<double> pv = kScoreChainValues;
        Moments mo(rm.model, rm.sizes(), true, pv.data());
        RamWork work;
        ASSERT_EQ(evaluate_model_form(kModelOwnForm, nullptr, mo.md, &rm.model, false, c.request,
                                      kDefaultSingularity, &work),
                  EVAL_OK);
        ASSERT_EQ(work.residual_cov.size(), 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(work.residual_cov[k], c.residual_cov[k], tol::kSummation)
                << c.request << " " << k;
        ASSERT_EQ(work.intercept_means.size(), 2u);
        EXPECT_NEAR(work.intercept_means[0], 2.0, tol::kSummation);
        EXPECT_NEAR(work.intercept_means[1], 2.0, tol::kSummation);
        ASSERT_EQ(work.exo_cov.size(), 1u);
        EXPECT_DOUBLE_EQ(work.exo_cov[0], 4.0);
        // The form's work members point at the caller's work.
        EXPECT_EQ(rm.form.residual_cov, work.residual_cov.data());
        EXPECT_EQ(rm.form.exo_cov, work.exo_cov.data());
        EXPECT_EQ(rm.form.intercept_means, work.intercept_means.data());
        // The moments themselves are those of the ordinary request.
        Moments plain(rm.model, rm.sizes(), true, pv.data());
        ASSERT_EQ(
            evaluate_model_form(kModelOwnForm, nullptr, plain.md, &rm.model, false, REQ_MEANS),
            EVAL_OK);
        for (int64_t k = 0; k < moments_buffer_size(rm.sizes(), true); ++k)
            EXPECT_DOUBLE_EQ(mo.buffer[k], plain.buffer[k]) << k;
    }
}

TEST(RamScoreOutputs, OtherRequestsLeaveNoExtraOutputs) {
    RamModel rm = score_chain_model();
    std::vector<double> pv = kScoreChainValues;
    for (int32_t request : {REQ_MODEL_DEFAULT, REQ_MEANS, REQ_NO_MEANS}) {
        Moments mo(rm.model, rm.sizes(), true, pv.data());
        RamWork work;
        ASSERT_EQ(evaluate_model_form(kModelOwnForm, nullptr, mo.md, &rm.model, false, request,
                                      kDefaultSingularity, &work),
                  EVAL_OK);
        EXPECT_TRUE(work.residual_cov.empty() && work.exo_cov.empty() &&
                    work.intercept_means.empty())
            << request;
        EXPECT_EQ(rm.form.residual_cov, nullptr) << request;
    }
}

TEST(RamScoreOutputs, Request6InRecursiveOrderKeepsOnlyObservedResiduals) {
    // The same model in recursive order: the latent y2 comes first, y1 second;
    // the name references say which one is observed (natural index 0).
    RamModel rm;
    rm.u = 2;
    rm.m = 1;
    rm.endo_obs = 1;
    rm.exo_obs = 1;
    rm.means = true;
    rm.recursive = true;
    rm.parm(RAM_B, 0, 1, 0);
    rm.parm(RAM_GAMMA, 1, 0, 0);
    rm.parm(RAM_PDD, 2, 1, 1);
    rm.parm(RAM_PDD, 3, 1, 0);
    rm.parm(RAM_PDD, 4, 0, 0);
    rm.parm(RAM_PII, 5, 0, 0);
    rm.parm(RAM_WD, 6, 1, 0);
    rm.parm(RAM_WD, 7, 0, 0);
    rm.parm(RAM_WI, 8, 0, 0);
    rm.build();
    NAMEREF y2{"y2", 2, 1}, y1{"y1", 2, 0}, x{"x", 1, 0};
    NAMEREF* refs[] = {&y2, &y1, &x};
    rm.form.variable_refs = refs;
    std::vector<double> pv = kScoreChainValues;
    Moments mo(rm.model, rm.sizes(), true, pv.data());
    mo.md.has_means = 1;
    RamWork work;
    ASSERT_EQ(compute_ram_moments(rm.form, &rm.model, mo.md, false, kDefaultSingularity, &work,
                                  REQ_SCORES_OBSERVED),
              EVAL_OK);
    // Only psi11 of y1 (form position 1): packed (0, 0, 1); T Wu = (2, 2).
    const std::vector<double> want = {0.0, 0.0, 1.0};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(work.residual_cov[k], want[k], tol::kSummation) << k;
    EXPECT_NEAR(work.intercept_means[0], 2.0, tol::kSummation);
    EXPECT_NEAR(work.intercept_means[1], 2.0, tol::kSummation);
}
