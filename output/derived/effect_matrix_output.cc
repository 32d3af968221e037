// Effect matrices as matrix outputs.
#include "output/derived/effect_matrix_output.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "core/output/results_table.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Packs the statistics of an effect matrix into one layered matrix object and sends it to the
// output manager. EffectBlocks holds the cells row by row: its constructor decides which blocks
// exist, and put fills them all except the estimates. emit_effect_matrix then opens the object,
// adds the estimate layer first and the optional layers after it, and closes with the template
// settings. The flags have_se, want_p and has_limits, set in the constructor, steer both the
// filling and the layers, so they must agree with the blocks actually allocated.
constexpr double kDefaultHalfAlpha = 0.025;
constexpr int kLabelWidth = 32;

// Blank-padded fixed-width labels.
std::string label_block(const std::vector<std::string>& names, int width) {
    std::string s;
    for (const std::string& n : names) {
        // Longer names are cut and shorter ones padded, so label i starts at i * width without any
        // separator; at width 8 "Perceptual" becomes "Perceptu".
        std::string cell = n.substr(0, static_cast<size_t>(width));
        cell.resize(static_cast<size_t>(width), ' ');
        s += cell;
    }
    return s;
}

// col_labels decides for both label sets: when it is given, row_labels must be given too, as it is
// dereferenced without a test of its own. A null id leaves the layer unnamed.
void add_layer(OUTOBJ* m, const double* data, int rows, int cols, const char* id,
               const std::string* row_labels, const std::string* col_labels, int col_width) {
    std::vector<OUTATTR> a = {out_attr_doubles(OUTATTR_MATRIX_DATA, data),
                              out_attr_int(OUTATTR_NROWS, rows), out_attr_int(OUTATTR_NCOLS, cols)};
    if (col_labels != nullptr) {
        a.push_back(out_attr_chars(OUTATTR_COL_LABELS, col_labels->c_str()));
        a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, col_width));
        a.push_back(out_attr_chars(OUTATTR_ROW_LABELS, row_labels->c_str()));
        a.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, kLabelWidth));
    }
    if (id != nullptr)
        a.push_back(out_attr_counted(OUTATTR_LAYER_ID, id, static_cast<int>(std::strlen(id))));
    a.push_back(out_attr_counted(OUTATTR_MATRIX_SHAPE, "raf", 3));
    a.push_back(out_attr_int(OUTATTR_OPTION_393, 4));
    send_output(m, OUT_ADD_MATRIX_LAYER, static_cast<int>(a.size()), a.data());
}

// The text is one run of rows * cols cells with no separators; the width attribute tells where one
// cell ends and the next begins.
void add_text_layer(OUTOBJ* m, const WorkVector<char>& text, int rows, int cols, const char* id) {
    OUTATTR a[] = {out_attr_chars(OUTATTR_MATRIX_TEXT, text.data()),
                   out_attr_int(OUTATTR_MATRIX_TEXT_WIDTH, kLimitCellWidth),
                   out_attr_int(OUTATTR_NROWS, rows),
                   out_attr_int(OUTATTR_NCOLS, cols),
                   out_attr_counted(OUTATTR_LAYER_ID, id, static_cast<int>(std::strlen(id))),
                   out_attr_counted(OUTATTR_MATRIX_SHAPE, "r", 1)};
    send_output(m, OUT_ADD_MATRIX_LAYER, 6, a);
}

}  // namespace

