// A group's implied and residual moments at the current parameter values.
#include "evaluate/group_implied_moments.h"

#include <cmath>

#include "core/data/missing.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/mixing_weights.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/moment_scatter.h"
#include "evaluate/saturated_cholesky.h"
#include "grouprec.h"
#include "languages/parmtable/parameter_table.h"
#include "mixrec.h"
#include "modelrec.h"
#include "numeric/fp_guard.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "procstate.h"

using pelox::core::all_present;
using pelox::languages::group_moment_maps;

namespace pelox::evaluate {

double evaluation_singularity(const PROCSTATE* ps) {
    const double tol = ps->options != nullptr && ps->options->values != nullptr
                           ? ps->options->values[procopt::kSlotSingular].value.number
                           : kDefaultSingularity;
    return std::isgreater(tol, 0.0) ? tol : kDefaultSingularity;
}

const char* group_moments_kind_name(int kind) {
    switch (kind) {
        case GROUP_MOMENTS_RESIDUAL:
            return "residual";
        case GROUP_MOMENTS_IMPLIED:
            return "implied";
        default:
            return "unknown group moments";
    }
}

namespace {

// One model's implied moments at ps->parm_values through the group's map
// into out (packed covariances, then with means the p means); a model
// without a mean structure leaves its means as they were.  The status of
// the model's evaluation.
int model_moments_in_group(PROCSTATE* ps, MODELREC* model, const int32_t* map, bool means,
                           double* sigma, double* mu) {
    FORMSIZES sizes{};
    if (model == nullptr || map == nullptr ||
        !form_sizes(model->internal_form, model->form_record, &sizes))
        return EVAL_NOT_EVALUABLE;
    const bool own_means = means && model->mean_structure != 0;
    std::vector<double> moments(moments_buffer_size(sizes, own_means) + 1, 0.0), derivs(1, 0.0);
    MOMENTDERIV md{};
    md.moments = moments.data();
    md.d_endo_cov = derivs.data();
    md.parameter_vector = ps->parm_values;
    // Masked, as the objective is evaluated: moments that overflow (at
    // start values typed 1e150 for 1.50, which the fit could not use) are
    // moments that cannot be formed, not a fault of the step.
    int32_t rc = EVAL_OK;
    if (pelox::numeric::overflows_masked([&] {
            rc = evaluate_model_form(kModelOwnForm, nullptr, md, model, false, REQ_MODEL_DEFAULT,
                                     evaluation_singularity(ps));
        }))
        rc = EVAL_NOT_EVALUABLE;
    if (rc == EVAL_OK)
        assemble_implied_moments(sizes, md.moments, md.means, map, own_means, sigma, mu);
    return rc;
}

// A saturated component's moments (Sigma = L L' of its Cholesky
// parameters, and its mean parameters) through the group's map.
int saturated_moments_in_group(PROCSTATE* ps, const MIXREC& mix, int32_t k, const int32_t* map,
                               double* sigma, double* mu) {
    if (mix.components == nullptr || map == nullptr) return EVAL_NOT_EVALUABLE;
    const int32_t w = mix.variable_count;
    PATTERNFORM form = saturated_component_form(mix, k);
    std::vector<double> moments(pelox::packed_size(w + 1), 0.0);
    MOMENTDERIV md{};
    md.has_means = 1;
    md.moments = moments.data();
    md.parameter_vector = ps->parm_values;
    form.output = &md;
    fill_saturated_cholesky_moments(&form, 0);
    assemble_implied_moments(FORMSIZES{0, w, 0, w, 0}, md.moments, md.means, map, true, sigma, mu);
    return EVAL_OK;
}

// A mixture group's moments: the sum over the components of each one's
// implied moments (its model's through the group's map of it, or a
// saturated component's through the group's first map) times its mixing
// weight, with means whether or not the components have them.
int mixture_moments_in_group(PROCSTATE* ps, const MIXREC& mix, int32_t** maps, int p,
                             std::vector<double>& sigma, std::vector<double>& mu) {
    const int64_t c = pelox::packed_size(p);
    sigma.assign(c, 0.0);
    mu.assign(p, 0.0);
    std::vector<double> s_k(c), mu_k(p);
    for (int32_t k = 0; k < mix.component_count; ++k) {
        std::fill(s_k.begin(), s_k.end(), 0.0);
        std::fill(mu_k.begin(), mu_k.end(), 0.0);
        int rc = EVAL_NOT_EVALUABLE;
        if (mix.flags & MIXFLAG_MIXING_VARIABLES) {
            rc = saturated_moments_in_group(ps, mix, k, maps[0], s_k.data(), mu_k.data());
        } else if (mix.model_indices != nullptr && mix.model_indices[k] >= 0 &&
                   mix.model_indices[k] < ps->model_count) {
            rc = model_moments_in_group(ps, &ps->models[mix.model_indices[k]], maps[k], true,
                                        s_k.data(), mu_k.data());
        }
        if (rc != EVAL_OK) return rc;
        const int32_t j = weight_parameter(mix, k);
        const double pi = j >= 0 ? ps->parm_values[j] : mix.start_values[k];
        for (int64_t e = 0; e < c; ++e) sigma[e] += pi * s_k[e];
        for (int i = 0; i < p; ++i) mu[i] += pi * mu_k[i];
    }
    return EVAL_OK;
}

}  // namespace

int compute_group_implied_moments(PROCSTATE* ps, int32_t gi, GroupMomentsKind kind,
                                  std::vector<double>& out) {
    out.clear();
    GROUPREC& g = ps->groups[gi];
    MODELREC* model = g.model;
    int32_t** maps = group_moment_maps(g);
    const auto* mix = static_cast<const MIXREC*>(g.mixture);
    if ((model == nullptr && mix == nullptr) || maps == nullptr || maps[0] == nullptr)
        return EVAL_NOT_EVALUABLE;
    const bool means = model == nullptr || model->mean_structure != 0;
    const int p = g.nvar;
    const int64_t c = pelox::packed_size(p);
    if (ps->parm_count > 0 &&
        (ps->parm_values == nullptr || !all_present(ps->parm_values, ps->parm_count))) {
        return EVAL_NOT_EVALUABLE;
    }
    std::vector<double> sigma(c, 0.0), mu(means ? p : 0, 0.0);
    const int rc = model != nullptr
                       ? model_moments_in_group(ps, model, maps[0], means, sigma.data(), mu.data())
                       : mixture_moments_in_group(ps, *mix, maps, p, sigma, mu);
    out = sigma;
    if (means) {
        out.insert(out.end(), mu.begin(), mu.end());
        out.push_back(0.0);
    }
    if (kind == GROUP_MOMENTS_RESIDUAL) {
        const std::vector<double> s = read_group_matrix(g.moment_matrix, 0, c + (means ? p : 0));
        if (static_cast<int64_t>(s.size()) == c + (means ? p : 0)) {
            for (size_t e = 0; e < s.size(); ++e) out[e] = s[e] - out[e];
        }
    }
    return rc;
}

}  // namespace pelox::evaluate
