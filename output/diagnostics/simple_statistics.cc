// The "SimpleStatistics" table of a group: the mean and standard deviation
// of each analysis variable, as the group data pass left them (means in the
// last row of the packed moment matrix, standard deviations with the
// VARDEF= divisor and, with PARTIAL variables, after partialling).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "output/diagnostics/group_title_text.h"
#include "output/diagnostics/matrix_labels.h"
#include "output/diagnostics/summary_printers.h"
#include "pelox_codes.h"
#include "zma/zma.h"

using pelox::zma::zma_get_element;
using pelox::zma::zmatabl;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Fixed storage widths of the name and label cells. The displayed widths may be smaller, but the
// cells are filled to these sizes in each row.
constexpr int kNameStorage = 32;
constexpr int kLabelStorage = 256;
constexpr int kCountWidth = -20;
constexpr int kHostDecimals = 99;
// The largest 32-bit signed integer; counts up to and including it are formatted as integers.
constexpr double kLargestIntegerCount = 2147483647.0;

// Appends a template variable as two attributes, the name directly followed by its value. The key
// of the value is overwritten, so the caller's choice of key has no effect.
void add_var(std::vector<OUTATTR>& a, const char* name, OUTATTR value) {
    a.push_back(out_attr_literal(OUTATTR_VAR_NAME, name));
    value.key = OUTATTR_VALUE;
    a.push_back(value);
}

// Blanks the whole cell before copying, so nothing remains from the previous row. A text of 3
// characters in a 32-character cell leaves 29 blanks, a longer one is cut, and a null or empty
// text leaves the cell blank.
void fill_cell(char* cell, int width, const char* text, int length) {
    std::memset(cell, ' ', static_cast<size_t>(width));
    if (text != nullptr && length > 0)
        std::memcpy(cell, text, static_cast<size_t>(std::min(length, width)));
}

// The number of complete records as text: an integer while it fits one,
// else the host's real format; no trailing blanks.
HOSTTEXT* record_count_text(double count) {
    // The missing test comes first, so that a missing count takes the real format below and is
    // never cast to an integer. The cast drops a fraction: 12.7 becomes 12.
    if (!is_missing(count) && std::fabs(count) <= kLargestIntegerCount) {
        char buffer[32];
        const int n = host_format_integer(static_cast<int64_t>(count), kCountWidth, buffer,
                                          static_cast<int>(sizeof buffer));
        return host_make_text(buffer, trimmed_length(buffer, n));
    }
    const std::string text = real_text(count, kCountWidth, kHostDecimals);
    return host_make_text(text.data(), static_cast<int>(text.size()));
}

// Reads the mean from row nvar, counted from 0, which follows the covariance rows: for 3 variables
// it is row 3, column i. Without a moment matrix, or when its 'm' entry is '.', the mean is
// missing.
double mean_of(PROCSTATE* ps, const GROUPREC* g, int i) {
    if (g->moment_matrix < 0 || zmatabl(g->moment_matrix, 'm') == '.') return missing_value();
    return zma_get_element(&ps->zma, g->moment_matrix, g->nvar, i);
}

// The cells every column reads at each OUT_ADD_ROW.
struct SimpleStatisticsRow {
    // One instance serves the whole table. The columns hold addresses of its members, so it must
    // not move or go out of scope before the rows are finished.
    int32_t group = 0;
    char name[kNameStorage];
    char label[kLabelStorage];
    double mean = 0.0;
    double std_dev = 0.0;
    double skewness = 0.0;
    double kurtosis = 0.0;
};

// The widest name and label of the group's variables.
struct NameWidths {
    int name = 0;
    int label = 0;
};

// Must run before the columns are declared. The label width stays 0 when there is no variable
// information or no variable has a label, and add_columns then leaves the Label column out.
NameWidths name_widths(const GROUPREC* g) {
    NameWidths w;
    for (int i = 0; i < g->nvar; ++i) {
        w.name = std::max(w.name, variable_name_length(g->var_list[i]));
        if (g->var_info != nullptr)
            w.label = std::max(w.label, variable_label_length(&g->var_info[i]));
    }
    return w;
}

// Declares the columns in display order, each tied to a member of row, and closes the set with
// OUT_END_COLUMNS. No column can be added after that, and no row should be sent before it.
void add_columns(OUTOBJ* table, const GROUPREC* g, const NameWidths& widths, bool with_moments,
                 SimpleStatisticsRow& row) {
    auto add_column = [table](std::vector<OUTATTR> a, void* cell) {
        a.push_back(out_attr_cell(cell));
        send_output(table, OUT_ADD_COLUMN, static_cast<int32_t>(a.size()), a.data());
    };
    auto chars_column = [&add_column](const char* name, int shown, int storage, char* cell) {
        std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_CHARS),
                                  out_attr_literal(OUTATTR_NAME, name)};
        add_var(a, "Namewidth", out_attr_int(OUTATTR_VALUE, shown));
        a.push_back(out_attr_int(OUTATTR_DISPLAY_WIDTH, shown));
        a.push_back(out_attr_int(OUTATTR_WIDTH, storage));
        add_column(std::move(a), cell);
    };
    auto typed_column = [&add_column](const char* name, int type, void* cell) {
        add_column({out_attr_int(OUTATTR_COLUMN_TYPE, type), out_attr_literal(OUTATTR_NAME, name)},
                   cell);
    };
    if (g->number != 0) typed_column("Group", OUTTYPE_INT, &row.group);
    // The shown width follows the longest name but cannot exceed the storage, which is always
    // declared in full.
    chars_column("Variable", std::min(widths.name, kNameStorage), kNameStorage, row.name);
    if (widths.label > 0)
        chars_column("Label", std::min(widths.label, kLabelStorage), kLabelStorage, row.label);
    typed_column("Mean", OUTTYPE_DOUBLE, &row.mean);
    typed_column("StD", OUTTYPE_DOUBLE, &row.std_dev);
    // Skewness and kurtosis are optional columns. Their cells are filled in each row regardless,
    // and without the columns nothing reads them.
    if (with_moments) {
        typed_column("Skewness", OUTTYPE_DOUBLE, &row.skewness);
        typed_column("Kurtosis", OUTTYPE_DOUBLE, &row.kurtosis);
    }
    send_output(table, OUT_END_COLUMNS, 0, nullptr);
}

