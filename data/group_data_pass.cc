// The group data pass: pass 0 reads a group's data, pass 1 forms the
// analysed moments, N counts, the ridge and the inverted weight matrix.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/host_bindings.h"
#include "core/missing.h"
#include "core/output_calls.h"
#include "core/output_folders.h"
#include "data/case_data.h"
#include "data/data_phase.h"
#include "data/group_data.h"
#include "data/group_outputs.h"
#include "data/kurtosis.h"
#include "data/weight_steps.h"
#include "datasets/datasets_phase.h"
#include "numeric/cholesky_packed.h"
#include "output/diagnostics/diagnostics_phase.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "saturated_robust_weights.h"
#include "zma/zma.h"

using namespace procopt;
using namespace pelox;

namespace {

constexpr int kCat = 352;
constexpr int kMsgWeightNotInvertible = 2009;
constexpr int kMsgSingularOneStage = 2024;
constexpr int kMsgSingular = 2025;
constexpr int kMsgTooFewObservations = 2594;
constexpr int kMsgNoSimpleStatistics = 1702;
constexpr int kMsgNoMomentTables = 1703;
constexpr int kMsgNoRobustMomentTables = 1706;
constexpr int kRobustSet = 1;  // the moment tables' variant of the robust set
constexpr int kMsgNoCompleteForSimple = 2121;
constexpr double kDefaultSingular = 1.053671212772351e-08;
constexpr double kLogTen = 2.302585092994046;
constexpr double kVarianceFloor = 1.491668147e-154;
constexpr int kMatrixView = 1;
constexpr int kReleased = -10000;
constexpr int kGroupFolderLabel = 4713;

bool weight_method(int method) {
    return method == METHOD_GLS || method == METHOD_LSGLS || method == METHOD_DWLS ||
           method == METHOD_LSDWLS || method == METHOD_WLS || method == METHOD_LSWLS;
}

double singularity_tolerance(STMTNODE* proc) {
    const OPTSLOT& s = proc->values[kSlotSingular];
    return s.given && !is_missing(s.value.number) && s.value.number > 0.0 ? s.value.number
                                                                          : kDefaultSingular;
}

// ln|S| of the (ridged) leading p×p block of the moment matrix.
double block_log_det(int moment_matrix, int p) {
    zmasuba(kMatrixView, p, p, 's', moment_matrix, 0);
    double ld = 0.0;
    const int rc = zmaldet(kMatrixView, &ld);
    zmasuba(kMatrixView, 0, 0, 's', -3, 0);
    if (rc == 1) return make_missing_m();
    if (rc != 0) return missing_value();
    return ld;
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

void finish(PROCSTATE* ps, GROUPREC* g) {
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
    if (ps->group_folder != nullptr) close_output_folder(&ps->group_folder);
    if (ps->rc > RC_OTHER) host_stop_step(ps->rc, 0);
}

bool data_set_given(STMTNODE* node, int slot) {
    return node->values[slot].value.dataset != nullptr;
}

// What pass 1 prints and writes.
struct Requests {
    bool simple = false, kurtosis = false, moments = false, weights = false, patterns = false;
    bool outstat = false, outwgt = false;
    bool any_table() const { return simple || kurtosis || moments || weights || patterns; }
};

Requests requests_of(PROCSTATE* ps, GROUPREC* g, bool weight_needed, int descriptive_only) {
    STMTNODE* node = g->node;
    Requests r;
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

// Descriptive tables of the moments as the descriptive pass left them.
void print_moment_tables(GROUPREC* g, const Requests& r, int means, double adjust) {
    if (r.simple) {
        if (stmt_bit(g->node, kGroupByteData, kGroupNoCompleteBit))
            host_emit_message(kCat, kMsgNoCompleteForSimple, g->title_len, g->title);
        else if (g->raw_data && g->data_nobs < 2.0)
            host_emit_message(kCat, kMsgNoSimpleStatistics, g->title_len, g->title);
        else
            print_data_summary_table(SUMMARY_SIMPLE, r.kurtosis ? 1 : 0, adjust, g);
    }
    if (r.kurtosis) print_data_summary_table(SUMMARY_KURTOSIS, 0, 0.0, g);
    if (r.moments) {
        if (g->raw_data && g->data_nobs < 2.0) {
            host_emit_message(kCat, kMsgNoMomentTables, g->title_len, g->title);
        } else {
            print_data_summary_table(SUMMARY_MOMENTS, 0, adjust, g);
            if (means) print_data_summary_table(SUMMARY_MEANS, 0, 0.0, g);
        }
    }
    if (r.patterns) print_data_summary_table(SUMMARY_MISSING_PATTERNS, 0, 0.0, g);
}

// The group's own folder of descriptive tables: "Group<n>", labelled with
// the group number, as a subsection (folder mode 1).
void open_group_folder(PROCSTATE* ps, const GROUPREC* g) {
    char name[32] = "Group";
    const int k = host_format_integer(g->number, 0, name + 5);
    int length = 5;
    for (int c = 5; c < 5 + k; ++c)
        if (name[c] != ' ') name[length++] = name[c];
    OUTATTR a[4] = {
        out_attr_handle_out(),
        out_attr_bool(OUTATTR_FOLDER_MODE, true),
        out_attr_text(OUTATTR_NAME, host_make_text(name, length)),
        out_attr_text(OUTATTR_LABEL, host_make_message_text(kCat, kGroupFolderLabel,
                                                            static_cast<int64_t>(g->number))),
    };
    send_output(ps->output_manager, OUT_OPEN_FOLDER, 4, a);
    ps->group_folder = out_attr_handle_value(a[0]);
}

// Makes a group's pending robust set the analysed one: the sample moments
// go to the alternate arrays, with their log-determinant and singular flag.
// The current-set flag stays: the robust set is the group's own from here.
int swap_in_robust_set(GROUPREC* g) {
    g->alternate_pending = 0;
    return exchange_moment_sets(g, g->nvar, g->alt_cov, g->alt_mean, &g->alt_flag, &g->alt_log_det);
}

void write_observed_rows(PROCSTATE* ps, GROUPREC* g, double adjust, bool robust_two_stage) {
    STATROWREQ rows{};
    rows.count_a = g->nvar;
    rows.method = ps->method;
    rows.moment_matrix = g->moment_matrix;
    rows.vector1 = g->std_devs_g;
    rows.value_a = g->sum_weights_g;
    rows.value_x = g->data_nobs;
    if (g->npartial == 0 && adjust == 0.0) {
        // The univariate skewness and kurtosis describe the analysis
        // variables as read; the partialled rows carry none.
        rows.vector2 = g->univ_kurtosis;
        rows.vector3 = g->univ_skewness;
        if (robust_two_stage)
            write_statistics_rows(g, &rows, STATROWS_ROBUST);
        else if (g->alt_cov == nullptr)
            write_statistics_rows(g, &rows, STATROWS_MOMENTS);
    } else {
        rows.value_a = g->npartial;
        rows.value_x = adjust;
        write_statistics_rows(g, &rows, STATROWS_ADJUSTED);
    }
}

// The incomplete observations are held for FIML, and for a group that no
// model fits under ML (its pattern tables).
bool holds_case_data(const GROUPREC* g, int method, int descriptive_only) {
    const bool case_method = method == METHOD_FIML || method == METHOD_LSFIML ||
                             (method == METHOD_ML && descriptive_only);
    return g->raw_data && case_method &&
           (g->n_incomplete_records > 0 || stmt_bit(g->node, kGroupByteData, kGroupOneCompleteBit));
}

// The count of observations the weights and the fit take: N (less one
// under a DF divisor) with the df adjustment, the cases of a descriptive
// pass.  False after message 2594 when nothing is left.
bool settle_weight_count(PROCSTATE* ps, GROUPREC* g, double adjust, int descriptive_only) {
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
        host_emit_message(kCat, kMsgTooFewObservations, g->title_len, g->title, g->nobs,
                          static_cast<int64_t>(needed));
        raise_rc(ps, RC_GROUP_DATA);
        return false;
    }
    ps->total_nobs += g->weight_count + g->n_incomplete;
    return true;
}

// Two-stage robust estimation, and direct robust estimation of a group
// weighted by the saturated model, analyse the robust set from here on:
// its scales, the set itself in the moment matrix, its moment tables.
// False when the sets could not be exchanged.
bool take_robust_set(GROUPREC* g, const Requests& req, int means, double adjust) {
    for (int i = 0; i < g->nvar; ++i) {
        const double v = g->alt_cov[packed_index(i, i)];
        g->std_devs_g[i] = v <= kVarianceFloor ? 0.0 : std::sqrt(v);
    }
    if (g->alternate_pending && swap_in_robust_set(g) != 0) return false;
    if (!req.moments) return true;
    if (g->raw_data && g->data_nobs < 2.0) {
        host_emit_message(kCat, kMsgNoRobustMomentTables, g->title_len, g->title);
    } else {
        print_data_summary_table(SUMMARY_MOMENTS, kRobustSet, adjust, g);
        if (means) print_data_summary_table(SUMMARY_MEANS, kRobustSet, 0.0, g);
    }
    return true;
}

// RIDGE= and a singular S: ln|S| of the ridged matrix, or the end of a
// one-stage method (false, message 2025) or its two-stage form going on as
// the one-stage method (message 2024).  Under a ridged GLS the weight
// matrix is the ridged S.
bool ridge_step(PROCSTATE* ps, GROUPREC* g, bool input_weight) {
    const int p = g->nvar;
    int ridge_gls = 0;
    const int ridged = apply_ridge(g, &ridge_gls, input_weight ? 1 : 0, 0);
    if (ridged == -1) {
        g->log_det_s = block_log_det(g->moment_matrix, p);
    } else if (g->s_singular) {
        if (ps->method == METHOD_GLS || ps->method == METHOD_ML) {
            host_emit_message(kCat, kMsgSingular, g->title_len, g->title);
            raise_rc(ps, RC_MODEL_DATA);
            return false;
        }
        if (ps->method == METHOD_LSGLS || ps->method == METHOD_LSML) {
            host_emit_message(kCat, kMsgSingularOneStage, g->title_len, g->title);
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

// The weight matrix written (OUTWGT=), printed and inverted; a matrix
// that cannot be inverted (message 2009) ends the group, or a two-stage
// method goes on as ULS.
void weight_step(PROCSTATE* ps, GROUPREC* g, const Requests& req, int means, bool input_weight) {
    if (req.outwgt && !input_weight) write_weight_dataset(g, ps->method);
    if (req.weights) print_data_summary_table(SUMMARY_WEIGHTS, means, 0.0, g);
    double log_det = 0.0;
    const bool gls = ps->method == METHOD_GLS || ps->method == METHOD_LSGLS;
    const bool given_inverse = input_weight && opt_on(g->node, kInWgtInv);
    const double tol = singularity_tolerance(ps->options);
    const int inverted =
        gls && !given_inverse
            ? invert_weight(g->weight_matrix, g->nvar, tol, &log_det)
            : invert_group_weight(g, ps->method, means != 0, given_inverse, tol, &log_det);
    if (req.weights && !given_inverse)
        print_data_summary_table(SUMMARY_WEIGHT_DETERMINANT, 0, log_det, g);
    if (inverted == 0 || given_inverse) return;
    host_emit_message(kCat, kMsgWeightNotInvertible, g->title_len, g->title);
    if (ps->method == METHOD_LSGLS || ps->method == METHOD_LSDWLS || ps->method == METHOD_LSWLS) {
        ps->method = METHOD_ULS;
        zmakey(g->weight_matrix, 'r');
    } else {
        raise_rc(ps, RC_MODEL_DATA);
        ps->method = METHOD_NONE;
    }
}

// After the moments: the tables, the robust set, the statistics rows, the
// ridge and the weight matrix.
int group_pass_one(GROUPREC* g, int means, int descriptive_only) {
    PROCSTATE* ps = current_procstate();
    STMTNODE* node = g->node;
    const int method = ps->method;
    const bool input_weight = stmt_bit(node, kGroupByteData, kGroupInWgtBit);
    bool weight_needed = weight_method(method);
    const bool covariance_analysis = descriptive_only || !opt_on(ps->options, kCorrelation);
    Requests req = requests_of(ps, g, weight_needed, descriptive_only);
    if (req.outstat) write_statistics_rows(g, nullptr, STATROWS_OBSERVED);

    g->moments_apart = 0;
    clear_kurtosis_results(g);
    if (g->moment_matrix < 0) return GROUP_DATA_READY;
    int fallback = 0;
    double adjust = 0.0;
    const int rc =
        describe_group_moments(&fallback, &adjust, g, means, descriptive_only, g->model,
                               covariance_analysis ? 1 : 0, weight_needed ? 1 : 0, method);
    g->df_adjustment = adjust;
    if (rc != GROUP_DATA_READY) return rc;
    // The descriptive pass switches kurtosis off when it cannot be computed.
    req.kurtosis = req.kurtosis && opt_on(node, kKurtosis);
    if (holds_case_data(g, method, descriptive_only) && load_case_data(g) == 1) {
        raise_rc(ps, RC_GROUP_DATA);
        return GROUP_DATA_UNUSABLE;
    }
    if (!settle_weight_count(ps, g, adjust, descriptive_only)) return GROUP_DATA_UNUSABLE;
    if (fallback) weight_needed = req.outwgt = req.weights = false;
    if (g->number > 0 && req.any_table()) open_group_folder(ps, g);
    print_moment_tables(g, req, means, adjust);
    const bool robust_two_stage =
        g->alt_cov != nullptr &&
        ((robust_bits(ps->options) & kRobustTwoStage.bit) != 0 || weighted_by_saturated_model(*g));
    if (robust_two_stage && !take_robust_set(g, req, means, adjust)) {
        raise_rc(ps, RC_MEMORY);
        finish(ps, g);
        return GROUP_DATA_UNUSABLE;
    }
    if (req.outstat) write_observed_rows(ps, g, adjust, robust_two_stage);
    // Under the direct kinds the robust set is the group's only one: the
    // run driver, which exchanges moment sets for the other groups, leaves
    // it in place.
    if (robust_two_stage && !(robust_bits(ps->options) & kRobustTwoStage.bit))
        g->alt_cov = g->alt_mean = nullptr;
    if (zmatabl(g->moment_matrix, 'm') != '.' && ridge_step(ps, g, input_weight) && weight_needed &&
        g->weight_matrix >= 0 && zmatabl(g->weight_matrix, 'm') != '.')
        weight_step(ps, g, req, means, input_weight);
    finish(ps, g);
    return GROUP_DATA_READY;
}

}  // namespace

const char* data_summary_kind_name(int kind) {
    switch (kind) {
        case SUMMARY_MOMENTS:
            return "moment matrices";
        case SUMMARY_SIMPLE:
            return "simple statistics";
        case SUMMARY_KURTOSIS:
            return "kurtosis";
        case SUMMARY_WEIGHTS:
            return "weight matrix";
        case SUMMARY_WEIGHT_DETERMINANT:
            return "weight determinant";
        case SUMMARY_MEANS:
            return "mean vectors";
        case SUMMARY_MISSING_PATTERNS:
            return "missing patterns";
        default:
            return "unknown";
    }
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

int prepare_group_data(GROUPREC* group, int means, int descriptive_only, int pass) {
    if (pass == 0) {
        // Every group's pass 0 runs before any pass 1 of a BY group: the
        // total N of the BY group starts here.
        current_procstate()->total_nobs = 0.0;
        return read_group_data(group, descriptive_only, group->model, 0, 0, 0);
    }
    return group_pass_one(group, means, descriptive_only);
}
