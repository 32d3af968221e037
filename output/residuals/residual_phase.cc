// The predicted-moment and residual steps: per group the model-implied
// moments, then the raw residual moments and their standardized forms,
// printed through the descriptive-output dispatcher.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/data/vardef_divisor.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "evaluate/fiml_function.h"
#include "evaluate/group_implied_moments.h"
#include "evaluate/group_matrix_read.h"
#include "group_outputs.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "output/diagnostics/diagnostics_phase.h"
#include "output/diagnostics/group_model_view.h"
#include "output/diagnostics/group_visit_order.h"
#include "output/diagnostics/residual_kinds.h"
#include "output/diagnostics/residual_standardization.h"
#include "output/diagnostics/summary_printers.h"
#include "output/residuals/fiml_residual_variance.h"
#include "output/residuals/implied_moment_variance.h"
#include "output/residuals/residuals_phase.h"
#include "output/residuals/saturated_moment_variance.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int kKindRaw = 9;
constexpr int kKindVarStd = 10;
constexpr int kKindAsym = 11;
constexpr int kKindNorm = 12;
constexpr int kCorrRescaleCorrelations = 3;
constexpr int kCorrRescaleCovariances = 1;

// The folder of a numbered group that prints its moments ("Group" and its
// number); released by the destructor.
struct GroupFolder {
    PROCSTATE* ps;
    OUTOBJ* folder = nullptr;
    GroupFolder(PROCSTATE* step, const GROUPREC& g, bool wanted) : ps(step) {
        if (!wanted || g.number < 1) return;
        const std::string name = "Group" + std::to_string(g.number);
        OUTATTR a[] = {
            out_attr_handle_out(), out_attr_int(OUTATTR_FOLDER_MODE, 1),
            out_attr_literal(OUTATTR_NAME, name.c_str()),
            out_attr_text(OUTATTR_LABEL, host_make_message_text(msg::kCatalogue,
                                                                msg::kGroupFolderLabel, g.number))};
        send_output(ps->output_manager, OUT_OPEN_FOLDER, 4, a);
        folder = out_attr_handle_value(a[0]);
        ps->group_folder = folder;
    }
    ~GroupFolder() {
        if (folder == nullptr) return;
        ps->group_folder = nullptr;
        release_output_slot(&folder);
    }
    GroupFolder(const GroupFolder&) = delete;
    GroupFolder& operator=(const GroupFolder&) = delete;
};

// Clears the printers' view of the work moments when a group is done.
struct WorkMoments {
    explicit WorkMoments(const std::vector<double>* m) { set_work_moments(m); }
    ~WorkMoments() { set_work_moments(nullptr); }
    WorkMoments(const WorkMoments&) = delete;
    WorkMoments& operator=(const WorkMoments&) = delete;
};

// One residual folder with its outputs.
void print_residual_kind(PROCSTATE* ps, GROUPREC* g, const char* folder, int label, int kind,
                         bool plots) {
    OUTOBJ* f = nullptr;
    open_output_folder(ps, &f, 0, folder, label);
    print_data_summary_table(ps, kind, 0, 0.0, g);
    if (plots) print_data_summary_table(ps, kind + 4, 0, 0.0, g);
    close_output_folder(&f);
}

int residual_kind_option(const STMTNODE* node) {
    if (node == nullptr || node->values == nullptr) return 0;
    const double v = node->values[procopt::kSlotResidualKind].value.number;
    if (is_missing(v) || v < 1.0 || v > 3.0) return 0;
    return static_cast<int>(v);
}

bool is_fiml_method(int method) { return method == METHOD_FIML || method == METHOD_LSFIML; }

// Observations behind the group's moments: under FIML the incomplete ones
// enter the likelihood too.
double group_observations(const GROUPREC& g, bool fiml) {
    return fiml ? g.nobs + g.n_incomplete : g.nobs;
}

double variance_divisor(const GROUPREC& g, bool fiml) {
    const char* vardef = g.node->values[procopt::kSlotVardef].value.text;
    const double n = group_observations(g, fiml);
    return pelox::core::compute_vardef_divisor(vardef, n, 1.0, fiml ? n : g.sum_weights_g);
}

