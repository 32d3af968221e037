// The FIML group value with its gradient and expected Hessian: every block
// adds into sums with respect to the group's implied moments, and the
// parameters enter once, through the chain rule on those sums.
#include "evaluate/fiml_objective.h"

#include <algorithm>
#include <cmath>

#include "evaluate/derivative_layout.h"
#include "evaluate/fiml_moment_space.h"
#include "evaluate/kernel_memory.h"
#include "evaluate/moment_curvature.h"
#include "evaluate/moment_scatter.h"
#include "numeric/blas_products.h"
#include "numeric/blas_vectors.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// The covariance part of the information is formed in panels of rows of at
// most this many doubles, so that its memory stays bounded for many variables.
constexpr int64_t kInformationPanelDoubles = int64_t{1} << 22;

// A block with its weight in the objective.
struct WeightedBlock {
    const FimlBlock* block;
    double weight;
    bool complete;  // the complete observations' moments, not an incomplete pattern
};

// The group's blocks: the complete observations through their sample
// moments (kept in `complete`), then the incomplete ones by pattern.  An
// observation of frequency f weighs f / total: the objective is -2 ln L / T.
std::vector<WeightedBlock> group_blocks(const ObjectiveContext& ctx, const ObjectiveGroup& g,
                                        FimlBlock& complete) {
    std::vector<WeightedBlock> list;
    if (g.complete_moments && g.nobs > 0.0) {
        complete = complete_block(g.p, g.nobs, g.s, g.s_means, g.weight_count);
        list.push_back({&complete, g.nobs / ctx.total_count, true});
    }
    if (g.fiml_cases != nullptr)
        for (const FimlBlock& b : g.fiml_cases->blocks)
            list.push_back({&b, b.count / ctx.total_count, false});
    return list;
}

// The derivatives of the group's value with respect to its implied moments.
struct MomentGradient {
    std::vector<double> sigma;  // p x p, lower triangle
    std::vector<double> mu;
};

// The blocks' values (complete part and frequency-weighted incomplete part)
// and, when `gradient`, their weighted derivatives.
int32_t sum_blocks(const std::vector<WeightedBlock>& blocks, const FimlImplied& implied,
                   MomentGradient* gradient, double* complete_part, double* incomplete_part) {
    FimlBlockWork work;
    for (const WeightedBlock& wb : blocks) {
        double v = 0.0;
        if (factor_fiml_block(*wb.block, implied, work, &v) != FIML_BLOCK_OK)
            return EVAL_NOT_EVALUABLE;
        if (wb.complete)
            *complete_part = v;
        else
            *incomplete_part += wb.block->count * v;
        if (gradient != nullptr)
            add_fiml_block_gradient(*wb.block, implied.p, wb.weight, work, gradient->sigma.data(),
                                    gradient->mu.data());
    }
    return EVAL_OK;
}

// The derivatives of the implied moments of the parameters that enter them:
// per parameter the packed Sigma derivative with its off-diagonal elements
// doubled (so that a plain inner product with a packed symmetric matrix is
// the trace of the product), then the mean derivative.
struct DerivativeColumns {
    std::vector<int32_t> parm;
    std::vector<double> sigma;  // c x parm.size(), column major
    std::vector<double> mu;     // p x parm.size()
};

DerivativeColumns derivative_columns(const ObjectiveContext& ctx, const ObjectiveGroup& g,
                                     const MODELREC& model, const FORMSIZES& sizes,
                                     const MOMENTDERIV& md) {
    DerivativeColumns d;
    const int32_t p = g.p;
    const int64_t c = packed_size(p);
    std::vector<double> row(c + p);
    for (int32_t k = 0; k < ctx.parameter_count; ++k) {
        int32_t r[kDerivBlocks];
        bool cov, mean;
        derivative_blocks(model, k, true, r, &cov, &mean);
        if (!cov && !mean) continue;
        std::fill(row.begin(), row.end(), 0.0);
        scatter_moment_derivatives(row.data(), row.data() + c, md, r, g.index_map, sizes, true);
        for (int32_t i = 1; i < p; ++i)
            for (int32_t j = 0; j < i; ++j) row[packed_index(i, j)] *= 2.0;
        d.parm.push_back(k);
        d.sigma.insert(d.sigma.end(), row.begin(), row.begin() + c);
        d.mu.insert(d.mu.end(), row.begin() + c, row.end());
    }
    return d;
}

