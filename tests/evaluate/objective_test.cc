// The objective evaluator over one and several groups: gradients and
// expected Hessians against finite differences, the chain rule for a
// dependent parameter, failed evaluations.
#include "evaluate/objective.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "evaluate/step_stops.h"
#include "numeric/cholesky_packed.h"
#include "numeric/missing_value.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"
#include "tests/evaluate/objective_setup.h"
#include "tests/frame/frame_fixture.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace tol = pelox::test::tol;

using namespace evaltest;

namespace {

// Central differences (h = 1e-6) of a smooth criterion and of its gradient
// have errors well below these.
constexpr double kGradientTol = 1e-6;
constexpr double kHessianTol = 1e-5;
constexpr pelox::test::DerivativeRule kGradientRule{1e-6, pelox::test::StepScale::WithX,
                                                    kGradientTol, pelox::test::Agreement::Relative};
constexpr pelox::test::DerivativeRule kHessianRule{1e-6, pelox::test::StepScale::WithX, kHessianTol,
                                                   pelox::test::Agreement::Relative};

const int32_t kMethods[] = {METHOD_ML, METHOD_GLS, METHOD_ULS};

TEST(Objective, GradientMatchesFiniteDifferencesOverTwoGroups) {
    TrapsOn traps;
    for (int32_t method : kMethods) {
        ObjectiveSetup su(method, {scaled(latent_values(), 1.1), scaled(latent_values(), 0.9)},
                          {100.0, 300.0});
        su.ctx.want_gradient = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        EXPECT_GT(su.ctx.objective_value, 0.0);
        const std::vector<double> gradient = su.ctx.gradient;
        pelox::test::expect_gradient(
            std::string(method_name(method)) + " gradient",
            [&](const std::vector<double>& x) { return su.value_at(x); }, su.pv, gradient,
            kGradientRule);
    }
}

TEST(Objective, ExpectedHessianEqualsFiniteDifferenceHessianAtPerfectFit) {
    TrapsOn traps;
    for (int32_t method : kMethods) {
        ObjectiveSetup su(method, {latent_values(), latent_values()}, {50.0, 150.0});
        su.ctx.want_hessian = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        EXPECT_EQ(su.ctx.objective_value, 0.0) << method_name(method);
        const std::vector<double> hessian = su.ctx.hessian;
        // Differences of the analytic gradient (checked against differences
        // of F above): F itself is O(h^2) here and falls under the
        // zero-value rule, so second differences of F would read 0.  Row i
        // of the packed Hessian against the differences of gradient
        // element j <= i along parameter i.
        pelox::test::expect_jacobian(
            std::string(method_name(method)) + " expected Hessian",
            [&](const std::vector<double>& x) { return su.gradient_at(x); }, su.pv,
            [&](size_t j, size_t i) { return hessian[i * (i + 1) / 2 + j]; }, kHessianRule,
            [](size_t j, size_t i) { return j <= i; });
    }
}

// The expected Hessian from low-rank factors of the covariance derivatives
// is the one of the dense products up to rounding, away from a perfect fit
// and over two groups with means.
TEST(Objective, FactoredInformationEqualsTheDenseProducts) {
    constexpr double kRoundingTol = 1e-12;  // relative to the largest element
    TrapsOn traps;
    for (int32_t method : kMethods) {
        ObjectiveSetup su(method, {scaled(latent_values(), 1.1), scaled(latent_values(), 0.9)},
                          {100.0, 300.0});
        su.ctx.want_hessian = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        EXPECT_GT(su.ctx.information.covariance_rows(), 0) << method_name(method);
        const std::vector<double> factored = su.ctx.hessian;
        su.ctx.dense_information = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        EXPECT_EQ(su.ctx.information.covariance_rows(), 0) << method_name(method);
        double largest = 0.0;
        for (double v : su.ctx.hessian) largest = std::fmax(largest, std::fabs(v));
        ASSERT_EQ(factored.size(), su.ctx.hessian.size());
        for (size_t i = 0; i < factored.size(); ++i)
            EXPECT_NEAR(factored[i], su.ctx.hessian[i], kRoundingTol * largest)
                << method_name(method) << " element " << i;
    }
}

// The exact Hessian of ML away from the minimum, over two groups with
// means, against differences of the analytic gradient, with parameters in B
// (a feedback loop) and with the paths of B fixed; its factored and dense
// forms agree, and it is not the expected information there.
TEST(Objective, ExactHessianMatchesDifferencesOfTheGradient) {
    constexpr double kRoundingTol = 1e-11;  // factored against dense, relative to the largest
    TrapsOn traps;
    for (const bool fixed_paths : {false, true}) {
        ObjectiveSetup su(
            latent_model(true, fixed_paths), latent_values(fixed_paths), METHOD_ML,
            {scaled(latent_values(fixed_paths), 1.2), scaled(latent_values(fixed_paths), 0.85)},
            {100.0, 300.0});
        ASSERT_TRUE(observed_hessian_available(su.ctx));
        const int n = su.rm.nparm;
        su.ctx.want_hessian = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        const std::vector<double> expected = su.ctx.hessian;
        su.ctx.want_observed = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        const std::vector<double> exact = su.ctx.hessian;
        double largest = 0.0, largest_gap = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                const size_t k = i * (i + 1) / 2 + j;
                largest = std::fmax(largest, std::fabs(exact[k]));
                largest_gap = std::fmax(largest_gap, std::fabs(exact[k] - expected[k]));
            }
        EXPECT_GT(largest_gap, 1e-3 * largest);
        su.ctx.dense_information = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        for (size_t k = 0; k < exact.size(); ++k)
            EXPECT_NEAR(su.ctx.hessian[k], exact[k], kRoundingTol * largest)
                << "fixed paths " << fixed_paths << " element " << k;
        // Last, as the differences of the gradient leave the Hessian requests off.
        pelox::test::expect_jacobian(
            std::string("exact Hessian, fixed paths ") + (fixed_paths ? "on" : "off"),
            [&](const std::vector<double>& x) { return su.gradient_at(x); }, su.pv,
            [&](size_t j, size_t i) { return exact[i * (i + 1) / 2 + j]; }, kHessianRule,
            [](size_t j, size_t i) { return j <= i; });
    }
}

