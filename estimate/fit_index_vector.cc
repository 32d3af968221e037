// The fit statistics of one estimation stage: the FITINDEX statement, the
// print masks, the inputs gathered from the procedure's records, the
// vectors, and the report the fit table and the OUTFIT= data set show.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "estimate/estimate_phase.h"
#include "estimate/fiml_reference_fits.h"
#include "estimate/fit_indices.h"
#include "estimate/optimization_run.h"
#include "evaluate/discrepancy_kernels.h"
#include "evaluate/group_implied_moments.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/objective_adapter.h"
#include "evaluate/saturated_cholesky.h"
#include "evaluate/wls_discrepancy.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "languages/parmtable/linear_constraint_rows.h"
#include "languages/parmtable/mixing_weight_rows.h"
#include "languages/parmtable/parameter_table.h"
#include "mixrec.h"
#include "modelrec.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using namespace pelox::core;

namespace pelox::estimate {

using namespace procopt;

namespace {

// The fit-summary print switch: set by every print level, cleared by NOPRINT.
constexpr OptFlag kFitSummary = kPrintLevel65x20;
constexpr int kPoolFitCopy = kPoolGroupMoments;
constexpr int kFitBoundSite = 352;
constexpr int kFitValueWidth = 8;
constexpr int kFitValueDecimals = 99;

bool slot_given(const STMTNODE* n, int k) {
    return n != nullptr && n->values != nullptr && k < n->nvalues && n->values[k].given != 0;
}
double slot_value(const STMTNODE* n, int k) { return n->values[k].value.number; }

// Why the saturated fit failed, where it had no maximum: the variable the
// observed patterns make a linear function of others.
void saturated_failure_note(const PROCSTATE* ps, const FITRESULT& sat) {
    if (sat.failure != REFFIT_NO_MAXIMUM || sat.failed_group < 0 ||
        sat.failed_group >= ps->group_count)
        return;
    const GROUPREC& g = ps->groups[sat.failed_group];
    if (g.var_list == nullptr || sat.failed_variable < 0 || sat.failed_variable >= g.nvar) return;
    const NAMEREF& v = g.var_list[sat.failed_variable];
    host_emit_message(msg::kCatalogue, msg::kFitSatNoMaximum, v.length, v.name,
                      sat.failed_group + 1);
}

void fiml_notes(PROCSTATE* ps, int32_t baseline_given, int32_t stage, int32_t method) {
    if (ps->output_manager != nullptr) send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    // The value as its field shows it, handed on without the blanks.
    auto formatted = [](double v) { return real_text(v, kFitValueWidth, kFitValueDecimals); };
    const FITRESULT* sat = ps->saturated_fit;
    if (stage != RUNKIND_SECOND_STAGE) {
        if (sat != nullptr && sat->status == 0) {
            const std::string text = formatted(sat->value + sat->units_value);
            host_emit_message(msg::kCatalogue, msg::kFitSatDone, static_cast<int>(text.size()),
                              text.c_str(), sat->df);
        } else {
            host_emit_message(msg::kCatalogue, msg::kFitSatFailed);
            if (sat != nullptr) saturated_failure_note(ps, *sat);
        }
    }
    if (method == METHOD_LSFIML || baseline_given == 1) return;
    const FITRESULT* base = ps->baseline_fit;
    if (base != nullptr && base->status == 0) {
        const std::string text = formatted(base->value + base->units_value);
        host_emit_message(msg::kCatalogue, msg::kFitBaseDone, static_cast<int>(text.size()),
                          text.c_str(), base->df);
    } else {
        host_emit_message(msg::kCatalogue, msg::kFitBaseFailed);
        host_emit_message(msg::kCatalogue, msg::kFitBaseFailedMore);
    }
}

// The linear equality rows over the independent parameters, one after
// another (the rows the mixing weights generate, then LINCON's); empty
// when nothing is at a bound.
std::vector<double> equality_rows(const PROCSTATE* ps) {
    const int32_t n = ps->indep_parm_count;
    const pelox::languages::LinconCounts lc = pelox::languages::lincon_counts(ps);
    std::vector<double> rows;
    if (ps->active_bound_codes == nullptr || n <= 0 || lc.equal <= 0) return rows;
    rows.assign(static_cast<size_t>(lc.equal) * n, 0.0);
    for (int32_t r = 0; r < lc.equal; ++r) {
        double b = 0.0;
        pelox::languages::linear_constraint_row(ps, r, rows.data() + static_cast<size_t>(r) * n,
                                                &b);
    }
    return rows;
}

// Parameter indices of the linear-constraint rows, in row order: the rows
// the mixing weights generate, then the LINCON rows.
void constraint_rows(PROCSTATE* ps, FitInputs& in) {
    const int32_t mixing = pelox::languages::mixing_weight_row_count(ps);
    in.equality_mix = mixing;
    for (int32_t r = 0; r < mixing; ++r)
        in.row_parms.push_back(pelox::languages::mixing_weight_row_parameters(ps, r));
    const LINCONREC* lc = ps->lincon;
    const int rows = lc != nullptr ? lc->n_equal + lc->n_less + lc->n_greater : 0;
    if (rows > 0) {
        in.equality_lin = lc->n_equal;
        in.inequality_rows = lc->n_less + lc->n_greater;
    }
    if (ps->lincon_status != nullptr && mixing + rows > 0)
        in.row_status.assign(ps->lincon_status, ps->lincon_status + mixing + rows);
    // A dropped equality is flagged by its LINCON entry, which the row
    // order names; no mixing row is.
    if (ps->dropped_equality_flags != nullptr) {
        in.row_dropped.assign(static_cast<size_t>(mixing), 0);
        for (int r = 0; r < in.equality_lin; ++r)
            in.row_dropped.push_back(
                ps->dropped_equality_flags[lc->order != nullptr ? lc->order[r] : r]);
    }
    for (int r = 0; r < rows; ++r) {
        const int c = lc->order != nullptr ? lc->order[r] : r;
        const int first = c > 0 ? lc->term_ends[c - 1] : 0;
        std::vector<int32_t> parms;
        for (int t = first; t < lc->term_ends[c]; ++t) parms.push_back(lc->terms[t].index);
        in.row_parms.push_back(std::move(parms));
    }
}

}  // namespace

STMTNODE* find_fitindex(PROCSTATE* ps, bool note) {
    STMTNODE* last = nullptr;
    STMTNODE* found = nullptr;
    STMTNODE* from = ps->options->next;
    bool noted = false;
    while (from != nullptr &&
           find_statement_in_scope("FITINDEX", nullptr, from, &found, 0, nullptr, 1)) {
        if (last != nullptr && note && !noted) {
            host_emit_message(msg::kCatalogue, msg::kFitTwoFitindex);
            noted = true;
        }
        last = found;
        from = found->next;
    }
    return last;
}

int32_t effective_fit_method(int32_t method) {
    switch (method) {
        case METHOD_LSGLS:
        case METHOD_LSML:
        case METHOD_LSDWLS:
        case METHOD_LSFIML:
        case METHOD_LSWLS:
            return METHOD_ULS;
        default:
            return method;
    }
}

FitFlags derive_fit_flags(const FitInputs& in) {
    FitFlags f;
    f.effective_method = effective_fit_method(in.method);
    f.no_chisq = f.effective_method == METHOD_ULS || f.effective_method == METHOD_DWLS;
    f.fiml = f.effective_method == METHOD_FIML;
    f.lsfiml = in.method == METHOD_LSFIML;
    for (const FitGroup& g : in.groups) {
        f.means |= g.means;
        f.means_excluded |= g.means_excluded;
    }
    f.saturated_usable =
        !((f.fiml || f.lsfiml) && (in.saturated == nullptr || in.saturated->status != 0));
    if (in.baseline_given) {
        f.baseline_usable = true;
    } else if (f.lsfiml && in.saturated_status == SATURATED_FAILED) {
        f.baseline_usable = false;
    } else if (f.fiml && (in.baseline_fit == nullptr || in.baseline_fit->status == 1)) {
        f.baseline_usable = false;
    }
    return f;
}

namespace {

// The group's sample moments: under FIML the residual-based indices compare
// the model with the saturated model's moments (the complete observations'
// moments leave the incomplete ones out).  Returns whether they are whole;
// when not, they are missing values.
bool read_sample_moments(const PROCSTATE* ps, const GROUPREC& g, FitGroup& G) {
    const int p = G.p;
    const int64_t c = pelox::packed_size(p);
    const bool method_is_fiml = ps->method == METHOD_FIML;
    G.s = read_group_matrix(g.moment_matrix, 0, c);
    if (G.means) G.s_means = read_group_matrix(g.moment_matrix, c, p);
    if (method_is_fiml && G.means && g.saturated_moments != nullptr &&
        ps->saturated_status == SATURATED_FIML) {
        G.s.assign(g.saturated_moments, g.saturated_moments + c);
        G.s_means.assign(g.saturated_moments + c, g.saturated_moments + c + p);
    } else if (method_is_fiml) {
        G.s.clear();
    }
    const bool s_ok = static_cast<int64_t>(G.s.size()) == c &&
                      (!G.means || static_cast<int>(G.s_means.size()) == p);
    if (!s_ok) {
        G.s.assign(c, missing_value());
        G.s_means.assign(G.means ? p : 0, missing_value());
    }
    return s_ok;
}

// The weight the indices of the method read: GLS its weight matrix, WLS and
// DWLS the inverted weight in the layout of the discrepancy, ML the inverse
// implied covariance matrix at the estimates.
void read_fit_weight(const PROCSTATE* ps, const GROUPREC& g, FitGroup& G) {
    const int p = G.p;
    const int64_t c = pelox::packed_size(p);
    const int method = effective_fit_method(ps->method);
    if (method == METHOD_GLS && g.weight_matrix >= 0) {
        G.w = read_group_matrix(g.weight_matrix, 0, c);
        if (static_cast<int64_t>(G.w.size()) != c) G.w.clear();
        G.input_weight = stmt_bit(g.node, kGroupByteData, kGroupInWgtBit);
    } else if ((method == METHOD_WLS || method == METHOD_DWLS) && g.weight_matrix >= 0) {
        const int64_t count = WlsWeight{p, G.means, method == METHOD_DWLS}.stored_size();
        G.w = read_group_matrix(g.weight_matrix, 0, count);
        if (static_cast<int64_t>(G.w.size()) != count) G.w.clear();
        G.input_weight = stmt_bit(g.node, kGroupByteData, kGroupInWgtBit);
    } else if ((method == METHOD_ML || method == METHOD_FIML) && G.implied_ok) {
        std::vector<double> inv = G.implied;
        double det[2];
        if (pelox::numeric::invert_packed_spd(p, 0.0, det, inv.data()) == 0) G.w = std::move(inv);
    }
}

// The parameters of a mixture's group: its mixing weights (covariance
// structure), and its components' (a model's as the model marks them, a
// saturated component's covariance entries 1 and mean entries 2).
void mark_mixture_parameters(const PROCSTATE* ps, const MIXREC& mix, int32_t* usage, int32_t q) {
    auto mark = [&](int32_t i, int32_t use) {
        if (i >= 0 && i < q && (usage[i] == 0 || use == 1)) usage[i] = use;
    };
    for (int32_t k = 0; k < mix.component_count; ++k) {
        mark(pelox::languages::weight_parameter(mix, k), 1);
        if ((mix.flags & MIXFLAG_MIXING_VARIABLES) != 0) {
            const PATTERNFORM form = pelox::evaluate::saturated_component_form(mix, k);
            const int32_t w = mix.variable_count;
            const int32_t c0 = form.parm_cov_count > 0 ? form.parm_cov_entries[0].parm : -1;
            const int32_t m0 = form.parm_mean_count > 0 ? form.parm_mean_entries[0].parm : -1;
            for (int32_t e = 0; c0 >= 0 && e < pelox::packed_size(w); ++e) mark(c0 + e, 1);
            for (int32_t e = 0; m0 >= 0 && e < w; ++e) mark(m0 + e, 2);
        } else if (mix.model_indices != nullptr && mix.model_indices[k] >= 0 &&
                   mix.model_indices[k] < ps->model_count) {
            mark_model_parameters(usage, q, &ps->models[mix.model_indices[k]]);
        }
    }
}

// The fit record of group gi; group_value is F_g, null when the objective
// could not be evaluated for the group, and units_value what its reported
// value adds under FIML.
FitGroup fit_group(PROCSTATE* ps, int gi, int q, const double* group_value, double units_value) {
    GROUPREC& g = ps->groups[gi];
    FitGroup G;
    G.p = g.nvar;
    G.number = g.number;
    if (g.title != nullptr && g.title_len > 1)
        G.label.assign(g.title, static_cast<size_t>(g.title_len - 1));
    G.variables = g.var_list;
    G.nobs = g.nobs;
    G.incomplete = ps->method == METHOD_FIML ? g.n_incomplete : 0.0;
    if (g.saturated_moments != nullptr) G.saturated_value = g.saturated_fit_value;
    if (g.baseline_moments != nullptr) G.baseline_value = g.baseline_fit_value;
    G.weight_count = g.weight_count;
    G.units_value = units_value;
    // A group that a mixture fits has its moments with means, whether or
    // not its components have a mean structure.
    G.single_model = g.has_model != 0;
    G.means = G.single_model ? g.model->mean_structure != 0 : true;
    G.log_det = g.log_det_s;
    const int p = G.p;
    // The elliptic correction reads the excess of Mardia's kurtosis,
    // b / N - p(p + 2), formed here from the sum the data pass kept.
    G.kurtosis = !is_missing(g.mardia_sum) && g.nobs > 0.0
                     ? g.mardia_sum / g.nobs - static_cast<double>(p) * (p + 2)
                     : missing_value();
    const bool s_ok = read_sample_moments(ps, g, G);
    G.fit_value = group_value != nullptr ? *group_value : missing_value();
    G.failed = group_value == nullptr;
    const int64_t c = pelox::packed_size(p);
    std::vector<double> implied;
    if (s_ok && compute_group_implied_moments(ps, gi, GROUP_MOMENTS_IMPLIED, implied) == 0) {
        G.implied.assign(implied.begin(), implied.begin() + c);
        if (G.means) G.implied_means.assign(implied.begin() + c, implied.begin() + c + p);
        G.implied_ok = all_present(G.implied.data(), static_cast<int>(c));
    }
    read_fit_weight(ps, g, G);
    G.usage.assign(static_cast<size_t>(std::max(q, 0)), 0);
    if (q > 0 && G.single_model)
        mark_model_parameters(G.usage.data(), q, g.model);
    else if (q > 0)
        mark_mixture_parameters(ps, *g.mixture, G.usage.data(), q);
    return G;
}

// Constraint status at the solution and the options the indices read.
void gather_fit_settings(PROCSTATE* ps, FitInputs& in) {
    in.dropped = ps->dropped_equality_count;
    in.active = ps->active_constraint_count;
    in.active_bounds = ps->active_bound_count;
    in.active_lin = ps->active_inequality_count;
    in.bound_codes = ps->active_bound_codes;
    in.unreached = ps->unreached_parms;
    constraint_rows(ps, in);
    in.bounds_held =
        bounds_held_by_equalities(ps->indep_parm_count, equality_rows(ps), ps->active_bound_codes);
    in.no_adjust_df = opt_on(ps->options, kNoAdjDf);
    in.df_reduce = ps->options->values != nullptr ? slot_value(ps->options, kSlotDfReduce) : 0.0;
    if (is_missing(in.df_reduce)) in.df_reduce = 0.0;
    in.saturated = ps->saturated_fit;
    in.baseline_fit = ps->baseline_fit;
    in.saturated_status = ps->saturated_status;
    in.alpha_rmsea = slot_value(ps->options, kSlotAlphaRms);
    in.alpha_ecvi = slot_value(ps->options, kSlotAlphaEcv);
    in.close_fit = slot_value(ps->options, kSlotCloseFit);
}

// The value F_g of a group that a mixture fits, from the evaluation in
// ctx: -2 sum ln f over its cases, or, for a group known to come from one
// component, that component's value; null when ctx has no such group.
const double* mixture_group_value(const ObjectiveContext& ctx, const GROUPREC& g) {
    for (const pelox::evaluate::ObjectiveMixture& mix : ctx.mixtures) {
        for (const pelox::evaluate::MixtureGroup& mg : mix.groups)
            if (mg.record == &g) return &mg.discrepancy;
        for (const pelox::evaluate::KnownComponentGroup& kg : mix.known_groups)
            if (kg.group.record == &g) return &kg.group.discrepancy;
    }
    return nullptr;
}

}  // namespace

void gather_fit_inputs(PROCSTATE* ps, FitInputs& in) {
    // F and every F_g at the current estimates.
    ObjectiveContext ctx;
    bool evaluated = false;
    const bool values_ok = ps->parm_count == 0 || (ps->parm_values != nullptr &&
                                                   all_present(ps->parm_values, ps->parm_count));
    if (build_objective_context(ps, ctx) == OBJ_OK) {
        in.total = ctx.total_count;
        ctx.method = effective_fit_method(ps->method);
        evaluated = values_ok && evaluate_objective(ctx, ps->parm_values) == OBJ_OK;
    }
    in.fit_value = evaluated ? ctx.objective_value : missing_value();
    in.units_value = ctx.log_units_value;
    in.q = ps->indep_parm_count;
    int ci = 0;
    for (int gi = 0; gi < ps->group_count; ++gi) {
        const GROUPREC& g = ps->groups[gi];
        if (!g.has_model && g.mixture != nullptr) {
            const double* group_value = mixture_group_value(ctx, g);
            in.groups.push_back(fit_group(ps, gi, in.q, evaluated ? group_value : nullptr, 0.0));
            continue;
        }
        if (g.model == nullptr || !g.has_model) continue;
        const bool known = ci < static_cast<int>(ctx.groups.size());
        const double* group_value = evaluated && known ? &ctx.groups[ci].discrepancy : nullptr;
        const double units_value = known ? ctx.groups[ci].log_units_value : 0.0;
        ++ci;
        in.groups.push_back(fit_group(ps, gi, in.q, group_value, units_value));
    }
    gather_fit_settings(ps, in);
}

}  // namespace pelox::estimate

