// The FIML group value with its gradient and expected Hessian.
#include "evaluate/fiml_objective.h"

#include <algorithm>
#include <cmath>

#include "evaluate/derivative_layout.h"
#include "evaluate/moment_scatter.h"
#include "packed_index.h"

namespace {

using pelox::packed_index;
using pelox::packed_size;

// One parameter's derivatives of the group's implied moments, in the
// group's full order (empty when the parameter does not enter them).
struct FullDerivative {
    int32_t parm = 0;
    std::vector<double> d_sigma;
    std::vector<double> d_mu;
};

std::vector<FullDerivative> full_derivatives(const ObjectiveContext& ctx, const ObjectiveGroup& g,
                                             const MODELREC& model, const FORMSIZES& sizes,
                                             const MOMENTDERIV& md) {
    std::vector<FullDerivative> rows;
    const int64_t c = packed_size(g.p);
    for (int32_t k = 0; k < ctx.parameter_count; ++k) {
        int32_t r[kDerivBlocks];
        bool cov, mean;
        derivative_blocks(model, k, true, r, &cov, &mean);
        if (!cov && !mean) continue;
        std::vector<double> d(c + g.p, 0.0);
        scatter_moment_derivatives(d.data(), d.data() + c, md, r, g.index_map, sizes, true);
        FullDerivative row;
        row.parm = k;
        if (cov) row.d_sigma.assign(d.begin(), d.begin() + c);
        if (mean) row.d_mu.assign(d.begin() + c, d.end());
        rows.push_back(std::move(row));
    }
    return rows;
}

// The ML kernel on one block's moments: its value, and weight times its
// gradient and expected Hessian terms.
int32_t add_block(ObjectiveContext& ctx, const std::vector<int32_t>& present, const double* s,
                  const double* m, const std::vector<double>& sigma, const std::vector<double>& mu,
                  const std::vector<FullDerivative>& rows, double weight, double* value) {
    const int32_t po = static_cast<int32_t>(present.size());
    const int64_t co = packed_size(po);
    DiscrepancyState st;
    const int32_t rc = prepare_block_discrepancy(present, s, m, sigma.data(), mu.data(), st);
    if (rc != EVAL_OK) return rc;
    *value = st.value;
    if (!ctx.want_gradient) return EVAL_OK;
    // Each parameter's derivatives compacted to the present variables.
    std::vector<std::vector<double>> ds(rows.size()), dm(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].d_sigma.empty()) {
            ds[r].resize(co);
            compact_packed(rows[r].d_sigma.data(), present, ds[r].data());
        }
        if (!rows[r].d_mu.empty()) {
            dm[r].resize(po);
            compact_vector(rows[r].d_mu.data(), present, dm[r].data());
        }
        ctx.gradient[rows[r].parm] +=
            weight * discrepancy_gradient(st, ds[r].empty() ? nullptr : ds[r].data(),
                                          dm[r].empty() ? nullptr : dm[r].data());
    }
    if (!ctx.want_hessian) return EVAL_OK;
    std::vector<double> wsw(co), wmu(po);
    for (size_t a = 0; a < rows.size(); ++a) {
        if (!ds[a].empty()) weighted_cov_derivative(st, ds[a].data(), wsw.data());
        if (!dm[a].empty()) weighted_mean_derivative(st, dm[a].data(), wmu.data());
        for (size_t b = 0; b <= a; ++b) {
            const bool cov = !ds[a].empty() && !ds[b].empty();
            const bool mean = !dm[a].empty() && !dm[b].empty();
            if (!cov && !mean) continue;
            const double h = discrepancy_information(
                st, cov ? wsw.data() : nullptr, mean ? wmu.data() : nullptr,
                cov ? ds[b].data() : nullptr, mean ? dm[b].data() : nullptr);
            const int64_t hi = std::max(rows[a].parm, rows[b].parm),
                          lo = std::min(rows[a].parm, rows[b].parm);
            ctx.hessian[packed_index(hi, lo)] += weight * h;
        }
    }
    return EVAL_OK;
}

}  // namespace

int32_t evaluate_fiml_group(ObjectiveContext& ctx, ObjectiveGroup& g, const MODELREC& model,
                            const FORMSIZES& sizes, const MOMENTDERIV& md) {
    const int32_t p = g.p;
    std::vector<double> sigma(packed_size(p), 0.0), mu(p, 0.0);
    assemble_implied_moments(sizes, md.moments, md.means, g.index_map, true, sigma.data(),
                             mu.data());
    const std::vector<FullDerivative> rows = ctx.want_gradient
                                                 ? full_derivatives(ctx, g, model, sizes, md)
                                                 : std::vector<FullDerivative>{};
    const double total = ctx.total_count;
    const double group_weight = (g.weight_count + g.n_incomplete) / total;
    const double all = g.nobs + g.n_incomplete;
    // An observation of frequency f weighs U f / total in the objective.
    const double u = (g.weight_count + g.n_incomplete) / all;
    auto fail = [&](int32_t rc) {
        g.sigma_inverse_status = rc;
        if (g.record_status != nullptr) *g.record_status = rc;
        return OBJ_NOT_EVALUABLE;
    };
    std::vector<int32_t> all_present(static_cast<size_t>(p));
    for (int32_t v = 0; v < p; ++v) all_present[v] = v;
    double complete_part = 0.0;
    if (g.complete_moments && g.nobs > 0.0) {
        const int32_t rc = add_block(ctx, all_present, g.s, g.s_means, sigma, mu, rows,
                                     group_weight * g.nobs / all, &complete_part);
        if (rc != EVAL_OK) return fail(rc);
    }
    double incomplete_part = 0.0;
    double observed = 0.0;
    if (g.fiml_cases != nullptr) {
        for (const FimlBlock& b : g.fiml_cases->blocks) {
            double v = 0.0;
            const int32_t rc = add_block(ctx, b.present, b.cov.data(), b.mean.data(), sigma, mu,
                                         rows, u * b.count / total, &v);
            if (rc != EVAL_OK) return fail(rc);
            incomplete_part += b.count * v;
        }
        observed = g.fiml_cases->observed_in_incomplete;
    }
    g.sigma_inverse_status = 0;
    if (g.record_status != nullptr) *g.record_status = 0;
    if (g.record_observed != nullptr) *g.record_observed = observed;
    double f = fiml_group_value(incomplete_part, complete_part, p, g.nobs, g.n_incomplete,
                                g.weight_count, observed);
    if (!std::isfinite(f)) return OBJ_NOT_EVALUABLE;
    if (std::isless(std::fabs(f), kNegativeValueTol)) f = 0.0;
    g.discrepancy = f;
    ctx.objective_value += group_weight * f;
    return OBJ_OK;
}
