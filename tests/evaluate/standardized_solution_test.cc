// The standardized solution: closed-form scalings, delta-method variances
// against finite differences of the standardized values, edge cases.
#include "evaluate/standardized_solution.h"

#include <gtest/gtest.h>

#include <cmath>

#include "numeric/missing_value.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"

using namespace pelox::evaluate;

using namespace evaltest;

namespace {

// The delta-method variance is a quadratic form in a gradient that central
// differences (h = 1e-6) reproduce to about 1e-9 relative.
constexpr double kDeltaTol = 1e-6;

// A pattern model of two variables: variances 4 (parameter 0) and 9
// (parameter 2), covariance 3 (parameter 1).
struct TwoVariablePattern {
    // Each entry repeats its parameter's number as the position in the packed lower triangle,
    // which runs (0,0), (1,0), (1,1); that is why the covariance is parameter 1 and lies between
    // the two variances.
    std::vector<PARMENTRY> entries = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
    std::vector<FIXEDENTRY> fixed;
    PATTERNFORM form{};
    MODELREC model{};
    // The form points into this object's entries and the model points at its form, so the object
    // has to stay where it was built: a copy's pointers would still lead to the source object.
    TwoVariablePattern() {
        form.variable_count = 2;
        form.parm_cov_count = 3;
        form.parm_cov_entries = entries.data();
        model.internal_form = FORM_PATTERN;
        model.form_record = &form;
    }
};

// An evaluator over `model` at `values`, with the estimates' covariance
// (and so standard errors) when `acov` is given.
STDSOLEVAL evaluator(MODELREC* model, const std::vector<double>& values,
                     const std::vector<double>* acov = nullptr) {
    STDSOLEVAL ev;
    ev.n_parameters = static_cast<int32_t>(values.size());
    ev.model = model;
    // Only the address is kept, here and for the covariance below, so the caller's vectors must
    // outlive the evaluator. A later change of the values in place is seen by the next set-up.
    ev.parameter_values = values.data();
    if (acov != nullptr) {
        ev.want_se = true;
        ev.estimate_cov = acov->data();
    }
    return ev;
}

// The covariance is divided by both standard deviations, 3 / √(4·9) = 0.5. The path is multiplied
// by the column variable's standard deviation and divided by the row variable's, 2·3/2 = 3.
TEST(StandardizedSolution, CovarianceAndPathScaleByTheImpliedVariances) {
    TwoVariablePattern tp;
    std::vector<double> pv = {4.0, 3.0, 9.0};
    STDSOLEVAL ev = evaluator(&tp.model, pv);
    // Starts at 0 so that the 1 expected at the end must have been written by a call.
    int32_t flag = 0;
    ASSERT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr), 0);
    STDSOLITEM cov;
    cov.kind = STD_COVARIANCE;
    cov.row = 0;
    cov.column = 1;
    cov.estimate = 3.0;
    EXPECT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &cov), 0);
    EXPECT_DOUBLE_EQ(cov.std_value, 0.5);
    STDSOLITEM path;
    path.kind = STD_PATH;
    path.row = 0;     // variance 4
    path.column = 1;  // variance 9
    path.estimate = 2.0;
    path.parameter = -1;
    EXPECT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &path), 0);
    EXPECT_DOUBLE_EQ(path.std_value, 3.0);
    EXPECT_EQ(flag, 1);  // no standard errors asked
}

// With r = c/√(ab) = 0.5 the gradient is (−r/(2a), 1/√(ab), −r/(2b)) = (−0.0625, 0.1667, −0.0278),
// and its quadratic form in the covariance below comes to about 0.00918.
TEST(StandardizedSolution, PatternCovarianceDeltaMethodMatchesDifferences) {
    TwoVariablePattern tp;
    std::vector<double> pv = {4.0, 3.0, 9.0};
    // Packed lower triangle by rows: variances 0.5, 0.3 and 0.8 on the diagonal, with 0.1 for
    // parameters (1, 0), 0.05 for (2, 0) and −0.02 for (2, 1).
    const std::vector<double> acov = {0.5, 0.1, 0.3, 0.05, -0.02, 0.8};
    // Each call sets up a fresh evaluator at x and passes x[1] as the estimate, so a step in the
    // covariance moves the numerator and a step in a variance moves the scaling. Holding the
    // estimate at 3 would lose the derivative by parameter 1.
    auto value = [&](const std::vector<double>& x) {
        STDSOLEVAL ev = evaluator(&tp.model, x);
        int32_t flag;
        evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr);
        STDSOLITEM it;
        it.kind = STD_COVARIANCE;
        it.row = 0;
        it.column = 1;
        it.parameter = 1;
        it.estimate = x[1];
        evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &it);
        return it.std_value;
    };
    STDSOLEVAL ev = evaluator(&tp.model, pv, &acov);
    int32_t flag = 1;
    ASSERT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr), 0);
    STDSOLITEM it;
    it.kind = STD_COVARIANCE;
    it.row = 0;
    it.column = 1;
    it.parameter = 1;
    it.estimate = 3.0;
    ASSERT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &it), 0);
    EXPECT_EQ(flag, 0);
    const std::vector<double> g = pelox::test::fd_gradient(value, pv);
    double want = 0.0;
    // The sum covers the full square while only the lower triangle is stored, so indices above the
    // diagonal are swapped: (0, 2) reads element 3, the 0.05.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            want += g[i] * acov[i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i] * g[j];
    EXPECT_NEAR_REL(it.std_variance, want, kDeltaTol);
}

