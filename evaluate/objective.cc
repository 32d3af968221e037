// The objective evaluator over all models and groups, with the chain rule
// for parameters defined by programming statements.
#include "evaluate/objective.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/memory/memory_pools.h"
#include "evaluate/derivative_layout.h"
#include "evaluate/fiml_objective.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/kernel_memory.h"
#include "evaluate/mixture_kernels.h"
#include "evaluate/mixture_objective.h"
#include "evaluate/moment_curvature.h"
#include "evaluate/moment_scatter.h"
#include "evaluate/robust_step.h"
#include "evaluate/wls_discrepancy.h"
#include "numeric/blas_products.h"
#include "numeric/cholesky_packed.h"
#include "numeric/fp_guard.h"
#include "numeric/missing_value.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "zma/zma.h"

using pelox::core::memory_request_too_large;
using pelox::zma::zma_set_element;

namespace pelox::evaluate {

namespace {

// Derivative rows whose W d the WLS Hessian holds at once: each other row is
// then read from the derivative store once per block, not once per pair.
constexpr int32_t kWlsHessianBlock = 64;

// The kernel of each method this evaluator handles.
struct MethodKernel {
    int32_t method;
    int32_t kind;
    bool subtract_constant;  // ML: F = kernel - ln|S| - p
};
constexpr MethodKernel kMethodKernels[] = {
    {METHOD_ULS, DISC_ULS, false},
    {METHOD_GLS, DISC_GLS, false},
    {METHOD_ML, DISC_ML, true},
    {METHOD_FIML, DISC_ML, false},
};
const MethodKernel* kernel_of(int32_t method) {
    for (const MethodKernel& k : kMethodKernels)
        if (k.method == method) return &k;
    return nullptr;
}

using pelox::packed_index;
using pelox::packed_size;

// A derivative row is read through its cover when the cover has at most
// this fraction of the group's variables.
constexpr int64_t kNarrowCoverFraction = 4;

// A store sized for the dense derivative rows of the parameters that enter
// the group's moments; with `keep` false it is sized for none.
DerivativeStore derivative_store(const ObjectiveContext& ctx, const MODELREC& model, int32_t p,
                                 bool means, bool keep) {
    int32_t cov_rows = 0, mean_rows = 0;
    for (int32_t k = 0; keep && k < ctx.parameter_count; ++k) {
        int32_t rows[kDerivBlocks];
        bool cov, mean;
        derivative_blocks(model, k, means, rows, &cov, &mean);
        cov_rows += cov;
        mean_rows += mean;
    }
    return DerivativeStore(p, cov_rows, mean_rows, ctx.step_memory);
}

// The value and the state at one group; inside a step the residuals are
// formed in the kernels' work matrix, which is given back before the
// derivatives are taken.
int32_t prepare_group(const ObjectiveContext& ctx, const MethodKernel& mk, const ObjectiveGroup& g,
                      const std::vector<double>& sigma, const std::vector<double>& mu, bool means,
                      DiscrepancyState& st) {
    if (!ctx.step_memory)
        return prepare_discrepancy(mk.kind, g.p, g.s, g.s_means, sigma.data(), mu.data(), means,
                                   g.gls_weight, st, ctx.want_gradient);
    const WorkResiduals work(g.p, g.s, sigma.data(), g.s_means, mu.data(), means);
    require_kernel_memory(
        8.0 * (static_cast<double>(packed_size(g.p)) + (means ? g.p : 0)));  // W E W and W e
    return prepare_discrepancy_from(mk.kind, g.p, g.s, sigma.data(), work, means, g.gls_weight, st,
                                    ctx.want_gradient);
}

// Whether the factors of a group of order p (rank 2 per parameter as a
// rule) may take their memory inside a step; when not, the dense path with
// its own store, which can move to the utility data set, takes over.
bool factors_fit(const ObjectiveContext& ctx, int32_t p) {
    if (!ctx.step_memory) return true;
    const double pd = p;
    const double doubles = 3.0 * pd * pd + 4.0 * pd * ctx.parameter_count;
    return !memory_request_too_large(8.0 * doubles);
}

// The expected Hessian from the dense derivatives, for a group whose
// covariance derivatives are not all of low rank: each stored row a gives
// W Sigma_a W once and its inner products with the rows b <= a.
void add_dense_information(ObjectiveContext& ctx, const DiscrepancyState& st, const MODELREC& model,
                           const FORMSIZES& sizes, const MOMENTDERIV& md, const ObjectiveGroup& g,
                           bool means, double weight, bool observed) {
    const int p = g.p;
    const int64_t c = packed_size(p);
    DerivativeStore stored = derivative_store(ctx, model, p, means, true);
    std::vector<double> d(c + p);
    for (int32_t k = 0; k < ctx.parameter_count; ++k) {
        int32_t rows[kDerivBlocks];
        bool cov, mean;
        derivative_blocks(model, k, means, rows, &cov, &mean);
        if (!cov && !mean) continue;
        std::fill(d.begin(), d.end(), 0.0);
        scatter_moment_derivatives(d.data(), d.data() + c, md, rows, g.index_map, sizes, means);
        stored.add(k, cov ? d.data() : nullptr, mean ? d.data() + c : nullptr);
    }
    // Rows read back from the utility data set land in row_a and row_b.
    std::vector<double> wsw(c), wmu(p), row_a(stored.on_utility_data_set() ? c + p : 0),
        row_b(stored.on_utility_data_set() ? c + p : 0), wmu_b(p), sigma_j_a(p), sigma_j_b(p);
    for (int32_t a = 0; a < stored.size(); ++a) {
        const double* sa = stored.cov(a, row_a.data());
        const double* ma = stored.mean(a, row_a.data());
        if (sa != nullptr) {
            if (observed)
                observed_cov_derivative(st, sa, wsw.data());
            else
                weighted_cov_derivative(st, sa, wsw.data());
        }
        if (ma != nullptr) weighted_mean_derivative(st, ma, wmu.data());
        if (observed && sa != nullptr) covariance_times_j(st, sa, sigma_j_a.data());
        for (int32_t b = 0; b <= a; ++b) {
            const double* sb = stored.cov(b, row_b.data());
            const double* mb = stored.mean(b, row_b.data());
            double h = discrepancy_information(
                st, sa != nullptr && sb != nullptr ? wsw.data() : nullptr,
                ma != nullptr && mb != nullptr ? wmu.data() : nullptr, sb, mb);
            if (observed && means) {
                // 2 mu_b'W Sigma_a J + 2 mu_a'W Sigma_b J.
                if (sa != nullptr && mb != nullptr) {
                    weighted_mean_derivative(st, mb, wmu_b.data());
                    for (int i = 0; i < p; ++i) h += 2.0 * wmu_b[i] * sigma_j_a[i];
                }
                if (sb != nullptr && ma != nullptr) {
                    covariance_times_j(st, sb, sigma_j_b.data());
                    for (int i = 0; i < p; ++i) h += 2.0 * wmu[i] * sigma_j_b[i];
                }
            }
            const int64_t hi = std::max(stored.parm(a), stored.parm(b)),
                          lo = std::min(stored.parm(a), stored.parm(b));
            ctx.hessian[packed_index(hi, lo)] += weight * h;
        }
    }
}

// When every observed variable is endogenous, a group's map takes the
// model's observed moments to the group's as a permutation of their
// variables: perm[i] is the group's variable of form position i.  False,
// perm empty, when the map is no such permutation (exogenous observed
// variables, variables the group does not have).  row_of and taken are
// its work.
bool variable_permutation(const FORMSIZES& sizes, const int32_t* map, int64_t c, bool means,
                          std::vector<int32_t>& perm, std::vector<int32_t>& row_of,
                          std::vector<uint8_t>& taken) {
    perm.clear();
    const int64_t L = observed_endo_count(sizes);
    if (sizes.n_exo_obs != 0 || packed_size(L) != c) return false;
    // The group variable of each form variable, from the diagonal.
    row_of.assign(static_cast<size_t>(c), -1);
    for (int64_t r = 0; r < L; ++r) row_of[packed_index(r, r)] = static_cast<int32_t>(r);
    perm.resize(static_cast<size_t>(L));
    taken.assign(static_cast<size_t>(L), 0);
    bool is_permutation = true;
    for (int64_t i = 0; i < L; ++i) {
        const int32_t pos = map[packed_index(i, i)];
        is_permutation = pos >= 0 && pos < c && row_of[pos] >= 0 && !taken[row_of[pos]];
        if (!is_permutation) break;
        perm[i] = row_of[pos];
        taken[perm[i]] = 1;
    }
    for (int64_t i = 0; is_permutation && i < L; ++i)
        for (int64_t j = 0; is_permutation && j < i; ++j)
            is_permutation = map[packed_index(i, j)] == packed_index(perm[i], perm[j]);
    for (int64_t i = 0; is_permutation && means && i < L; ++i)
        is_permutation = map[c + i] == perm[i];
    if (!is_permutation) perm.clear();
    return is_permutation;
}

// The kernel's state with its variables in form order (perm as above), in
// which every parameter's derivative rows are its Sigma_k and mu_k as they
// stand: they are read in place rather than scattered into a copy.  The
// value, the gradient and the Hessian are sums over the variables and do
// not depend on their order.
void in_form_order(const DiscrepancyState& st, const std::vector<int32_t>& perm,
                   DiscrepancyState& out) {
    out.kind = st.kind;
    out.p = st.p;
    out.means = st.means;
    out.value = st.value;
    out.log_det_sigma = st.log_det_sigma;
    out.w.resize(st.w.size());
    out.a.resize(st.a.size());
    const int32_t p = st.p;
    for (int32_t i = 0; i < p; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            const int64_t from = packed_index(perm[i], perm[j]), to = packed_index(i, j);
            out.w[to] = st.w[from];
            out.a[to] = st.a[from];
        }
    out.j.resize(st.j.size());
    for (size_t i = 0; i < st.j.size(); ++i) out.j[i] = st.j[perm[i]];
}

// The size of a GLS group value whose weight was given (INWGT=), formed
// once from the group's S and W: 1 for every other criterion and weight.
double given_gls_value_size(const MethodKernel& mk, ObjectiveGroup& g) {
    if (mk.kind != DISC_GLS || !g.input_weight) return 1.0;
    if (!(g.given_gls_size > 0.0)) g.given_gls_size = gls_value_size(g.p, g.s, g.gls_weight);
    return g.given_gls_size;
}

// How far below zero a group value may come by rounding alone: an ML value
// of a nearly singular Sigma carries an error that grows with its condition.
double negative_value_tolerance(const MethodKernel& mk, ObjectiveGroup& g,
                                const std::vector<double>& sigma, const DiscrepancyState& st) {
    if (mk.kind != DISC_ML) return kNegativeValueTol * given_gls_value_size(mk, g);
    return std::max(kNegativeValueTol, ml_value_rounding(g.p, sigma.data(), st.w.data()));
}

// The largest positive group value that is only the rounding of a perfect
// fit: kPerfectFitRounding for the scale-free criteria (in the size of the
// value of a given GLS weight), and for ULS the rounding of its residuals,
// which grows with the moments.
double perfect_fit_rounding(const MethodKernel& mk, ObjectiveGroup& g, bool means) {
    if (mk.kind != DISC_ULS) return kPerfectFitRounding * given_gls_value_size(mk, g);
    return uls_value_rounding(g.p, g.s, means ? g.s_means : nullptr);
}

// A group value below zero beyond its rounding: the first one is kept for
// the caller.
int32_t negative_value(ObjectiveContext& ctx, const ObjectiveGroup& g, double value,
                       double tolerance) {
    if (!ctx.negative_value) ctx.negative_value = NegativeValueFault{g.record, value, tolerance};
    return OBJ_NEGATIVE_VALUE;
}

// ln|S| and ln|R_S| of the group's S, once: the same inverse as the data
// step's, so that ln|S| equals the group record's bit for bit.
bool form_s_log_dets(ObjectiveGroup& g) {
    if (g.s_log_dets_formed) return true;
    if (g.s == nullptr) return false;
    std::vector<double> inverse(g.s, g.s + packed_size(g.p));
    double det[2] = {0.0, 0.0}, det_r[2] = {0.0, 0.0};
    if (pelox::numeric::invert_packed_spd_scaled(g.p, 0.0, det, inverse.data(), det_r) != 0 ||
        !(det[0] > 0.0) || !(det_r[0] > 0.0))
        return false;
    g.log_det_own_s = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    g.log_det_corr_s = std::log(det_r[0]) + pelox::numeric::kLn10 * det_r[1];
    g.s_log_dets_formed = true;
    return true;
}

// Adds one group's value, gradient and Hessian terms.
int32_t evaluate_group(ObjectiveContext& ctx, const MethodKernel& mk, ObjectiveGroup& g,
                       const MODELREC& model, const FORMSIZES& sizes, const MOMENTDERIV& md,
                       bool means, double weight, const RamWork* work) {
    const int p = g.p;
    const int64_t c = packed_size(p);
    GroupWork& work_vectors = ctx.group_work;
    std::vector<double>& sigma = work_vectors.sigma;
    std::vector<double>& mu = work_vectors.mu;
    sigma.assign(c, 0.0);
    mu.assign(means ? p : 0, 0.0);
    assemble_implied_moments(sizes, md.moments, md.means, g.index_map, means, sigma.data(),
                             mu.data());
    DiscrepancyState& st = work_vectors.st;
    st.relative_to_s = mk.subtract_constant;
    if (mk.subtract_constant && !form_s_log_dets(g)) return OBJ_NOT_EVALUABLE;
    const int32_t rc = prepare_group(ctx, mk, g, sigma, mu, means, st);
    g.sigma_inverse_status = rc;
    if (g.record_status != nullptr) *g.record_status = rc;
    if (rc != EVAL_OK) return OBJ_NOT_EVALUABLE;
    double f = st.value;
    // F = ln|Sigma| - ln|S| + tr(S Sigma^-1) - p, also in a step with
    // mixtures (the constant is no part of -2 ln L's derivatives, and the
    // value keeps its minimum 0), its log-determinants both
    // less sum ln s_ii; a ln|S| that differs from S's own (ridged, or set by
    // the caller) moves F by the difference.
    if (mk.subtract_constant) f -= g.log_det_corr_s + p + (g.log_det_s - g.log_det_own_s);
    // The robust step's value has no offset and is negative for data in
    // small units; only criteria whose minimum is 0 are held to it.
    if (mk.kind == DISC_ROBUST_ML) {
        if (!std::isfinite(f)) return OBJ_NOT_EVALUABLE;
    } else {
        // Rounding can take the value of a perfect fit below zero, and that is
        // absorbed.  Above zero only rounding-sized values become 0: a wider
        // positive floor would be flat for the optimizer short of the minimum
        // of a just-identified model, which it reports as no progress.
        if (std::isless(f, 0.0)) {
            const double tolerance = negative_value_tolerance(mk, g, sigma, st);
            if (!std::isless(-f, tolerance)) return negative_value(ctx, g, f, tolerance);
            f = 0.0;
        } else if (std::isless(f, perfect_fit_rounding(mk, g, means))) {
            f = 0.0;
        }
        if (!std::isfinite(f)) return OBJ_NOT_EVALUABLE;
    }
    if (mk.kind == DISC_GLS && g.input_weight)
        ctx.value_unit.add(weight, given_gls_value_size(mk, g));
    if (mk.kind == DISC_ULS) {
        ctx.value_unit.add(weight, discrepancy_value_unit(mk.kind, p, g.s, means));
        if (!discrepancy_value_unit_representable(mk.kind, p, g.s))
            ctx.value_unit_out_of_range = true;
    }
    g.discrepancy = f;
    ctx.objective_value += weight * f;
    if (!ctx.want_gradient) return OBJ_OK;

    // One parameter's derivatives at a time: Sigma_k, then mu_k.
    std::vector<int32_t>& perm = work_vectors.perm;
    const bool in_place = variable_permutation(sizes, g.index_map, c, means, perm,
                                               work_vectors.row_of, work_vectors.taken) ||
                          c == 0;
    if (in_place) in_form_order(st, perm, work_vectors.st_form);
    const DiscrepancyState& sk = in_place ? work_vectors.st_form : st;
    if (ctx.step_memory && !in_place) require_kernel_memory(8.0 * static_cast<double>(c + p));
    std::vector<double>& d = work_vectors.d;
    d.assign(in_place ? 0 : c + p, 0.0);
    bool factored = ctx.want_hessian && !ctx.dense_information && factors_fit(ctx, p);
    ctx.information.reset(sk);
    if (factored) ctx.information.reserve_rows(ctx.parameter_count);
    for (int32_t k = 0; k < ctx.parameter_count; ++k) {
        int32_t rows[kDerivBlocks];
        bool cov, mean;
        derivative_blocks(model, k, means, rows, &cov, &mean);
        if (!cov && !mean) continue;
        const double* d_sigma = nullptr;
        const double* d_mu = nullptr;
        const std::vector<int32_t>* cover = nullptr;
        if (in_place) {
            if (cov && rows[DB_ENDO_COV] >= 0) {
                d_sigma = md.d_endo_cov + rows[DB_ENDO_COV] * c;
                cover = narrow_cover(work, rows[DB_ENDO_COV], p);
            }
            if (mean && rows[DB_ENDO_MEAN] >= 0) d_mu = md.d_endo_mean + rows[DB_ENDO_MEAN] * p;
        } else {
            std::fill(d.begin(), d.end(), 0.0);
            scatter_moment_derivatives(d.data(), d.data() + c, md, rows, g.index_map, sizes, means);
            if (cov) d_sigma = d.data();
            if (mean) d_mu = d.data() + c;
        }
        ctx.gradient[k] +=
            weight * (cover != nullptr ? discrepancy_gradient_covered(sk, d_sigma, d_mu, *cover)
                                       : discrepancy_gradient(sk, d_sigma, d_mu));
        if (!factored) continue;
        if (d_sigma != nullptr) factored = ctx.information.add_cov(k, d_sigma, cover);
        if (d_mu != nullptr) ctx.information.add_mean(k, d_mu);
    }
    if (!ctx.want_hessian) return OBJ_OK;
    const bool observed = ctx.want_observed && mk.kind == DISC_ML;
    if (factored) {
        ctx.information.add_information(sk, weight, observed, ctx.hessian.data());
    } else {
        ctx.information.reset(st);
        add_dense_information(ctx, st, model, sizes, md, g, means, weight, observed);
    }
    if (observed && work != nullptr)
        add_moment_curvature(model, sizes, *work, ctx.working_values.data(), g.index_map, st,
                             weight, ctx.hessian.data());
    return OBJ_OK;
}

// ln|S| of a robust covariance matrix; false when it counts as singular.
bool robust_log_det(int p, const std::vector<double>& s, double* log_det) {
    std::vector<double> inverse = s;
    double det[2] = {0.0, 0.0};
    if (pelox::numeric::invert_packed_spd_scaled(p, kRobustInverseTolerance, det, inverse.data()) !=
            0 ||
        !(det[0] > 0.0))
        return false;
    *log_det = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    return true;
}

// The group's moment matrix takes the robust moments, for the fit
// statistics and outputs that read it after the run.
void store_robust_moments(GROUPREC& record, const std::vector<double>& s,
                          const std::vector<double>& means, double log_det) {
    const int p = record.nvar;
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j <= i; ++j)
            zma_set_element(record.moment_matrix, i, j, s[packed_index(i, j)]);
        zma_set_element(record.moment_matrix, p, i, means[i]);
    }
    record.log_det_s = log_det;
}

