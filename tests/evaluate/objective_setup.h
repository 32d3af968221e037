// A context of the objective evaluator over groups made from the latent
// model, for the evaluator's tests and those of the optimizer's callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "evaluate/objective.h"
#include "numeric/cholesky_packed.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"

namespace evaltest {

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
        EXPECT_EQ(pelox::numeric::invert_packed_spd(q, 0.0, det, s_inv.data()), 0);
        log_det = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    }
};

struct ObjectiveSetup {
    RamModel rm;
    std::vector<double> pv;
    std::vector<int32_t> map;
    std::vector<SampleGroup> groups;
    pelox::evaluate::ObjectiveContext ctx;

    // Groups at the given parameter vectors with the given counts.
    ObjectiveSetup(int32_t method, const std::vector<std::vector<double>>& at,
                   const std::vector<double>& counts)
        : ObjectiveSetup(latent_model(true), latent_values(), method, at, counts) {}
    // The same for another model with a mean structure, evaluated at `values`.
    ObjectiveSetup(RamModel model, std::vector<double> values, int32_t method,
                   const std::vector<std::vector<double>>& at, const std::vector<double>& counts)
        : rm(std::move(model)), pv(std::move(values)) {
        rm.build();
        map = identity_map(rm.sizes(), true);
        const int q = observed_endo_count(rm.sizes()) + rm.exo_obs;
        groups.resize(at.size());
        ctx.method = method;
        ctx.parameter_count = ctx.free_parameter_count = rm.nparm;
        ctx.models.push_back(&rm.model);
        for (size_t g = 0; g < at.size(); ++g) {
            groups[g].set(group_moments(rm, at[g], map), q);
            pelox::evaluate::ObjectiveGroup og;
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
        ctx.want_gradient = true;
        ctx.want_hessian = false;
        pelox::evaluate::evaluate_objective(ctx, x.data());
        return ctx.gradient;
    }
    double value_at(const std::vector<double>& x) {
        ctx.want_gradient = ctx.want_hessian = false;
        pelox::evaluate::evaluate_objective(ctx, x.data());
        return ctx.objective_value;
    }
};

inline std::vector<double> scaled(std::vector<double> v, double f) {
    for (double& x : v) x *= f;
    return v;
}

}  // namespace evaltest
