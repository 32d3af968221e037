// The effect tables of a model: total, direct and indirect effects with
// delta-method standard errors, t and p values and confidence limits, in
// the estimates phase and standardized.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "evaluate/standardized_solution.h"
#include "group_outputs.h"
#include "host/message_numbers.h"
#include "numeric/normal_dist.h"
#include "output/derived/derived_phase.h"
#include "output/derived/effect_matrix_output.h"
#include "output/derived/effect_statistics.h"
#include "output/derived/effects.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using pelox::core::host_emit_message;
using pelox::core::work_memory;
using pelox::core::WorkVector;

namespace pelox::output {

namespace {

// Effects that are this small are shown as 0: rounding of (I - B)^-1.
constexpr double kNegligibleEffect = 1e-8;

// The texts of one effect kind: table names and label numbers for the two phases, the message for
// a table in which some standard error failed, and the message for a table dropped for lack of
// memory.
struct KindTexts {
    const char* name;
    const char* std_name;
    int label, std_label, failed_se, no_memory;
};
// Indexed by the position k in kKindOrder, so the two arrays must keep the same order; the kind's
// own value cannot serve as index, since kEffectIndirect is -1.
constexpr KindTexts kKinds[] = {
    {"TotalEffects", "TotalEffectsStd", msg::kTotalEffects, msg::kStandardizedTotalEffects,
     msg::kTotalEffectsSeNoMemory, msg::kTotalEffectsNoMemory},
    {"DirectEffects", "DirectEffectsStd", msg::kDirectEffects, msg::kStandardizedDirectEffects,
     msg::kDirectEffectsSeNoMemory, msg::kDirectEffectsNoMemory},
    {"IndirectEffects", "IndirectEffectsStd", msg::kIndirectEffects,
     msg::kStandardizedIndirectEffects, msg::kIndirectEffectsSeNoMemory,
     msg::kIndirectEffectsNoMemory},
};
constexpr int32_t kKindOrder[] = {kEffectTotal, kEffectDirect, kEffectIndirect};

// The model's name length and name go first in the argument list, so a catalogue text used here
// has to take these two before its own arguments.
template <class... A>
void note(int number, const MODELREC& m, const A&... args) {
    host_emit_message(msg::kCatalogue, number, m.display_name_length,
                      m.display_name != nullptr ? m.display_name : "", args...);
}

// A model without paths among its dependent variables has only direct
// effects (or none at all): said in a message and a centred line.
void report_no_computation(PROCSTATE* ps, const MODELREC& m, bool standardized, bool direct_only,
                           int no_print) {
    const int message = direct_only ? (standardized ? msg::kDirectOnlyStd : msg::kDirectOnly)
                                    : (standardized ? msg::kNoStdEffects : msg::kNoEffects);
    const int text = direct_only ? (standardized ? msg::kDirectOnlyStdText : msg::kDirectOnlyText)
                                 : (standardized ? msg::kNoStdEffectsText : msg::kNoEffectsText);
    note(message, m);
    // The message goes out even under no_print, which suppresses just the centred line.
    if (no_print == 0) write_centred_text(ps, text);
}

// Fixed-width labels of the written effect rows.
constexpr int kRowLabelWidth = 32;

// The row and column labels of one kind's matrix (32 characters a name,
// blank-padded, terminated), in work memory.
struct EffectLabels {
    WorkVector<char> rows{work_memory()}, columns{work_memory()};
};

// The buffer is filled with blanks first, so a short name is padded by what the copy leaves alone
// and a longer one is cut at 32. Two names take 65 characters: the second starts at 32 and the
// terminator sits at 64. With no names one character remains, so back() is still valid.
void fill_labels(WorkVector<char>& out, const std::vector<std::string>& names) {
    out.assign(names.size() * kRowLabelWidth + 1, ' ');
    for (size_t k = 0; k < names.size(); ++k)
        names[k].copy(&out[k * kRowLabelWidth], std::min<size_t>(names[k].size(), kRowLabelWidth));
    out.back() = '\0';
}

EffectLabels make_effect_labels(const std::vector<std::string>& rows,
                                const std::vector<std::string>& columns) {
    EffectLabels l;
    fill_labels(l.rows, rows);
    fill_labels(l.columns, columns);
    return l;
}

}  // namespace

namespace {

// The settings shared by the three kinds of one report. sys is held by reference and item is the
// caller's, rewritten cell by cell, so a run must not outlive either.
struct EffectsRun {
    PROCSTATE* ps;
    STDSOLEVAL* ev;
    STDSOLITEM* item;
    const EffectSystem& sys;
    int method;
    bool standardized, have_se, want_p;
    double z;