// Direct robust ML at one group: the robust step under the current model,
// then the step's value (kind 5) with its derivatives; outside the
// iterations the group's value becomes the ML value of its robust moments.
int32_t evaluate_robust_group(ObjectiveContext& ctx, ObjectiveGroup& g, const MODELREC& model,
                              const FORMSIZES& sizes, const MOMENTDERIV& md, bool means,
                              double weight, const RamWork& work) {
    const int p = g.p;
    const int64_t c = packed_size(p);
    if (g.record == nullptr || !means || g.s == nullptr || g.s_means == nullptr)
        return OBJ_BAD_SETUP;
    const RAMFORM& form = *static_cast<const RAMFORM*>(model.form_record);
    if (g.robust_s.empty()) {
        g.robust_s.assign(g.s, g.s + c);
        g.robust_means.assign(g.s_means, g.s_means + p);
    }
    std::vector<double> sigma(c, 0.0), mu(p, 0.0);
    assemble_implied_moments(sizes, md.moments, md.means, g.index_map, means, sigma.data(),
                             mu.data());
    if (robust_group_step(g.record, form, work, ctx.working_values.data(), ctx.robust_bits,
                          mu.data(), false, &g.robust_s,
                          &g.robust_means) == kRobustStepSingularPoint) {
        ctx.robust_weights_failed = g.record;
        return OBJ_NOT_EVALUABLE;
    }
    ObjectiveGroup step = g;
    step.s = g.robust_s.data();
    step.s_means = g.robust_means.data();
    static constexpr MethodKernel kRobustStep{METHOD_ML, DISC_ROBUST_ML, false};
    const int32_t rc =
        evaluate_group(ctx, kRobustStep, step, model, sizes, md, means, weight, nullptr);
    g.discrepancy = step.discrepancy;
    g.sigma_inverse_status = step.sigma_inverse_status;
    if (rc != OBJ_OK) return rc;
    if (ctx.robust_iteration != -1 && ctx.robust_iteration != -2) return OBJ_OK;
    g.robust_value = step.discrepancy;
    if (robust_group_step(g.record, form, work, ctx.working_values.data(), ctx.robust_bits,
                          mu.data(), true, &g.robust_s,
                          &g.robust_means) == kRobustStepSingularPoint) {
        ctx.robust_weights_failed = g.record;
        return OBJ_NOT_EVALUABLE;
    }
    double log_det = 0.0;
    if (!robust_log_det(p, g.robust_s, &log_det)) return OBJ_NOT_EVALUABLE;
    DiscrepancyState st;
    if (prepare_discrepancy(DISC_ML, p, g.robust_s.data(), g.robust_means.data(), sigma.data(),
                            mu.data(), means, nullptr, st) != EVAL_OK)
        return OBJ_NOT_EVALUABLE;
    const double f = st.value - log_det - p;
    if (!std::isfinite(f)) return OBJ_NOT_EVALUABLE;
    ctx.objective_value += weight * (f - step.discrepancy);
    g.discrepancy = f;
    if (ctx.robust_iteration == -2)
        store_robust_moments(*g.record, g.robust_s, g.robust_means, log_det);
    return OBJ_OK;
}

