// Densities, values and gradient terms of the finite mixtures of an
// evaluation.  Every term is a derivative of the value it belongs to: a
// mixture group enters the objective as -2 sum ln f(x_i) / N (N the total
// count), so the weight's term -2T and the moments' terms -<dSigma, M> and
// -2 dmu.v (mixture_component_terms) are all divided by N.  The mixtures
// add gradient terms only: the Hessian is that of the groups fitted by
// one model (the expected information has no closed form for a mixture).
// A group's cases may stay on the matrix library's utility data set, and
// are then read back for each evaluation; its density row and each
// component's inverse are held in memory: the row is one double per case
// and the inverse p(p+1)/2 doubles, both smaller than the cases.
#include "evaluate/mixture_objective.h"

#include <algorithm>
#include <cmath>

#include "evaluate/derivative_layout.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/mixture_kernels.h"
#include "evaluate/moment_scatter.h"
#include "evaluate/saturated_cholesky.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_size;

// One component's moments in a group's order, Sigma inverted.
struct ComponentInGroup {
    std::vector<double> sigma_inverse, mu;
    double log_det = 0.0;
};

// Sigma and mu of the component through the group's map (mu 0 without a
// mean structure), Sigma inverted with its log-determinant.  False when
// Sigma is not positive definite.
bool component_in_group(const FORMSIZES& sizes, const MOMENTDERIV& md, const int32_t* map, int p,
                        bool means, double singularity, ComponentInGroup* out) {
    out->sigma_inverse.assign(static_cast<size_t>(packed_size(p)), 0.0);
    out->mu.assign(static_cast<size_t>(p), 0.0);
    assemble_implied_moments(sizes, md.moments, md.means, map, means && md.means != nullptr,
                             out->sigma_inverse.data(), out->mu.data());
    double det[2] = {0.0, 0.0};
    if (pelox::numeric::invert_packed_spd(p, singularity, det, out->sigma_inverse.data()) != 0 ||
        !(det[0] > 0.0))
        return false;
    out->log_det = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    return std::isfinite(out->log_det);
}

// The sizes under which a saturated component's moments are laid out: all
// its variables exogenous and observed.
FORMSIZES saturated_sizes(int32_t w) { return FORMSIZES{0, w, 0, w, 0}; }

// A saturated component's moments (with their derivative rows when
// `derivatives`) at the working values, in the mixture's buffers.
MOMENTDERIV saturated_moments(ObjectiveMixture& mix, const ObjectiveContext& ctx, PATTERNFORM* form,
                              int derivatives) {
    const size_t w = static_cast<size_t>(mix.saturated_nvar);
    const size_t d = static_cast<size_t>(packed_size(mix.saturated_nvar));
    mix.saturated_moments.assign(static_cast<size_t>(packed_size(mix.saturated_nvar + 1)), 0.0);
    mix.saturated_derivatives.assign(d * d + w * w, 0.0);
    MOMENTDERIV md{};
    md.has_means = 1;
    md.moments = mix.saturated_moments.data();
    md.d_endo_cov = mix.saturated_derivatives.data();
    md.parameter_vector = const_cast<double*>(ctx.working_values.data());
    form->output = &md;
    fill_saturated_cholesky_moments(form, derivatives);
    form->output = nullptr;
    return md;
}

// The group's cases: in memory, or read back from its case matrix into
// `buffer`; null when there are none to be had.
const double* group_cases(const MixtureGroup& g, std::vector<double>& buffer) {
    if (g.cases != nullptr || g.case_matrix < 0) return g.cases;
    const int64_t count = static_cast<int64_t>(g.n_cases) * g.p;
    buffer = read_group_matrix(g.case_matrix, 0, count);
    return static_cast<int64_t>(buffer.size()) == count ? buffer.data() : nullptr;
}

// Adds component k's weighted density to each mixture group of `mix`
// (map m of each group).  False when its Sigma cannot be inverted.
bool add_densities(const ObjectiveContext& ctx, ObjectiveMixture& mix, size_t k, size_t m,
                   const FORMSIZES& sizes, const MOMENTDERIV& md, bool means) {
    const double pi = mixing_weight(ctx, mix.components[k]);
    ComponentInGroup c;
    std::vector<double> buffer;
    for (MixtureGroup& g : mix.groups) {
        if (g.n_cases == 0) continue;
        const double* cases = group_cases(g, buffer);
        if (cases == nullptr ||
            !component_in_group(sizes, md, g.index_maps[m], g.p, means, ctx.singularity, &c))
            return false;
        add_component_density(g.n_cases, g.p, cases, c.mu.data(), c.sigma_inverse.data(), c.log_det,
                              pi, g.density.data());
    }
    return true;
}