// Binds the table to its template: the group's title, the note on left-out
// incomplete records (foot), the count of complete records and the
// (partial) mean and standard deviation labels.
OUTOBJ* bind_template(PROCSTATE* ps, OUTOBJ* table, const GROUPREC* g, int foot) {
    // Partial variables change the wording of both labels, because the statistics then describe
    // the variables after partialling.
    const bool partial = g->npartial > 0;
    std::vector<OUTATTR> bind = {out_attr_handle_out(OUTATTR_POSITIONAL),
                                 out_attr_handle(OUTATTR_POSITIONAL, table)};
    add_var(bind, "TitleText", out_attr_text(OUTATTR_VALUE, group_title_text(g)));
    add_var(bind, "NCompRecFoot", out_attr_int(OUTATTR_VALUE, foot));
    add_var(bind, "NRec", out_attr_text(OUTATTR_VALUE, record_count_text(g->ncomplete)));
    add_var(bind, "MeanLab",
            out_attr_message(OUTATTR_VALUE, partial ? msg::kLabelPartialMean : msg::kLabelMean));
    add_var(bind, "StDLab",
            out_attr_message(OUTATTR_VALUE, partial ? msg::kLabelPartialStd : msg::kLabelStd));
    // A matrix without means: the 0 the analysis takes is no mean of the data.
    if (g->means_not_given)
        add_var(bind, "Footer", out_attr_message(OUTATTR_VALUE, msg::kNoMeansFooter));
    bind.push_back(out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.SimpleStatistics"));
    send_output(ps->output_manager, OUT_BIND_TEMPLATE, static_cast<int32_t>(bind.size()),
                bind.data());
    // Slot 0 holds the bound object after the call, so the output handle has to remain the first
    // attribute.
    return out_attr_handle_value(bind[0]);
}

}  // namespace

// Measures the names, creates the table, declares its columns, binds the template and then sends
// one row per variable. The unnamed argument is not read. A group without variables or without a
// variable list gives no output.
void print_simple_statistics(PROCSTATE* ps, int with_moments, double, GROUPREC* g) {
    const int p = g->nvar;
    if (p <= 0 || g->var_list == nullptr) return;

    int foot = 0;
    // Just the two FIML methods report incomplete records. std::isgreater is false for a NaN and
    // raises no floating-point exception, so an unknown count gives neither the message nor the
    // footnote.
    if ((ps->method == METHOD_FIML || ps->method == METHOD_LSFIML) &&
        std::isgreater(g->n_incomplete_records, 0.0)) {
        host_emit_message(msg::kCatalogue, msg::kIncompleteLeftOut, g->title_len, g->title);
        // The footnote flag needs raw data as well; for other input the message appears alone.
        foot = g->raw_data ? 1 : 0;
    }
    const NameWidths widths = name_widths(g);

    OUTATTR created[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                         out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4),
                         out_attr_handle_out(),
                         out_attr_int(OUTATTR_POSITION, -1),
                         out_attr_literal(OUTATTR_NAME, "SimpleStatistics"),
                         out_attr_message(OUTATTR_LABEL, msg::kLabelSimpleStatistics)};
    send_output(ps->output_manager, OUT_NEW_OBJECT, 6, created);
    OUTOBJ* table = out_attr_handle_value(created[2]);
    SimpleStatisticsRow row;
    // The group number is set once, as it is the same in each row.
    row.group = g->number;
    add_columns(table, g, widths, with_moments != 0, row);
    OUTOBJ* bound = bind_template(ps, table, g, foot);

    for (int i = 0; i < p; ++i) {
        const NAMEREF& name = g->var_list[i];
        fill_cell(row.name, kNameStorage, name.name, variable_name_length(name));
        if (g->var_info != nullptr)
            fill_cell(row.label, kLabelStorage, g->var_info[i].label,
                      variable_label_length(&g->var_info[i]));
        else
            fill_cell(row.label, kLabelStorage, nullptr, 0);
        // Sources that were not computed give missing values instead of being read: each array is
        // tested for null, and means that were not given are not fetched from the matrix.
        row.mean = g->means_not_given ? missing_value() : mean_of(ps, g, i);
        row.std_dev = g->std_devs_g != nullptr ? g->std_devs_g[i] : missing_value();
        row.skewness = g->univ_skewness != nullptr ? g->univ_skewness[i] : missing_value();
        row.kurtosis = g->univ_kurtosis != nullptr ? g->univ_kurtosis[i] : missing_value();
        // Sends the current contents of row, so all cells must be filled for variable i before
        // this call.
        send_output(table, OUT_ADD_ROW, 0, nullptr);
    }
    end_rows_and_render(ps->output_manager, table, bound);
}

}  // namespace pelox::output