EffectBlocks::EffectBlocks(int32_t r, int32_t c, bool se_available, bool p_wanted)
    : rows(r), cols(c), have_se(se_available), want_p(se_available && p_wanted) {
    // Widened before multiplying, so the product is not formed in 32 bits.
    const size_t n = static_cast<size_t>(r) * static_cast<size_t>(c);
    estimate.assign(n, 0.0);
    if (have_se) {
        // Statistics start out missing rather than zero, so a cell that put never reaches does not
        // look like a computed value.
        se.assign(n, missing_value());
        t.assign(n, missing_value());
    }
    if (!want_p) return;
    p.assign(n, missing_value());
    // Only the limits are tried here; a failed allocation above leaves the constructor as an
    // exception. has_limits is set last, once all four blocks exist.
    try {
        lower.assign(n, missing_value());
        upper.assign(n, missing_value());
        left.assign(n * kLimitCellWidth, ' ');
        right.assign(n * kLimitCellWidth, ' ');
        has_limits = true;
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector gives back the memory of whichever blocks did fit, which
        // clearing them would not do. The limits are kept as a whole or not at all.
        for (WorkVector<double>* v : {&lower, &upper}) WorkVector<double>(work_memory()).swap(*v);
        for (WorkVector<char>* v : {&left, &right}) WorkVector<char>(work_memory()).swap(*v);
    }
}

// `at` is row * cols + column. The early returns keep the writes off blocks that were never
// allocated, and the estimate has to be stored separately.
void EffectBlocks::put(size_t at, const EffectCell& cell) {
    if (!have_se) return;
    se[at] = cell.se;
    t[at] = cell.t;
    if (!want_p) return;
    p[at] = cell.p;
    if (!has_limits) return;
    lower[at] = cell.lower;
    upper[at] = cell.upper;
    // Text cells lie kLimitCellWidth characters apart: cell 3 takes characters 30 to 39.
    std::memcpy(&left[at * kLimitCellWidth], cell.left, kLimitCellWidth);
    std::memcpy(&right[at * kLimitCellWidth], cell.right, kLimitCellWidth);
}

double effect_tail_probability(const PROCSTATE* ps) {
    if (ps->options == nullptr || ps->options->values == nullptr) return kDefaultHalfAlpha;
    // The slot's value is used as the tail probability without halving: 0.05 here means 90%
    // limits, and the default 0.025 means 95%.
    const double v = ps->options->values[procopt::kSlotAlpha].value.number;
    // An unset slot holds 0 or a missing value: the default then applies.
    if (is_missing(v) || !(v > 0.0 && v < 0.5)) return kDefaultHalfAlpha;
    return v;
}

