// The model summaries: the data table of several models and the label/value
// form of one model.
#include "output/estimates/model_summary.h"

#include <algorithm>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints the ModelSummary table in two forms, a data table over several models and label/value
// rows for one model. Each form first scans the models to settle widths, columns or the model to
// show. It then declares columns bound to local cells, ends and binds the table, and sends rows by
// refilling those cells. Shared helpers treat a null label as length zero and recognize reference
// models by their language code.
constexpr int kMinNamewidth = 5;
constexpr int kMaxLabel = 256;
constexpr int kMinValueWidth = 10;

int label_length(const MODELREC& m) { return m.label != nullptr ? m.label_length : 0; }
bool is_reference(const MODELREC& m) { return m.language == LANG_REFMODEL; }

// One label/value row.
struct LabelRow {
    HOSTTEXT* label = nullptr;
    double value = 0;
    HOSTTEXT* print_value = nullptr;
};

}  // namespace

std::vector<int32_t> model_print_order(const PROCSTATE* ps) {
    std::vector<int32_t> order;
    const bool ordered = opt_on(ps->options, procopt::kOrderModels) && ps->model_order != nullptr;
    for (int32_t k = 0; k < ps->model_count; ++k) {
        const int32_t m = ordered ? ps->model_order[k] : k;
        // An index outside the model array is dropped, so the result can be shorter than
        // model_count and callers may index models with it directly.
        if (m >= 0 && m < ps->model_count) order.push_back(m);
    }
    return order;
}

void print_model_summary_table(PROCSTATE* ps) {
    const std::vector<int32_t> order = model_print_order(ps);
    int longest = 0;
    bool references = false;
    for (int32_t k : order) {
        longest = std::max(longest, label_length(ps->models[k]));
        references |= is_reference(ps->models[k]);
    }
    // These cells are the row buffer: the columns keep their addresses and row() sends what they
    // hold, so each one is reassigned for every model.
    int32_t number = 0;
    HOSTTEXT* name = nullptr;
    HOSTTEXT* type = nullptr;
    HOSTTEXT* base = nullptr;
    ResultsTable t(ps, "ModelSummary",
                   host_make_message_text(msg::kCatalogue, msg::kModelSummaryLabel));
    t.int_column("Model", &number);
    if (longest > 0) {
        std::vector<OUTATTR> vars;
        // The template width stays within 5 to 256: a longest label of 3 gives 5, one of 300 gives
        // 256.
        add_template_int(vars, "Namewidth", std::max(kMinNamewidth, std::min(longest, kMaxLabel)));
        vars.push_back(out_attr_int(OUTATTR_WIDTH, kMaxLabel));
        t.text_column("ModelName", &name, std::move(vars));
    }
    t.text_column("ModelType", &type);
    if (references) t.text_column("BaseModel", &base);
    t.end_columns();
    t.bind();
    for (int32_t k : order) {
        const MODELREC& m = ps->models[k];
        number = m.number;
        name = counted_text(m.label, label_length(m));
        type = host_make_message_text(msg::kCatalogue, model_type_text_number(shown_language(&m)));
        // A reference model whose target is not set gets an empty text instead of a dereference of
        // null.
        base = is_reference(m) && m.referenced_model != nullptr
                   ? numbered_text("Model", m.referenced_model->number)
                   : counted_text(nullptr, 0);
        t.row();
    }
    t.finish();
}

void print_model_summary_labels(PROCSTATE* ps) {
    int plain = 0, references = 0, longest = 0;
    const MODELREC* first_plain = nullptr;
    const MODELREC* first_reference = nullptr;
    for (int32_t k = 0; k < ps->model_count; ++k) {
        const MODELREC& m = ps->models[k];
        if (!model_in_use(m)) continue;
        longest = std::max(longest, label_length(m));
        if (is_reference(m)) {
            ++references;
            if (first_reference == nullptr) first_reference = &m;
        } else {
            ++plain;
            if (first_plain == nullptr) first_plain = &m;
        }
    }
    // One plain model together with one reference model passes this test; the next line then picks
    // the reference, whose base is shown in rows of its own.
    if (plain > 1 || references > 1) return;
    const MODELREC* m = references == 0 ? first_plain : first_reference;
    // Reached with null when no model is in use; no table is opened then.
    if (m == nullptr) return;

    LabelRow row;
    const int width = std::max(longest, kMinValueWidth);
    ResultsTable t(ps, "ModelSummary",
                   host_make_message_text(msg::kCatalogue, msg::kModelSummaryLabel));
    t.text_column("Label", &row.label);
    t.double_column("Value", &row.value);
    std::vector<OUTATTR> vars;
    add_template_int(vars, "width", width);
    t.text_column("PrintValue", &row.print_value, std::move(vars), width);
    t.end_columns();
    t.bind();
    // Refills the one bound row and sends it. Rows that only carry text pass the underscore
    // missing value, so the numeric column does not show a false zero.
    auto emit = [&](int label, double value, HOSTTEXT* text) {
        row.label = host_make_message_text(msg::kCatalogue, label);
        row.value = value;
        row.print_value = text;
        t.row();
    };
    if (m->number > 0) emit(msg::kRowModelNumber, m->number, numbered_text("", m->number));
    if (label_length(*m) > 0)
        emit(msg::kRowModelLabel, make_missing_underscore(),
             counted_text(m->label, m->label_length));
    emit(msg::kHeaderModelType, make_missing_underscore(),
         host_make_message_text(msg::kCatalogue, model_type_text_number(shown_language(m))));
    if (is_reference(*m) && m->referenced_model != nullptr) {
        const MODELREC* b = m->referenced_model;
        // A base without a positive number or without a label loses just that row; the two tests
        // are independent.
        if (b->number > 0)
            emit(msg::kRowBaseModel, make_missing_underscore(), numbered_text("Model", b->number));
        if (label_length(*b) > 0)
            emit(msg::kRowBaseLabel, make_missing_underscore(),
                 counted_text(b->label, b->label_length));
    }
    t.finish();
}

}  // namespace pelox::output