bool weighted_least_squares(int32_t method) {
    return method == METHOD_WLS || method == METHOD_DWLS;
}

// Adds one group's weighted least-squares value F = r'W r, its gradient
// -2 D'W r and expected Hessian 2 D'W D (D the moment derivatives).
// `layout` is the group's weight layout; its values are the group's.
int32_t evaluate_wls_group(ObjectiveContext& ctx, ObjectiveGroup& g, const MODELREC& model,
                           const FORMSIZES& sizes, const MOMENTDERIV& md, bool means, double weight,
                           WlsWeight w) {
    const int p = g.p;
    const int64_t c = packed_size(p);
    const int64_t n = c + (means ? p : 0);
    std::vector<double> sigma(c, 0.0), mu(means ? p : 0, 0.0);
    assemble_implied_moments(sizes, md.moments, md.means, g.index_map, means, sigma.data(),
                             mu.data());
    w.w = g.wls_weight;
    if (ctx.step_memory) require_kernel_memory(16.0 * static_cast<double>(n));  // r and W r
    std::vector<double> r(n), wr(n);
    wls_residuals(p, means, g.s, g.s_means, sigma.data(), mu.data(), r.data());
    const double f = wls_value(w, r.data(), wr.data());
    g.sigma_inverse_status = EVAL_OK;
    if (g.record_status != nullptr) *g.record_status = EVAL_OK;
    if (!std::isfinite(f)) return OBJ_NOT_EVALUABLE;
    if (std::isless(f, -kNegativeValueTol)) return negative_value(ctx, g, f, kNegativeValueTol);
    if (g.input_weight) ctx.value_unit.add(weight, wls_value_size(w, g.s));
    g.discrepancy = f;
    ctx.objective_value += weight * f;
    if (!ctx.want_gradient) return OBJ_OK;

    if (ctx.step_memory) require_kernel_memory(8.0 * static_cast<double>(n));
    std::vector<double> d(n);
    DerivativeStore stored = derivative_store(ctx, model, p, means, ctx.want_hessian);
    for (int32_t k = 0; k < ctx.parameter_count; ++k) {
        int32_t blocks[kDerivBlocks];
        bool cov, mean;
        derivative_blocks(model, k, means, blocks, &cov, &mean);
        if (!cov && !mean) continue;
        std::fill(d.begin(), d.end(), 0.0);
        scatter_moment_derivatives(d.data(), d.data() + c, md, blocks, g.index_map, sizes, means);
        if (!mean) std::fill(d.begin() + c, d.end(), 0.0);
        double g_k = 0.0;
        for (int64_t e = 0; e < n; ++e) g_k += wr[e] * d[e];
        ctx.gradient[k] -= 2.0 * weight * g_k;
        if (ctx.want_hessian)
            stored.add(k, cov ? d.data() : nullptr, mean ? d.data() + c : nullptr);
    }
    if (!ctx.want_hessian) return OBJ_OK;
    // The expected Hessian 2 D'W D, a block of derivative rows a at a time:
    // W D_a for the block, then D_b'(W D_a) for the blocks of rows b up to it.
    const int32_t rows = stored.size();
    const int32_t block = std::min(rows, kWlsHessianBlock);
    if (ctx.step_memory) require_kernel_memory(8.0 * static_cast<double>(n) * 3.0 * block);
    // W in full storage, when there is room for it, for one product per block.
    std::vector<double> upper;
    if (!w.diagonal && (!ctx.step_memory || !memory_request_too_large(8.0 * n * n))) {
        upper.resize(static_cast<size_t>(n * n));
        wls_weight_upper(w, upper.data());
    }
    std::vector<double> da(n * block), wda(n * block), db(n * block), h(block * block);
    std::vector<double> buffer(c + p);
    auto rows_of = [&](int32_t first, int32_t last, double* out) {
        std::fill(out, out + n * (last - first), 0.0);
        for (int32_t row = first; row < last; ++row, out += n) {
            if (const double* sc = stored.cov(row, buffer.data())) std::copy(sc, sc + c, out);
            if (const double* sm = stored.mean(row, buffer.data())) std::copy(sm, sm + p, out + c);
        }
    };
    for (int32_t a0 = 0; a0 < rows; a0 += block) {
        const int32_t a1 = std::min(rows, a0 + block);
        rows_of(a0, a1, da.data());
        wls_apply_columns(w, upper.empty() ? nullptr : upper.data(), da.data(), a1 - a0,
                          wda.data());
        for (int32_t b0 = 0; b0 < a1; b0 += block) {
            const int32_t b1 = std::min(a1, b0 + block);
            if (b0 != a0) rows_of(b0, b1, db.data());
            const double* rows_b = b0 == a0 ? da.data() : db.data();
            // h(b - b0, a - a0) = d_b'W d_a.
            pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes,
                                           pelox::numeric::Transpose::kNo, b1 - b0, a1 - a0,
                                           static_cast<int>(n), 1.0, rows_b, static_cast<int>(n),
                                           wda.data(), static_cast<int>(n), 0.0, h.data(), b1 - b0);
            for (int32_t a = a0; a < a1; ++a)
                for (int32_t b = b0; b < std::min(b1, a + 1); ++b) {
                    const int64_t hi = std::max(stored.parm(a), stored.parm(b)),
                                  lo = std::min(stored.parm(a), stored.parm(b));
                    ctx.hessian[packed_index(hi, lo)] +=
                        2.0 * weight * h[(b - b0) + static_cast<int64_t>(a - a0) * (b1 - b0)];
                }
        }
    }
    return OBJ_OK;
}

