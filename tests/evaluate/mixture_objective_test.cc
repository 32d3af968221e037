// The objective of finite mixtures: its value against the closed-form
// normal-mixture likelihood, its gradient against central differences, for
// saturated components and for model components with a group of known
// membership.
#include "evaluate/mixture_objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/data/missing.h"
#include "evaluate/group_implied_moments.h"
#include "evaluate/objective_adapter.h"
#include "languages/mstruct_language.h"
#include "mixrec.h"
#include "procstate.h"
#include "tests/derivative_check.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/tolerances.h"
#include "zma/zma_fixture.h"

using namespace pelox::evaluate;
using namespace evaltest;
namespace tol = pelox::test::tol;

namespace {

// A bivariate normal: covariances (a, b; b, c) and means (m1, m2).
struct Normal2 {
    double a, b, c, m1, m2;
    double det() const { return a * c - b * b; }
    double quad(double x, double y) const {
        const double dx = x - m1, dy = y - m2;
        return (c * dx * dx - 2.0 * b * dx * dy + a * dy * dy) / det();
    }
    double density(double x, double y) const {
        return std::exp(-0.5 * quad(x, y)) / (2.0 * std::numbers::pi * std::sqrt(det()));
    }
    // The ML discrepancy of sample moments S = (sa, sb; sb, sc) and means
    // (x, y) against this normal: ln|Sigma| - ln|S| + tr(S Sigma^-1) - 2 + e'Sigma^-1 e.
    double ml(double sa, double sb, double sc, double x, double y) const {
        const double tr = (sa * c - 2.0 * sb * b + sc * a) / det();
        return std::log(det()) - std::log(sa * sc - sb * sb) + tr - 2.0 + quad(x, y);
    }
};

// -2/N sum ln f(x_i) without the normal's (2 pi)^(-p/2): the mixture
// group's share of the objective.
double mixture_share(const std::vector<double>& cases, const std::vector<double>& pi,
                     const std::vector<Normal2>& comp, double total) {
    double s = 0.0;
    for (size_t i = 0; i + 1 < cases.size(); i += 2) {
        double f = 0.0;
        for (size_t k = 0; k < comp.size(); ++k)
            f += pi[k] * 2.0 * std::numbers::pi * comp[k].density(cases[i], cases[i + 1]);
        s -= 2.0 * std::log(f);
    }
    return s / total;
}

const std::vector<double> kCases = {0.3,  1.2, -0.8, 0.1, 2.1, 2.9,  1.7, 3.4,
                                    -1.1, 0.6, 2.6,  2.2, 0.0, -0.4, 1.9, 3.8};
constexpr int kCaseCount = 8;

// Two saturated components over two variables: Cholesky factors from
// parameters 0-2 and 5-7, means 3-4 and 8-9, mixing weights 10 and 11
// (the second fixed at 0.4 when `fixed_second`).
struct SaturatedMixture {
    PARMENTRY cov[2]{}, mean[2]{};
    PATTERNFORM form[2]{};
    std::vector<int32_t> map = identity_map(FORMSIZES{0, 2, 0, 2, 0}, true);
    ObjectiveContext ctx;
    explicit SaturatedMixture(bool fixed_second) {
        ctx.method = METHOD_ML;
        ctx.parameter_count = ctx.free_parameter_count = fixed_second ? 11 : 12;
        ctx.total_count = kCaseCount;
        ObjectiveMixture mix;
        mix.saturated_nvar = 2;
        for (int k = 0; k < 2; ++k) {
            cov[k].parm = 5 * k;
            mean[k].parm = 5 * k + 3;
            form[k].variable_count = 2;
            form[k].parm_cov_count = form[k].parm_mean_count = 1;
            form[k].parm_cov_entries = &cov[k];
            form[k].parm_mean_entries = &mean[k];
            MixtureComponent c;
            c.saturated = &form[k];
            c.weight_parameter = k == 1 && fixed_second ? -13 : 10 + k;
            c.fixed_weight = 0.4;
            mix.components.push_back(c);
        }
        MixtureGroup g;
        g.p = 2;
        g.n_cases = kCaseCount;
        g.cases = kCases.data();
        g.index_maps = {map.data()};
        mix.groups.push_back(g);
        ctx.mixtures.push_back(std::move(mix));
    }
    double value(const std::vector<double>& x) {
        ctx.want_gradient = false;
        EXPECT_EQ(evaluate_objective(ctx, x.data()), OBJ_OK);
        return ctx.objective_value;
    }
    std::vector<double> gradient(const std::vector<double>& x) {
        ctx.want_gradient = true;
        EXPECT_EQ(evaluate_objective(ctx, x.data()), OBJ_OK);
        ctx.want_gradient = false;
        return ctx.gradient;
    }
};

// The normal of a saturated component: Sigma = L L' from L = (l0; l1, l2).
Normal2 cholesky_normal(const std::vector<double>& x, int first) {
    const double l0 = x[first], l1 = x[first + 1], l2 = x[first + 2];
    return Normal2{l0 * l0, l0 * l1, l1 * l1 + l2 * l2, x[first + 3], x[first + 4]};
}

const std::vector<double> kSaturatedPoint = {1.1, 0.4, 0.9, 0.2, 0.7,  0.8,
                                             0.5, 1.3, 1.8, 2.9, 0.55, 0.45};

TEST(MixtureObjective, SaturatedComponentsGiveTheNormalMixtureLikelihood) {
    for (const bool fixed_second : {false, true}) {
        SaturatedMixture m(fixed_second);
        std::vector<double> x = kSaturatedPoint;
        if (fixed_second) x.pop_back();
        const std::vector<double> pi = {0.55, fixed_second ? 0.4 : 0.45};
        const double expected =
            mixture_share(kCases, pi, {cholesky_normal(x, 0), cholesky_normal(x, 5)}, kCaseCount);
        EXPECT_NEAR(m.value(x), expected, tol::kSmallMatrix * std::fabs(expected))
            << "fixed second weight " << fixed_second;
        EXPECT_NEAR(m.ctx.mixtures[0].groups[0].discrepancy, expected * kCaseCount,
                    tol::kSmallMatrix * std::fabs(expected) * kCaseCount);
    }
}

TEST(MixtureObjective, SaturatedGradientMatchesDifferences) {
    for (const bool fixed_second : {false, true}) {
        SaturatedMixture m(fixed_second);
        std::vector<double> x = kSaturatedPoint;
        if (fixed_second) x.pop_back();
        pelox::test::expect_gradient(fixed_second ? "saturated, fixed weight" : "saturated",
                                     [&](const std::vector<double>& v) { return m.value(v); }, x,
                                     m.gradient(x), {});
    }
}

class MixtureCasesOffMemory : public pelox::test::ZmaTest {};

// Cases that the matrix library keeps on its utility data set are read back
// for each evaluation: the same value and gradient as from memory.
TEST_F(MixtureCasesOffMemory, GiveTheValueAndGradientOfTheCasesInMemory) {
    start();
    make_on_disk(4, kCaseCount, 2, 'r', kCases);
    ASSERT_EQ(mat(4).ptr, nullptr);
    SaturatedMixture in_memory(false), off_memory(false);
    off_memory.ctx.mixtures[0].groups[0].cases = nullptr;
    off_memory.ctx.mixtures[0].groups[0].case_matrix = 4;
    EXPECT_EQ(off_memory.value(kSaturatedPoint), in_memory.value(kSaturatedPoint));
    EXPECT_EQ(off_memory.gradient(kSaturatedPoint), in_memory.gradient(kSaturatedPoint));
    // A case matrix that is not there leaves the value missing.
    off_memory.ctx.mixtures[0].groups[0].case_matrix = 5;
    EXPECT_EQ(evaluate_objective(off_memory.ctx, kSaturatedPoint.data()), OBJ_NOT_EVALUABLE);
}

TEST(MixtureObjective, ASingularComponentLeavesTheValueMissing) {
    SaturatedMixture m(false);
    std::vector<double> x = kSaturatedPoint;
    x[5] = x[6] = x[7] = 0.0;  // the second component's Sigma = 0
    m.ctx.want_gradient = true;
    EXPECT_EQ(evaluate_objective(m.ctx, x.data()), OBJ_NOT_EVALUABLE);
    EXPECT_TRUE(is_missing(m.ctx.objective_value));
    EXPECT_TRUE(is_missing(m.ctx.gradient[0]));
}

// y <- x (path b), var(e) psi, var(x) phi, intercept of y, mean of x: a
// component model of five parameters from `first`, in a vector of 12.
RamModel chain_component(int first) {
    RamModel rm;
    rm.u = rm.m = rm.endo_obs = rm.exo_obs = 1;
    rm.means = true;
    rm.parm(RAM_GAMMA, first, 0, 0);
    rm.parm(RAM_PDD, first + 1, 0, 0);
    rm.parm(RAM_PII, first + 2, 0, 0);
    rm.parm(RAM_WD, first + 3, 0, 0);
    rm.parm(RAM_WI, first + 4, 0, 0);
    rm.nparm = 12;
    rm.build();
    return rm;
}

Normal2 chain_normal(const std::vector<double>& x, int first) {
    const double b = x[first], psi = x[first + 1], phi = x[first + 2];
    return Normal2{b * b * phi + psi, b * phi, phi, x[first + 3] + b * x[first + 4], x[first + 4]};
}

// Two chain models as components (weights 10 and 11) of one mixture group
// of kCases, and a group of 20 observations known to come from the first.
struct ModelMixture {
    RamModel a = chain_component(0), b = chain_component(5);
    std::vector<int32_t> map = identity_map(a.sizes(), true);
    std::vector<double> s = {1.5, 0.6, 1.1}, s_means = {0.9, 0.4};
    ObjectiveContext ctx;
    ModelMixture() {
        ctx.method = METHOD_ML;
        ctx.parameter_count = ctx.free_parameter_count = 12;
        ctx.models = {&a.model, &b.model};
        ObjectiveMixture mix;
        for (int k = 0; k < 2; ++k) {
            MixtureComponent c;
            c.model = k;
            c.weight_parameter = 10 + k;
            mix.components.push_back(c);
        }
        MixtureGroup g;
        g.p = 2;
        g.n_cases = kCaseCount;
        g.cases = kCases.data();
        g.index_maps = {map.data(), map.data()};
        mix.groups.push_back(g);
        KnownComponentGroup kg;
        kg.component = 0;
        kg.nobs = 20.0;
        kg.group.p = 2;
        kg.group.s = s.data();
        kg.group.s_means = s_means.data();
        kg.group.log_det_s = std::log(s[0] * s[2] - s[1] * s[1]);
        kg.group.weight_count = 19.0;
        kg.group.index_map = map.data();
        mix.known_groups.push_back(kg);
        ctx.mixtures.push_back(std::move(mix));
        ctx.total_count = kCaseCount + 19.0;
    }
    double value(const std::vector<double>& x) {
        ctx.want_gradient = false;
        EXPECT_EQ(evaluate_objective(ctx, x.data()), OBJ_OK);
        return ctx.objective_value;
    }
};

const std::vector<double> kModelPoint = {0.8, 0.6, 1.2, 0.1, 0.3,  -0.4,
                                         0.9, 2.0, 2.4, 1.5, 0.35, 0.65};

TEST(MixtureObjective, ModelComponentsAndAKnownGroupGiveTheirLikelihoods) {
    ModelMixture m;
    const std::vector<double>& x = kModelPoint;
    const double total = kCaseCount + 19.0;
    const Normal2 first = chain_normal(x, 0);
    const double expected =
        mixture_share(kCases, {x[10], x[11]}, {first, chain_normal(x, 5)}, total) +
        (19.0 * first.ml(1.5, 0.6, 1.1, 0.9, 0.4) - 2.0 * 20.0 * std::log(x[10])) / total;
    EXPECT_NEAR(m.value(x), expected, tol::kSmallMatrix * std::fabs(expected));
}

TEST(MixtureObjective, ModelComponentGradientMatchesDifferences) {
    ModelMixture m;
    m.ctx.want_gradient = true;
    ASSERT_EQ(evaluate_objective(m.ctx, kModelPoint.data()), OBJ_OK);
    const std::vector<double> g = m.ctx.gradient;
    pelox::test::expect_gradient("model components",
                                 [&](const std::vector<double>& v) { return m.value(v); },
                                 kModelPoint, g, {});
}

// The step's records of the same mixture as ModelMixture: the two chain
// models (indices 0 and 1, numbers 1 and 2, weights parameters 10 and 11)
// over a group of the cases (any component) and a group known to come from
// model 1, whose moments the matrix library holds, and a row that names a
// model the mixture does not have.  The adapter hands the objective what
// ModelMixture builds by hand: the same value and gradient, the rows'
// counts in the total and no other.
class MixtureRecords : public pelox::test::ZmaTest {};

TEST_F(MixtureRecords, TheAdapterHandsTheStepsMixturesToTheObjective) {
    start();
    ModelMixture hand;
    make(4, kCaseCount, 2, 'r', kCases);
    make(5, 3, 3, 's', {hand.s[0], hand.s[1], hand.s[2], hand.s_means[0], hand.s_means[1], 0.0});
    std::vector<MODELREC> models = {hand.a.model, hand.b.model};
    models[0].number = 1;
    models[1].number = 2;
    int32_t* maps[2] = {hand.map.data(), hand.map.data()};
    int32_t model_indices[2] = {0, 1}, model_numbers[2] = {1, 2};
    NAMEREF weights[2] = {{"w1", 2, 10}, {"w2", 2, 11}};
    double starts[2] = {0.0, 0.0};
    MIXROW rows[3] = {{0, -1}, {1, 1}, {1, 3}};
    MIXREC mix{};
    mix.component_count = mix.component_model_count = 2;
    mix.model_indices = model_indices;
    mix.model_numbers = model_numbers;
    mix.proportions = weights;
    mix.start_values = starts;
    mix.rows = rows;
    mix.row_count = 3;
    GROUPREC groups[2]{};
    for (GROUPREC& g : groups) {
        g.nvar = 2;
        g.mixture = &mix;
        g.data_blocks[1] = maps;
        g.moment_matrix = g.case_matrix = -10000;
    }
    groups[0].n_cases = groups[0].weight_count = kCaseCount;
    groups[0].case_matrix = 4;
    groups[1].model = &models[0];
    groups[1].moment_matrix = 5;
    groups[1].weight_count = hand.ctx.mixtures[0].known_groups[0].group.weight_count;
    groups[1].nobs = hand.ctx.mixtures[0].known_groups[0].nobs;
    groups[1].log_det_s = hand.ctx.mixtures[0].known_groups[0].group.log_det_s;
    PROCSTATE& ps = *ps_ptr;
    ps.method = METHOD_ML;
    ps.models = models.data();
    ps.model_count = 2;
    ps.groups = groups;
    ps.group_count = 2;
    ps.mixtures = &mix;
    ps.mixture_count = 1;
    ps.parm_count = ps.indep_parm_count = 12;

    ObjectiveContext ctx;
    ASSERT_EQ(build_objective_context(&ps, ctx), OBJ_OK);
    EXPECT_EQ(ctx.total_count, hand.ctx.total_count);
    EXPECT_FALSE(value_least_zero(ctx));
    for (ObjectiveContext* c : {&ctx, &hand.ctx}) {
        c->want_gradient = true;
        ASSERT_EQ(evaluate_objective(*c, kModelPoint.data()), OBJ_OK);
    }
    EXPECT_NEAR(ctx.objective_value, hand.ctx.objective_value,
                tol::kSmallMatrix * std::fabs(hand.ctx.objective_value));
    for (int j = 0; j < 12; ++j)
        EXPECT_NEAR(ctx.gradient[j], hand.ctx.gradient[j],
                    tol::kSmallMatrix * (1.0 + std::fabs(hand.ctx.gradient[j])))
            << j;
    ps.models = nullptr;
    ps.groups = nullptr;
    ps.mixtures = nullptr;
    ps.model_count = ps.group_count = ps.mixture_count = 0;
}

}  // namespace

