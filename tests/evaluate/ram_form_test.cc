// Implied moments of the RAM form and their derivatives: a hand-computed
// path model and central differences on a latent-variable model.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"

using namespace pelox::evaluate;

using namespace evaltest;

namespace {

// Central differences of the group moments are good to about h^2 times the
// third derivative; 1e-6 relative leaves room for that at h = 1e-5.
constexpr double kFdRelTol = 1e-6;
constexpr double kFdStep = 1e-5;

// y <- x: b = 0.5 (Gamma), phi = 4, psi = 1, alpha = 3 (Wu), mu_x = 1 (Wm).
RamModel simple_path() {
    RamModel rm;
    rm.u = 1;
    rm.m = 1;
    rm.endo_obs = 1;
    rm.exo_obs = 1;
    rm.means = true;
    // The second argument numbers the parameter and is its position in the value vector: 0 is b, 1
    // phi, 2 psi, 3 alpha and 4 mu_x. Reordering these calls' numbers means reordering the
    // expected derivative rows too.
    rm.parm(RAM_GAMMA, 0, 0, 0);
    rm.parm(RAM_PII, 1, 0, 0);
    rm.parm(RAM_PDD, 2, 0, 0);
    rm.parm(RAM_WD, 3, 0, 0);
    rm.parm(RAM_WI, 4, 0, 0);
    rm.build();
    return rm;
}

// Derivatives of the group moments for every parameter, by scatter.
std::vector<std::vector<double>> analytic_rows(RamModel& rm, std::vector<double> pv,
                                               const std::vector<int32_t>& map) {
    const FORMSIZES s = rm.sizes();
    Moments mo(rm.model, s, rm.means, pv.data());
    mo.md.has_means = rm.means;
    EXPECT_EQ(compute_ram_moments(rm.form, &rm.model, mo.md, true, kDefaultSingularity), EVAL_OK);
    // q counts the observed variables and c the packed lower triangle of their covariances. The
    // simple path has q = 2 and c = 3, so its rows hold 3 covariances and then 2 means.
    const int q = observed_endo_count(s) + s.n_exo_obs, c = q * (q + 1) / 2;
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < rm.nparm; ++k) {
        // Starts at zero, so a moment the scatter does not write for this parameter reads as a
        // zero derivative.
        std::vector<double> d(c + (rm.means ? q : 0), 0.0);
        int32_t r[kDerivBlocks];
        // A parameter has its own row number in each derivative block, so one lookup per block is
        // needed before the scatter.
        for (int b = 0; b < kDerivBlocks; ++b) r[b] = block_row(rm.model, b, k);
        // Covariance derivatives go to the front of d and mean derivatives to offset c, the same
        // order in which group_moments returns the moments; the tests compare the two by index.
        scatter_moment_derivatives(d.data(), d.data() + c, mo.md, r, map.data(), s, rm.means);
        rows.push_back(d);
    }
    return rows;
}