// Chain rule for dependent parameters u(theta): gradient_theta += J' g_u and
// H_theta += J' H_uu J + J' H_u,theta + H_theta,u J, plus g_u d2u/dtheta2
// when the second derivatives of u are given.
void apply_chain_rule(ObjectiveContext& ctx, const std::vector<double>& jac,
                      const std::vector<double>& second) {
    const int nf = ctx.free_parameter_count, nd = ctx.dependents.count;
    std::vector<double>& g = ctx.gradient;
    for (int d = 0; d < nd; ++d)
        for (int i = 0; i < nf; ++i) g[i] += jac[static_cast<size_t>(d) * nf + i] * g[nf + d];
    if (!ctx.want_hessian) return;
    const int n = ctx.parameter_count;
    std::vector<double> full(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            full[i * n + j] = full[j * n + i] = ctx.hessian[packed_index(i, j)];
    // M = [I; J] (n x nf): H_free = M' H M.
    auto m_at = [&](int r, int col) {
        return r < nf ? (r == col ? 1.0 : 0.0) : jac[static_cast<size_t>(r - nf) * nf + col];
    };
    std::vector<double> hm(static_cast<size_t>(n) * nf, 0.0);
    for (int r = 0; r < n; ++r)
        for (int col = 0; col < nf; ++col) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += full[r * n + k] * m_at(k, col);
            hm[r * nf + col] = s;
        }
    for (int i = 0; i < nf; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0.0;
            for (int r = 0; r < n; ++r) s += m_at(r, i) * hm[r * nf + j];
            ctx.hessian[packed_index(i, j)] = s;
        }
    if (second.empty()) return;
    for (int d = 0; d < nd; ++d) {
        const double gu = g[nf + d];
        const double* sd = second.data() + static_cast<size_t>(d) * nf * nf;
        for (int i = 0; i < nf; ++i)
            for (int j = 0; j <= i; ++j) ctx.hessian[packed_index(i, j)] += gu * sd[i * nf + j];
    }
}

