// The objective evaluator over one and several groups: gradients and
// expected Hessians against finite differences, the chain rule for a
// dependent parameter, failed evaluations.
#include <gtest/gtest.h>

#include <cmath>

#include "evaluate/objective.h"
#include "numeric/cholesky_packed.h"
#include "numeric/missing_value.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"

using namespace evaltest;

namespace {

// Central differences (h = 1e-6) of a smooth criterion and of its gradient
// have errors well below these.
constexpr double kGradientTol = 1e-6;
constexpr double kHessianTol = 1e-5;

// Sample moments of one group, made from the model at other values so that
// S is positive definite but not fitted exactly.
struct SampleGroup {
    std::vector<double> s, means, s_inv;
    double log_det = 0.0;
    void set(const std::vector<double>& moments, int q) {
        const int c = q * (q + 1) / 2;
        s.assign(moments.begin(), moments.begin() + c);
        means.assign(moments.begin() + c, moments.end());
        s_inv = s;
        double det[2];
        EXPECT_EQ(pelox::invert_packed_spd(q, 0.0, det, s_inv.data()), 0);
        log_det = std::log(det[0]) + pelox::kLn10 * det[1];
    }
};

struct ObjectiveSetup {
    RamModel rm = latent_model(true);
    std::vector<double> pv = latent_values();
    std::vector<int32_t> map;
    std::vector<SampleGroup> groups;
    ObjectiveContext ctx;