// Items of the latent model whose delta-method variances are checked.
struct LatentItem {
    const char* what;
    // A template without an estimate; each use copies it and fills in the estimate that belongs to
    // its own parameter values.
    STDSOLITEM item;
};

TEST(StandardizedSolution, RamDeltaMethodMatchesDifferencesOfTheStandardizedValue) {
    TrapsOn traps;
    RamModel rm = latent_model(true);
    const int n = rm.nparm, u = rm.u, m = rm.m;
    std::vector<double> pv = latent_values();
    // A positive-definite covariance of the estimates: diagonal plus a band.
    std::vector<double> acov(static_cast<size_t>(n) * (n + 1) / 2, 0.0);
    // Each diagonal element is at least 0.02 and the off-diagonal elements of a row add up to at
    // most 0.008, so diagonal dominance makes the matrix positive definite for any n.
    for (int i = 0; i < n; ++i) {
        acov[i * (i + 1) / 2 + i] = 0.02 + 0.001 * i;
        if (i > 0) acov[i * (i + 1) / 2 + i - 1] = 0.004;
    }
    auto make = [](int32_t kind, int32_t row, int32_t column, int32_t parameter, int32_t part,
                   bool re, bool ce) {
        STDSOLITEM it;
        it.kind = kind;
        it.row = row;
        it.column = column;
        it.parameter = parameter;
        // 0 asks for the total effect, 1 for the direct and −1 for the indirect one, as
        // estimate_of computes them.
        it.effect_part = part;
        it.row_is_error = re;
        it.column_is_error = ce;
        return it;
    };
    // Variables are numbered with the u endogenous ones first, then the m exogenous ones, then the
    // errors; err + 1 is therefore the error of y2.
    const int err = u + m;
    const LatentItem items[] = {
        {"loading y1 <- F", make(STD_PATH, 0, u + 1, 0, 0, false, false)},
        {"negated loading y2 <- F", make(STD_PATH, 1, u + 1, 1, 0, false, false)},
        {"path y3 <- eta", make(STD_PATH, 2, 3, 3, 0, false, false)},
        {"error covariance y1, y2", make(STD_COVARIANCE, err + 1, err + 0, 10, 0, true, true)},
        {"covariance x, F", make(STD_COVARIANCE, u + 1, u + 0, 12, 0, false, false)},
        {"total effect of x on y3", make(STD_EFFECT, 2, u + 0, -1, 0, false, false)},
        {"indirect effect of F on y2", make(STD_EFFECT, 1, u + 1, -1, -1, false, false)},
        {"direct effect of F on y2", make(STD_EFFECT, 1, u + 1, -1, 1, false, false)},
        {"effect of x on y3 (unstandardized)", make(STD_EFFECT_SE, 2, u + 0, -1, 0, false, false)},
    };
    // The estimate of an item at x: its parameter's estimate (as written,
    // also for the negated entry) or the effect from the set-up's total
    // effects.
    auto estimate_of = [&](const STDSOLEVAL& ev, const STDSOLITEM& it,
                           const std::vector<double>& x) {
        if (it.kind == STD_PATH || it.kind == STD_COVARIANCE) return x[it.parameter];
        // Both effect matrices are stored by rows, with u columns for endogenous sources and m for
        // exogenous ones, so an exogenous column is shifted down by u.
        const double total = it.column < u ? ev.total_effects[it.row * u + it.column]
                                           : ev.exo_total_effects[it.row * m + (it.column - u)];
        // The only direct effect among the items: F -> y2, the negated -x1.
        const double direct = it.row == 1 && it.column == u + 1 ? -x[1] : 0.0;
        return it.effect_part == 0 ? total : it.effect_part == 1 ? direct : total - direct;
    };
    for (const LatentItem& li : items) {
        auto value = [&](const std::vector<double>& x) {
            STDSOLEVAL ev = evaluator(&rm.model, x);
            // The effect items take their estimates from the total effects of this set-up.
            ev.want_effects = true;
            int32_t flag;
            evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr);
            STDSOLITEM it = li.item;
            // This has to come between the two calls: the effects exist only after the set-up at
            // x, and the standardizing step needs the estimate.
            it.estimate = estimate_of(ev, it, x);
            evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &it);
            // For the unstandardized effect the variance under test is that of the effect itself,
            // so the differences are taken of the estimate and not of a scaled value.
            return it.kind == STD_EFFECT_SE ? it.estimate : it.std_value;
        };
        STDSOLEVAL ev = evaluator(&rm.model, pv, &acov);
        int32_t flag = 1;
        ASSERT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr), 0);
        STDSOLITEM it = li.item;
        it.estimate = estimate_of(ev, it, pv);
        ASSERT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &it), 0)
            << li.what;
        EXPECT_EQ(flag, 0) << li.what;
        const std::vector<double> g = pelox::test::fd_gradient(value, pv);
        double want = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                want += g[i] * acov[i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i] * g[j];
        EXPECT_NEAR_REL(it.std_variance, want, kDeltaTol) << li.what;
    }
}