// A group's matrices kept on the utility data set, read back for one
// evaluation: only the group being evaluated holds its copy in memory, and
// the kernels see the same stored values as from memory.
class ReadBackMatrices {
  public:
    // wls_count: stored doubles of a WLS or DWLS weight, 0 for other methods.
    ReadBackMatrices(ObjectiveGroup& g, bool means, bool gls, int64_t wls_count) : g_(g) {
        const int64_t p = g.p, c = packed_size(p);
        if (g.moment_matrix >= 0) {
            s_ = read_group_matrix(g.moment_matrix, 0, c);
            if (static_cast<int64_t>(s_.size()) == c) g.s = s_.data();
            if (means) {
                means_ = read_group_matrix(g.moment_matrix, c, p);
                if (static_cast<int64_t>(means_.size()) == p) g.s_means = means_.data();
            }
        }
        if (gls && g.weight_matrix >= 0) {
            w_ = read_group_matrix(g.weight_matrix, 0, c);
            if (static_cast<int64_t>(w_.size()) == c) g.gls_weight = w_.data();
        }
        if (wls_count > 0 && g.weight_matrix >= 0) {
            w_ = read_group_matrix(g.weight_matrix, 0, wls_count);
            if (static_cast<int64_t>(w_.size()) == wls_count) g.wls_weight = w_.data();
        }
    }
    ~ReadBackMatrices() {
        if (g_.moment_matrix >= 0) g_.s = g_.s_means = nullptr;
        if (g_.weight_matrix >= 0) g_.gls_weight = g_.wls_weight = nullptr;
    }
    ReadBackMatrices(const ReadBackMatrices&) = delete;
    ReadBackMatrices& operator=(const ReadBackMatrices&) = delete;