// Derivative rows the last evaluation left in the buffer are cleared only
// where their covers say they hold nonzeros: a gradient and Hessian after
// an evaluation at another point are those of a first evaluation there,
// bit for bit.
TEST(Objective, RowsLeftByTheLastEvaluationAreClearedWhereTheyHoldNonzeros) {
    TrapsOn traps;
    const std::vector<double> there = scaled(two_factor_values(), 0.9);
    ObjectiveSetup again(two_factor_model(), two_factor_values(), METHOD_ML,
                         {scaled(two_factor_values(), 1.1)}, {100.0});
    ObjectiveSetup first(two_factor_model(), two_factor_values(), METHOD_ML,
                         {scaled(two_factor_values(), 1.1)}, {100.0});
    again.ctx.want_hessian = true;
    ASSERT_EQ(evaluate_objective(again.ctx, again.pv.data()), OBJ_OK);
    ASSERT_EQ(evaluate_objective(again.ctx, there.data()), OBJ_OK);
    first.ctx.want_hessian = true;
    ASSERT_EQ(evaluate_objective(first.ctx, there.data()), OBJ_OK);
    EXPECT_EQ(again.ctx.gradient, first.ctx.gradient);
    EXPECT_EQ(again.ctx.hessian, first.ctx.hessian);
    // The second evaluation cleared the rows by their covers (those of the
    // loadings and error variances are known).
    ASSERT_EQ(again.ctx.ram_work.size(), 1u);
    const RamWork& w = again.ctx.ram_work[0];
    EXPECT_TRUE(w.rows_as_left);
    EXPECT_NE(std::count(w.cover_known.begin(), w.cover_known.end(), 1), 0);
}