TEST(RamForm, SimplePathMomentsAndDerivativesByHand) {
    RamModel rm = simple_path();
    const std::vector<double> pv = {0.5, 4.0, 1.0, 3.0, 1.0};
    const auto map = identity_map(rm.sizes(), true);
    const std::vector<double> g = group_moments(rm, pv, map);
    // Packed covariances, then means: Var(y) = 0.5^2 * 4 + 1 = 2, Cov(x, y) = 0.5 * 4 = 2, Var(x)
    // = 4, E(y) = 3 + 0.5 * 1 = 3.5, E(x) = 1.
    const std::vector<double> want = {2.0, 2.0, 4.0, 3.5, 1.0};
    ASSERT_EQ(g.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR_REL(g[i], want[i], pelox::test::kKernelTol);
    const auto rows = analytic_rows(rm, pv, map);
    // One row per parameter, in the element order of want. For b, d Var(y) = 2 * 0.5 * 4 = 4 and d
    // Cov(x, y) = phi = 4; for phi they are b^2 = 0.25 and b = 0.5.
    const std::vector<std::vector<double>> want_rows = {
        {4.0, 4.0, 0.0, 1.0, 0.0},   // b: d mu_y = mu_x
        {0.25, 0.5, 1.0, 0.0, 0.0},  // phi
        {1.0, 0.0, 0.0, 0.0, 0.0},   // psi
        {0.0, 0.0, 0.0, 1.0, 0.0},   // alpha
        {0.0, 0.0, 0.0, 0.5, 1.0},   // mu_x
    };
    for (size_t k = 0; k < want_rows.size(); ++k)
        for (size_t i = 0; i < want_rows[k].size(); ++i)
            EXPECT_NEAR_REL(rows[k][i], want_rows[k][i], pelox::test::kKernelTol)
                << "parameter " << k << " element " << i;
}

TEST(RamForm, EveryDerivativeMatchesCentralDifferences) {
    // The recursive flag makes every endogenous variable part of the
    // derivative blocks (L = u), the latent one included.
    for (int variant = 0; variant < 3; ++variant) {
        const bool negated = variant == 1;
        RamModel rm = latent_model(negated);
        if (variant == 2) {
            // The flag is changed on a model that latent_model returned, so build runs again
            // before the form is evaluated.
            rm.recursive = true;
            rm.build();
        }
        const std::vector<double> pv = latent_values();
        const auto map = identity_map(rm.sizes(), true);
        const auto rows = analytic_rows(rm, pv, map);
        ASSERT_EQ(rows.size(), pv.size());
        // The Jacobian check indexes rows by moment, so both sides must have the same length
        // first.
        ASSERT_EQ(group_moments(rm, pv, map).size(), rows[0].size());
        pelox::test::expect_jacobian(
            "variant " + std::to_string(variant) + " moments",
            [&](const std::vector<double>& x) { return group_moments(rm, x, map); }, pv,
            [&](size_t i, size_t k) { return rows[k][i]; },
            {kFdStep, pelox::test::StepScale::WithX, kFdRelTol, pelox::test::Agreement::Relative});
    }
}

// Each derivative row of the first block whose cover is known has every
// nonzero in the row or column of a variable of its cover; in a model
// without paths among the dependent variables every loading and error
// (co)variance is covered by at most two variables.
TEST(RamForm, DerivativeRowCoversHoldEveryNonzero) {
    // Evaluated without means: only the covers of the endogenous covariance block are examined,
    // and they are read from the work object passed to the evaluation.
    RamModel rm = two_factor_model();
    std::vector<double> pv = two_factor_values();
    const FORMSIZES s = rm.sizes();
    Moments mo(rm.model, s, false, pv.data());
    RamWork work;
    ASSERT_EQ(compute_ram_moments(rm.form, &rm.model, mo.md, true, kDefaultSingularity, &work),
              EVAL_OK);
    const int L = observed_endo_count(s), c = L * (L + 1) / 2;
    for (int k = 0; k < rm.nparm; ++k) {
        const int32_t r = block_row(rm.model, DB_ENDO_COV, k);
        ASSERT_GE(r, 0) << k;
        ASSERT_LT(static_cast<size_t>(r), work.cover_known.size());
        // Parameters 0 to 8 must have a known cover of at most two variables. A later parameter
        // may leave its cover unknown and is then skipped, since there is nothing to hold it to.
        if (k <= 8) {
            EXPECT_TRUE(work.cover_known[r]) << "parameter " << k;
            EXPECT_LE(work.cover[r].size(), 2u) << "parameter " << k;
        }
        if (!work.cover_known[r]) continue;
        const std::vector<int32_t>& cover = work.cover[r];
        auto covered = [&](int i) {
            return std::find(cover.begin(), cover.end(), i) != cover.end();
        };
        // Rows of the block lie one after another with c packed elements each; the widening to 64
        // bits keeps the offset from overflowing an int.
        const double* row = mo.md.d_endo_cov + static_cast<int64_t>(r) * c;
        for (int i = 0; i < L; ++i) {
            for (int j = 0; j <= i; ++j) {
                // Element (i, j) with j <= i sits at i(i+1)/2 + j, so (2, 1) is element 4. The
                // comparison with zero is exact, so even a rounding residue outside the cover
                // fails the test.
                if (row[i * (i + 1) / 2 + j] == 0.0) continue;
                EXPECT_TRUE(covered(i) || covered(j))
                    << "parameter " << k << " element " << i << "," << j;
            }
        }
    }
}

// Evaluating the negated model at p must give the moments of the plain model at -p, so only the
// value of parameter 1 changes sign between the two calls.
TEST(RamForm, NegatedGammaEntryEntersWithOppositeSign) {
    RamModel plain = latent_model(false), negated = latent_model(true);
    std::vector<double> pv = latent_values(), flipped = pv;
    flipped[1] = -pv[1];
    const auto map = identity_map(plain.sizes(), true);
    const auto a = group_moments(plain, flipped, map), b = group_moments(negated, pv, map);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR_REL(a[i], b[i], pelox::test::kKernelTol);
}

TEST(RamForm, SingularIMinusBCannotBeEvaluated) {
    // y1 <- y2 and y2 <- y1 with both paths 1: I - B is singular.
    RamModel rm;
    rm.u = 2;
    rm.endo_obs = 2;
    rm.parm(RAM_B, 0, 0, 1);
    rm.parm(RAM_B, 1, 1, 0);
    rm.parm(RAM_PDD, 2, 0, 0);
    rm.parm(RAM_PDD, 3, 1, 1);
    rm.build();
    // With both paths 1, I - B = [[1, -1], [-1, 1]] and its determinant is 1 - 1 * 1 = 0.
    std::vector<double> pv = {1.0, 1.0, 1.0, 1.0};
    Moments mo(rm.model, rm.sizes(), false, pv.data());
    EXPECT_EQ(compute_ram_moments(rm.form, &rm.model, mo.md, true, kDefaultSingularity),
              EVAL_NOT_EVALUABLE);
    // mo was given a pointer to the data of pv, so this write reaches the second evaluation
    // without rebuilding mo. The determinant becomes 1 - 1 * 0.5 = 0.5. pv must not be resized
    // while mo is in use.
    pv[1] = 0.5;
    EXPECT_EQ(compute_ram_moments(rm.form, &rm.model, mo.md, true, kDefaultSingularity), EVAL_OK);
}

TEST(RamForm, ExogenousOnlyModelGivesPhiAndMeans) {
    RamModel rm;
    rm.m = 2;
    rm.exo_obs = 2;
    rm.means = true;
    rm.parm(RAM_PII, 0, 0, 0);
    rm.parm(RAM_PII, 1, 1, 0);
    rm.parm(RAM_PII, 2, 1, 1);
    // Only the second variable gets a mean parameter; the first has none, and its expected mean is
    // 0.
    rm.parm(RAM_WI, 3, 1, 0);
    rm.build();
    const std::vector<double> pv = {2.0, 0.5, 3.0, 7.0};
    const auto g = group_moments(rm, pv, identity_map(rm.sizes(), true));
    const std::vector<double> want = {2.0, 0.5, 3.0, 0.0, 7.0};
    ASSERT_EQ(g.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(g[i], want[i]);
}

TEST(RamForm, RequestWithoutMeansComputesNoMeansAndNoDerivatives) {
    RamModel rm = simple_path();
    std::vector<double> pv = {0.5, 4.0, 1.0, 3.0, 1.0};
    Moments mo(rm.model, rm.sizes(), true, pv.data());
    // Means are switched on beforehand so that the checks below show the request turning them off
    // and clearing the pointer.
    mo.md.has_means = 1;
    EXPECT_EQ(evaluate_model_form(kModelOwnForm, nullptr, mo.md, &rm.model, true, REQ_NO_MEANS),
              EVAL_OK);
    EXPECT_EQ(mo.md.has_means, 0);
    EXPECT_EQ(mo.md.means, nullptr);
    EXPECT_EQ(mo.derivs[0], -7.0);  // derivative buffer untouched
    EXPECT_DOUBLE_EQ(mo.buffer[0], 2.0);
    // Reuses mo after the call that cleared its means: the default request has to bring them back,
    // with E(y) = 3 + 0.5 * 1 = 3.5.
    EXPECT_EQ(
        evaluate_model_form(kModelOwnForm, nullptr, mo.md, &rm.model, true, REQ_MODEL_DEFAULT),
        EVAL_OK);
    ASSERT_NE(mo.md.means, nullptr);
    EXPECT_DOUBLE_EQ(mo.md.means[0], 3.5);
}

}  // namespace

#include "evaluate/derivative_column.h"

namespace {

TEST(DerivativeColumn, ReadsOneMomentAcrossParameters) {
    RamModel rm = latent_model(false);
    std::vector<double> pv = latent_values();
    const auto map = identity_map(rm.sizes(), true);
    // The reference rows hold all moments for one parameter; the extraction below gives one moment
    // for all parameters, that is, a column of the same table.
    const auto rows = analytic_rows(rm, pv, map);
    Moments mo(rm.model, rm.sizes(), true, pv.data());
    mo.md.has_means = 1;
    ASSERT_EQ(compute_ram_moments(rm.form, &rm.model, mo.md, true, kDefaultSingularity), EVAL_OK);
    std::vector<double> col(rm.nparm);
    // Covariance of x with y2 (group position 7) and the mean of y3 (3).
    ASSERT_EQ(extract_derivative_column(col.data(), rm.nparm, 7, mo.md, rm.model, map.data(),
                                        rm.sizes(), 0),
              EVAL_OK);
    // With four observed variables, position 7 is packed element (3, 1), since 3 * 4 / 2 + 1 = 7.
    for (int k = 0; k < rm.nparm; ++k) EXPECT_EQ(col[k], rows[k][7]) << k;
    // The last argument 1 selects the means, and the position then counts from the first mean: 2
    // is the third one.
    ASSERT_EQ(extract_derivative_column(col.data(), rm.nparm, 2, mo.md, rm.model, map.data(),
                                        rm.sizes(), 1),
              EVAL_OK);
    // The means follow the 4 * 5 / 2 = 10 packed covariances in each row, hence the offset 10.
    for (int k = 0; k < rm.nparm; ++k) EXPECT_EQ(col[k], rows[k][10 + 2]) << k;
    // Position 99 lies beyond the 10 covariances, so the call must report that the moment is not
    // in the map.
    EXPECT_EQ(extract_derivative_column(col.data(), rm.nparm, 99, mo.md, rm.model, map.data(),
                                        rm.sizes(), 0),
              kMomentNotInMap);
}

}  // namespace