namespace {

// A mixture group's implied moments are the components' moments weighted
// by their mixing weights: two chain models, and two saturated components.
TEST(MixtureGroupMoments, WeightedSumOfTheComponents) {
    const std::vector<double>& x = kModelPoint;
    std::vector<double> pv = x;
    pv[10] = 0.25;
    for (const bool saturated : {false, true}) {
        ModelMixture m;  // its models and map
        std::vector<MODELREC> models = {m.a.model, m.b.model};
        std::vector<int32_t*> maps = {m.map.data(), m.map.data()};
        int32_t model_indices[2] = {0, 1};
        NAMEREF proportions[2] = {{nullptr, 0, 10}, {nullptr, 0, PARM_FIXED}};
        double fixed[2] = {0.0, 0.75};
        // Saturated components: Cholesky factors from 0 and 5, means from 3 and 8.
        PARMENTRY cov[2] = {{0, 0, 0}, {5, 0, 0}}, mean[2] = {{3, 0, 0}, {8, 0, 0}};
        MSTRUCTSPEC spec[2]{};
        for (int k = 0; k < 2; ++k) {
            spec[k].cov = SPARSEBLOCK{nullptr, 0, 1, &cov[k], nullptr};
            spec[k].mean = SPARSEBLOCK{nullptr, 0, 1, &mean[k], nullptr};
        }
        std::vector<int32_t> sat_map = identity_map(FORMSIZES{0, 2, 0, 2, 0}, true);
        int32_t* sat_maps[1] = {sat_map.data()};
        MIXREC mix{};
        mix.component_count = 2;
        mix.variable_count = 2;
        mix.proportions = proportions;
        mix.start_values = fixed;
        if (saturated) {
            mix.flags = MIXFLAG_MIXING_VARIABLES;
            mix.components = spec;
        } else {
            mix.component_model_count = 2;
            mix.model_indices = model_indices;
        }
        GROUPREC g{};
        g.nvar = 2;
        g.mixture = &mix;
        g.data_blocks[1] =
            saturated ? static_cast<void*>(sat_maps) : static_cast<void*>(maps.data());
        auto ps = std::make_unique<PROCSTATE>();
        ps->groups = &g;
        ps->group_count = 1;
        ps->models = models.data();
        ps->model_count = 2;
        ps->parm_values = pv.data();
        ps->parm_count = 12;
        std::vector<double> out;
        ASSERT_EQ(compute_group_implied_moments(ps.get(), 0, GROUP_MOMENTS_IMPLIED, out), 0);
        ASSERT_EQ(out.size(), 6u);
        const Normal2 n1 = saturated ? cholesky_normal(pv, 0) : chain_normal(pv, 0);
        const Normal2 n2 = saturated ? cholesky_normal(pv, 5) : chain_normal(pv, 5);
        const std::vector<double> expected = {
            0.25 * n1.a + 0.75 * n2.a,   0.25 * n1.b + 0.75 * n2.b,   0.25 * n1.c + 0.75 * n2.c,
            0.25 * n1.m1 + 0.75 * n2.m1, 0.25 * n1.m2 + 0.75 * n2.m2, 0.0};
        for (size_t e = 0; e < out.size(); ++e)
            EXPECT_NEAR(out[e], expected[e], tol::kSmallMatrix * (1.0 + std::fabs(expected[e])))
                << (saturated ? "saturated " : "models ") << e;
    }
}

}  // namespace