  private:
    ObjectiveGroup& g_;
    std::vector<double> s_, means_, w_;
};

void mark_failed(ObjectiveContext& ctx) {
    ctx.objective_value = pelox::numeric::ordinary_missing();
    if (ctx.want_gradient)
        std::fill(ctx.gradient.begin(), ctx.gradient.end(), pelox::numeric::ordinary_missing());
    if (ctx.want_hessian)
        std::fill(ctx.hessian.begin(), ctx.hessian.end(), pelox::numeric::ordinary_missing());
}

// Direct robust ML reweights the groups of RAM-form models with an
// observed endogenous variable; their evaluation keeps the form's work
// outputs for the latent-score weights.
bool reweighted_by_robust_ml(const ObjectiveContext& ctx, const MODELREC& model) {
    return ctx.robust_bits != 0 && model.internal_form == FORM_RAM &&
           model.form_record != nullptr &&
           static_cast<const RAMFORM*>(model.form_record)->n_endo_obs > 0;
}

// The value, gradient and Hessian terms of the groups model mi fits, each
// by its method's kernel.  OBJ_OK, or the first group's failure.
int32_t evaluate_groups_of_model(ObjectiveContext& ctx, size_t mi, const MethodKernel* mk,
                                 const MODELREC& model, const FORMSIZES& sizes,
                                 const MOMENTDERIV& md, bool robust, const RamWork& work) {
    const bool wls = weighted_least_squares(ctx.method);
    const bool means = model.mean_structure != 0;
    for (ObjectiveGroup& g : ctx.groups) {
        if (g.model != static_cast<int32_t>(mi)) continue;
        const bool gls = mk != nullptr && mk->kind == DISC_GLS;
        const bool fiml = mk != nullptr && mk->method == METHOD_FIML;
        const WlsWeight layout{g.p, means, ctx.method == METHOD_DWLS};
        const ReadBackMatrices read_back(g, means, gls, wls ? layout.stored_size() : 0);
        if (fiml && !means) return OBJ_BAD_SETUP;
        if (g.index_map == nullptr || g.s == nullptr || (means && g.s_means == nullptr) ||
            (gls && g.gls_weight == nullptr) || (wls && g.wls_weight == nullptr))
            return OBJ_BAD_SETUP;
        const double weight = g.weight_count / ctx.total_count;
        const int32_t grc =
            robust ? evaluate_robust_group(ctx, g, model, sizes, md, means, weight, work)
            : wls  ? evaluate_wls_group(ctx, g, model, sizes, md, means, weight, layout)
            : fiml ? evaluate_fiml_group(ctx, g, model, sizes, md, &work)
                   : evaluate_group(ctx, *mk, g, model, sizes, md, means, weight, &work);
        if (grc != OBJ_OK) return grc;
    }
    return OBJ_OK;
}

}  // namespace

const std::vector<int32_t>* narrow_cover(const RamWork* work, int32_t row, int32_t p) {
    if (work == nullptr || row < 0 || static_cast<size_t>(row) >= work->cover_known.size() ||
        !work->cover_known[row])
        return nullptr;
    const std::vector<int32_t>& cover = work->cover[row];
    return static_cast<int64_t>(cover.size()) * kNarrowCoverFraction <= p ? &cover : nullptr;
}

bool evaluate_dependents(ObjectiveContext& ctx, std::vector<double>& jac) {
    if (ctx.dependents.count <= 0) return true;
    jac.assign(static_cast<size_t>(ctx.dependents.count) * ctx.free_parameter_count, 0.0);
    return ctx.dependents.evaluate != nullptr &&
           ctx.dependents.evaluate(ctx.dependents.user, ctx.working_values.data(), jac.data(),
                                   ctx.want_gradient) == 0;
}