// A variance of 0 does not fail the set-up, which only counts it; the item that would divide by it
// returns 1 and a missing value.
TEST(StandardizedSolution, ZeroVarianceGivesMissingValues) {
    TrapsOn traps;
    TwoVariablePattern tp;
    std::vector<double> pv = {0.0, 3.0, 9.0};
    STDSOLEVAL ev = evaluator(&tp.model, pv);
    int32_t flag = 0;
    ASSERT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr), 0);
    EXPECT_EQ(ev.tiny_variance_count, 1);
    STDSOLITEM it;
    it.kind = STD_COVARIANCE;
    it.row = 0;
    it.column = 1;
    it.estimate = 3.0;
    EXPECT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &it), 1);
    EXPECT_TRUE(pelox::numeric::is_ordinary_missing(it.std_value));
}

TEST(StandardizedSolution, FixedPatternPathHasNoStandardError) {
    TwoVariablePattern tp;
    std::vector<double> pv = {4.0, 3.0, 9.0};
    // The identity matrix in packed form.
    const std::vector<double> acov = {1, 0, 1, 0, 0, 1};
    STDSOLEVAL ev = evaluator(&tp.model, pv, &acov);
    int32_t flag = 0;
    ASSERT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr), 0);
    STDSOLITEM it;
    it.kind = STD_PATH;
    it.row = 0;
    it.column = 1;
    it.parameter = -1;
    it.estimate = 1.0;
    // A value no computation here would give, so the 0 expected below shows that the field was
    // overwritten and not merely left alone.
    it.std_variance = 42.0;
    EXPECT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &it), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(it.std_variance, 0.0);
}

// The determinant of I − B is 1 − b1·b2: 0.75 at the first values, where the set-up succeeds and
// leaves usable results behind, and 0 at the second.
TEST(StandardizedSolution, FailedSetUpGivesMissingValuesNotStaleOnes) {
    TrapsOn traps;
    // y1 <- y2 and y2 <- y1 with paths 1: I - B singular at set-up.
    RamModel rm;
    rm.u = 2;
    rm.endo_obs = 2;
    rm.parm(RAM_B, 0, 0, 1);
    rm.parm(RAM_B, 1, 1, 0);
    rm.parm(RAM_PDD, 2, 0, 0);
    rm.parm(RAM_PDD, 3, 1, 1);
    rm.build();
    std::vector<double> pv = {0.5, 0.5, 1.0, 1.0};
    STDSOLEVAL ev = evaluator(&rm.model, pv);
    int32_t flag = 0;
    ASSERT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr), 0);
    // The new list has the same length, so the vector keeps its storage and the evaluator's
    // pointer now reads these values.
    pv = {1.0, 1.0, 1.0, 1.0};
    EXPECT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_SET_UP, nullptr),
              EVAL_NOT_EVALUABLE);
    STDSOLITEM it;
    it.kind = STD_PATH;
    it.row = 0;
    it.column = 1;
    it.parameter = 0;
    it.estimate = 1.0;
    // The item is asked for in spite of the failed set-up; a number here would have to come from
    // the earlier, successful one.
    EXPECT_EQ(evaluate_standardized_solution(&flag, ev, STD_MODE_STANDARDIZE, &it), 1);
    EXPECT_TRUE(pelox::numeric::is_ordinary_missing(it.std_value));
    EXPECT_EQ(flag, 1);
}

}  // namespace