    // The estimates of one kind and, cell by cell, their standard errors
    // and limits (standardized in the standardized phase); the count of
    // cells whose standard error could not be had.
    int fill(int32_t kind, EffectBlocks& blocks) const {
        const int32_t cols = sys.columns();
        const int32_t np = static_cast<int32_t>(sys.predictors.size());
        effect_matrix(sys, kind, blocks.estimate);
        item->effect_part = kind;
        item->row_is_error = 0;
        item->column_is_error = 0;
        int failed = 0;
        for (int32_t r = 0; r < sys.n; ++r) {
            for (int32_t c = 0; c < cols; ++c) {
                const size_t at = static_cast<size_t>(r) * cols + c;
                double& value = blocks.estimate[at];
                if (have_se || standardized) {
                    item->estimate = value;
                    // Reset for every cell, so that a variance from the cell before cannot pass
                    // for this one's when the evaluator sets none.
                    item->std_variance = missing_value();
                    item->row = r;
                    // The evaluator is given model numbers, not table columns: predictors keep
                    // their dependent number and independent variables follow from n. With n = 4
                    // and predictors {0, 2}, column 1 is variable 2 and column 3 is 4 + 3 - 2 = 5,
                    // the second independent one.
                    item->column = c < np ? sys.predictors[static_cast<size_t>(c)] : sys.n + c - np;
                    int32_t status = 1;
                    const int32_t result =
                        evaluate_standardized_solution(&status, *ev, STD_MODE_STANDARDIZE, item);
                    if (result < 0) ++failed;
                    // value refers to the block's own cell, so this replaces the estimate, and the
                    // statistics below are formed from the standardized value.
                    if (standardized) value = item->std_value;
                    if (have_se) {
                        EffectCell stats =
                            effect_cell_statistics(value, result, status, item->std_variance, z);
                        if (want_p) fill_limit_cells(stats);
                        blocks.put(at, stats);
                    }
                }
                // Done after the statistics, which thus use the unrounded value; the block's
                // standard error is left as it was. -3e-10 becomes 0, 1e-8 itself stays, and a
                // missing value stays missing.
                if (!is_missing(value) && std::fabs(value) < kNegligibleEffect) value = 0.0;
            }
        }
        return failed;
    }

    // One kind's matrix to the statistics data set of every group the
    // model fits.
    void write_rows(const StatisticsRowsWriter& rows, MODELREC* model, int32_t kind,
                    const EffectBlocks& blocks, const EffectLabels& labels) const {
        // The request just borrows the matrices and label buffers of blocks and labels, which
        // therefore have to live until for_model returns.
        STATROWREQ rq{};
        rq.count_a = sys.n;
        rq.count_b = sys.columns();
        rq.width_a = kRowLabelWidth;
        rq.width_b = kRowLabelWidth;
        rq.method = method;
        rq.form = kind;
        rq.standardized = standardized ? 1 : 0;
        rq.matrix2 = blocks.estimate.data();
        rq.matrix3 = have_se ? blocks.se.data() : nullptr;
        rq.names_a = labels.rows.data();
        rq.names_b = labels.columns.data();
        rows.for_model(ps, model, rq, STATROWS_EFFECTS);
    }
};

}  // namespace

void report_effects(PROCSTATE* ps, STDSOLEVAL* ev, STDSOLITEM* item, int method,
                    const DerivedOutputs& out) {
    if (ev == nullptr || item == nullptr || ev->model == nullptr) return;
    MODELREC* model = ev->model;
    // The cast below relies on this test: form_record is read as a RAMFORM just when the internal
    // form says so.
    if (model->internal_form != FORM_RAM || model->form_record == nullptr) return;
    const int no_print = out.no_print ? 1 : 0;
    const auto& form = *static_cast<const RAMFORM*>(model->form_record);
    const bool standardized = item->kind == STD_EFFECT;
    const int32_t outcome = effect_outcome(*model, form);
    if (outcome != kEffectsComputed) {
        report_no_computation(ps, *model, standardized, outcome == kEffectsDirectOnly, no_print);
        return;
    }
    const bool have_se = ev->want_se && ev->estimate_cov != nullptr;
    // ULS and DWLS keep their standard errors but skip the step that fills the limit cells.
    const bool want_p = have_se && method != METHOD_ULS && method != METHOD_DWLS;
    EffectSystem sys;
    try {
        sys = build_effect_system(form, ev->parameter_values, ev->total_effects,
                                  ev->exo_total_effects);
    } catch (const std::bad_alloc&) {
        // Without the path system no kind of effect can be tabled.
        for (const KindTexts& k : kKinds) note(k.no_memory, *model);
        return;
    }
    if (sys.columns() == 0) {
        report_no_computation(ps, *model, standardized, false, no_print);
        return;
    }
    if (sys.n == 0) return;
    // A lower-tail quantile is negative, so the sign is turned to get a positive multiplier: a
    // tail probability of 0.025 gives -1.96 and z = 1.96.
    const EffectsRun run{
        ps,      ev,     item,
        sys,     method, standardized,
        have_se, want_p, -pelox::numeric::compute_normal_quantile(effect_tail_probability(ps))};
    // Predictors first, then independent variables: the order in which fill numbers the columns.
    std::vector<std::string> columns;
    for (int32_t p : sys.predictors) columns.push_back(sys.endo_names[static_cast<size_t>(p)]);
    for (const std::string& x : sys.exo_names) columns.push_back(x);
    for (int k = 0; k < 3; ++k) {
        const int32_t kind = kKindOrder[k];
        try {
            // Built inside the loop, so one kind's memory is returned before the next kind asks
            // for its own.
            EffectBlocks blocks(sys.n, sys.columns(), have_se, want_p);
            if (run.fill(kind, blocks) > 0) note(kKinds[k].failed_se, *model);
            const EffectLabels labels = make_effect_labels(sys.endo_names, columns);
            if (out.rows != nullptr) run.write_rows(*out.rows, model, kind, blocks, labels);
            // Comes after write_rows because the data set is written even when nothing is printed.
            if (no_print != 0) continue;
            EffectMatrixLook look;
            look.name = standardized ? kKinds[k].std_name : kKinds[k].name;
            look.label = standardized ? kKinds[k].std_label : kKinds[k].label;
            look.model = model;
            look.print_limits = ps->options != nullptr && opt_on(ps->options, procopt::kCi);
            emit_effect_matrix(ps, blocks, sys.endo_names, columns, look);
        } catch (const std::bad_alloc&) {
            // This kind's matrix is left out; the next kind may still fit.
            note(kKinds[k].no_memory, *model);
        }
    }
}

}  // namespace pelox::output