int32_t form_model_moments(ObjectiveContext& ctx, size_t mi, const FORMSIZES& sizes,
                           int32_t request, MOMENTDERIV* md) {
    MODELREC* model = ctx.models[mi];
    const bool means = model->mean_structure != 0;
    std::vector<double>& moments = ctx.moment_work;
    moments.assign(moments_buffer_size(sizes, means) + 1, 0.0);
    // Every form clears the derivative rows it lays out, except where the
    // area is known to hold zeros; the area only grows (a shrink and a
    // regrowth would clear it once more), and a new block holds no one's
    // rows.
    const size_t need = ctx.want_gradient ? derivative_buffer_size(*model, sizes, means) + 1 : 1;
    if (ctx.derivative_work.reserve(need, ctx.step_memory ? pelox::core::WorkSource::kStep
                                                          : pelox::core::WorkSource::kHeap)) {
        ctx.derivative_owner = -1;
        ctx.derivative_zero = true;
    }
    double* derivs = ctx.derivative_work.data();
    *md = MOMENTDERIV{};
    md->moments = moments.data();
    md->d_endo_cov = derivs;
    md->parameter_vector = ctx.working_values.data();
    // The RAM form's T and T Gamma (for the exact Hessian) and the
    // covers of its derivative rows, kept from one evaluation to the
    // next: rows this model wrote into the same buffer last time are
    // cleared where they hold nonzeros.
    if (ctx.ram_work.size() < ctx.models.size()) ctx.ram_work.resize(ctx.models.size());
    RamWork& work = ctx.ram_work[mi];
    work.rows_as_left =
        ctx.derivative_owner == static_cast<int32_t>(mi) && ctx.derivative_owner_data == derivs;
    work.rows_zero = ctx.derivative_zero;
    if (ctx.want_gradient) {
        ctx.derivative_owner = -1;
        ctx.derivative_zero = false;
    }
    const int32_t rc = evaluate_model_form(kModelOwnForm, nullptr, *md, model, ctx.want_gradient,
                                           request, ctx.singularity, &work);
    if (rc == EVAL_OK && ctx.want_gradient) {
        ctx.derivative_owner = static_cast<int32_t>(mi);
        ctx.derivative_owner_data = derivs;
    }
    return rc;
}

namespace {

// The groups whose observations all belong to component model mi: each
// fitted by the model under ML with the weight of its count, its value
// taken against its S as that of any group fitted by one model (the
// constant ln|S| + p moves no derivative and keeps the value's minimum at
// 0), plus -2 nobs ln pi / N for the component's mixing weight pi.  The
// group's value of the model alone stays its discrepancy.
int32_t evaluate_known_component_groups(ObjectiveContext& ctx, size_t mi, const FORMSIZES& sizes,
                                        const MOMENTDERIV& md) {
    const MODELREC& model = *ctx.models[mi];
    const bool means = model.mean_structure != 0;
    const MethodKernel& ml = *kernel_of(METHOD_ML);
    for (ObjectiveMixture& mix : ctx.mixtures)
        for (KnownComponentGroup& kg : mix.known_groups) {
            const MixtureComponent& component = mix.components[kg.component];
            if (component.model != static_cast<int32_t>(mi)) continue;
            ObjectiveGroup& g = kg.group;
            if (g.index_map == nullptr || g.s == nullptr || (means && g.s_means == nullptr))
                return OBJ_BAD_SETUP;
            const double value_before = ctx.objective_value;
            const int32_t rc = evaluate_group(ctx, ml, g, model, sizes, md, means,
                                              g.weight_count / ctx.total_count, &ctx.ram_work[mi]);
            if (rc != OBJ_OK) return rc;
            const double pi = mixing_weight(ctx, component);
            const KnownMembershipTerm term =
                known_membership_term(g.discrepancy, g.weight_count, kg.nobs, pi, ctx.total_count);
            if (!term.evaluable) return OBJ_NOT_EVALUABLE;
            ctx.objective_value = value_before + term.value;
            const int32_t j = component.weight_parameter;
            if (ctx.want_gradient && j >= 0 && j < ctx.parameter_count)
                ctx.gradient[j] += term.d_pi;
        }
    return OBJ_OK;
}

// Model mi's implied moments (and their derivatives for the gradient) at
// the working values, then the terms of its groups.  OBJ_OK or a failure.
int32_t evaluate_model(ObjectiveContext& ctx, size_t mi, const MethodKernel* mk) {
    MODELREC* model = ctx.models[mi];
    FORMSIZES sizes{};
    if (model == nullptr || !form_sizes(model->internal_form, model->form_record, &sizes))
        return OBJ_BAD_SETUP;
    const bool robust = reweighted_by_robust_ml(ctx, *model);
    const int32_t request = !robust                    ? REQ_MODEL_DEFAULT
                            : (ctx.robust_bits & 0x01) ? REQ_SCORES_OBSERVED
                                                       : REQ_SCORES_ALL;
    MOMENTDERIV md{};
    if (form_model_moments(ctx, mi, sizes, request, &md) != EVAL_OK) return OBJ_NOT_EVALUABLE;
    const int32_t rc =
        evaluate_groups_of_model(ctx, mi, mk, *model, sizes, md, robust, ctx.ram_work[mi]);
    if (rc != OBJ_OK || !is_mixture_component(ctx, mi)) return rc;
    const int32_t krc = evaluate_known_component_groups(ctx, mi, sizes, md);
    if (krc != OBJ_OK || !ctx.want_gradient) return krc;
    return add_component_model_gradient(ctx, mi, sizes, md);
}

// The gradient and Hessian of the free parameters from those of the
// whole vector, through the dependents' first (and, when the link gives
// them, second) derivatives.
void apply_dependents_chain_rule(ObjectiveContext& ctx, const std::vector<double>& jac) {
    std::vector<double> second;
    if (ctx.want_hessian && ctx.dependents.second != nullptr && ctx.dependents.curvature) {
        second.assign(static_cast<size_t>(ctx.dependents.count) * ctx.free_parameter_count *
                          ctx.free_parameter_count,
                      0.0);
        if (ctx.dependents.second(ctx.dependents.user, second.data()) != 0) second.clear();
    }
    apply_chain_rule(ctx, jac, second);
}

}  // namespace

