// Implied moments of all variables: the observed block is what a group sees,
// the latent blocks carry the latent variables' moments.
#include "evaluate/all_variable_moments.h"

#include <gtest/gtest.h>

#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"

using pelox::evaluate::AllVariableMoments;
using pelox::evaluate::compute_all_variable_moments;

using namespace evaltest;

namespace {

TEST(AllVariableMoments, ObservedBlockMatchesTheGroupAndLatentBlocksTheForm) {
    RamModel rm = latent_model(false);
    std::vector<double> pv = latent_values();
    AllVariableMoments out;
    ASSERT_EQ(compute_all_variable_moments(rm.model, pv.data(), out), EVAL_OK);
    EXPECT_EQ(out.observed_count, 4);
    EXPECT_EQ(out.latent_count, 2);  // eta, F
    const std::vector<double> group = group_moments(rm, pv, identity_map(rm.sizes(), true));
    for (int k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(out.observed_cov[k], group[k]) << k;
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(out.means[k], group[10 + k]) << k;
    // F: variance fixed at 1, covariance with x parameter 12, mean 0.
    ASSERT_EQ(out.latent_cov.size(), 3u);
    EXPECT_DOUBLE_EQ(out.latent_cov[2], 1.0);
    EXPECT_DOUBLE_EQ(out.cross_cov[1 * 4 + 3], pv[12]);
    EXPECT_DOUBLE_EQ(out.means[5], 0.0);
    // y1 = 0.3 x + theta0 F + e1: Cov(F, y1) = 0.3 Cov(F, x) + theta0 Var(F).
    EXPECT_NEAR_REL(out.cross_cov[1 * 4 + 0], 0.3 * pv[12] + pv[0], pelox::test::kKernelTol);
}

}  // namespace