// The derivative of the objective along one parameter from its scattered
// dSigma (packed) and dmu, or null where it has none.
double moment_term(int p, const MixtureComponentTerms& t, const double* d_sigma,
                   const double* d_mu) {
    double s = 0.0;
    if (d_sigma != nullptr) s -= packed_trace_product(p, d_sigma, t.m.data());
    if (d_mu != nullptr)
        for (int j = 0; j < p; ++j) s -= 2.0 * d_mu[j] * t.v[j];
    return s;
}

// Component k's terms over one group, and its weight's term.  False when
// its Sigma cannot be inverted.
bool group_terms(ObjectiveContext& ctx, const ObjectiveMixture& mix, size_t k,
                 const MixtureGroup& g, size_t m, const FORMSIZES& sizes, const MOMENTDERIV& md,
                 bool means, MixtureComponentTerms* t) {
    ComponentInGroup c;
    std::vector<double> buffer;
    const double* cases = group_cases(g, buffer);
    if (cases == nullptr ||
        !component_in_group(sizes, md, g.index_maps[m], g.p, means, ctx.singularity, &c))
        return false;
    const double pi = mixing_weight(ctx, mix.components[k]);
    mixture_component_terms(g.n_cases, g.p, cases, g.density.data(), c.mu.data(),
                            c.sigma_inverse.data(), c.log_det, pi, t);
    const int32_t j = mix.components[k].weight_parameter;
    if (j >= 0 && j < ctx.parameter_count) ctx.gradient[j] -= 2.0 * t->t_sum / ctx.total_count;
    return true;
}

}  // namespace

bool is_mixture_component(const ObjectiveContext& ctx, size_t mi) {
    for (const ObjectiveMixture& mix : ctx.mixtures)
        for (const MixtureComponent& c : mix.components)
            if (c.model == static_cast<int32_t>(mi)) return true;
    return false;
}

double mixing_weight(const ObjectiveContext& ctx, const MixtureComponent& component) {
    const int32_t j = component.weight_parameter;
    return j >= 0 && static_cast<size_t>(j) < ctx.working_values.size() ? ctx.working_values[j]
                                                                        : component.fixed_weight;
}

int32_t add_mixture_values(ObjectiveContext& ctx) {
    for (ObjectiveMixture& mix : ctx.mixtures)
        for (MixtureGroup& g : mix.groups) g.density.assign(static_cast<size_t>(g.n_cases), 0.0);
    // Model components in model order, each of its mixtures in turn; their
    // densities need their means, which the models' own request gives
    // (zero for a model without a mean structure).
    const bool wanted = ctx.want_gradient;
    ctx.want_gradient = false;
    int32_t rc = OBJ_OK;
    for (size_t mi = 0; mi < ctx.models.size() && rc == OBJ_OK; ++mi) {
        if (!is_mixture_component(ctx, mi)) continue;
        const MODELREC* model = ctx.models[mi];
        FORMSIZES sizes{};
        MOMENTDERIV md{};
        if (model == nullptr || !form_sizes(model->internal_form, model->form_record, &sizes) ||
            form_model_moments(ctx, mi, sizes, REQ_MODEL_DEFAULT, &md) != EVAL_OK) {
            rc = OBJ_NOT_EVALUABLE;
            break;
        }
        for (ObjectiveMixture& mix : ctx.mixtures)
            for (size_t k = 0; k < mix.components.size() && rc == OBJ_OK; ++k)
                if (mix.components[k].model == static_cast<int32_t>(mi) &&
                    !add_densities(ctx, mix, k, k, sizes, md, model->mean_structure != 0))
                    rc = OBJ_NOT_EVALUABLE;
    }
    ctx.want_gradient = wanted;
    if (rc != OBJ_OK) return rc;
    for (ObjectiveMixture& mix : ctx.mixtures)
        for (size_t k = 0; k < mix.components.size(); ++k) {
            PATTERNFORM* form = mix.components[k].saturated;
            if (form == nullptr) continue;
            const MOMENTDERIV md = saturated_moments(mix, ctx, form, 0);
            if (!add_densities(ctx, mix, k, 0, saturated_sizes(mix.saturated_nvar), md, true))
                return OBJ_NOT_EVALUABLE;
        }
    for (ObjectiveMixture& mix : ctx.mixtures)
        for (MixtureGroup& g : mix.groups) {
            g.discrepancy = mixture_group_value(g.n_cases, g.density.data());
            if (!std::isfinite(g.discrepancy)) return OBJ_NOT_EVALUABLE;
            ctx.objective_value += g.discrepancy / ctx.total_count;
        }
    return OBJ_OK;
}