const char* objective_status_name(int32_t status) {
    switch (status) {
        case OBJ_OK:
            return "ok";
        case OBJ_NOT_EVALUABLE:
            return "not evaluable";
        case OBJ_NEGATIVE_VALUE:
            return "negative group value";
        case OBJ_BAD_SETUP:
            return "bad set-up";
        default:
            return "unknown objective status";
    }
}

namespace {

int32_t evaluate_at(ObjectiveContext& ctx, const double* x) {
    if (ctx.want_hessian) ctx.want_gradient = true;
    const int n = ctx.parameter_count;
    ctx.objective_value = 0.0;
    ctx.robust_weights_failed = nullptr;
    ctx.value_unit = ValueUnit{};
    ctx.value_unit_out_of_range = false;
    ctx.gradient.assign(ctx.want_gradient ? n : 0, 0.0);
    ctx.hessian.assign(ctx.want_hessian ? packed_size(n) : 0, 0.0);
    const MethodKernel* mk = kernel_of(ctx.method);
    const bool wls = weighted_least_squares(ctx.method);
    if ((mk == nullptr && !wls) || !std::isgreater(ctx.total_count, 0.0) ||
        ctx.free_parameter_count + ctx.dependents.count != n) {
        mark_failed(ctx);
        return OBJ_BAD_SETUP;
    }
    // The models read the whole vector; the dependent places are the link's to fill.
    ctx.working_values.assign(n, 0.0);
    std::copy(x, x + ctx.free_parameter_count, ctx.working_values.begin());
    std::vector<double> jac;
    if (!evaluate_dependents(ctx, jac)) {
        mark_failed(ctx);
        return OBJ_NOT_EVALUABLE;
    }
    if (!ctx.mixtures.empty()) {
        const int32_t rc = add_mixture_values(ctx);
        if (rc != OBJ_OK) {
            mark_failed(ctx);
            return rc;
        }
    }
    for (size_t mi = 0; mi < ctx.models.size(); ++mi) {
        if (!fits_a_group(ctx, mi) && !is_mixture_component(ctx, mi)) continue;
        const int32_t rc = evaluate_model(ctx, mi, mk);
        if (rc != OBJ_OK) {
            mark_failed(ctx);
            return rc;
        }
    }
    // The saturated components' terms need a gradient to go to: an
    // evaluation of the value alone has none.
    if (ctx.want_gradient && add_saturated_component_gradient(ctx) != OBJ_OK) {
        mark_failed(ctx);
        return OBJ_NOT_EVALUABLE;
    }
    if (ctx.want_gradient && ctx.dependents.count > 0 && ctx.dependents.chain_rule)
        apply_dependents_chain_rule(ctx, jac);
    return OBJ_OK;
}

}  // namespace

namespace {

// The cube root of the largest double: a moment is a product of up to
// three parameters (a loading squared times a variance), which overflows or
// underflows to 0 where a parameter's magnitude is beyond it or below its
// reciprocal.
const double kMomentOverflowRoot = std::cbrt(std::numeric_limits<double>::max());

// Whether some of the n parameters at x lie beyond the range in which the
// moments are formed without overflow or underflow.
bool beyond_moment_range(const double* x, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const double size = std::fabs(x[i]);
        if (std::isgreater(size, kMomentOverflowRoot) ||
            (size != 0.0 && std::isless(size, 1.0 / kMomentOverflowRoot)))
            return true;
    }
    return false;
}

}  // namespace

// A point far out (a trial point of a line search, say, or start values
// typed 1e150 for 1.50) can make the moments or the value overflow.  That
// is a point where the objective cannot be evaluated, which the optimizer
// answers with a shorter step, not a fault of the step: the evaluation
// runs masked, and an overflow it flagged where the caller's mode traps
// overflows makes the value missing.  So does any fault at a point beyond
// the moments' range (beyond_moment_range): the overflow may have been met
// inside a factorization that reports it by its own result, and the
// infinities it left make invalid operations later.  Another fault it
// flagged is raised as the caller's mode would have.
int32_t evaluate_objective(ObjectiveContext& ctx, const double* x) {
    const uint32_t entry = pelox::numeric::get_fp_control_word();
    int32_t rc = OBJ_OK;
    const uint32_t fault = pelox::numeric::run_masked_for_flags([&] { rc = evaluate_at(ctx, x); });
    if (pelox::numeric::traps_in(entry, fault) &&
        (fault == pelox::numeric::kFloatOverflow ||
         beyond_moment_range(x, ctx.free_parameter_count))) {
        mark_failed(ctx);
        return OBJ_NOT_EVALUABLE;
    }
    pelox::numeric::raise_if_trapped(entry, fault);
    return rc;
}

bool method_has_objective(int32_t method) {
    return kernel_of(method) != nullptr || weighted_least_squares(method);
}

bool fits_a_group(const ObjectiveContext& ctx, size_t mi) {
    return std::any_of(ctx.groups.begin(), ctx.groups.end(), [mi](const ObjectiveGroup& g) {
        return g.model == static_cast<int32_t>(mi);
    });
}

bool has_mixture_groups(const ObjectiveContext& ctx) {
    return std::any_of(ctx.mixtures.begin(), ctx.mixtures.end(), [](const ObjectiveMixture& m) {
        return !m.groups.empty() || !m.known_groups.empty();
    });
}

bool observed_hessian_available(const ObjectiveContext& ctx) {
    if ((ctx.method != METHOD_ML && ctx.method != METHOD_FIML) || ctx.robust_bits != 0 ||
        ctx.dependents.count != 0 || has_mixture_groups(ctx))
        return false;
    for (size_t mi = 0; mi < ctx.models.size(); ++mi) {
        if (!fits_a_group(ctx, mi)) continue;
        if (ctx.models[mi] == nullptr || !moment_curvature_known(*ctx.models[mi])) return false;
    }
    return true;
}

bool value_least_zero(const ObjectiveContext& ctx) {
    return ctx.method != METHOD_FIML && ctx.robust_bits == 0 && !has_mixture_groups(ctx);
}

}  // namespace pelox::evaluate