void write_centred_text(PROCSTATE* ps, int number, const std::string& arg) {
    if (ps->output_manager == nullptr) return;
    // An empty argument selects the call that formats nothing into the text.
    HOSTTEXT* t = arg.empty() ? host_make_message_text(msg::kCatalogue, number)
                              : host_make_message_text(msg::kCatalogue, number, arg);
    if (t == nullptr) return;
    OUTATTR a[] = {out_attr_text(OUTATTR_TEXT, t), out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

void emit_effect_matrix(PROCSTATE* ps, const EffectBlocks& b, const std::vector<std::string>& rows,
                        const std::vector<std::string>& columns, const EffectMatrixLook& look) {
    if (ps->output_manager == nullptr || b.rows == 0 || b.cols == 0) return;
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    OUTATTR n[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                   out_attr_counted(OUTATTR_OBJECT_KIND, "matrix", 6), out_attr_handle_out()};
    // On a negative return no handle is read and nothing is released; the handle in n[2] is taken
    // only after success.
    if (send_output(ps->output_manager, OUT_NEW_OBJECT, 3, n) < 0) return;
    OUTOBJ* m = out_attr_handle_value(n[2]);
    int col_width = kLabelWidth;
    // The same col_width must go to label_block and to add_layer, or the column labels would be
    // split at the wrong places.
    if (look.by_name != nullptr) col_width = 8;
    const std::string row_labels = label_block(rows, kLabelWidth);
    const std::string col_labels = label_block(columns, col_width);
    // The estimate layer alone carries labels and no id; the later layers have the same shape and
    // are told apart by their ids.
    add_layer(m, b.estimate.data(), b.rows, b.cols, nullptr, &row_labels, &col_labels, col_width);
    const bool limits = b.want_p && b.has_limits;
    if (b.have_se) {
        add_layer(m, b.se.data(), b.rows, b.cols, "S", nullptr, nullptr, 0);
        add_layer(m, b.t.data(), b.rows, b.cols, "T", nullptr, nullptr, 0);
    }
    if (b.want_p) add_layer(m, b.p.data(), b.rows, b.cols, "P", nullptr, nullptr, 0);
    if (limits) {
        add_text_layer(m, b.left, b.rows, b.cols, "LS");
        add_layer(m, b.lower.data(), b.rows, b.cols, "L", nullptr, nullptr, 0);
        add_text_layer(m, b.right, b.rows, b.cols, "US");
        add_layer(m, b.upper.data(), b.rows, b.cols, "U", nullptr, nullptr, 0);
    }
    // Limit layers are added whenever they were allocated; print_limits only governs whether the
    // template shows them.
    const bool printed_limits = limits && look.print_limits;
    const std::string templ = std::string("Vetr.Pelox.") + look.name;
    std::vector<OUTATTR> a = {out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()),
                              out_attr_literal(OUTATTR_NAME, look.name),
                              look.label_text != nullptr
                                  ? out_attr_text(OUTATTR_LABEL, look.label_text)
                                  : out_attr_message(OUTATTR_LABEL, look.label)};
    const int32_t number = look.model != nullptr ? look.model->number : 0;
    // Without a model, or with a number below 1, the matrix gets no Model BY pair.
    if (number >= 1) {
        a.push_back(out_attr_literal(OUTATTR_BY_NAME, "Model"));
        a.push_back(out_attr_double(OUTATTR_BY_VALUE, static_cast<double>(number)));
    }
    if (look.by_name != nullptr) {
        a.push_back(out_attr_literal(OUTATTR_BY_NAME, look.by_name));
        a.push_back(out_attr_counted(OUTATTR_BY_VALUE, look.by_value.c_str(),
                                     static_cast<int>(look.by_value.size())));
    }
    char title[kTitleBufferSize];
    int used = 0;
    if (look.model != nullptr)
        format_model_title(title, &used, number, look.model->label, look.model->label_length);
    std::vector<OUTATTR> vars;
    add_template_bool(vars, "DoubleSpace", b.have_se);
    // With standard errors exactly one of PrintH2, PrintH3 and PrintH4 is true: no p values, p
    // values without printed limits, or printed limits. Without standard errors all three are
    // false.
    add_template_bool(vars, "PrintH2", b.have_se && !b.want_p);
    add_template_bool(vars, "PrintH3", b.want_p && !printed_limits);
    add_template_bool(vars, "PrintH4", printed_limits);
    add_template_bool(vars, "print5", printed_limits);
    add_template_bool(vars, "print7", printed_limits);
    if (look.by_name != nullptr)
        add_template_text(
            vars, "VarName",
            host_make_text(look.by_value.c_str(), static_cast<int>(look.by_value.size())));
    // `used` is still 0 when there is no model, which gives an empty title.
    add_template_text(vars, "TitleText", host_make_text(title, used > 0 ? used : 0));
    // What the stacked cells hold, in words: the layers' own names (S, T,
    // P) say nothing to a reader.
    const double level = (1.0 - 2.0 * effect_tail_probability(ps)) * 100.0;
    // Estimates alone leave OutEntries unset, since there are no stacked cells to explain.
    if (printed_limits)
        add_template_text(vars, "OutEntries",
                          host_make_message_text(msg::kCatalogue, msg::kEntriesWithLimits, level));
    else if (b.have_se)
        add_template_text(
            vars, "OutEntries",
            host_make_message_text(
                msg::kCatalogue, b.want_p ? msg::kEntriesPlain : msg::kEntriesWithoutProbability));
    add_template_text(vars, "clevel",
                      host_make_message_text(msg::kCatalogue, msg::kConfidenceLevelText,
                                             (1.0 - 2.0 * effect_tail_probability(ps)) * 100.0));
    a.insert(a.end(), vars.begin(), vars.end());
    send_output(m, OUT_EMIT_MATRIX, static_cast<int>(a.size()), a.data());
    // No return lies between taking the handle and this call, so the object is released once on
    // every path that obtained it.
    release_output_object(m);
}

}  // namespace pelox::output
