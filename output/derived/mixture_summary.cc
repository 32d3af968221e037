// The mixture table of a phase: for every finite mixture of the step its
// components and the mixing weight of each, the start values in the
// model set-up phase and the estimates in the estimates phase.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/parmtable/mixing_weight_rows.h"
#include "mixrec.h"
#include "output/derived/derived_phase.h"
#include "procstate.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints one table in which each component of a listed mixture is a row. A first pass over the
// mixtures fixes the column widths, because the columns must be declared before any row is
// written. The columns are tied to the fields of a single row buffer, which the second pass
// refills for each component before it asks the table for a row. The phase chooses the table's
// name and label, and the flag a mixture must carry to be listed.
constexpr int kLabelCellWidth = 256;
constexpr int kNameCellWidth = 32;
constexpr int kMixtureNameMinWidth = 5;
constexpr int kModelComponentWidth = 10;
constexpr int kMixingComponentWidth = 12;
constexpr int kCompNameMinWidth = 9;
constexpr int kWeightNameMinWidth = 7;
constexpr int kNameWidthCap = 16;
constexpr int32_t kContinuationRow = -999;  // Mixture on a mixture's later rows

// One instance serves the whole table: the columns hold the addresses of these fields, so a field
// keeps its last value until it is overwritten.
struct MixtureRow {
    int32_t number = 0;
    int32_t mixture = 0;
    char name[kLabelCellWidth];
    HOSTTEXT* component = nullptr;
    char comp_name[kNameCellWidth];
    char weight[kNameCellWidth];
    double estimate = 0.0;
};

bool by_models(const MIXREC& m) { return (m.flags & MIXFLAG_MIXING_VARIABLES) == 0; }

// Null for a mixture over mixing variables, without model indices, or with an index outside the
// step's models; callers then leave the component name out.
const MODELREC* component_model(const PROCSTATE* ps, const MIXREC& m, int k) {
    if (!by_models(m) || m.model_indices == nullptr) return nullptr;
    const int32_t at = m.model_indices[k];
    return at >= 0 && at < ps->model_count ? &ps->models[at] : nullptr;
}

int label_length(const char* text, int32_t length) {
    return text == nullptr ? 0 : trimmed_length(text, length);
}

// A label or model width still 0 after measuring drops that column; weight starts at 1, so its
// column is always declared with a positive width.
struct Widths {
    int label = 0;  // g
    int component = kModelComponentWidth;
    int weight = 1;  // u
    int model = 0;   // b
    bool print_parm = false;
};

// Every mixture is measured, even one the phase will not list, so a column can be wider than its
// printed rows need.
Widths measure(const PROCSTATE* ps, ResultsPhase phase) {
    Widths w;
    w.print_parm = phase == RESULTS_MODEL_SETUP;
    for (int i = 0; i < ps->mixture_count; ++i) {
        const MIXREC& m = ps->mixtures[i];
        w.label =
            std::max(w.label, std::min(label_length(m.label, m.label_length), kLabelCellWidth));
        if (!by_models(m)) w.component = kMixingComponentWidth;
        // One mixture with this flag turns the setting on for the whole table, whatever the phase.
        if ((m.flags & MIXFLAG_SHOW_WEIGHT_NAMES) != 0) w.print_parm = true;
        for (int k = 0; k < m.component_count; ++k) {
            if (m.proportions != nullptr)
                w.weight = std::max(w.weight,
                                    label_length(m.proportions[k].name, m.proportions[k].length));
            if (const MODELREC* model = component_model(ps, m, k))
                w.model = std::max(w.model, label_length(model->label, model->label_length));
        }
    }
    // Names are cut to the size of the row's cells: a longest name of 40 characters gives a width
    // of 32.
    w.weight = std::min(w.weight, kNameCellWidth);
    w.model = std::min(w.model, kNameCellWidth);
    return w;
}

// The current parameter value comes first; without a valid parameter index the component's start
// value is used, and 0 when there are no start values.
double weight_of(const PROCSTATE* ps, const MIXREC& m, int k) {
    const int32_t parm = pelox::languages::weight_parameter(m, k);
    if (parm >= 0 && parm < ps->parm_count) return ps->parm_values[parm];
    return m.start_values != nullptr ? m.start_values[k] : 0.0;
}

HOSTTEXT* component_text(const MIXREC& m, int k) {
    if (!by_models(m)) return host_make_message_text(msg::kCatalogue, msg::kSaturatedComponentText);
    return numbered_text("Model", m.model_numbers != nullptr ? m.model_numbers[k] : 0);
}

}  // namespace

