// The group data pass: pass 0 reads a group's data, pass 1 forms the
// analysed moments, N counts, the ridge and the inverted weight matrix, in
// the steps between which the run driver prints and writes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "data/case_data.h"
#include "data/data_phase.h"
#include "data/group_data.h"
#include "data/kurtosis.h"
#include "data/weight_failure.h"
#include "data/weight_steps.h"
#include "host/message_numbers.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "robust_moment_sets.h"
#include "zma/zma.h"

using namespace pelox::zma;
using pelox::core::host_emit_message;
using pelox::core::make_missing_m;
using pelox::numeric::invert_packed_spd_scaled;

namespace pelox::data {

using namespace procopt;
using namespace pelox;

namespace {

// SINGULAR= when the PROC statement leaves it unset.
constexpr double kDefaultSingular = 1.053671212772351e-08;

constexpr double kLogTen = 2.302585092994046;
constexpr double kVarianceFloor = 1.491668147e-154;
constexpr int kMatrixView = 1;
constexpr int kReleased = -10000;

bool weight_method(int method) {
    return method == METHOD_GLS || method == METHOD_LSGLS || method == METHOD_DWLS ||
           method == METHOD_LSDWLS || method == METHOD_WLS || method == METHOD_LSWLS;
}

// ln|S| of the (ridged) leading p×p block of the moment matrix, judged
// singular on its correlation form as the descriptive pass judges the
// sample's: an absolute pivot tolerance called the matrix of data in small
// units singular (variances of 1e-12 are pivots below 1e-8), and the fit
// could not be evaluated.
double block_log_det(PROCSTATE* ps, int moment_matrix, int p) {
    std::vector<double> s(static_cast<size_t>(packed_size(p)));
    for (int i = 0, pos = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j, ++pos)
            s[static_cast<size_t>(pos)] = zma_get_element(&ps->zma, moment_matrix, i, j);
    double det[2] = {0.0, 0.0};
    if (invert_packed_spd_scaled(p, singularity_tolerance(ps->options), det, s.data()) != 0)
        return make_missing_m();
    return std::log(det[0]) + kLogTen * det[1];
}

// Inverts the GLS weight matrix in place; nonzero when it is singular.
int invert_weight(int weight_matrix, int p, double tol, double* log_det) {
    if (zmakey(weight_matrix, 'f') == 0) {
        double* a = zmawrit(weight_matrix);
        double det[2] = {0.0, 0.0};
        const int rc = invert_packed_spd_scaled(p, tol, det, a);
        *log_det = rc != 0 ? make_missing_m() : std::log(det[0]) + kLogTen * det[1];
        return rc;
    }
    int rc = zmaldet(weight_matrix, log_det);
    if (rc == 0) rc = zmainv(weight_matrix, weight_matrix);
    if (rc != 0) *log_det = make_missing_m();
    return rc;
}

bool data_set_given(STMTNODE* node, int slot) {
    return node->values[slot].value.dataset != nullptr;
}

GroupDataRequests requests_of(PROCSTATE* ps, GROUPREC* g, bool weight_needed,
                              bool descriptive_only) {
    STMTNODE* node = g->node;
    GroupDataRequests r;
    r.kurtosis = g->raw_data && opt_on(node, kKurtosis);
    r.simple = opt_on(node, kSimple) || r.kurtosis;
    r.moments = opt_on(node, kPcorr);
    r.weights = weight_needed && opt_on(node, kPweight) && !descriptive_only;
    r.outstat = data_set_given(node, kSlotOutStat);
    r.outwgt = weight_needed && data_set_given(node, kSlotOutWgt);
    r.patterns =
        (ps->method == METHOD_FIML || ps->method == METHOD_LSFIML) && (r.simple || r.moments);
    if (opt_on(ps->options, kNoPrint))
        r.simple = r.kurtosis = r.moments = r.weights = r.patterns = false;
    return r;
}

// Makes a group's pending robust set the analysed one: the sample moments
// go to the alternate arrays, with their log-determinant and singular flag.
// The current-set flag stays: the robust set is the group's own from here.
int swap_in_robust_set(GROUPREC* g) {
    g->alternate_pending = 0;
    return exchange_moment_sets(g, g->nvar, g->alt_cov, g->alt_mean, &g->alt_flag, &g->alt_log_det);
}

// The incomplete observations are held for FIML, and for a group that no
// model fits under ML (its pattern tables).
bool holds_case_data(const GROUPREC* g, int method, bool descriptive_only) {
    const bool case_method = method == METHOD_FIML || method == METHOD_LSFIML ||
                             (method == METHOD_ML && descriptive_only);
    return g->raw_data && case_method &&
           (g->n_incomplete_records > 0 || stmt_bit(g->node, kGroupByteData, kGroupOneCompleteBit));
}

// The count of observations the weights and the fit take: N (less one
// under a DF divisor) with the df adjustment, the cases of a descriptive
// pass.  False after message 2594 when nothing is left.
bool settle_weight_count(PROCSTATE* ps, GROUPREC* g, double adjust, bool descriptive_only) {
    const char* vardef = g->node->values[kSlotVardef].value.text;
    const bool df_vardef =
        std::memcmp(vardef, "DF      ", 8) == 0 || std::memcmp(vardef, "WDF     ", 8) == 0;
    if (descriptive_only)
        g->weight_count = g->n_cases;
    else if (df_vardef)
        g->weight_count = g->nobs > 0.0 ? g->nobs - 1.0 + adjust : 0.0;
    else
        g->weight_count = g->nobs + adjust;
    if (g->weight_count + g->n_incomplete <= 0.0) {
        const double needed = std::ceil(1.0 - g->weight_count - g->n_incomplete + g->nobs);
        host_emit_message(msg::kCatalogue, msg::kTooFewObservations, g->title_len, g->title,
                          g->nobs, static_cast<int64_t>(needed));
        raise_rc(ps, RC_GROUP_DATA);
        return false;
    }
    ps->total_nobs += g->weight_count + g->n_incomplete;
    return true;
}

// The variables that the variables before them explain within the
// singularity criterion, in the order of the analysis: the rows of the
// correlation form of the leading p x p block whose Cholesky pivot (the part
// of its variance that the earlier rows leave unexplained) is at or below
// tol.  A row that fails leads nowhere for the rows after it, so each later
// row is judged against the independent ones alone.  A variance that is not
// positive counts as explained.  Their names, joined by ", ".
std::string linearly_dependent_names(PROCSTATE* ps, const GROUPREC* g, double tol) {
    const int p = g->nvar;
    std::vector<double> r(static_cast<size_t>(p) * (p + 1) / 2);
    std::vector<double> sd(static_cast<size_t>(p));
    for (int i = 0, pos = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j, ++pos)
            r[pos] = zma_get_element(&ps->zma, g->moment_matrix, i, j);
    numeric::convert_cov_to_corr_packed(p, r.data(), sd.data());
    std::string names;
    for (int i = 0; i < p; ++i) {
        const bool positive = std::isgreater(sd[static_cast<size_t>(i)], 0.0);
        if (positive && numeric::factor_cholesky_zero_pivots(i, r.data(), tol) > tol) continue;
        const NAMEREF& n = g->var_list[i];
        if (!names.empty()) names += ", ";
        names.append(n.name, static_cast<size_t>(core::trimmed_length(n.name, n.length)));
    }
    return names;
}

// RIDGE= and a singular S: ln|S| of the ridged matrix, or the end of the
// group's BY group under a one-stage method (false, message 2025) or its two-stage form going on as
// the one-stage method (message 2024).  Under a ridged GLS the weight
// matrix is the ridged S.
bool ridge_step(PROCSTATE* ps, GROUPREC* g, bool input_weight, bool* ridged_out) {
    const int p = g->nvar;
    int ridge_gls = 0;
    const int ridged = apply_ridge(ps, g, &ridge_gls, input_weight);
    *ridged_out = ridged == -1;
    if (ridged == -1) {
        g->log_det_s = block_log_det(ps, g->moment_matrix, p);
    } else if (g->s_singular) {
        if (ps->method == METHOD_GLS || ps->method == METHOD_ML) {
            // A property of this group's data: it ends the group's BY group
            // only, and the next BY group is analysed.
            const std::string dependent =
                linearly_dependent_names(ps, g, singularity_tolerance(ps->options));
            host_emit_message(msg::kCatalogue, msg::kSingularCovariance, g->title_len, g->title,
                              singularity_tolerance(ps->options),
                              static_cast<int>(dependent.size()), dependent.c_str());
            raise_rc(ps, RC_GROUP_DATA);
            return false;
        }
        if (ps->method == METHOD_LSGLS || ps->method == METHOD_LSML) {
            host_emit_message(msg::kCatalogue, msg::kSingularOneStage, g->title_len, g->title,
                              singularity_tolerance(ps->options));
            ps->method = ps->method == METHOD_LSGLS ? METHOD_GLS : METHOD_ML;
        }
    }
    if (ridge_gls && g->weight_matrix >= 0) {
        for (int i = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j)
                zma_set_element(g->weight_matrix, i, j,
                                zma_get_element(&ps->zma, g->moment_matrix, i, j));
    }
    return true;
}

}  // namespace

// The frame settles SINGULAR= (its default included); a node without the
// slot given, as a test builds it, takes the same default.
double singularity_tolerance(const STMTNODE* proc) {
    const OPTSLOT& s = proc->values[kSlotSingular];
    return s.given && !is_missing(s.value.number) && s.value.number > 0.0 ? s.value.number
                                                                          : kDefaultSingular;
}

int load_group_moments(GROUPREC* g, const double* covariance, const double* means) {
    const int p = g->nvar;
    zmakey(g->moment_matrix, 'r');
    zmamake(kMatrixView, const_cast<double*>(covariance), p, p, 's', 'n');
    allocate_group_matrix(g->moment_matrix, p + 1, p + 1, 's');
    zmarep(g->moment_matrix, 0, 0, kMatrixView);
    zmakey(kMatrixView, 'r');
    if (means != nullptr) {
        zma_set_element(g->moment_matrix, p, p, 0.0);
        for (int k = 0; k < p; ++k) zma_set_element(g->moment_matrix, p, k, means[k]);
    }
    return 0;
}

int exchange_moment_sets(GROUPREC* g, int p, double* alt_cov, double* alt_mean, int32_t* alt_flag,
                         double* alt_log_det) {
    const int ncov = packed_size(p);
    std::vector<double> cov(alt_cov, alt_cov + ncov);
    std::vector<double> mean;
    if (alt_mean != nullptr) mean.assign(alt_mean, alt_mean + p);
    // The moment matrix is packed symmetric of order p + 1, the means in row p.
    const int m = g->moment_matrix;
    const double* held = zmakey(m, 'f') == 0 ? zmaread(m) : nullptr;
    auto element = [&](int k) { return held != nullptr ? held[k] : zma_get_stored_element(m, k); };
    for (int k = 0; k < ncov; ++k) alt_cov[k] = element(k);
    if (alt_mean != nullptr) {
        for (int j = 0; j < p; ++j) alt_mean[j] = element(ncov + j);
    }
    zmakey(m, 'p');
    std::swap(g->log_det_s, *alt_log_det);
    std::swap(g->s_singular, *alt_flag);
    return load_group_moments(g, cov.data(), mean.empty() ? nullptr : mean.data());
}

const char* group_use_name(GroupUse use) {
    switch (use) {
        case GroupUse::fitted:
            return "fitted";
        case GroupUse::descriptive_only:
            return "descriptive only";
    }
    return "unknown";
}

int read_group_pass(PROCSTATE* ps, GROUPREC* group, GroupDataInput input) {
    ps->total_nobs = 0.0;
    return read_group_data(ps, group, input.use == GroupUse::descriptive_only);
}

GroupDescription begin_group_description(PROCSTATE* ps, GROUPREC* g, GroupDataInput input) {
    GroupDescription d;
    d.input = input;
    const bool descriptive_only = input.use == GroupUse::descriptive_only;
    d.input_weight = stmt_bit(g->node, kGroupByteData, kGroupInWgtBit);
    d.given_inverse = d.input_weight && opt_on(g->node, kInWgtInv);
    d.weight_needed = weight_method(ps->method);
    d.requests = requests_of(ps, g, d.weight_needed, descriptive_only);
    return d;
}

bool sample_group_description(PROCSTATE* ps, GROUPREC* g, GroupDescription* d) {
    g->moments_apart = 0;
    clear_kurtosis_results(g);
    if (g->moment_matrix < 0) return false;
    const bool descriptive_only = d->input.use == GroupUse::descriptive_only;
    MomentPass request;
    request.method = ps->method;
    request.descriptive_only = descriptive_only;
    request.covariance_analysis = descriptive_only || !opt_on(ps->options, kCorrelation);
    request.means = d->input.means;
    request.weight_needed = d->weight_needed;
    begin_group_moments(ps, g, request, &d->moments);
    if (!d->moments.finished) return true;
    d->adjust = d->moments.df_adjust;
    g->df_adjustment = d->adjust;
    d->result = d->moments.result;
    return d->result == GROUP_DATA_READY;
}

bool analyse_group_description(GROUPREC* g, GroupDescription* d) {
    d->result = analyse_group_moments(&d->moments);
    d->adjust = d->moments.df_adjust;
    g->df_adjustment = d->adjust;
    return d->result == GROUP_DATA_READY;
}

bool settle_group_description(PROCSTATE* ps, GROUPREC* g, GroupDescription* d) {
    adjust_formed_weight(g, &d->moments.weight);
    const bool descriptive_only = d->input.use == GroupUse::descriptive_only;
    const int method = d->moments.pass.method;
    GroupDataRequests& req = d->requests;
    // The descriptive pass switches kurtosis off when it cannot be computed.
    req.kurtosis = req.kurtosis && opt_on(g->node, kKurtosis);
    d->result = GROUP_DATA_UNUSABLE;
    if (holds_case_data(g, method, descriptive_only) && load_case_data(g) == 1) {
        raise_rc(ps, RC_GROUP_DATA);
        return false;
    }
    if (!settle_weight_count(ps, g, d->adjust, descriptive_only)) return false;
    d->result = GROUP_DATA_READY;
    if (d->moments.fallback) d->weight_needed = req.outwgt = req.weights = false;
    d->robust_two_stage = g->alt_cov != nullptr && robust_moments_analysed(ps, *g);
    return true;
}

bool take_group_robust_set(PROCSTATE* ps, GROUPREC* g, GroupDescription* d) {
    if (!d->robust_two_stage) return true;
    for (int i = 0; i < g->nvar; ++i) {
        const double v = g->alt_cov[packed_index(i, i)];
        g->std_devs_g[i] = v <= kVarianceFloor ? 0.0 : std::sqrt(v);
    }
    if (!g->alternate_pending || swap_in_robust_set(g) == 0) return true;
    raise_rc(ps, RC_MEMORY);
    d->result = GROUP_DATA_UNUSABLE;
    return false;
}

StatisticsRowsKind observed_moment_rows(const PROCSTATE* ps, const GROUPREC* g,
                                        const GroupDescription& d, STATROWREQ* rows) {
    *rows = group_moment_rows(*g, ps->method);
    if (g->npartial != 0 || d.adjust != 0.0) {
        rows->value_a = g->npartial;
        rows->value_x = d.adjust;
        return STATROWS_ADJUSTED;
    }
    // The univariate skewness and kurtosis describe the analysis variables
    // as read; the partialled rows carry none.  A robust set that only waits
    // for the preliminary fit of a direct kind leaves the rows of the
    // analysed (sample) moments as they are without it.
    rows->vector2 = g->univ_kurtosis;
    rows->vector3 = g->univ_skewness;
    return d.robust_two_stage ? STATROWS_ROBUST : STATROWS_MOMENTS;
}

bool ridge_group_description(PROCSTATE* ps, GROUPREC* g, GroupDescription* d) {
    // Under the direct kinds the robust set is the group's only one: the
    // run driver, which exchanges moment sets for the other groups, leaves
    // it in place.
    if (d->robust_two_stage && !(robust_bits(ps->options) & kRobustTwoStage.bit))
        g->alt_cov = g->alt_mean = nullptr;
    if (zmatabl(g->moment_matrix, 'm') == '.') return false;
    if (!ridge_step(ps, g, d->input_weight, &d->ridged)) {
        d->result = GROUP_DATA_UNUSABLE;
        return false;
    }
    g->ridged = d->ridged ? 1 : 0;
    return d->weight_needed && g->weight_matrix >= 0 && zmatabl(g->weight_matrix, 'm') != '.';
}

void invert_group_description(PROCSTATE* ps, GROUPREC* g, GroupDescription* d) {
    d->weight_log_det = 0.0;
    const bool gls = ps->method == METHOD_GLS || ps->method == METHOD_LSGLS;
    const double tol = singularity_tolerance(ps->options);
    d->weight_inverted = gls && !d->given_inverse
                             ? invert_weight(g->weight_matrix, g->nvar, tol, &d->weight_log_det)
                             : invert_group_weight(g, ps->method, d->input.means, d->given_inverse,
                                                   d->input_weight, tol, &d->weight_log_det);
}

void settle_weight_inversion(PROCSTATE* ps, GROUPREC* g, GroupDescription* d) {
    if (d->weight_inverted == 0 || d->given_inverse) return;
    // The matrix was formed: written (OUTWGT=) and printed before its
    // inversion was tried, as a one-stage method writes and prints it.
    if (fall_back_to_uls_stage(ps, g, ps->method, WEIGHT_NOT_INVERTIBLE, g->data_nobs)) return;
    // A property of this group's data, as a singular S is under ML: it ends
    // the group's BY group only.
    raise_rc(ps, RC_GROUP_DATA);
    d->result = GROUP_DATA_UNUSABLE;
}

void finish_group_description(GROUPREC* g) {
    if (g->moment_matrix < 0) {
        // nothing loaded
    } else if (g->has_model) {
        zmakey(g->moment_matrix, 'u');
    } else {
        zmakey(g->moment_matrix, 'r');
        g->moment_matrix = kReleased;
    }
    if (g->weight_matrix >= 0 && zmatabl(g->weight_matrix, 'm') != '.')
        zmakey(g->weight_matrix, 'u');
}

}  // namespace pelox::data