// gradient[k] += <G, Sigma_k> + g_mu' mu_k for every parameter that enters.
void add_parameter_gradient(ObjectiveContext& ctx, int32_t p, const MomentGradient& mg,
                            const DerivativeColumns& d) {
    const int64_t c = packed_size(p);
    std::vector<double> g(c);
    for (int32_t i = 0; i < p; ++i)
        for (int32_t j = 0; j <= i; ++j)
            g[packed_index(i, j)] = mg.sigma[i + static_cast<int64_t>(j) * p];
    const int32_t n = static_cast<int32_t>(d.parm.size());
    for (int32_t a = 0; a < n; ++a)
        ctx.gradient[d.parm[a]] +=
            pelox::numeric::compute_dot_strided(g.data(), 1, d.sigma.data() + a * c, 1,
                                                static_cast<int>(c)) +
            pelox::numeric::compute_dot_strided(mg.mu.data(), 1,
                                                d.mu.data() + static_cast<int64_t>(a) * p, 1, p);
}

// The information's sums over the blocks: I_mu (lower triangle of p x p)
// and M = sum over the panels of D[panel rows]' (panel D), so that the
// covariance part 1/2 D' K D with K = panel + panel' is 1/2 (M + M').
// With `cross` (c x p, the exact Hessian's) the covariance part takes the
// exact second derivatives, and cross the mixed ones.
int32_t information_sums(const std::vector<WeightedBlock>& blocks, const FimlImplied& implied,
                         const DerivativeColumns& d, int64_t rows, std::vector<double>& m,
                         std::vector<double>& info_mu, double* cross) {
    const int32_t p = implied.p, n = static_cast<int32_t>(d.parm.size());
    const int64_t c = packed_size(p);
    std::vector<double> panel(static_cast<size_t>(rows * c)), t(static_cast<size_t>(rows) * n);
    std::vector<double> z;
    FimlBlockWork work;
    for (int64_t first = 0; first < c; first += rows) {
        const int64_t count = std::min(rows, c - first);
        std::fill(panel.begin(), panel.end(), 0.0);
        for (const WeightedBlock& wb : blocks) {
            double v = 0.0;
            if (factor_fiml_block(*wb.block, implied, work, &v) != FIML_BLOCK_OK)
                return EVAL_NOT_EVALUABLE;
            if (cross != nullptr) {
                fiml_block_moment_gradient(*wb.block, work);
                fiml_block_observed_weight(work, z);
            }
            if (first == 0) {
                add_fiml_block_mean_information(*wb.block, p, wb.weight, work, info_mu.data());
                if (cross != nullptr)
                    add_fiml_block_mean_cross(*wb.block, p, wb.weight, work, cross);
            }
            add_fiml_block_cov_information(*wb.block, p, wb.weight, work, first, first + count,
                                           panel.data(), cross != nullptr ? z.data() : nullptr);
        }
        // The panel holds its rows as the columns of a c x count matrix.
        pelox::numeric::matrix_product(
            pelox::numeric::Transpose::kYes, pelox::numeric::Transpose::kNo,
            static_cast<int>(count), n, static_cast<int>(c), 1.0, panel.data(), static_cast<int>(c),
            d.sigma.data(), static_cast<int>(c), 0.0, t.data(), static_cast<int>(count));
        pelox::numeric::matrix_product(
            pelox::numeric::Transpose::kYes, pelox::numeric::Transpose::kNo, n, n,
            static_cast<int>(count), 1.0, d.sigma.data() + first, static_cast<int>(c), t.data(),
            static_cast<int>(count), 1.0, m.data(), n);
    }
    return EVAL_OK;
}