// The moments the model is compared with: the sample moments, or under FIML
// the saturated model's moments (covariances, then means), which use every
// observation; empty when they are not available.
std::vector<double> reference_moments(const PROCSTATE* ps, const GROUPREC& g, bool fiml,
                                      int count) {
    if (!fiml) return read_group_matrix(g.moment_matrix, 0, count);
    if (g.saturated_moments == nullptr || ps->saturated_status != SATURATED_FIML ||
        !group_means_included(g))
        return {};
    return std::vector<double>(g.saturated_moments, g.saturated_moments + count);
}

// Reference minus model-implied moments, in the reference's element order.
bool form_raw_residuals(PROCSTATE* ps, int gi, const std::vector<double>& s, bool fiml,
                        std::vector<double>& raw) {
    const int count = static_cast<int>(s.size());
    if (!fiml)
        return compute_group_implied_moments(ps, gi, GROUP_MOMENTS_RESIDUAL, raw) == 0 &&
               static_cast<int>(raw.size()) >= count;
    std::vector<double> implied;
    if (compute_group_implied_moments(ps, gi, GROUP_MOMENTS_IMPLIED, implied) != 0 ||
        static_cast<int>(implied.size()) < count)
        return false;
    raw.assign(count, 0.0);
    for (int e = 0; e < count; ++e) raw[e] = s[e] - implied[e];
    return true;
}