    // Groups at the given parameter vectors with the given counts.
    ObjectiveSetup(int32_t method, const std::vector<std::vector<double>>& at, const std::vector<double>& counts) {
        map = identity_map(rm.sizes(), true);
        const int q = observed_endo_count(rm.sizes()) + rm.exo_obs;
        groups.resize(at.size());
        ctx.method = method;
        ctx.parameter_count = ctx.free_parameter_count = rm.nparm;
        ctx.parameter_values = pv.data();
        ctx.models.push_back(&rm.model);
        for (size_t g = 0; g < at.size(); ++g) {
            groups[g].set(group_moments(rm, at[g], map), q);
            ObjectiveGroup og;
            og.p = q;
            og.s = groups[g].s.data();
            og.s_means = groups[g].means.data();
            og.gls_weight = groups[g].s_inv.data();
            og.log_det_s = groups[g].log_det;
            og.weight_count = counts[g];
            og.index_map = map.data();
            ctx.groups.push_back(og);
            ctx.total_count += counts[g];
        }
    }
    std::vector<double> gradient_at(const std::vector<double>& x) {
        std::vector<double> keep = pv;
        pv = x;
        ctx.parameter_values = pv.data();
        ctx.want_gradient = true;
        ctx.want_hessian = false;
        evaluate_objective(ctx);
        pv = keep;
        ctx.parameter_values = pv.data();
        return ctx.gradient;
    }
    double value_at(const std::vector<double>& x) {
        std::vector<double> keep = pv;
        pv = x;
        ctx.parameter_values = pv.data();
        ctx.want_gradient = ctx.want_hessian = false;
        evaluate_objective(ctx);
        pv = keep;
        ctx.parameter_values = pv.data();
        return ctx.objective_value;
    }
};

std::vector<double> scaled(std::vector<double> v, double f) {
    for (double& x : v) x *= f;
    return v;
}

const int32_t kMethods[] = {METHOD_ML, METHOD_GLS, METHOD_ULS};

TEST(Objective, GradientMatchesFiniteDifferencesOverTwoGroups) {
    TrapsOn traps;
    for (int32_t method : kMethods) {
        ObjectiveSetup su(method, {scaled(latent_values(), 1.1), scaled(latent_values(), 0.9)}, {100.0, 300.0});
        const std::vector<double> fd =
            pelox::test::fd_gradient([&](const std::vector<double>& x) { return su.value_at(x); }, su.pv);
        su.ctx.want_gradient = true;
        ASSERT_EQ(evaluate_objective(su.ctx), OBJ_OK);
        EXPECT_GT(su.ctx.objective_value, 0.0);
        for (int k = 0; k < su.rm.nparm; ++k)
            EXPECT_NEAR_REL(su.ctx.gradient[k], fd[k], kGradientTol) << method_name(method) << " parameter " << k;
    }
}

TEST(Objective, ExpectedHessianEqualsFiniteDifferenceHessianAtPerfectFit) {
    TrapsOn traps;
    for (int32_t method : kMethods) {
        ObjectiveSetup su(method, {latent_values(), latent_values()}, {50.0, 150.0});
        su.ctx.want_hessian = true;
        ASSERT_EQ(evaluate_objective(su.ctx), OBJ_OK);
        EXPECT_EQ(su.ctx.objective_value, 0.0) << method_name(method);
        const std::vector<double> hessian = su.ctx.hessian;
        const int n = su.rm.nparm;
        // Differences of the analytic gradient (checked against differences
        // of F above): F itself is O(h^2) here and falls under the
        // zero-value rule, so second differences of F would read 0.
        std::vector<double> fd(static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j) {
            const std::vector<double> col = pelox::test::fd_gradient(
                [&](const std::vector<double>& x) { return su.gradient_at(x)[j]; }, su.pv);
            for (int i = 0; i < n; ++i) fd[i * n + j] = col[i];
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j)
                EXPECT_NEAR_REL(hessian[i * (i + 1) / 2 + j], fd[i * n + j], kHessianTol)
                    << method_name(method) << " element " << i << "," << j;
    }
}

// u = 2 theta, theta free and u (the last parameter) defined by it.
int32_t twice_first(void*, double* values, double* jacobian) {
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
    ASSERT_EQ(evaluate_objective(su.ctx), OBJ_OK);
    const std::vector<double> chained = su.ctx.gradient;
    // Without the chain rule: the gradient with respect to theta_0 alone and
    // to u.
    su.ctx.dependents.chain_rule = false;
    ASSERT_EQ(evaluate_objective(su.ctx), OBJ_OK);
    EXPECT_NEAR_REL(chained[0], su.ctx.gradient[0] + 2.0 * su.ctx.gradient[17], pelox::test::kKernelTol * 16);
    // And the whole gradient against differences of F(theta) with u tied.
    std::vector<double> x(su.pv.begin(), su.pv.begin() + 17);
    const std::vector<double> fd = pelox::test::fd_gradient(
        [&](const std::vector<double>& free) {
            std::vector<double> all = free;
            all.push_back(2.0 * free[0]);
            return su.value_at(all);
        },
        x);
    for (int k = 0; k < 17; ++k) EXPECT_NEAR_REL(chained[k], fd[k], kGradientTol) << "parameter " << k;
}

TEST(Objective, FailedEvaluationGivesMissingValueAndGradient) {
    TrapsOn traps;
    ObjectiveSetup su(METHOD_ML, {latent_values()}, {100.0});
    // A negative residual variance large enough to make Sigma indefinite.
    su.pv[6] = -50.0;
    su.ctx.want_hessian = true;
    EXPECT_EQ(evaluate_objective(su.ctx), OBJ_NOT_EVALUABLE);
    EXPECT_TRUE(pelox::is_ordinary_missing(su.ctx.objective_value));
    for (double g : su.ctx.gradient) EXPECT_TRUE(pelox::is_ordinary_missing(g));
    EXPECT_EQ(su.ctx.groups[0].sigma_inverse_status, EVAL_NOT_EVALUABLE);
}

TEST(Objective, MethodOutsideTheseKernelsIsABadSetUp) {
    ObjectiveSetup su(METHOD_FIML, {latent_values()}, {100.0});
    EXPECT_EQ(evaluate_objective(su.ctx), OBJ_BAD_SETUP);
    EXPECT_TRUE(pelox::is_ordinary_missing(su.ctx.objective_value));
}

}  // namespace