// A derivative area taken anew is zero without having been written, and
// the RAM form writes only its rows' nonzeros there: the gradient and
// Hessian are those of an area that held other numbers and was cleared,
// bit for bit.
TEST(Objective, FreshDerivativeAreaNeedsNoClearing) {
    TrapsOn traps;
    const std::vector<double> at = scaled(two_factor_values(), 1.1);
    ObjectiveSetup fresh(two_factor_model(), two_factor_values(), METHOD_ML, {at}, {100.0});
    ObjectiveSetup cleared(two_factor_model(), two_factor_values(), METHOD_ML, {at}, {100.0});
    // An area large enough already, full of numbers that are no rows.
    cleared.ctx.derivative_work.reserve(1 << 16, pelox::core::WorkSource::kHeap);
    std::fill(cleared.ctx.derivative_work.data(),
              cleared.ctx.derivative_work.data() + cleared.ctx.derivative_work.size(), 3.25);
    fresh.ctx.want_hessian = cleared.ctx.want_hessian = true;
    ASSERT_EQ(evaluate_objective(fresh.ctx, fresh.pv.data()), OBJ_OK);
    ASSERT_EQ(fresh.ctx.ram_work.size(), 1u);
    EXPECT_TRUE(fresh.ctx.ram_work[0].rows_zero);
    ASSERT_EQ(evaluate_objective(cleared.ctx, cleared.pv.data()), OBJ_OK);
    EXPECT_FALSE(cleared.ctx.ram_work[0].rows_zero);
    EXPECT_EQ(fresh.ctx.objective_value, cleared.ctx.objective_value);
    EXPECT_EQ(fresh.ctx.gradient, cleared.ctx.gradient);
    EXPECT_EQ(fresh.ctx.hessian, cleared.ctx.hessian);
    // The next evaluation finds the rows this one left.
    ASSERT_EQ(evaluate_objective(fresh.ctx, at.data()), OBJ_OK);
    EXPECT_FALSE(fresh.ctx.ram_work[0].rows_zero);
    EXPECT_TRUE(fresh.ctx.ram_work[0].rows_as_left);
}

// The exact Hessian is offered for ML where the second derivatives of every
// model's moments are known (RAM and pattern forms): not for the other
// criteria, robust ML or parameters defined by programming statements.
TEST(Objective, ExactHessianOnlyWhereItsSecondDerivativesAreKnown) {
    struct Case {
        const char* name;
        int32_t method;
        int32_t robust_bits;
        int32_t dependents;
        bool available;
    };
    const Case cases[] = {
        {"ML", METHOD_ML, 0, 0, true},
        {"GLS", METHOD_GLS, 0, 0, false},
        {"ULS", METHOD_ULS, 0, 0, false},
        {"robust ML", METHOD_ML, 1, 0, false},
        {"dependent parameter", METHOD_ML, 0, 1, false},
    };
    for (const Case& c : cases) {
        ObjectiveSetup su(c.method, {latent_values()}, {100.0});
        su.ctx.robust_bits = c.robust_bits;
        su.ctx.dependents.count = c.dependents;
        EXPECT_EQ(observed_hessian_available(su.ctx), c.available) << c.name;
    }
    // A form whose second derivatives are not known here.
    ObjectiveSetup su(METHOD_ML, {latent_values()}, {100.0});
    su.rm.model.internal_form = FORM_COSAN;
    EXPECT_FALSE(observed_hessian_available(su.ctx));
}

// u = 2 theta, theta free and u (the last parameter) defined by it.
int32_t twice_first(void*, double* values, double* jacobian, bool) {
    values[17] = 2.0 * values[0];
    for (int i = 0; i < 17; ++i) jacobian[i] = i == 0 ? 2.0 : 0.0;
    return 0;
}