int32_t add_component_model_gradient(ObjectiveContext& ctx, size_t mi, const FORMSIZES& sizes,
                                     const MOMENTDERIV& md) {
    const MODELREC& model = *ctx.models[mi];
    const bool means = model.mean_structure != 0;
    MixtureComponentTerms t;
    std::vector<double> d;
    for (const ObjectiveMixture& mix : ctx.mixtures)
        for (size_t k = 0; k < mix.components.size(); ++k) {
            if (mix.components[k].model != static_cast<int32_t>(mi)) continue;
            for (const MixtureGroup& g : mix.groups) {
                if (g.n_cases == 0) continue;
                if (!group_terms(ctx, mix, k, g, k, sizes, md, means, &t)) return OBJ_NOT_EVALUABLE;
                const int64_t c = packed_size(g.p);
                d.assign(static_cast<size_t>(c + g.p), 0.0);
                // A parameter that enters none of the model's derivative
                // blocks has no term.
                for (int32_t j = 0; j < ctx.parameter_count; ++j) {
                    int32_t rows[kDerivBlocks];
                    bool cov, mean;
                    derivative_blocks(model, j, means, rows, &cov, &mean);
                    if (!cov && !mean) continue;
                    std::fill(d.begin(), d.end(), 0.0);
                    scatter_moment_derivatives(d.data(), d.data() + c, md, rows, g.index_maps[k],
                                               sizes, means);
                    ctx.gradient[j] += moment_term(g.p, t, cov ? d.data() : nullptr,
                                                   mean ? d.data() + c : nullptr) /
                                       ctx.total_count;
                }
            }
        }
    return OBJ_OK;
}

int32_t add_saturated_component_gradient(ObjectiveContext& ctx) {
    MixtureComponentTerms t;
    std::vector<double> d;
    for (ObjectiveMixture& mix : ctx.mixtures) {
        const int32_t w = mix.saturated_nvar;
        const int32_t rows_cov = static_cast<int32_t>(packed_size(w));
        const FORMSIZES sizes = saturated_sizes(w);
        for (size_t k = 0; k < mix.components.size(); ++k) {
            PATTERNFORM* form = mix.components[k].saturated;
            if (form == nullptr) continue;
            const MOMENTDERIV md = saturated_moments(mix, ctx, form, 1);
            // Its parameters are numbered on from its first covariance
            // parameter, one per row of its covariance block (the packed
            // Cholesky factor), and from its first mean parameter, one per
            // variable.
            const int32_t c0 = form->parm_cov_count > 0 ? form->parm_cov_entries[0].parm : 0;
            const int32_t m0 = form->parm_mean_count > 0 ? form->parm_mean_entries[0].parm : 0;
            for (const MixtureGroup& g : mix.groups) {
                if (g.n_cases == 0) continue;
                if (!group_terms(ctx, mix, k, g, 0, sizes, md, true, &t)) return OBJ_NOT_EVALUABLE;
                const int64_t c = packed_size(g.p);
                d.assign(static_cast<size_t>(c + g.p), 0.0);
                for (int32_t r = 0; r < rows_cov + w; ++r) {
                    const bool cov = r < rows_cov;
                    int32_t rows[kDerivBlocks] = {-1, -1, -1, -1, -1};
                    rows[cov ? DB_EXO_COV : DB_EXO_MEAN] = cov ? r : r - rows_cov;
                    std::fill(d.begin(), d.end(), 0.0);
                    scatter_moment_derivatives(d.data(), d.data() + c, md, rows, g.index_maps[0],
                                               sizes, true);
                    const int32_t j = cov ? c0 + r : m0 + r - rows_cov;
                    if (j < 0 || j >= ctx.parameter_count) continue;
                    ctx.gradient[j] += moment_term(g.p, t, cov ? d.data() : nullptr,
                                                   cov ? nullptr : d.data() + c) /
                                       ctx.total_count;
                }
            }
        }
    }
    return OBJ_OK;
}

}  // namespace pelox::evaluate