// With incomplete observations the saturated moments vary more than the
// sample moments of complete data would: their variances come from the
// saturated model's information over the missing-data patterns, at the
// model-implied covariances s - r, scaled by N so that dividing by the
// variance divisor gives the familiar rule on complete data.  False when
// the information cannot be inverted.
bool fiml_moment_variances(const GROUPREC& g, const std::vector<ObservedPattern>& patterns,
                           const std::vector<double>& s, const std::vector<double>& raw,
                           std::vector<double>& out) {
    const int p = g.nvar;
    const int64_t c = pelox::packed_size(p);
    std::vector<double> sigma(static_cast<size_t>(c));
    for (int64_t e = 0; e < c; ++e) sigma[e] = s[e] - raw[e];
    // The information matrix has order p(p+1)/2: a group too large for
    // memory loses these forms as after any other allocation failure.
    try {
        if (!saturated_moment_variances(p, sigma.data(), patterns, out)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    const double n = group_observations(g, true);
    for (double& v : out) v *= n;
    return true;
}

// Message 2199: the normalized or the asymptotically standardized form
// could not be formed for the group.
void note_form_skipped(const GROUPREC& g, bool normalized) {
    if (normalized)
        host_emit_message(msg::kCatalogue, msg::kResidualsNoMemory, g.title_len, g.title, 10,
                          "normalized");
    else
        host_emit_message(msg::kCatalogue, msg::kResidualsNoMemory, g.title_len, g.title, 27,
                          "asymptotically standardized");
}

// The group's residual rows of one form in its statistics data set.
void write_residual_rows(const StatisticsRowsWriter& writer, PROCSTATE* ps, GROUPREC* g,
                         const std::vector<double>& r, int form) {
    STATROWREQ rows{};
    rows.count_a = g->nvar;
    rows.method = is_fiml_method(ps->method) ? METHOD_FIML : ps->method;
    rows.form = form;
    rows.residual_matrix = -1;
    rows.matrix1 = r.data();
    writer(g, rows, STATROWS_RESIDUALS);
}

}  // namespace

void print_predicted_moments(PROCSTATE* ps, const StatisticsRowsWriter& rows) {
    const uint8_t robust = robust_bits(ps->options);
    const bool direct = (robust & procopt::kRobustDirectBits) != 0;
    for (int gi : group_visit_order(ps)) {
        GROUPREC* g = &ps->groups[gi];
        if (g->node == nullptr) continue;
        const bool print = opt_on(g->node, procopt::kPcorr);
        const bool stats = opt_writes_statistics(g->node);
        if ((!print && !stats) || !group_model_bound(*g)) continue;
        // Under the direct kinds the robust moments the group's moment
        // matrix holds after the fit go to its statistics data set here.
        if (direct && stats) rows(g, group_moment_rows(*g, ps->method), STATROWS_ROBUST);
        if (!print) continue;
        GroupFolder folder(ps, *g, true);
        std::vector<double> implied;
        if (compute_group_implied_moments(ps, gi, GROUP_MOMENTS_IMPLIED, implied) != 0)
            implied.clear();
        const WorkMoments work(implied.empty() ? nullptr : &implied);
        send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
        if (robust != 0) {
            // The two-stage robust moments are analysed as RIDGE= changed
            // them, and named so.
            const int variant = g->ridged && !direct ? MOMENTS_RIDGED_ROBUST : MOMENTS_ROBUST;
            print_data_summary_table(ps, SUMMARY_MOMENTS, variant, g->df_adjustment, g);
            print_data_summary_table(ps, SUMMARY_MEANS, MOMENTS_ROBUST, 0.0, g);
        }
        print_data_summary_table(ps, kSummaryPredictedMoments, 0, 0.0, g);
        if (g->model->mean_structure)
            print_data_summary_table(ps, kSummaryPredictedMeans, 0, 0.0, g);
    }
}

void report_residuals(PROCSTATE* ps, const StatisticsRowsWriter& rows) {
    const int method = ps->method;
    const bool fiml = is_fiml_method(method);
    // A FIML fit's residuals follow the maximum likelihood rule, with the
    // saturated moments in place of the sample moments.
    const int rule = fiml ? METHOD_ML : method;
    const bool cov_missing =
        (ps->parm_covariance == nullptr || opt_on(ps->options, procopt::kSeFailed) ||
         opt_on(ps->options, procopt::kOptFailed)) &&
        ps->indep_parm_count != 0;
    const bool quiet = method == METHOD_ULS && opt_on(ps->options, procopt::kTwoStageMethod);
    bool correlation_noted = false, fiml_case_noted = false;
    FimlResidualVariances fiml_variances;
    bool fiml_variances_formed = false, fiml_variances_ok = false;
    for (int gi : group_visit_order(ps)) {
        GROUPREC* g = &ps->groups[gi];
        const STMTNODE* node = g->node;
        if (node == nullptr) continue;
        const bool corr = group_correlation_metric(*g);
        const bool print = opt_on(node, procopt::kResidual);
        const bool plots = opt_on(node, procopt::kPlotResidual);
        const bool stats = opt_writes_statistics(g->node);
        const bool residuals = print || stats || corr || plots;
        note_case_plots_without_rows(*g);
        if (!residuals && !case_diagnostics_wanted(*g)) continue;
        if (g->raw_data && group_observations(*g, fiml) < 2.0) {
            host_emit_message(msg::kCatalogue, msg::kResidualsTooFewObservations, g->title_len,
                              g->title);
            continue;
        }
        if (!group_model_bound(*g)) continue;
        GroupFolder folder(ps, *g, opt_on(node, procopt::kPcorr));
        // The case-level diagnostics stand first in the group's folder.
        print_group_case_diagnostics(ps, g, &fiml_case_noted);
        if (!residuals) continue;

        ResidualKindRequest request;
        request.method = fiml ? METHOD_FIML : method;
        request.requested = residual_kind_option(node);
        request.correlation_metric = corr;
        request.corr_rescale = corr ? kCorrRescaleCorrelations : kCorrRescaleCovariances;
        request.cov_missing = cov_missing;
        request.quiet = quiet;
        ResidualKindDecision d = decide_residual_kinds(request);
        if (d.correlation_note && !correlation_noted) {
            host_emit_message(msg::kCatalogue, msg::kCorrelationNote);
            correlation_noted = true;
        }
        for (int number : d.messages)
            host_emit_message(msg::kCatalogue, number, g->title_len, g->title);

        const int p = g->nvar;
        const bool means = group_means_included(*g);
        const int count = static_cast<int>(pelox::packed_size(p)) + (means ? p : 0);
        // Without the saturated moments (their fit failed, as message 1993
        // says) a FIML group has nothing to compare the model with.
        const std::vector<double> s = reference_moments(ps, *g, fiml, count);
        if (static_cast<int>(s.size()) < count) continue;
        std::vector<double> fourth;
        if ((d.asymptotic || d.normalized) && method == METHOD_WLS) {
            if (g->extra_matrix >= 0) fourth = read_group_matrix(g->extra_matrix, 0, count);
            if (static_cast<int>(fourth.size()) < count) {
                host_emit_message(msg::kCatalogue, msg::kNoFourthMoments, g->title_len, g->title);
                d.asymptotic = d.normalized = false;
                d.variance_standardized = true;
            }
        }

        std::vector<double> raw;
        if (!form_raw_residuals(ps, gi, s, fiml, raw)) continue;
        clear_negligible_residuals(s.data(), raw.data(), p, means);

        if (print || (corr && !printing_suppressed(ps)) || plots) {
            const WorkMoments work(&raw);
            print_residual_kind(ps, g, "Raw", msg::kLabelRaw, kKindRaw, plots);
        }
        if (stats) write_residual_rows(rows, ps, g, raw, RESKIND_RAW);
        if (!(!corr || d.normalized || d.asymptotic) || !(print || stats || plots)) continue;
        const bool shown = print || plots;
        if (d.variance_standardized && !corr) {
            std::vector<double> r = raw;
            variance_standardize_residuals(s.data(), r.data(), p, means);
            const WorkMoments work(&r);
            if (shown)
                print_residual_kind(ps, g, "VarianceStandardized", msg::kLabelVarStd, kKindVarStd,
                                    plots);
            if (stats) write_residual_rows(rows, ps, g, r, RESKIND_VARIANCE_STANDARDIZED);
        }
        const double divisor = variance_divisor(*g, fiml);
        int group_rule = rule;
        if (fiml && d.normalized) {
            const std::vector<ObservedPattern> patterns =
                g->pattern_count > 0 ? fiml_observed_patterns(*g) : std::vector<ObservedPattern>{};
            if (!patterns.empty() && !fiml_moment_variances(*g, patterns, s, raw, fourth)) {
                note_form_skipped(*g, true);
                continue;
            }
            // Given moment variances are standardized as under WLS.
            if (!patterns.empty()) group_rule = METHOD_WLS;
        }
        const double* g4 = fourth.empty() ? nullptr : fourth.data();
        if (d.normalized) {
            std::vector<double> r = raw;
            if (!standardize_residuals(group_rule, s.data(), r.data(), g4, p, means, divisor, {})) {
                note_form_skipped(*g, true);
                continue;
            }
            const WorkMoments work(&r);
            if (shown)
                print_residual_kind(ps, g, "Normalized", msg::kLabelNormalizedResiduals, kKindNorm,
                                    plots);
            if (stats) write_residual_rows(rows, ps, g, r, RESKIND_NORMALIZED);
        }
        if (d.asymptotic && fiml) {
            // Lazily, over every group at once: the estimates' covariance
            // the residuals' variances take out sums the groups' terms.
            if (!fiml_variances_formed) {
                fiml_variances_formed = true;
                fiml_variances_ok = fiml_variances.set_up(ps);
            }
            const std::vector<double> v =
                fiml_variances_ok ? fiml_variances.variances(gi) : std::vector<double>{};
            if (static_cast<int>(v.size()) < count) {
                note_form_skipped(*g, false);
                continue;
            }
            std::vector<double> r = raw;
            standardize_by_variances(s.data(), r.data(), v.data(), p, means);
            const WorkMoments work(&r);
            if (shown)
                print_residual_kind(ps, g, "AsymptoticallyStandardized", msg::kLabelAsym, kKindAsym,
                                    plots);
            if (stats) write_residual_rows(rows, ps, g, r, RESKIND_ASYMPTOTICALLY_STANDARDIZED);
        } else if (d.asymptotic) {
            std::vector<double> r = raw;
            ImpliedMomentVariance implied;
            ImpliedVariance w;
            if (ps->indep_parm_count != 0) {
                // A set-up that fails skips the asymptotic form, as a lack
                // of memory does: its variances would be read from nothing.
                if (!implied.set_up(ps, *g)) {
                    note_form_skipped(*g, false);
                    continue;
                }
                w = [&implied](int mode, int index) {
                    return implied.compute_implied_moment_variance(mode, index);
                };
            }
            if (!standardize_residuals(group_rule, s.data(), r.data(), g4, p, means, divisor, w)) {
                note_form_skipped(*g, false);
                continue;
            }
            const WorkMoments work(&r);
            if (shown)
                print_residual_kind(ps, g, "AsymptoticallyStandardized", msg::kLabelAsym, kKindAsym,
                                    plots);
            if (stats) write_residual_rows(rows, ps, g, r, RESKIND_ASYMPTOTICALLY_STANDARDIZED);
        }
    }
}

}  // namespace pelox::output
