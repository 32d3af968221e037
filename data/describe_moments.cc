// The descriptive pass: from the correlations and scales of pass 0 to the
// covariance matrix of the analysis variables after PARTIAL and the df
// reduction, with its log-determinant, the kurtosis and fourth-order
// moments, the weight matrix of GLS, WLS or DWLS, and the variance checks of
// FIML case data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/data/missing.h"
#include "core/data/vardef_divisor.h"
#include "core/host/host_bindings.h"
#include "core/host/host_rc.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "data/fiml_available_cases.h"
#include "data/group_data.h"
#include "data/kurtosis.h"
#include "data/robust_moments.h"
#include "data/weight_failure.h"
#include "data/weight_steps.h"
#include "host/message_numbers.h"
#include "numeric/cholesky_packed.h"
#include "numeric/double_range.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "robust_moment_sets.h"
#include "zma/zma.h"

using namespace pelox::zma;
using namespace pelox::core;
using pelox::numeric::convert_cov_to_corr_packed;
using pelox::numeric::invert_packed_spd_scaled;

namespace pelox::data {

using namespace procopt;
using namespace pelox;

namespace {

constexpr double kVarianceFloor = 1.491668147e-154;
constexpr double kLogTen = 2.302585092994046;
constexpr int kSite = 3524;

// The placeholder weight matrix: p×p, every element missing.
void placeholder_weight(GROUPREC* g) {
    if (g->weight_matrix < 0) return;
    zmakey(g->weight_matrix, 'r');
    allocate_group_matrix(g->weight_matrix, g->nvar, g->nvar, 's');
    for (int i = 0; i < g->nvar; ++i)
        for (int j = 0; j <= i; ++j) zma_set_element(g->weight_matrix, i, j, missing_value());
}

const NAMEREF& partial_name(const GROUPREC* g, int l) { return g->partial_list[l]; }

bool adf_method(int method) {
    return method == METHOD_WLS || method == METHOD_LSWLS || method == METHOD_DWLS ||
           method == METHOD_LSDWLS;
}

// The fall-back when the weight matrix of a weight method cannot be formed:
// two-stage methods go on as ULS; any other method ends the group.  The
// weight matrix is neither written nor printed.
int weight_fallback(PROCSTATE* ps, GROUPREC* g, int* fallback, int method, WeightStepResult why,
                    double n) {
    *fallback = 1;
    if (fall_back_to_uls_stage(ps, g, method, why, n)) return GROUP_DATA_READY;
    if (g->weight_matrix >= 0) zmakey(g->weight_matrix, 'r');
    ps->method = METHOD_NONE;
    return GROUP_DATA_UNUSABLE;
}

void drop_kurtosis(GROUPREC* g) {
    clear_kurtosis_results(g);
    opt_set(g->node, kKurtosis, false);
}

// The kurtosis pass and the fourth-order sums of the ADF weights.  Null
// sums when none were accumulated; *failed when the pass found no usable
// observation.
std::unique_ptr<AdfSums> kurtosis_step(GROUPREC* g, const double* cov, const double* mu,
                                       const double* b, int q_kept, double d0, double tol,
                                       int method, bool means, bool input_weight, bool outstat,
                                       bool* failed) {
    *failed = false;
    const int p = g->nvar;
    const bool weight_sums = adf_method(method) && !input_weight;
    const bool want_stats = opt_on(g->node, kKurtosis) || outstat;
    if (!g->raw_data || (!weight_sums && !want_stats)) return nullptr;
    if (!std::isgreater(g->data_nobs, 3.0)) {
        host_emit_message(msg::kCatalogue, msg::kTooFewForKurtosis, g->title_len, g->title,
                          g->data_nobs);
        opt_set(g->node, kKurtosis, false);
        return nullptr;
    }
    std::vector<double> s_inverse(cov, cov + packed_size(p));
    double det[2] = {0.0, 0.0};
    const bool singular = invert_packed_spd_scaled(p, tol, det, s_inverse.data()) != 0;
    if (singular)
        host_emit_message(msg::kCatalogue, msg::kSingularForKurtosis, g->title_len, g->title);
    AdfSumsRequest req;
    req.p = p;
    req.full = want_stats || method == METHOD_WLS || method == METHOD_LSWLS;
    req.mean_part = weight_sums && means;
    req.third_order = weight_sums && (method == METHOD_DWLS || method == METHOD_LSDWLS);
    req.univariate = want_stats;
    req.univariate_scale = g->std_devs_g;
    req.s_inverse = singular ? nullptr : s_inverse.data();
    req.divisor = d0;
    // The sums, and the weight formed from them beside them.
    const double c = static_cast<double>(packed_size(p) + (req.mean_part ? p : 0));
    require_weight_memory(req.full ? c * (c + 1.0) : 2.0 * c);
    auto sums = std::make_unique<AdfSums>(req);
    if (compute_kurtosis(g, *sums, cov, mu, b, q_kept) == 0) return sums;
    if (want_stats) {
        host_emit_message(msg::kCatalogue, msg::kKurtosisFailed, g->title_len, g->title);
        drop_kurtosis(g);
    }
    *failed = true;
    return nullptr;
}

// The robust set of a group: the sample moments as the start, replaced by
// the robust estimates.  When the group's fit analyses it (two-stage
// estimation, or a group weighted by the saturated model) a failure stops
// the step; otherwise the group goes on without a robust set.
void robust_moment_step(PROCSTATE* ps, GROUPREC* g, const double* wm, int packed_m,
                        const double* regression) {
    const int p = g->nvar;
    const bool analysed = robust_moments_analysed(ps, *g);
    if (!g->raw_data) {
        raise_rc(ps, RC_INTERNAL);
        host_stop_step(ps->rc, 0);
        return;
    }
    g->alternate_pending = 1;
    auto* block = pool_array<double>(kPoolGroupMoments, packed_size(p) + p, kSite);
    int iterations = 0;
    int rc = kAllocFailed;
    if (block != nullptr) {
        g->alt_mean = block;
        g->alt_cov = block + p;
        std::copy(wm, wm + packed_size(p), g->alt_cov);
        std::copy(wm + packed_m, wm + packed_m + p, g->alt_mean);
        rc = estimate_robust_moments(&iterations, g, g->alt_cov, g->alt_mean, regression);
    }
    if (rc == 0) {
        host_emit_message(msg::kCatalogue, msg::kRobustMomentsConverged, g->title_len, g->title,
                          static_cast<int64_t>(iterations));
        // The robust set is swapped in before the fit when the fit analyses
        // it; otherwise it waits in the alternate arrays.
        current_moment_set(*g) = analysed ? MOMENTSET_ROBUST : MOMENTSET_SAMPLE;
        return;
    }
    const int64_t count = iterations;
    if (rc == kAllocFailed)
        host_emit_message(msg::kCatalogue,
                          analysed ? msg::kRobustNoMemoryStop : msg::kRobustNoMemory, g->title_len,
                          g->title);
    else if (rc == -1)
        host_emit_message(msg::kCatalogue, analysed ? msg::kRobustFailedStop : msg::kRobustFailed,
                          g->title_len, g->title);
    else
        host_emit_message(msg::kCatalogue, analysed ? msg::kRobustLimitStop : msg::kRobustLimit,
                          g->title_len, g->title, count);
    if (analysed) {
        raise_rc(ps, RC_MATRIX_ERRORS);
        host_stop_step(ps->rc, 0);
        return;
    }
    g->alt_cov = g->alt_mean = nullptr;
    g->alternate_pending = 0;
    g->alt_flag = 1;
    g->alt_log_det = missing_value();
}

// A df reduction must leave degrees of freedom of N and of the data.
bool df_reduction_fits(const GROUPREC* g, double f, double n) {
    if (!(f > 0.0)) return true;
    if (g->nobs - f <= 0.0) {
        host_emit_message(msg::kCatalogue, msg::kDfTooLargeNobs, g->title_len, g->title, g->nobs);
        return false;
    }
    if (g->raw_data && n - f <= 0.0) {
        host_emit_message(msg::kCatalogue, msg::kDfTooLargeData, g->title_len, g->title, n);
        return false;
    }
    return true;
}

// Pass 0's correlations and means, turned into covariances by the scales.
Moments covariance_moments(const GROUPREC* g) {
    Moments mo;
    mo.p = g->nvar;
    mo.m = g->nvar + g->npartial;
    mo.packed_m = packed_size(mo.m);
    mo.wm.resize(static_cast<size_t>(mo.packed_m + mo.m));
    for (int k = 0; k < mo.packed_m + mo.m; ++k)
        mo.wm[k] = zma_get_stored_element(g->moment_matrix, k);
    const double* s = g->std_devs_g;
    for (int i = 0, pos = 0; i < mo.m; ++i) {
        for (int j = 0; j <= i; ++j, ++pos) mo.wm[pos] *= s[i] * s[j];
    }
    return mo;
}

// Removes the PARTIAL variables the sweep could not take from the group's
// lists, last first.
void drop_unswept_partials(GROUPREC* g, const std::vector<char>& status, int p, int m) {
    for (int k = m - 1; k >= p; --k) {
        if (status[k] != '0') continue;
        const int l = k - p;
        for (int r = l; r + 1 < g->npartial; ++r) {
            g->partial_list[r] = g->partial_list[r + 1];
            if (g->partial_info != nullptr) g->partial_info[r] = g->partial_info[r + 1];
            g->var_numbers[p + r] = g->var_numbers[p + r + 1];
        }
        g->npartial -= 1;
    }
}

// PARTIAL: sweeps the partial variables; the analysis block then holds the
// partial covariances and each swept row minus the coefficients, which are
// kept as the regressions.  An unswept variable (message 2012) is zeroed
// and dropped.  False after message 2034 when N does not exceed q.
bool sweep_partials(GROUPREC* g, Moments* mo, double n, double tol) {
    const int p = mo->p, m = mo->m, q = m - p;
    if (n <= q) {
        host_emit_message(msg::kCatalogue, msg::kTooFewForPartial, g->title_len, g->title, q, n);
        return false;
    }
    std::vector<double>& wm = mo->wm;
    std::vector<char> status(static_cast<size_t>(m), '0');
    std::vector<double> work(static_cast<size_t>(m));
    // Each pivot is judged against its variable's own variance before the
    // sweeps (SINGULAR= on the correlation form): a partial variable in
    // small units is no linear combination of the others.
    for (int k = p; k < m; ++k) {
        const double d0 = std::fabs(wm[packed_index(k, k)]);
        const double pivot_tol = std::isfinite(d0) && std::isgreater(d0, 0.0) ? tol * d0 : tol;
        host_sweep_matrix(wm.data(), k, m, status.data(), work.data(), pivot_tol);
    }
    std::vector<int> kept;
    for (int k = p; k < m; ++k) {
        if (status[k] != '0') {
            kept.push_back(k);
            for (int j = 0; j < p; ++j) mo->regression.push_back(wm[packed_index(k, j)]);
            continue;
        }
        for (int j = 0; j <= k; ++j) wm[packed_index(k, j)] = 0.0;
        for (int i = k + 1; i < m; ++i) wm[packed_index(i, k)] = 0.0;
        const NAMEREF& nm = partial_name(g, k - p);
        host_emit_message(msg::kCatalogue, msg::kPartialNotSwept, g->title_len, g->title, nm.length,
                          nm.name);
    }
    // Residual means: μ_j + Σ_l μ_l·B_lj, B_lj being minus the coefficient.
    double* mu = mo->means();
    for (int j = 0; j < p; ++j) {
        double adj = mu[j];
        for (int k : kept) adj += mu[k] * wm[packed_index(k, j)];
        mu[j] = adj;
    }
    drop_unswept_partials(g, status, p, m);
    return true;
}

// Degrees of freedom lost to the df reduction f and, under a DF or WDF
// divisor, the kept PARTIAL variables: the (negative) adjustment of the
// divisor d1, or 0 after message 2037 when d1 cannot take it.
double df_adjustment(const GROUPREC* g, const char* vardef, double f, double d1) {
    const bool df_vardef =
        std::memcmp(vardef, "DF      ", 8) == 0 || std::memcmp(vardef, "WDF     ", 8) == 0;
    const double k = df_vardef ? g->npartial : 0;
    if (!(f > 0.0 || k > 0.0)) return 0.0;
    if (d1 > f + k) return -(f + k);
    host_emit_message(msg::kCatalogue, msg::kNoDfAdjustment, g->title_len, g->title);
    return 0.0;
}

// The moments as they arrived go to the statistics data set before the
// partial or adjusted ones replace them: the rows' request, over the
// moment matrix in covariance form.  Once a PARTIAL variable has been
// dropped the matrix no longer lines up with the group's lists, and these
// rows are left out rather than filled from wrong cells.
void ready_arrived_moments(GroupMomentsWork* work, bool changed) {
    const MomentPass& c = work->pass;
    GROUPREC* g = c.g;
    const int m = work->moments.m;
    const bool outstat = opt_writes_statistics(g->node);
    if (!outstat || !changed || g->npartial + g->nvar != m) return;
    const double* s = g->std_devs_g;
    if (c.covariance_analysis) {
        for (int i = 0; i < m; ++i)
            for (int j = 0; j <= i; ++j)
                zma_set_element(g->moment_matrix, i, j,
                                zma_get_element(&c.ps->zma, g->moment_matrix, i, j) * s[i] * s[j]);
    }
    STATROWREQ& rows = work->arrived_rows;
    rows = STATROWREQ{};
    rows.count_a = m;
    rows.method = c.method;
    rows.moment_matrix = g->moment_matrix;
    rows.vector1 = s;
    rows.value_a = c.w;
    rows.value_x = c.n;
    work->arrived_rows_wanted = true;
}

// ln|Σ| of the robust set and its singular flag.
void robust_log_det(GROUPREC* g, int p, double tol) {
    std::vector<double> inverse(g->alt_cov, g->alt_cov + packed_size(p));
    double det[2] = {0.0, 0.0};
    g->alt_flag = invert_packed_spd_scaled(p, tol, det, inverse.data()) != 0 ? 1 : 0;
    g->alt_log_det = g->alt_flag != 0 ? make_missing_m() : std::log(det[0]) + kLogTen * det[1];
}

// Every analysis variable needs a variance (message 2013 for each one
// without); false after message 2014 when none is left to analyse.
bool variances_present(const GROUPREC* g, bool covariance_analysis) {
    const double* sd = g->std_devs_g;
    double total = 0.0;
    for (int i = 0; i < g->nvar; ++i) {
        if (sd[i] <= 0.0) {
            const NAMEREF& nm = g->var_list[i];
            host_emit_message(msg::kCatalogue, msg::kZeroVariance, g->title_len, g->title,
                              nm.length, nm.name);
        }
        total += covariance_analysis ? sd[i] * sd[i] : (sd[i] > 0.0 ? 1.0 : 0.0);
    }
    if (total > 0.0) return true;
    host_emit_message(msg::kCatalogue, msg::kNoVariance, g->title_len, g->title);
    return false;
}

// Every analysed variance is one whose fit double precision can form
// (numeric::square_within_double_range): data measured in units 1e-100
// times the usual, variances near 1e-200, ended a ULS fit at its start
// values with a fit function of 0, and ML, GLS and FIML fits with the
// objective not evaluable or an overflow in the fit summary.  Message 2033
// names each variable beyond; false when there is one.  Under correlation
// analysis every analysed variance is 1; data only described (METHOD=NONE,
// a group no model fits) are not fitted.
bool variances_within_range(const GROUPREC* g, bool covariance_analysis) {
    if (!covariance_analysis) return true;
    bool within = true;
    for (int i = 0; i < g->nvar; ++i) {
        const double sd = g->std_devs_g[i];
        if (is_missing(sd) || !std::isgreater(sd, 0.0)) continue;
        if (numeric::square_within_double_range(2.0 * std::log(sd))) continue;
        const NAMEREF& nm = g->var_list[i];
        host_emit_message(msg::kCatalogue, msg::kVarianceBeyondPrecision, g->title_len, g->title,
                          nm.length, nm.name, sd * sd);
        within = false;
    }
    return within;
}

// ln|S| (or ln|R| under correlation analysis, whose matrix then replaces
// the group's moments) from an inverted copy; returns what the moment
// matrix holds.  Judged on the correlation form: rescaling a variable must
// not make S singular.
std::vector<double> analysed_log_det(GROUPREC* g, std::vector<double> cov, bool covariance_analysis,
                                     double tol) {
    const int p = g->nvar;
    if (!covariance_analysis) {
        convert_cov_to_corr_packed(p, cov.data(), g->std_devs_g);
        for (int i = 0, pos = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j, ++pos) zma_set_element(g->moment_matrix, i, j, cov[pos]);
    }
    const std::vector<double> analysed = cov;
    double det[2] = {0.0, 0.0};
    g->s_singular = invert_packed_spd_scaled(p, tol, det, cov.data());
    g->log_det_s = g->s_singular != 0 ? make_missing_m() : std::log(det[0]) + kLogTen * det[1];
    return analysed;
}

// The weight matrix of GLS, WLS or DWLS; a matrix that cannot be formed
// falls back.
int form_weight(PROCSTATE* ps, GROUPREC* g, const WeightStepInput& in, double n, int* fallback,
                FormedWeight* formed) {
    const WeightStepResult result = form_group_weight(ps, g, in, formed);
    if (result == WEIGHT_FORMED) return GROUP_DATA_READY;
    return weight_fallback(ps, g, fallback, in.method, result, n);
}

// From pass 0's moments to the sample moments of the analysis: PARTIAL
// swept, the robust set estimated and the rows of the moments as they
// arrived readied.  False when the group cannot be analysed.
bool sample_moments(GroupMomentsWork* work) {
    const MomentPass& c = work->pass;
    PROCSTATE* ps = c.ps;
    GROUPREC* g = c.g;
    Moments* mo = &work->moments;
    if (g->npartial > 0 && !sweep_partials(g, mo, c.n, c.tol)) return false;
    work->df_adjust = df_adjustment(g, c.vardef, c.f, c.d1);
    // Robust moments, from the sample moments after PARTIAL as the start.
    g->alt_cov = g->alt_mean = nullptr;
    g->alternate_pending = 0;
    if (robust_moments_formed(ps, *g)) {
        robust_moment_step(ps, g, mo->wm.data(), mo->packed_m,
                           mo->regression.empty() ? nullptr : mo->regression.data());
        if (ps->rc > RC_OTHER) host_stop_step(ps->rc, 0);
    }
    // A robust set that only waits for the preliminary fit of a direct kind
    // leaves the statistics rows as they are without it.
    const bool robust_analysed =
        g->alt_cov != nullptr && current_moment_set(*g) == MOMENTSET_ROBUST;
    ready_arrived_moments(work, g->npartial > 0 || work->df_adjust != 0.0 || robust_analysed);
    return true;
}

// The df adjustment applied and the standard deviations updated.  False
// when the group cannot be analysed.
bool adjust_sample_moments(GroupMomentsWork* work) {
    const MomentPass& c = work->pass;
    GROUPREC* g = c.g;
    Moments* mo = &work->moments;
    const int p = mo->p;
    const double df_adjust = work->df_adjust;
    const bool robust_set = g->alt_cov != nullptr;
    if (df_adjust != 0.0) {
        const double scale = c.d1 / (c.d1 + df_adjust);
        auto rescale = [&](double* cov) {
            for (int i = 0; i < packed_size(p); ++i) cov[i] *= scale;
        };
        // The set the fit analyses takes the adjustment: the robust set, and
        // the sample set too while the robust set only waits for the
        // preliminary fit of a direct kind.
        if (robust_set) rescale(g->alt_cov);
        if (!robust_set || !robust_moments_analysed(c.ps, *g)) rescale(mo->wm.data());
    }
    if (robust_set) robust_log_det(g, p, c.tol);
    if (g->npartial > 0 || df_adjust != 0.0) {
        for (int i = 0; i < mo->m; ++i) {
            const double v = mo->wm[packed_index(i, i)];
            g->std_devs_g[i] = v <= kVarianceFloor ? 0.0 : std::sqrt(v);
        }
    }
    const bool fitted = !c.descriptive_only && c.method != METHOD_NONE;
    if (fitted && !variances_within_range(g, c.covariance_analysis)) {
        raise_rc(c.ps, RC_GROUP_DATA);
        return false;
    }
    return c.method == METHOD_FIML || c.method == METHOD_LSFIML ||
           variances_present(g, c.covariance_analysis);
}

// The weight matrix of the method: ML keeps a placeholder; GLS, WLS and
// DWLS form theirs from the covariances, what the moment matrix holds and
// the fourth-order sums.
int weight_matrix_step(const MomentPass& c, const WeightStepInput& in, int* fallback,
                       FormedWeight* formed) {
    if (c.descriptive_only || c.method == METHOD_FIML || c.method == METHOD_LSFIML) {
        placeholder_weight(c.g);
        return check_case_variances(c.ps, c.g, c.method, c.descriptive_only);
    }
    if (c.method == METHOD_ML || c.method == METHOD_LSML) {
        placeholder_weight(c.g);
        return GROUP_DATA_READY;
    }
    if (!c.weight_needed || !uses_weight_matrix(c.method)) return GROUP_DATA_READY;
    return form_weight(c.ps, c.g, in, c.n, fallback, formed);
}

// The analysed moments into the group: the covariances and means, the
// kurtosis and fourth-order sums, ln|S| and the weight matrix.  A weight
// method whose fourth-order sums failed falls back first.
int analyse_moments(MomentPass c, const Moments& mo, int* fallback, FormedWeight* formed) {
    GROUPREC* g = c.g;
    const int p = mo.p;
    const std::vector<double> covariance(mo.wm.begin(), mo.wm.begin() + packed_size(p));
    const std::vector<double> mu(mo.wm.begin() + mo.packed_m, mo.wm.begin() + mo.packed_m + p);
    load_group_moments(g, covariance.data(), mu.data());

    // Kurtosis and the fourth-order moments of the ADF and DWLS weights.
    STMTNODE* node = g->node;
    const bool input_weight = stmt_bit(node, kGroupByteData, kGroupInWgtBit);
    const double d0 = compute_vardef_divisor(c.vardef, c.n, 0.0, c.w);
    bool kurtosis_failed = false;
    const int q_kept = static_cast<int>(mo.regression.size()) / (p > 0 ? p : 1);
    const bool outstat = opt_writes_statistics(node);
    std::unique_ptr<AdfSums> sums =
        kurtosis_step(g, covariance.data(), mu.data(), q_kept > 0 ? mo.regression.data() : nullptr,
                      q_kept, d0, c.tol, c.descriptive_only ? METHOD_NONE : c.method, c.means,
                      input_weight, outstat, &kurtosis_failed);
    if (kurtosis_failed && c.weight_needed && adf_method(c.method) && !input_weight) {
        if (weight_fallback(c.ps, g, fallback, c.method, WEIGHT_UNUSABLE, c.n) != 0)
            return GROUP_DATA_UNUSABLE;
        c.weight_needed = false;
        c.method = METHOD_ULS;
    }
    const std::vector<double> analysed =
        analysed_log_det(g, covariance, c.covariance_analysis, c.tol);
    WeightStepInput in;
    in.method = c.method;
    in.mean_part = c.means;
    in.covariance_analysis = c.covariance_analysis;
    in.input_weight = input_weight;
    in.outwgt = node->values[kSlotOutWgt].value.dataset != nullptr;
    in.cov = covariance.data();
    in.analysed = analysed.data();
    in.sd = g->std_devs_g;
    in.d0 = d0;
    in.d1 = c.d1;
    in.sums = sums.get();
    return weight_matrix_step(c, in, fallback, formed);
}

}  // namespace

void begin_group_moments(PROCSTATE* ps, GROUPREC* g, const MomentPass& request,
                         GroupMomentsWork* work) {
    *work = GroupMomentsWork{};
    MomentPass& c = work->pass;
    c = request;
    c.ps = ps;
    c.g = g;
    c.vardef = g->node->values[kSlotVardef].value.text;
    c.tol = singularity_tolerance(ps->options);
    // DFREDUCE= lowers only the model's df and leaves the moments alone.
    c.f = group_rdf_option(ps, g, g->model);
    c.n = g->data_nobs;
    c.w = g->sum_weights_g;
    c.d1 = 0.0;
    if (is_missing(c.f) || c.descriptive_only) c.f = 0.0;
    work->finished = true;
    if (!df_reduction_fits(g, c.f, c.n)) {
        work->result = GROUP_DATA_UNUSABLE;
        return;
    }
    if (zmatabl(g->moment_matrix, 'm') == '.') {
        // FIML groups with fewer than two complete observations arrive
        // without moments; with N <= 1 the case-data checks form them from
        // the available cases.
        g->log_det_s = missing_value();
        if (c.descriptive_only || c.method == METHOD_FIML || c.method == METHOD_LSFIML)
            placeholder_weight(g);
        work->result = check_case_variances(ps, g, c.method, c.descriptive_only);
        return;
    }
    work->moments = covariance_moments(g);
    c.d1 = compute_vardef_divisor(c.vardef, c.n, 1.0, c.w);
    if (!sample_moments(work)) {
        work->result = GROUP_DATA_UNUSABLE;
        return;
    }
    work->finished = false;
}

int analyse_group_moments(GroupMomentsWork* work) {
    if (work->finished) return work->result;
    work->finished = true;
    if (!adjust_sample_moments(work)) {
        work->result = GROUP_DATA_UNUSABLE;
        return work->result;
    }
    work->result = analyse_moments(work->pass, work->moments, &work->fallback, &work->weight);
    return work->result;
}

}  // namespace pelox::data