// The expected information of the group added to the Hessian: the
// covariance part 1/2 (M + M') and the mean part D_mu' I_mu D_mu; with
// `observed` the exact second derivatives with respect to the implied
// moments instead, and the mixed part D_sigma' X D_mu and its transpose.
int32_t add_information(ObjectiveContext& ctx, const std::vector<WeightedBlock>& blocks,
                        const FimlImplied& implied, const DerivativeColumns& d, bool observed) {
    const int32_t p = implied.p, n = static_cast<int32_t>(d.parm.size());
    const int64_t c = packed_size(p);
    if (n == 0) return EVAL_OK;
    const int64_t rows = std::clamp<int64_t>(kInformationPanelDoubles / c, 1, c);
    if (ctx.step_memory)
        require_kernel_memory(8.0 * (static_cast<double>(rows) * (c + n) + 2.0 * p * p +
                                     static_cast<double>(n) * (2 * n + p)));
    std::vector<double> m(static_cast<size_t>(n) * n, 0.0), info_mu(static_cast<size_t>(p) * p);
    std::vector<double> cross(observed ? static_cast<size_t>(c) * p : 0, 0.0);
    if (const int32_t rc = information_sums(blocks, implied, d, rows, m, info_mu,
                                            observed ? cross.data() : nullptr);
        rc != EVAL_OK)
        return rc;
    for (int32_t j = 0; j < p; ++j)
        for (int32_t i = j + 1; i < p; ++i)
            info_mu[j + static_cast<int64_t>(i) * p] = info_mu[i + static_cast<int64_t>(j) * p];
    std::vector<double> tm(static_cast<size_t>(p) * n), hm(static_cast<size_t>(n) * n);
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo, pelox::numeric::Transpose::kNo,
                                   p, n, p, 1.0, info_mu.data(), p, d.mu.data(), p, 0.0, tm.data(),
                                   p);
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes, pelox::numeric::Transpose::kNo,
                                   n, n, p, 1.0, d.mu.data(), p, tm.data(), p, 0.0, hm.data(), n);
    if (observed) {
        // hm += D_sigma' X D_mu + (D_sigma' X D_mu)'.
        std::vector<double> xm(static_cast<size_t>(c) * n), mixed(static_cast<size_t>(n) * n);
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo,
                                       pelox::numeric::Transpose::kNo, static_cast<int>(c), n, p,
                                       1.0, cross.data(), static_cast<int>(c), d.mu.data(), p, 0.0,
                                       xm.data(), static_cast<int>(c));
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes,
                                       pelox::numeric::Transpose::kNo, n, n, static_cast<int>(c),
                                       1.0, d.sigma.data(), static_cast<int>(c), xm.data(),
                                       static_cast<int>(c), 0.0, mixed.data(), n);
        for (int32_t a = 0; a < n; ++a)
            for (int32_t b = 0; b < n; ++b)
                hm[a + static_cast<int64_t>(b) * n] +=
                    mixed[a + static_cast<int64_t>(b) * n] + mixed[b + static_cast<int64_t>(a) * n];
    }
    for (int32_t a = 0; a < n; ++a)
        for (int32_t b = 0; b <= a; ++b) {
            const double h =
                0.5 * (m[a + static_cast<int64_t>(b) * n] + m[b + static_cast<int64_t>(a) * n]) +
                hm[a + static_cast<int64_t>(b) * n];
            ctx.hessian[packed_index(d.parm[a], d.parm[b])] += h;
        }
    return EVAL_OK;
}