TEST(Objective, DependentParameterGradientFollowsTheChainRule) {
    TrapsOn traps;
    // Parameter 17 (the mean of x) becomes u = 2 theta_0; theta_0 also loads y1.
    ObjectiveSetup su(METHOD_ML, {scaled(latent_values(), 1.1)}, {200.0});
    su.ctx.free_parameter_count = 17;
    su.ctx.dependents.count = 1;
    su.ctx.dependents.evaluate = twice_first;
    su.ctx.want_gradient = true;
    ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
    const std::vector<double> chained = su.ctx.gradient;
    // Without the chain rule: the gradient with respect to theta_0 alone and
    // to u.
    su.ctx.dependents.chain_rule = false;
    ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
    EXPECT_NEAR_REL(chained[0], su.ctx.gradient[0] + 2.0 * su.ctx.gradient[17],
                    pelox::test::kKernelTol * 16);
    // And the whole gradient against differences of F(theta) with u tied.
    std::vector<double> x(su.pv.begin(), su.pv.begin() + 17);
    pelox::test::expect_gradient(
        "gradient through the chain rule",
        [&](const std::vector<double>& free) {
            std::vector<double> all = free;
            all.push_back(2.0 * free[0]);
            return su.value_at(all);
        },
        x, std::vector<double>(chained.begin(), chained.begin() + 17), kGradientRule);
}

TEST(Objective, FailedEvaluationGivesMissingValueAndGradient) {
    TrapsOn traps;
    ObjectiveSetup su(METHOD_ML, {latent_values()}, {100.0});
    // A negative residual variance large enough to make Sigma indefinite.
    su.pv[6] = -50.0;
    su.ctx.want_hessian = true;
    EXPECT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_NOT_EVALUABLE);
    EXPECT_TRUE(pelox::numeric::is_ordinary_missing(su.ctx.objective_value));
    for (double g : su.ctx.gradient) EXPECT_TRUE(pelox::numeric::is_ordinary_missing(g));
    EXPECT_EQ(su.ctx.groups[0].sigma_inverse_status, EVAL_NOT_EVALUABLE);
}

TEST(Objective, MethodOutsideTheseKernelsIsABadSetUp) {
    ObjectiveSetup su(METHOD_NONE, {latent_values()}, {100.0});
    EXPECT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_BAD_SETUP);
    EXPECT_TRUE(pelox::numeric::is_ordinary_missing(su.ctx.objective_value));
}

}  // namespace

namespace {

struct ValueRuleCase {
    double shift;  // added to ln|S| at a perfect fit: F = -shift
    int32_t want_status;
    double want_value;
};

// Slightly negative values are rounding and count as zero; small positive
// ones stand (a floor there would stall the optimizer short of the minimum of
// a just-identified model) unless they are rounding-sized.
TEST(Objective, GroupValuesNearZeroCountAsZeroAndNegativeOnesAreAFault) {
    TrapsOn traps;
    for (const ValueRuleCase& c :
         {ValueRuleCase{5e-9, OBJ_OK, 0.0}, ValueRuleCase{-5e-9, OBJ_OK, 5e-9},
          ValueRuleCase{-5e-13, OBJ_OK, 0.0}, ValueRuleCase{2e-8, OBJ_NEGATIVE_VALUE, 0.0}}) {
        ObjectiveSetup su(METHOD_ML, {latent_values()}, {100.0});
        su.ctx.groups[0].log_det_s += c.shift;
        EXPECT_EQ(evaluate_objective(su.ctx, su.pv.data()), c.want_status) << c.shift;
        if (c.want_status == OBJ_OK) {
            EXPECT_NEAR(su.ctx.objective_value, c.want_value, tol::kRounding) << c.shift;
            EXPECT_FALSE(su.ctx.negative_value) << c.shift;
        } else {
            // The fault is kept for the caller: the value, and the rounding
            // it was held to (the fixed one: this Sigma is well conditioned).
            ASSERT_TRUE(su.ctx.negative_value) << c.shift;
            EXPECT_NEAR(su.ctx.negative_value->value, -c.shift, tol::kRounding);
            EXPECT_EQ(su.ctx.negative_value->tolerance, kNegativeValueTol);
        }
    }
}

}  // namespace

