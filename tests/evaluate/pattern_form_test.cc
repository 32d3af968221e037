// The pattern form: placement of fixed values and parameters, sequential
// lists, unit derivatives; and the assembly of a group's moments.
#include <gtest/gtest.h>

#include "evaluate/objective.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace tol = pelox::test::tol;

using namespace evaltest;

namespace {

// A pattern model of order 3 over its own entry lists.
struct PatternModel {
    // Each parameter entry gives the parameter number first and its position second; each fixed
    // entry gives the position first and its value last. Positions count the packed lower triangle
    // row by row, so for order 3 element (2,1) is at 4 and (2,2) at 5.
    std::vector<PARMENTRY> cov_parms, mean_parms;
    std::vector<FIXEDENTRY> cov_fixed, mean_fixed;
    // build() points form into the four entry lists and model into form and the maps. Adding
    // entries afterwards, or using a copy of this struct, would leave those pointers on the wrong
    // storage.
    PATTERNFORM form{};
    MODELREC model{};
    // The maps take a parameter number to its derivative row, or -1 when it has no place in that
    // block; the inverse lists take a row back to its parameter.
    std::vector<int32_t> cov_map, mean_map, cov_inv, mean_inv;
    // Fill the entry lists first and call this once per object, since the inverse lists are
    // appended to. nparm must exceed each parameter number in the lists, because the maps are
    // indexed without a check.
    void build(int n, int nparm, bool means) {
        form = PATTERNFORM{};
        form.variable_count = n;
        form.parm_cov_count = static_cast<int32_t>(cov_parms.size());
        form.parm_cov_entries = cov_parms.data();
        form.fixed_cov_count = static_cast<int32_t>(cov_fixed.size());
        form.fixed_cov_entries = cov_fixed.data();
        form.parm_mean_count = static_cast<int32_t>(mean_parms.size());
        form.parm_mean_entries = mean_parms.data();
        form.fixed_mean_count = static_cast<int32_t>(mean_fixed.size());
        form.fixed_mean_entries = mean_fixed.data();
        model = MODELREC{};
        model.internal_form = FORM_PATTERN;
        model.form_record = &form;
        model.mean_structure = means;
        cov_map.assign(nparm, -1);
        mean_map.assign(nparm, -1);
        // Rows are numbered by first appearance, and a repeated parameter keeps its row: entries
        // for parameters 0, 1, 2, 1 give rows 0, 1, 2. The size is read before the push, so it is
        // the new row's number.
        for (const PARMENTRY& e : cov_parms)
            if (cov_map[e.parm] < 0)
                cov_map[e.parm] = static_cast<int32_t>(cov_inv.size()), cov_inv.push_back(e.parm);
        // Means have their own row count from 0, so a parameter's mean row is independent of its
        // number and of its covariance row.
        for (const PARMENTRY& e : mean_parms)
            if (mean_map[e.parm] < 0)
                mean_map[e.parm] = static_cast<int32_t>(mean_inv.size()),
                mean_inv.push_back(e.parm);
        model.parm_use.maps[PSET_EXO_COV] = cov_map.data();
        model.parm_use.exo_cov_count = static_cast<int32_t>(cov_inv.size());
        model.parm_use.maps[PSET_EXO_MEAN] = mean_map.data();
        model.parm_use.exo_mean_count = static_cast<int32_t>(mean_inv.size());
    }
};

TEST(PatternForm, PlacesFixedValuesThenParametersWithMeansAndDerivatives) {
    PatternModel pm;
    // Position 0 is also claimed twice, by 9.0 here and by parameter 0 below.
    pm.cov_fixed = {{0, 0, 9.0}, {2, 0, 1.0}};  // position 2 also holds parameter 1
    pm.cov_parms = {{0, 0, 0}, {1, 2, 0}, {2, 5, 0}, {1, 3, 0}};
    pm.mean_fixed = {{1, 0, -1.0}};
    pm.mean_parms = {{3, 2, 0}};
    pm.build(3, 4, true);
    std::vector<double> pv = {4.0, 0.5, 6.0, 10.0};
    Moments mo(pm.model, FORMSIZES{0, 3, 0, 3, 0}, true, pv.data());
    ASSERT_EQ(
        evaluate_model_form(kModelOwnForm, nullptr, mo.md, &pm.model, true, REQ_MODEL_DEFAULT),
        EVAL_OK);
    // Covariances fill 0 to 5 and means 6 to 8. The parameters win at 0 (4.0 over 9.0) and at 2
    // (0.5 over 1.0), while the fixed mean -1.0 stays at 7 because no parameter claims it.
    const std::vector<double> want = {4.0, 0.0, 0.5, 0.5, 0.0, 6.0, 0.0, -1.0, 10.0, 0.0};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(mo.buffer[i], want[i]) << i;
    // Parameter 1 sits at positions 2 and 3 of block 3; parameter 3 at mean 2.
    const double* row1 = mo.md.d_exo_cov + 1 * 6;
    // Rows are 6 wide, one slot per packed covariance. Position 0 belongs to parameter 0, so it
    // must stay zero in this row.
    EXPECT_DOUBLE_EQ(row1[2], 1.0);
    EXPECT_DOUBLE_EQ(row1[3], 1.0);
    EXPECT_DOUBLE_EQ(row1[0], 0.0);
    // Parameter 3 is the sole mean parameter, so it has mean row 0 and its unit is at offset 2 of
    // the block's start.
    EXPECT_DOUBLE_EQ(mo.md.d_exo_mean[2], 1.0);
    EXPECT_DOUBLE_EQ(mo.md.d_exo_mean[0], 0.0);
}

TEST(PatternForm, SequentialListIgnoresLaterPositions) {
    PatternModel pm;
    // The -10000 in the first entry marks the list as sequential: entry k goes to position k.
    // Positions 5 and 4 lie outside the 3 elements of an order 2 matrix, so using them would show
    // up below.
    pm.cov_parms = {{0, -10000, 0}, {1, 5, 0}, {2, 4, 0}};
    pm.build(2, 3, false);
    std::vector<double> pv = {1.0, 2.0, 3.0};
    Moments mo(pm.model, FORMSIZES{0, 2, 0, 2, 0}, false, pv.data());
    ASSERT_EQ(fill_pattern_moments(pm.form, &pm.model, mo.md, false), EVAL_OK);
    EXPECT_DOUBLE_EQ(mo.buffer[0], 1.0);
    EXPECT_DOUBLE_EQ(mo.buffer[1], 2.0);
    EXPECT_DOUBLE_EQ(mo.buffer[2], 3.0);
    EXPECT_EQ(mo.md.means, nullptr);
}

TEST(PatternForm, SaturatedModelFitsExactlyUnderMl) {
    TrapsOn traps;
    // Every covariance and mean a parameter, set to the sample values: F = 0.
    PatternModel pm;
    // Parameters 0 to 2 take the packed covariances in order and 3 and 4 the means, so pv is
    // simply s followed by m.
    for (int k = 0; k < 3; ++k) pm.cov_parms.push_back({k, k, 0});
    pm.mean_parms = {{3, 0, 0}, {4, 1, 0}};
    pm.build(2, 5, true);
    std::vector<double> s = {2.0, 0.7, 1.5}, m = {1.0, -2.0};
    std::vector<double> pv = {2.0, 0.7, 1.5, 1.0, -2.0};
    const std::vector<int32_t> map = identity_map(FORMSIZES{0, 2, 0, 2, 0}, true);
    ObjectiveContext ctx;
    ctx.method = METHOD_ML;
    ctx.parameter_count = ctx.free_parameter_count = 5;
    ctx.models.push_back(&pm.model);
    ObjectiveGroup g;
    g.p = 2;
    g.s = s.data();
    g.s_means = m.data();
    // The determinant of the packed s: 2.0 * 1.5 - 0.7 * 0.7 = 2.51. It has to agree with s, or F
    // would not vanish at the exact fit.
    g.log_det_s = std::log(2.0 * 1.5 - 0.49);
    g.weight_count = 10;
    g.index_map = map.data();
    ctx.groups.push_back(g);
    ctx.total_count = 10;
    ctx.want_gradient = true;
    ASSERT_EQ(evaluate_objective(ctx, pv.data()), OBJ_OK);
    // F must cancel exactly, whereas the gradient is allowed rounding from its sums.
    EXPECT_EQ(ctx.objective_value, 0.0);
    for (double x : ctx.gradient) EXPECT_NEAR(x, 0.0, tol::kSummation);
}

TEST(MomentAssembly, UnmappedElementsKeepTheirValues) {
    const FORMSIZES s{0, 2, 0, 2, 0};
    const double moments[3] = {1.0, 2.0, 3.0}, means[2] = {4.0, 5.0};
    // Three covariance entries followed by two mean entries; -1 means the element has no target.
    const int32_t map[5] = {-1, -1, -1, -1, -1};
    // 7 occurs in neither source array, so any write would be visible.
    double sigma[3] = {7, 7, 7}, mu[2] = {7, 7};
    assemble_implied_moments(s, moments, means, map, true, sigma, mu);
    for (double x : sigma) EXPECT_EQ(x, 7.0);
    for (double x : mu) EXPECT_EQ(x, 7.0);
}

TEST(MomentAssembly, RamFormSkipsTheLatentEndogenousVariable) {
    // Two observed and one latent endogenous variable, one exogenous, not
    // recursive: block 1 reads 3 values, skips 3; the cross row reads 2, skips 1.
    const FORMSIZES s{2, 1, 3, 1, 0};
    // The values 40, 50, 60 and 90 involve the latent variable and must not reach sigma; the final
    // 10 is the exogenous variance, which lands at packed position 5.
    const double moments[] = {1, 2, 3, 40, 50, 60, 7, 8, 90, 10};
    const std::vector<int32_t> map = identity_map(s, false);
    double sigma[6] = {};
    assemble_implied_moments(s, moments, nullptr, map.data(), false, sigma, nullptr);
    const double want[6] = {1, 2, 3, 7, 8, 10};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sigma[i], want[i]) << i;
}

}  // namespace