// The terms of the exact Hessian from the second derivatives of the
// implied moments, whose weights are the value's derivatives with respect
// to them (mg), handed over as the normal-theory kernel state that reads
// them: -K = G and -2 J = g_mu.
void add_fiml_moment_curvature(ObjectiveContext& ctx, const ObjectiveGroup& g,
                               const MODELREC& model, const FORMSIZES& sizes, const RamWork& work,
                               const MomentGradient& mg) {
    const int32_t p = g.p;
    DiscrepancyState st;
    st.p = p;
    st.means = true;
    st.j.resize(p);
    for (int32_t i = 0; i < p; ++i) st.j[i] = -0.5 * mg.mu[i];
    st.a.resize(packed_size(p));
    for (int32_t i = 0; i < p; ++i)
        for (int32_t j = 0; j <= i; ++j)
            st.a[packed_index(i, j)] =
                -mg.sigma[i + static_cast<int64_t>(j) * p] - st.j[i] * st.j[j];
    add_moment_curvature(model, sizes, work, ctx.working_values.data(), g.index_map, st, 1.0,
                         ctx.hessian.data());
}

}  // namespace

int32_t evaluate_fiml_group(ObjectiveContext& ctx, ObjectiveGroup& g, const MODELREC& model,
                            const FORMSIZES& sizes, const MOMENTDERIV& md, const RamWork* work) {
    const int32_t p = g.p;
    std::vector<double> packed(packed_size(p), 0.0), mu(p, 0.0);
    assemble_implied_moments(sizes, md.moments, md.means, g.index_map, true, packed.data(),
                             mu.data());
    auto fail = [&](int32_t rc) {
        g.sigma_inverse_status = rc;
        if (g.record_status != nullptr) *g.record_status = rc;
        return OBJ_NOT_EVALUABLE;
    };
    if (!std::all_of(packed.begin(), packed.end(), [](double v) { return std::isfinite(v); }) ||
        !std::all_of(mu.begin(), mu.end(), [](double v) { return std::isfinite(v); }))
        return fail(EVAL_NOT_EVALUABLE);
    // Each value in the group's reference units: their log-determinants do
    // not round with the data's units.
    const FimlImplied implied =
        fiml_implied(p, packed.data(), mu.data(),
                     g.fiml_cases != nullptr && !g.fiml_cases->unit_scale.empty()
                         ? g.fiml_cases->unit_scale.data()
                         : nullptr);
    FimlBlock complete;
    const std::vector<WeightedBlock> blocks = group_blocks(ctx, g, complete);
    MomentGradient mg;
    if (ctx.want_gradient) {
        mg.sigma.assign(static_cast<size_t>(p) * p, 0.0);
        mg.mu.assign(p, 0.0);
    }
    double complete_part = 0.0, incomplete_part = 0.0;
    if (const int32_t rc = sum_blocks(blocks, implied, ctx.want_gradient ? &mg : nullptr,
                                      &complete_part, &incomplete_part);
        rc != EVAL_OK)
        return fail(rc);
    if (ctx.want_gradient) {
        const DerivativeColumns d = derivative_columns(ctx, g, model, sizes, md);
        add_parameter_gradient(ctx, p, mg, d);
        if (ctx.want_hessian) {
            const bool observed = ctx.want_observed;
            if (const int32_t rc = add_information(ctx, blocks, implied, d, observed);
                rc != EVAL_OK)
                return fail(rc);
            if (observed && work != nullptr)
                add_fiml_moment_curvature(ctx, g, model, sizes, *work, mg);
        }
    }
    const double observed = g.fiml_cases != nullptr ? g.fiml_cases->observed_in_incomplete : 0.0;
    g.sigma_inverse_status = 0;
    if (g.record_status != nullptr) *g.record_status = 0;
    if (g.record_observed != nullptr) *g.record_observed = observed;
    double f = fiml_group_value(incomplete_part, complete_part, p, g.nobs, g.n_incomplete,
                                g.weight_count, observed);
    if (!std::isfinite(f)) return OBJ_NOT_EVALUABLE;
    if (std::isless(std::fabs(f), kNegativeValueTol)) f = 0.0;
    g.discrepancy = f;
    ctx.objective_value += (g.weight_count + g.n_incomplete) / ctx.total_count * f;
    return OBJ_OK;
}

}  // namespace pelox::evaluate