const char* fit_mode_name(int mode) {
    switch (mode) {
        case FITMODE_OVERALL:
            return "overall";
        case FITMODE_GROUPS:
            return "groups";
        case FITMODE_FIML_NOTES:
            return "FIML notes";
        default:
            return "unknown fit mode";
    }
}

namespace pelox::estimate {

namespace {

// Which outputs want the fit statistics of this call.
struct FitOutputs {
    bool summary = false;
    bool path_diagram = false;
    bool outfit = false;
    STMTNODE* fitindex = nullptr;  // the FITINDEX statement that counts
};

// The path diagram, the FITINDEX statement and its OUTFIT= (which stands
// in for the PROC's).
FitOutputs find_fit_outputs(PROCSTATE* ps, RunKind stage, bool overall) {
    STMTNODE* options = ps->options;
    FitOutputs out;
    out.summary = opt_on(options, kFitSummary);
    STMTNODE* diagram = nullptr;
    out.path_diagram = overall && (opt_on(options, kPlotPathDiagram) ||
                                   find_statement_in_scope("PATHDIAG", nullptr, options->next,
                                                           &diagram, 0, nullptr, 1) != 0);
    out.fitindex = find_fitindex(ps, overall);
    if (slot_given(out.fitindex, kFitindexSlotOutFit) &&
        out.fitindex->values[kFitindexSlotOutFit].value.dataset != nullptr) {
        options->values[kSlotOutFit] = out.fitindex->values[kFitindexSlotOutFit];
    }
    out.outfit = overall && stage != RUNKIND_FIRST_STAGE && options->values != nullptr &&
                 options->values[kSlotOutFit].value.dataset != nullptr;
    return out;
}

// The FITINDEX options that hold for this and later calls, into the PROC's
// options and the inputs.
void apply_fitindex_options(STMTNODE* options, const STMTNODE* fitindex, FitInputs& in) {
    if (slot_given(fitindex, kFitindexSlotAlphaRms))
        options->values[kSlotAlphaRms].value.number =
            0.5 * slot_value(fitindex, kFitindexSlotAlphaRms);
    if (slot_given(fitindex, kFitindexSlotAlphaEcv))
        options->values[kSlotAlphaEcv].value.number =
            0.5 * slot_value(fitindex, kFitindexSlotAlphaEcv);
    if (slot_given(fitindex, kFitindexSlotCloseFit))
        options->values[kSlotCloseFit].value.number = slot_value(fitindex, kFitindexSlotCloseFit);
    if (slot_given(fitindex, kFitindexSlotDfReduce))
        options->values[kSlotDfReduce].value.number = slot_value(fitindex, kFitindexSlotDfReduce);
    if (opt_on(fitindex, kFitNoIndexType)) opt_set(options, kNoIndexType, true);
    in.alpha_rmsea = slot_value(options, kSlotAlphaRms);
    in.alpha_ecvi = slot_value(options, kSlotAlphaEcv);
    in.close_fit = slot_value(options, kSlotCloseFit);
    in.df_reduce = slot_value(options, kSlotDfReduce);
    if (is_missing(in.df_reduce)) in.df_reduce = 0.0;
}

// The count of blocks of the table the selection shows something of; with
// fewer than two the index types are not shown.
int shown_blocks(const uint8_t* selection, bool overall) {
    auto block_shown = [&](int first, int last) {
        for (int s = first; s <= last; ++s)
            if (selection[s] == 0) return true;
        return false;
    };
    int blocks = block_shown(FIT_NOBS, FIT_BASEPROBCHI) ? 1 : 0;
    if (overall) {
        blocks += block_shown(FIT_FUNCVAL, FIT_GFI) + block_shown(FIT_AGFI, FIT_CENTRALITY) +
                  block_shown(FIT_BENTLERCFI, FIT_PNFI);
    } else {
        bool more = false;
        for (int s : {FIT_FUNCVAL, FIT_CONTCHI, FIT_RMSR, FIT_SRMR, FIT_GFI, FIT_BENTLERNFI})
            more |= selection[s] == 0;
        blocks += more ? 1 : 0;
    }
    return blocks;
}

// The path diagrams' copy of the overall vector.
void keep_diagram_copy(PROCSTATE* ps, const FITVECTOR& overall) {
    auto* copy = pool_array_or_null<double>(kPoolFitCopy, kFitSlots, kFitBoundSite);
    if (copy == nullptr) {
        host_emit_message(msg::kCatalogue, msg::kFitNoDiagramCopy);
    } else {
        std::copy(overall.slot, overall.slot + kFitSlots, copy);
        ps->fit_copy = copy;
    }
}

// The size of a covariance in the data's units, the rounding of a ULS value
// at a perfect fit and the size of a value with a weight read from a data
// set, over the groups as their counts weight them.
void set_data_units(const FitInputs& in, const FitFlags& flags, FitReport& report) {
    double total = 0.0, covariance = 0.0, rounding = 0.0, value_size = 0.0;
    for (const FitGroup& g : in.groups) {
        if (g.s.empty() || !(g.weight_count > 0.0)) continue;
        const double v = evaluate::mean_variance(g.p, g.s.data());
        if (v == 0.0) continue;
        total += g.weight_count;
        covariance += g.weight_count * v;
        const bool means = g.means && g.s_means.size() == static_cast<size_t>(g.p);
        rounding += g.weight_count * evaluate::uls_value_rounding(
                                         g.p, g.s.data(), means ? g.s_means.data() : nullptr);
        value_size += g.weight_count * given_weight_value_size(g, flags.effective_method);
    }
    if (!(total > 0.0)) return;
    report.covariance_unit = covariance / total;
    if (flags.effective_method == METHOD_ULS) report.value_rounding = rounding / total;
    if (std::isgreater(value_size, 0.0) && std::isfinite(value_size))
        report.value_size = value_size / total;
}

}  // namespace

FitReport compute_fit_indices(PROCSTATE* ps, const FitContext& fit, RunKind stage, int method,
                              FitMode mode) {
    const int32_t baseline_given = fit.baseline_given ? 1 : 0;
    STMTNODE* options = ps->options;
    // The notes on the full-information saturated and baseline fits.
    if (mode == FITMODE_FIML_NOTES && opt_on(options, kFitSummary)) {
        fiml_notes(ps, baseline_given, stage, method);
        return {};
    }
    const bool overall = mode == FITMODE_OVERALL;
    const FitOutputs out = find_fit_outputs(ps, stage, overall);
    if (!out.summary && !out.outfit && !out.path_diagram) return {};
    if (opt_on(options, kOptFailed) && overall) {
        if (out.summary) host_emit_message(msg::kCatalogue, msg::kFitFailedSummary);
        if (out.outfit) host_emit_message(msg::kCatalogue, msg::kFitFailedOutfit);
        if (out.path_diagram) host_emit_message(msg::kCatalogue, msg::kFitFailedDiagram);
    }
    // Inputs, flags and vectors.
    FitInputs in;
    in.baseline_given = baseline_given;
    in.baseline = BASELINEFIT{missing_value(), missing_value(), missing_value(), missing_value()};
    if (baseline_given) in.baseline = fit.baseline;
    in.stage = stage;
    in.method = method;
    in.mode = mode;
    gather_fit_inputs(ps, in);
    const FitFlags flags = derive_fit_flags(in);
    const int k = static_cast<int>(in.groups.size());
    const int count = overall ? 1 : k + (k > 1 ? 1 : 0);
    if (count < 1) return {};
    std::vector<FITVECTOR> vectors;
    try {
        vectors.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        host_emit_message(msg::kCatalogue, msg::kFitNoMemory);
        return {};
    }
    // Masks: nothing to show and nothing to write ends the call here.
    uint8_t mask[kFitSlots], selection[kFitSlots];
    const bool kurtosis = k > 0 && !is_missing(in.groups[0].kurtosis);
    make_fit_print_mask_with(mask, k, flags.means, overall, flags.no_chisq, flags.effective_method,
                             baseline_given, kurtosis, ps->baseline_fit != nullptr);
    make_fit_selection_mask(selection, out.fitindex);
    bool any_shown = false;
    for (int s = 0; s < kFitSlots; ++s) any_shown |= mask[s] == 0 && selection[s] == 0;
    if (!any_shown && !out.outfit && !out.path_diagram) return {};
    choose_chisq_correction(in, flags, mask, options, out.fitindex, false);
    if (out.fitindex != nullptr) apply_fitindex_options(options, out.fitindex, in);
    if (fill_fit_vectors(in, flags, vectors, mask[FIT_ELLIPTIC] == 0) != 0) return {};
    const bool no_indextype = opt_on(options, kNoIndexType) || shown_blocks(selection, overall) < 2;
    if (out.path_diagram) keep_diagram_copy(ps, vectors[0]);
    // What the table and the data set show.
    FitReport report;
    report.mode = mode;
    report.vectors = std::move(vectors);
    report.groups = k;
    report.means = flags.means;
    report.means_excluded = flags.means_excluded;
    report.no_chisq = flags.no_chisq;
    report.method = flags.effective_method;
    report.baseline_given = baseline_given != 0;
    report.no_indextype = no_indextype;
    report.outfit = out.outfit;
    set_data_units(in, flags, report);
    make_fit_print_mask(ps, report.print_mask, k, flags.means, mode == FITMODE_OVERALL,
                        flags.no_chisq, flags.effective_method, baseline_given);
    std::copy(selection, selection + kFitSlots, report.selection_mask);
    return report;
}

}  // namespace pelox::estimate