namespace {

// One-element cases: (kind, i, j, row) and the buffer index that gains 1
// (-1: nothing changes), for n = 3 (6 packed covariances), 2 rows per block.
struct OneElementCase {
    // Both expected indexes count from the start of the whole two-row buffer: row * 6 plus the
    // packed position for covariances, row * 3 + i for means.
    int32_t kind, i, j, row;
    bool has_means;
    int32_t status;
    int64_t cov_index, mean_index;
};

}  // namespace

TEST(PatternForm, OneElementModeAddsAUnitAtTheElementOfTheRow) {
    PatternModel pm;
    pm.cov_parms = {{0, 0, 0}};
    pm.build(3, 1, true);
    // For (2,1) in row 1 the packed position is 2 * 3 / 2 + 1 = 4, giving 6 + 4. The rejected
    // cases sit just outside the limits: index 3 at order 3, index -1, and row 2 of 2.
    const OneElementCase cases[] = {
        {PATTERN_COV_ELEMENT, 2, 1, 1, true, EVAL_OK, 6 + 4, -1},  // (2,1) at 4 of row 1
        {PATTERN_COV_ELEMENT, 1, 2, 0, true, EVAL_OK, 4, -1},      // (1,2) is (2,1)
        {PATTERN_COV_ELEMENT, 0, 0, 0, false, EVAL_OK, 0, -1},
        {PATTERN_MEAN_ELEMENT, 2, 0, 1, true, EVAL_OK, -1, 3 + 2},
        {PATTERN_MEAN_ELEMENT, 2, 0, 1, false, EVAL_OK, -1, -1},  // no means: nothing
        {7, 0, 0, 0, true, EVAL_OK, -1, -1},                      // other kinds: nothing
        {PATTERN_COV_ELEMENT, 3, 0, 0, true, EVAL_BAD_ELEMENT, -1, -1},
        {PATTERN_COV_ELEMENT, 0, -1, 0, true, EVAL_BAD_ELEMENT, -1, -1},
        {PATTERN_COV_ELEMENT, 1, 0, 2, true, EVAL_BAD_ELEMENT, -1, -1},
        {PATTERN_MEAN_ELEMENT, 3, 0, 0, true, EVAL_BAD_ELEMENT, -1, -1},
    };
    for (const OneElementCase& c : cases) {
        // Fresh zeros for each case, since the mode adds to what is there and a unit from an
        // earlier case would remain.
        std::vector<double> cov(2 * 6, 0.0), mean(2 * 3, 0.0);
        MOMENTDERIV md{};
        md.has_means = c.has_means;
        md.d_exo_cov = cov.data();
        md.d_exo_mean = mean.data();
        EXPECT_EQ(fill_derivative_pattern(pm.form, pm.model, md, PATTERN_ONE_ELEMENT, c.kind, c.i,
                                          c.j, c.row, 2),
                  c.status)
            << c.kind << " " << c.i << " " << c.j << " " << c.row;
        // Every slot is compared, so a stray write fails too, including one made before an element
        // is rejected. An expected index of -1 matches no k and demands zeros throughout.
        for (int64_t k = 0; k < 12; ++k)
            EXPECT_DOUBLE_EQ(cov[k], k == c.cov_index ? 1.0 : 0.0) << k;
        for (int64_t k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(mean[k], k == c.mean_index ? 1.0 : 0.0) << k;
    }
}

TEST(PatternForm, AllParametersModeEqualsTheDerivativesOfTheMomentFill) {
    PatternModel pm;
    pm.cov_parms = {{0, 0, 0}, {1, 2, 0}, {1, 3, 0}};
    pm.mean_parms = {{2, 1, 0}};
    pm.build(2, 3, true);
    std::vector<double> pv = {1.0, 2.0, 3.0};
    const FORMSIZES s{0, 2, 0, 2, 0};
    // Two separate buffers over the same model and values, so each fill is compared on its own
    // output.
    Moments a(pm.model, s, true, pv.data()), b(pm.model, s, true, pv.data());
    a.md.has_means = b.md.has_means = 1;
    ASSERT_EQ(fill_pattern_moments(pm.form, &pm.model, a.md, true), EVAL_OK);
    ASSERT_EQ(
        fill_derivative_pattern(pm.form, pm.model, b.md, PATTERN_ALL_PARAMETERS, 0, 0, 0, 0, 0),
        EVAL_OK);
    // The comparison covers just the part of the buffers that this model's derivative rows occupy.
    const int64_t used = derivative_buffer_size(pm.model, s, true);
    for (int64_t k = 0; k < used; ++k) EXPECT_DOUBLE_EQ(a.derivs[k], b.derivs[k]) << k;
}