namespace {

TEST(Objective, TwoModelsAddTheirWeightedGroupValues) {
    TrapsOn traps;
    // Model A: the latent model (parameters 0..17); model B: y <- x over
    // parameters 18..22.  Each has one group.
    ObjectiveSetup a(METHOD_ML, {scaled(latent_values(), 1.1)}, {100.0});
    RamModel b;
    b.u = b.m = b.endo_obs = b.exo_obs = 1;
    b.means = true;
    b.parm(RAM_GAMMA, 18, 0, 0);
    b.parm(RAM_PII, 19, 0, 0);
    b.parm(RAM_PDD, 20, 0, 0);
    b.parm(RAM_WD, 21, 0, 0);
    b.parm(RAM_WI, 22, 0, 0);
    b.build();
    a.rm.nparm = 23;
    a.rm.build();
    std::vector<double> pv = latent_values();
    for (double x : {0.5, 4.0, 1.0, 3.0, 1.0}) pv.push_back(x);
    const std::vector<int32_t> map_b = identity_map(b.sizes(), true);
    SampleGroup gb;
    gb.set(group_moments(
               b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.6, 3.0, 1.5, 2.0, 1.2},
               map_b),
           2);
    ObjectiveContext& ctx = a.ctx;
    ctx.models[0] = &a.rm.model;
    ctx.models.push_back(&b.model);
    ctx.parameter_count = ctx.free_parameter_count = 23;
    ObjectiveGroup og;
    og.model = 1;
    og.p = 2;
    og.s = gb.s.data();
    og.s_means = gb.means.data();
    og.log_det_s = gb.log_det;
    og.weight_count = 300.0;
    og.index_map = map_b.data();
    ctx.groups.push_back(og);
    ctx.total_count = 400.0;
    a.pv = pv;
    ctx.want_gradient = true;
    ASSERT_EQ(evaluate_objective(ctx, a.pv.data()), OBJ_OK);
    const double fa = ctx.groups[0].discrepancy, fb = ctx.groups[1].discrepancy;
    EXPECT_GT(fa, 0.0);
    EXPECT_GT(fb, 0.0);
    EXPECT_NEAR_REL(ctx.objective_value, (100.0 * fa + 300.0 * fb) / 400.0,
                    pelox::test::kKernelTol);
    const std::vector<double> grad = ctx.gradient;
    pelox::test::expect_gradient(
        "gradient over two groups", [&](const std::vector<double>& x) { return a.value_at(x); },
        a.pv, std::vector<double>(grad.begin(), grad.begin() + 23), kGradientRule);
}

}  // namespace

namespace {

// Inside a step: a moment position outside the map stops the step with
// RC_INTERNAL, and an internal-error message names the routine.
class EvaluationStops : public pelox::test::FrameTest {};

bool g_went_on = false;  // the driver got past the call under test
void derivative_column_outside_map(PROCSTATE*) {
    RamModel rm;
    rm.u = 1;
    rm.m = 1;
    rm.endo_obs = 1;
    rm.exo_obs = 1;
    rm.parm(RAM_GAMMA, 0, 0, 0);
    rm.parm(RAM_PII, 1, 0, 0);
    rm.parm(RAM_PDD, 2, 0, 0);
    rm.build();
    std::vector<double> pv = {0.5, 4.0, 1.0}, out(3, 0.0);
    Moments mo(rm.model, rm.sizes(), false, pv.data());
    compute_ram_moments(rm.form, &rm.model, mo.md, true, kDefaultSingularity);
    const std::vector<int32_t> map = identity_map(rm.sizes(), false);
    extract_derivative_column_in_step(out.data(), 3, 2, mo.md, rm.model, map.data(), rm.sizes(),
                                      0);  // held: goes on
    extract_derivative_column_in_step(out.data(), 3, 17, mo.md, rm.model, map.data(), rm.sizes(),
                                      0);
    g_went_on = true;
}

TEST_F(EvaluationStops, InternalFaultsStopTheStepAndSaySo) {
    g_went_on = false;
    const size_t logged = host_.log().messages().size();
    const pelox::host::StepResult r = run_step(&derivative_column_outside_map);
    EXPECT_EQ(r.rc, RC_INTERNAL);
    EXPECT_FALSE(g_went_on);
    ASSERT_EQ(host_.log().messages().size(), logged + 1);
    const pelox::host::LoggedMessage& m = host_.log().messages().back();
    EXPECT_EQ(m.number, 7778);
    EXPECT_EQ(m.severity, pelox::host::Severity::Error);
    EXPECT_EQ(m.args, std::vector<std::string>{"extract_derivative_column"});
}

}  // namespace