void print_mixture_summary(PROCSTATE* ps, ResultsPhase phase) {
    if (ps->mixture_count <= 0 || ps->mixtures == nullptr) return;
    const Widths w = measure(ps, phase);
    const char* table_name = phase == RESULTS_MODEL_SETUP ? "MixtureSummary" : "MixtureResults";
    const int label =
        phase == RESULTS_MODEL_SETUP ? msg::kMixtureSetupLabel : msg::kMixtureResultsLabel;

    // Declared before the table so that it outlives it, since the table keeps pointers into it.
    MixtureRow row;
    ResultsTable t(ps, table_name, host_make_message_text(msg::kCatalogue, label));
    t.int_column("MixtureNum", &row.number);
    t.int_column("Mixture", &row.mixture);
    if (w.label >= 1) {
        std::vector<OUTATTR> vars;
        add_template_int(vars, "Namewidth", std::max(w.label, kMixtureNameMinWidth));
        t.chars_column("MixtureName", row.name, kLabelCellWidth, w.label, std::move(vars));
    }
    {
        std::vector<OUTATTR> vars;
        add_template_int(vars, "Compwidth", w.component);
        t.text_column("Component", &row.component, std::move(vars));
    }
    if (w.model >= 1) {
        std::vector<OUTATTR> vars;
        // The template width is held between 9 and 16 while the column keeps the measured width: 4
        // gives 9, 12 stays 12, 25 gives 16.
        add_template_int(vars, "Namewidth",
                         std::min(std::max(w.model, kCompNameMinWidth), kNameWidthCap));
        t.chars_column("CompName", row.comp_name, kNameCellWidth, w.model, std::move(vars));
    }
    {
        std::vector<OUTATTR> vars;
        add_template_int(vars, "Namewidth",
                         std::min(std::max(w.weight, kWeightNameMinWidth), kNameWidthCap));
        add_template_bool(vars, "PrintParm", w.print_parm);
        t.chars_column("MixWeight", row.weight, kNameCellWidth, w.weight, std::move(vars));
    }
    t.double_column("Estimate", &row.estimate);
    t.end_columns();
    t.bind();

    // In any other phase the mask is 0, which no mixture's flags can match, so the table gets no
    // rows.
    const uint32_t listed = phase == RESULTS_MODEL_SETUP ? MIXFLAG_LIST_SETUP
                            : phase == RESULTS_ESTIMATES ? MIXFLAG_LIST_ESTIMATES
                                                         : 0u;
    for (int i = 0; i < ps->mixture_count; ++i) {
        // Without an order array the mixtures come in stored order; an entry outside the array is
        // skipped.
        const int at = ps->mixture_order != nullptr ? ps->mixture_order[i] : i;
        if (at < 0 || at >= ps->mixture_count) continue;
        const MIXREC& m = ps->mixtures[at];
        if ((m.flags & listed) == 0) continue;
        row.number = row.mixture = m.number;
        fill_fixed_cell(row.name, kLabelCellWidth, m.label != nullptr ? m.label : "",
                        label_length(m.label, m.label_length));
        for (int k = 0; k < m.component_count; ++k) {
            const NAMEREF none{nullptr, 0, 0};
            const NAMEREF& weight = m.proportions != nullptr ? m.proportions[k] : none;
            // Emptied for each component, or one without a model would show the name left by the
            // row before.
            fill_fixed_cell(row.comp_name, kNameCellWidth, "", 0);
            fill_fixed_cell(row.weight, kNameCellWidth, weight.name != nullptr ? weight.name : "",
                            label_length(weight.name, weight.length));
            row.estimate = weight_of(ps, m, k);
            row.component = component_text(m, k);
            if (const MODELREC* model = component_model(ps, m, k))
                fill_fixed_cell(row.comp_name, kNameCellWidth,
                                model->label != nullptr ? model->label : "",
                                label_length(model->label, model->label_length));
            t.row();
            // Only the first row of a mixture carries its number and name here. Mixture 2 with
            // three components gives 2, -999, -999 in Mixture but 2, 2, 2 in MixtureNum; the next
            // listed mixture sets both again.
            row.mixture = kContinuationRow;
            fill_fixed_cell(row.name, kLabelCellWidth, "", 0);
        }
    }
    t.finish();
}

}  // namespace pelox::output
