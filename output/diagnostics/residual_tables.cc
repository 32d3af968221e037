// The residual outputs of a group for one residual kind: the residual matrix,
// the average absolute residuals, the largest residuals and the distribution
// of all residuals, from the moments the residual step left (work_moments).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "output/diagnostics/group_model_view.h"
#include "output/diagnostics/group_title_text.h"
#include "output/diagnostics/matrix_labels.h"
#include "output/diagnostics/residual_ranking.h"
#include "output/diagnostics/residual_standardization.h"
#include "output/diagnostics/summary_printers.h"
#include "packed_index.h"
#include "pelox_codes.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Threshold on the largest absolute variance residual. print_residual_averages compares max_diag
// with it by a strict greater-than, so a value of exactly 0.01 brings no message.
constexpr double kLargestDiagonalResidual = 0.01;
// Storage width of the Var1 and Var2 cells in the rank table; longer names are cut to it before
// they are copied.
constexpr int kNameStorage = 32;
// Widest matrix column printed at its natural width; print_residual_matrix turns anything wider
// into kWideField + 1.
constexpr int kWideField = 16;

// Names, labels and texts of one residual kind.
struct KindInfo {
    // Used twice by print_residual_matrix: as the output name and as the last part of the template
    // name, so "RawRes" binds "Vetr.Pelox.RawRes".
    const char* matrix;
    int matrix_label;
    // Table name of the averages and, through bind_table, also the last part of its template name.
    const char* averages;
    int averages_label;
    const char* rank;  // kind name of the rank and distribution tables
    int rank_label;
    int dist_label;
    int row_labels[4];  // averages: all, covariances, off-diagonal, means
};

// Maps kinds 9 to 12 onto entries 0 to 3, so the order of the array must follow the kind numbers:
// kind 11 takes entry 2, "AsymStdRes". Any other kind gives null, which print_residual_outputs
// takes as the sign to try the histogram kinds.
const KindInfo* kind_info(int kind) {
    static const KindInfo kinds[] = {
        {"RawRes",
         msg::kRawResidualMatrix,
         "AveRawRes",
         msg::kAverageRawResiduals,
         "RawRes",
         msg::kRankOrderOfLargestRawResiduals,
         msg::kDistributionOfRawResiduals,
         {msg::kAverageAbsoluteResidual, msg::kAverageAbsoluteCovarianceResidual,
          msg::kAverageOffDiagonalAbsoluteResidual, msg::kAverageAbsoluteMeanResidual}},
        {"VarStdRes",
         msg::kVarianceStandardizedResidualMatrix,
         "AveVarStdRes",
         msg::kAverageVarianceStandardizedResiduals,
         "VarStdRes",
         msg::kRankOrderOfLargestVarianceStandardizedResiduals,
         msg::kDistributionOfVarianceStandardizedResiduals,
         {msg::kAverageAbsoluteStandardizedResidual,
          msg::kAverageAbsoluteStandardizedCovarianceResidual,
          msg::kAverageOffDiagonalAbsoluteStandardizedResidual,
          msg::kAverageAbsoluteStandardizedMeanResidual}},
        {"AsymStdRes",
         msg::kAsymptoticallyStandardizedResidualMatrix,
         "AveAsymStdRes",
         msg::kAverageAsymptoticallyStandardizedResiduals,
         "AsymStdRes",
         msg::kRankOrderOfLargestAsymptoticallyStandardizedResiduals,
         msg::kDistributionOfAsymptoticallyStandardizedResiduals,
         {msg::kAverageAbsoluteStandardizedResidual,
          msg::kAverageAbsoluteStandardizedCovarianceResidual,
          msg::kAverageOffDiagonalAbsoluteStandardizedResidual,
          msg::kAverageAbsoluteStandardizedMeanResidual}},
        {"NormRes",
         msg::kNormalizedResidualMatrix,
         "AveNormRes",
         msg::kAverageNormalizedResiduals,
         "NormRes",
         msg::kRankOrderOfLargestNormalizedResiduals,
         msg::kDistributionOfNormalizedResiduals,
         {msg::kAverageAbsoluteNormalizedResidual,
          msg::kAverageAbsoluteNormalizedCovarianceResidual,
          msg::kAverageOffDiagonalAbsoluteNormalizedResidual,
          msg::kAverageAbsoluteNormalizedMeanResidual}},
    };
    if (kind < kSummaryFirstResidual || kind > kSummaryFirstResidual + 3) return nullptr;
    return &kinds[kind - kSummaryFirstResidual];
}

// A group without a node has no options to look up and counts as having the flag off.
bool group_option(const GROUPREC& g, OptFlag flag) {
    return g.node != nullptr && opt_on(g.node, flag);
}

// Length of the residual vector the printers expect. With 3 variables there are 6 packed
// covariances, and 3 more elements when means are included, 9 in all.
int element_count(const GROUPREC& g) {
    return static_cast<int>(pelox::packed_size(g.nvar)) + (group_means_included(g) ? g.nvar : 0);
}

// The residual elements: covariances packed by rows, then the means (a
// view of the work moments, which stay put while the group is printed).
std::span<const double> residual_elements(const GROUPREC& g) {
    // An empty span stands for several cases at once: no work moments are set, the vector is
    // shorter than the group needs, or the group has no elements. Callers test empty() instead of
    // checking each cause. A longer vector is accepted and its tail ignored.
    const std::vector<double>* w = work_moments();
    const size_t count = static_cast<size_t>(element_count(g));
    if (w == nullptr || w->size() < count) return {};
    return std::span<const double>(w->data(), count);
}

// A data table with its columns added by the caller through add_column.
struct Table {
    OUTOBJ* table = nullptr;
    // Registers the address of the cell, not a value. Rows are later sent by overwriting the cell
    // and calling OUT_ADD_ROW, so the variable behind it must stay in place until the table is
    // rendered. Extra attributes go between the name and the cell, which stays last.
    void column(const char* name, int type, void* cell, std::vector<OUTATTR> extra = {}) {
        std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, type),
                                  out_attr_literal(OUTATTR_NAME, name)};
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back(out_attr_cell(cell));
        send_output(table, OUT_ADD_COLUMN, static_cast<int32_t>(a.size()), a.data());
    }
};

// First step of each table here. The calls then follow a fixed order: add the columns, send
// OUT_END_COLUMNS, bind the template, send the rows, and finish with end_rows_and_render.
Table new_table(PROCSTATE* ps, const std::string& name, OUTATTR label) {
    OUTATTR created[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                         out_attr_counted(OUTATTR_OBJECT_KIND, "data", 4),
                         out_attr_handle_out(),
                         out_attr_int(OUTATTR_POSITION, -1),
                         out_attr_literal(OUTATTR_NAME, name.c_str()),
                         label};
    send_output(ps->output_manager, OUT_NEW_OBJECT, 6, created);
    // The new object's handle comes back in the third attribute, so the index 2 must follow any
    // change in the order of the array above.
    return Table{out_attr_handle_value(created[2])};
}

// Binds a finished column set to the template "Vetr.Pelox." plus the table name and returns the
// bound object that end_rows_and_render needs beside the table itself. The template variables are
// placed after the two handles.
OUTOBJ* bind_table(PROCSTATE* ps, const Table& t, std::vector<OUTATTR> vars,
                   const std::string& name) {
    std::vector<OUTATTR> bind = {out_attr_handle_out(OUTATTR_POSITIONAL),
                                 out_attr_handle(OUTATTR_POSITIONAL, t.table)};
    bind.insert(bind.end(), vars.begin(), vars.end());
    const std::string templ = "Vetr.Pelox." + name;
    bind.push_back(out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()));
    send_output(ps->output_manager, OUT_BIND_TEMPLATE, static_cast<int32_t>(bind.size()),
                bind.data());
    // The output handle is read from slot 0 after the call; inserting anything before it in the
    // vector would return the wrong attribute.
    return out_attr_handle_value(bind[0]);
}

// Sends the residuals as one matrix straight from the work moments, without copying them into
// cells as the table printers do.
void print_residual_matrix(PROCSTATE* ps, const KindInfo& info, GROUPREC* g) {
    const std::span<const double> r = residual_elements(*g);
    if (r.empty()) {
        // Missing moments are reported when the group asked for residuals; otherwise the matrix is
        // left out silently.
        if (group_option(*g, procopt::kResidual))
            host_emit_message(msg::kCatalogue, msg::kMatrixNotInMemory, g->title_len, g->title, 8,
                              "residual");
        return;
    }
    const bool means = group_means_included(*g);
    const int p = g->nvar;
    // With means the labels get one more entry, "_MEAN_", to name the additional row below the
    // covariances.
    MatrixLabels labels = group_matrix_labels(*g, means ? "_MEAN_" : nullptr, 0);
    if (p <= 0 || labels.name_width == 0) return;
    const bool corr = group_correlation_metric(*g);
    const char* format = corr ? "7.4" : "9.5";
    // The column must hold both the number format and the longest name. In the correlation metric,
    // names of width 12 give max(7, 12) = 12, while names of width 20 exceed the limit of 16 and
    // give 17.
    int field = std::max(corr ? 7 : 9, labels.name_width);
    if (field > kWideField) field = kWideField + 1;
    const std::string templ = std::string("Vetr.Pelox.") + info.matrix;
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    std::vector<OUTATTR> a;
    a.push_back(out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()));
    a.push_back(out_attr_literal(OUTATTR_NAME, info.matrix));
    a.push_back(out_attr_message(OUTATTR_LABEL, info.matrix_label));
    add_group_by_line(a, *g);
    add_template_var(a, "TitleText", out_attr_text(OUTATTR_VALUE, group_title_text(g)));
    add_template_var(a, "Format", out_attr_literal(OUTATTR_VALUE, format));
    // The packed covariances and the mean row, as a symmetric matrix with
    // one more row.
    a.push_back(out_attr_doubles(OUTATTR_MATRIX_DATA, r.data()));
    // The row count has to agree with the layout of r: p packed covariance rows, then one row of p
    // means. With 3 variables and means that is 4 rows by 3 columns over 9 values.
    a.push_back(out_attr_int(OUTATTR_NROWS, means ? p + 1 : p));
    a.push_back(out_attr_int(OUTATTR_NCOLS, p));
    a.push_back(out_attr_chars(OUTATTR_ROW_LABELS, labels.names.data()));
    a.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, labels.name_width));
    // Rows and columns share one name buffer. The mean row's name comes after the p variable
    // names, so with NCOLS equal to p it heads no column.
    a.push_back(out_attr_chars(OUTATTR_COL_LABELS, labels.names.data()));
    a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, labels.name_width));
    a.push_back(out_attr_chars(OUTATTR_ROW_LABELS2, labels.labels.data()));
    a.push_back(out_attr_int(OUTATTR_ROW_LABELS2_WIDTH, labels.label_width));
    a.push_back(out_attr_counted(OUTATTR_MATRIX_SHAPE, "sf", 2));
    a.push_back(out_attr_int(OUTATTR_FIELD_WIDTH, field));
    a.push_back(out_attr_int(OUTATTR_OPTION_280, 1));
    a.push_back(out_attr_int(OUTATTR_OPTION_420, 1));
    a.push_back(out_attr_int(OUTATTR_OPTION_371, 1));
    send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int32_t>(a.size()), a.data());
}

// Averages absolute residuals over four overlapping sets, skipping missing elements in both sums
// and counts. The table is printed even when there are no residual elements, and its averages are
// then missing.
void print_residual_averages(PROCSTATE* ps, int kind, const KindInfo& info, GROUPREC* g) {
    const std::span<const double> r = residual_elements(*g);
    const bool means = group_means_included(*g);
    const int p = g->nvar;
    double all = 0.0, cov = 0.0, off = 0.0, mean = 0.0, max_diag = 0.0;
    int n_all = 0, n_cov = 0, n_off = 0, n_mean = 0;
    for (int i = 0; i < p && !r.empty(); ++i) {
        for (int j = 0; j <= i; ++j) {
            // The packed triangle holds each covariance once, so an off-diagonal residual is
            // counted once. For two variables with residuals 0.1, -0.2 and 0.3 the overall average
            // is 0.6 / 3 = 0.2 and the off-diagonal average is 0.2 / 1 = 0.2.
            const double x = r[pelox::packed_index(i, j)];
            if (is_missing(x)) continue;
            const double m = std::fabs(x);
            all += m;
            cov += m;
            ++n_all;
            ++n_cov;
            if (i == j) {
                // The largest variance residual is kept for the message at the end; it stays 0
                // when no diagonal element is present, which suppresses that message.
                max_diag = std::max(max_diag, m);
            } else {
                off += m;
                ++n_off;
            }
        }
    }
    if (means && !r.empty()) {
        // The means start right after the packed covariances, at offset 6 for three variables.
        // They enter the overall average and their own, but not the covariance or off-diagonal
        // ones.
        const int64_t c = pelox::packed_size(p);
        for (int i = 0; i < p; ++i) {
            const double x = r[c + i];
            if (is_missing(x)) continue;
            all += std::fabs(x);
            mean += std::fabs(x);
            ++n_all;
            ++n_mean;
        }
    }
    // An empty set gives a missing value instead of a division by zero. This happens for the
    // off-diagonal average of a group with a single variable.
    auto average = [](double sum, int count) { return count > 0 ? sum / count : missing_value(); };

    Table t = new_table(ps, info.averages, out_attr_message(OUTATTR_LABEL, info.averages_label));
    int32_t group_cell = g->number;
    HOSTTEXT* label_cell = nullptr;
    double value_cell = 0.0;
    if (g->number > 0) t.column("Group", OUTTYPE_INT, &group_cell);
    t.column("Label", OUTTYPE_TEXT, &label_cell);
    t.column("AveResValue", OUTTYPE_DOUBLE, &value_cell);
    send_output(t.table, OUT_END_COLUMNS, 0, nullptr);
    OUTOBJ* bound = bind_table(ps, t, {}, info.averages);
    // Fills the shared cells before OUT_ADD_ROW; the row takes its label and value from them, so
    // the assignments must come first.
    auto row = [&](int label, double value) {
        label_cell = host_make_message_text(msg::kCatalogue, label);
        value_cell = value;
        send_output(t.table, OUT_ADD_ROW, 0, nullptr);
    };
    // Without means the covariance average would equal the overall one and the mean average would
    // be empty, so just the overall and off-diagonal rows are sent.
    row(info.row_labels[0], average(all, n_all));
    if (means) row(info.row_labels[1], average(cov, n_cov));
    row(info.row_labels[2], average(off, n_off));
    if (means) row(info.row_labels[3], average(mean, n_mean));
    end_rows_and_render(ps->output_manager, t.table, bound);

    // A correlation matrix is expected to be fitted closely on its diagonal, so a raw residual
    // above the limit there is reported, with its size, after the table. The ULS and DWLS methods
    // are exempt, as are the standardized and normalized kinds.
    if (kind == kSummaryFirstResidual && group_correlation_metric(*g) && ps->method != METHOD_ULS &&
        ps->method != METHOD_DWLS && max_diag > kLargestDiagonalResidual)
        host_emit_message(msg::kCatalogue, msg::kLargeDiagonal, g->title_len, g->title, max_diag);
}

// A counted-text cell: the character count in bytes 2 and 3, the pointer
// at byte 8.
struct BarCell {
    // The two unused members hold the offsets of the length and the pointer, so they can't be
    // dropped or reordered. The cell does not own its text, and the length is limited to 16 bits.
    uint16_t unused = 0;
    uint16_t length = 0;
    uint32_t unused2 = 0;
    const char* text = nullptr;
};

// The variable names of one element: the row and column variables of a
// covariance, the variable (and a blank) of a mean.
void element_names(const GROUPREC& g, int element, int* row, int* col) {
    const int64_t c = pelox::packed_size(g.nvar);
    if (element >= c) {
        *row = static_cast<int>(element - c);
        *col = -1;
        return;
    }
    // Finds the last row whose packed start is not beyond the element. For element 4 the rows
    // start at 0, 1, 3 and 6, so the row is 2 and the column 4 - 3 = 1. The column never exceeds
    // the row.
    int i = 0;
    while (pelox::packed_size(i + 1) <= element) ++i;
    *row = i;
    *col = static_cast<int>(element - pelox::packed_size(i));
}

// The text of a residual kind in the memory messages, with its length.
void emit_kind_message(int number, int kind, const GROUPREC& g) {
    // residual_kind_name counts the kinds from 0, so the raw kind 9 is passed as 0.
    const char* text = residual_kind_name(kind - kSummaryFirstResidual);
    host_emit_message(msg::kCatalogue, number, g.title_len, g.title,
                      static_cast<int>(std::strlen(text)), text);
}

// Raw residuals of covariances carry the data's units; every other form
// (and raw residuals of correlations) is free of them.
bool residuals_unit_free(int kind, const GROUPREC& g) {
    return kind != kSummaryFirstResidual || group_correlation_metric(g);
}

// Lists the largest residuals with the names of their variables. Returns true when the table was
// rendered; false means that memory ran out or nothing was ranked, and the caller then prints the
// distribution in any case.
bool print_rank_table(PROCSTATE* ps, int kind, const KindInfo& info, GROUPREC* g,
                      std::span<const double> r) {
    WorkVector<RankedResidual> ranked(work_memory());
    try {
        // The ranking may allocate from the work memory. A failure is turned into a message here,
        // so the remaining outputs of the group still run.
        ranked = rank_residuals(r, residuals_unit_free(kind, *g));
    } catch (const std::bad_alloc&) {
        emit_kind_message(msg::kNoRankMemory, kind, *g);
        return false;
    }
    if (ranked.empty()) return false;
    const MatrixLabels labels = group_matrix_labels(*g, nullptr, 0);
    // First pass over the ranked elements: the widest trimmed name must be known before the
    // columns are declared, because it sets their display width.
    int longest = 0;
    for (const RankedResidual& e : ranked) {
        int i = 0, j = 0;
        element_names(*g, e.element, &i, &j);
        longest = std::max(longest,
                           trimmed_length(&labels.names[static_cast<size_t>(i) * labels.name_width],
                                          labels.name_width));
        // A mean has column -1; the test keeps that value from being used as an index into the
        // names.
        if (j >= 0)
            longest = std::max(
                longest, trimmed_length(&labels.names[static_cast<size_t>(j) * labels.name_width],
                                        labels.name_width));
    }
    const std::string name = std::string("Rank") + info.rank;
    const int count = static_cast<int>(ranked.size());
    Table t = new_table(ps, name,
                        out_attr_text(OUTATTR_LABEL, host_make_message_text(
                                                         msg::kCatalogue, info.rank_label, count)));
    int32_t group_cell = g->number;
    char var1[kNameStorage];
    char var2[kNameStorage];
    double value_cell = 0.0;
    if (g->number > 0) t.column("Group", OUTTYPE_INT, &group_cell);
    auto chars = [&](const char* col, char* cell) {
        std::vector<OUTATTR> extra;
        // Three widths are at work: the template's NameWidth is at least 4, the display width is
        // the exact longest name, and the storage width is the full cell. If the longest name has
        // 2 characters they are 4, 2 and 32.
        add_template_var(extra, "NameWidth", out_attr_int(OUTATTR_VALUE, std::max(4, longest)));
        extra.push_back(out_attr_int(OUTATTR_DISPLAY_WIDTH, longest));
        extra.push_back(out_attr_int(OUTATTR_WIDTH, kNameStorage));
        t.column(col, OUTTYPE_CHARS, cell, extra);
    };
    chars("Var1", var1);
    chars("Var2", var2);
    t.column("Residual", OUTTYPE_DOUBLE, &value_cell);
    send_output(t.table, OUT_END_COLUMNS, 0, nullptr);
    std::vector<OUTATTR> vars;
    add_template_var(vars, "TitleText", out_attr_text(OUTATTR_VALUE, group_title_text(g)));
    // In this table Nres is the number of ranked residuals, the same count that goes into the
    // label.
    add_template_var(vars, "Nres", out_attr_int(OUTATTR_VALUE, count));
    OUTOBJ* bound = bind_table(ps, t, vars, name);
    for (const RankedResidual& e : ranked) {
        int i = 0, j = 0;
        element_names(*g, e.element, &i, &j);
        // The same buffers serve each row, so both are blanked first. Otherwise a short name would
        // keep the end of the previous one, and a mean would show the second variable of the row
        // before.
        std::memset(var1, ' ', sizeof var1);
        std::memset(var2, ' ', sizeof var2);
        // Names in the label buffer lie at a stride of name_width, which may be wider than the
        // cell; the copy is limited to the smaller width.
        const int w = std::min(labels.name_width, kNameStorage);
        std::memcpy(var1, &labels.names[static_cast<size_t>(i) * labels.name_width],
                    static_cast<size_t>(w));
        if (j >= 0)
            std::memcpy(var2, &labels.names[static_cast<size_t>(j) * labels.name_width],
                        static_cast<size_t>(w));
        value_cell = e.value;
        send_output(t.table, OUT_ADD_ROW, 0, nullptr);
    }
    end_rows_and_render(ps->output_manager, t.table, bound);
    return true;
}

// Prints one row per bin: its limits, frequency, percentage and a bar of asterisks. Running out of
// memory gives a message, and an empty bin set gives no output at all.
void print_distribution(PROCSTATE* ps, int kind, const KindInfo& info, GROUPREC* g,
                        std::span<const double> r) {
    ResidualBins bins;
    try {
        bins = bin_residuals(r, residuals_unit_free(kind, *g));
    } catch (const std::bad_alloc&) {
        emit_kind_message(msg::kNoBinMemory, kind, *g);
        return;
    }
    if (bins.counts.empty()) return;
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    const std::string name = std::string("Dist") + info.rank;
    Table t = new_table(ps, name, out_attr_message(OUTATTR_LABEL, info.dist_label));
    int32_t group_cell = g->number;
    double lower_cell = 0.0, upper_cell = 0.0, percent_cell = 0.0;
    int32_t freq_cell = 0;
    std::string bar;
    BarCell bar_cell{};
    if (g->number != 0) t.column("Group", OUTTYPE_INT, &group_cell);
    t.column("Lower", OUTTYPE_DOUBLE, &lower_cell);
    t.column("Upper", OUTTYPE_DOUBLE, &upper_cell);
    t.column("Freq", OUTTYPE_INT, &freq_cell);
    t.column("Percent", OUTTYPE_DOUBLE, &percent_cell);
    // The column gets the address of bar_cell rather than of the string, so the text can move
    // between rows as long as the cell is updated.
    t.column("Bar", OUTTYPE_COUNTED, &bar_cell,
             {out_attr_int(OUTATTR_DISPLAY_WIDTH, bins.bar_width)});
    send_output(t.table, OUT_END_COLUMNS, 0, nullptr);
    std::vector<OUTATTR> vars;
    add_template_var(vars, "TitleText", out_attr_text(OUTATTR_VALUE, group_title_text(g)));
    // Nres means something else here than in the rank table: it is the number of residuals that
    // one asterisk stands for.
    add_template_var(vars, "Nres", out_attr_int(OUTATTR_VALUE, bins.scale));
    OUTOBJ* bound = bind_table(ps, t, vars, name);
    double lower = bins.origin;
    for (int count : bins.counts) {
        // The cleaned edge replaces the running one, so rounding errors do not build up over the
        // bins. The next lower edge is computed from the same sum as this upper edge, which makes
        // neighbouring bins meet exactly. An origin of -0.5 with width 0.25 gives -0.5 to -0.25,
        // then -0.25 to 0.
        lower = clean_bin_edge(lower, bins.magnitude);
        lower_cell = lower;
        upper_cell = clean_bin_edge(lower + bins.width, bins.magnitude);
        lower += bins.width;
        freq_cell = count;
        // The count is related to the whole element vector: 3 residuals in a bin out of 6 elements
        // give 50.
        percent_cell = static_cast<double>(count) / static_cast<double>(r.size()) * 100.0;
        // Integer division drops a part group: 7 residuals at a scale of 2 give 3 asterisks, and a
        // count below the scale gives an empty bar.
        bar.assign(static_cast<size_t>(count / bins.scale), '*');
        // Assigning to the string can move its storage, so length and pointer are set again for
        // each row before it is sent.
        bar_cell.length = static_cast<uint16_t>(bar.size());
        bar_cell.text = bar.data();
        send_output(t.table, OUT_ADD_ROW, 0, nullptr);
    }
    end_rows_and_render(ps->output_manager, t.table, bound);
}

// Decides whether the distribution accompanies the rank table. Both work on the same span, which
// is fetched once here.
void print_residual_rank_and_distribution(PROCSTATE* ps, int kind, const KindInfo& info,
                                          GROUPREC* g) {
    const std::span<const double> r = residual_elements(*g);
    if (r.empty()) return;
    const bool ranked = print_rank_table(ps, kind, info, g, r);
    bool distribution = true;
    // The distribution can be dropped just when a rank table was printed. It is dropped for raw
    // residuals outside the correlation metric, and also when residual plots are requested without
    // kResidualTally.
    if (ranked) {
        if (kind == kSummaryFirstResidual && !group_correlation_metric(*g)) distribution = false;
        if (group_option(*g, procopt::kPlotResidual) && !group_option(*g, procopt::kResidualTally))
            distribution = false;
    }
    if (distribution) print_distribution(ps, kind, info, g, r);
}

// The histogram's word and label by residual kind (13 raw, 14 variance
// standardized, 15 asymptotically standardized, 16 normalized).
struct HistogramInfo {
    const char* word;
    int label;
};

// The order must match the kind numbers, since print_residual_histogram indexes by kind - 13: kind
// 15 takes entry 2, "AsymStdResidual".
constexpr HistogramInfo kHistograms[] = {
    {"RawResidual", msg::kRawResidualsHistogram},
    {"VarStdResidual", msg::kVarianceStandardizedResidualsHistogram},
    {"AsymStdResidual", msg::kAsymptoticallyStandardizedResidualsHistogram},
    {"NormResidual", msg::kNormalizedResidualsHistogram}};

// "ResData", one row per residual that is not missing, and the histogram
// graph drawn from it (none when every residual is missing).
void print_residual_histogram(PROCSTATE* ps, int kind, GROUPREC* g) {
    const HistogramInfo& h = kHistograms[kind - (kSummaryFirstResidual + 4)];
    const std::span<const double> r = residual_elements(*g);
    // Opens a data object scope of type "DS" around the table. It is closed again below by the
    // same call without attributes, so no return may be placed between the two.
    OUTATTR scope[] = {out_attr_counted(OUTATTR_DATA_OBJECT_TYPE, "DS", 2)};
    send_output(ps->output_manager, OUT_DATA_OBJECT_SCOPE, 1, scope);
    Table t = new_table(ps, "ResData", out_attr_message(OUTATTR_LABEL, msg::kLabelResData));
    int32_t group_cell = g->number;
    double value_cell = 0.0;
    if (g->number > 0) t.column("Group", OUTTYPE_INT, &group_cell);
    t.column("Residual", OUTTYPE_DOUBLE, &value_cell,
             {out_attr_literal(OUTATTR_LABEL, "Residual")});
    send_output(t.table, OUT_END_COLUMNS, 0, nullptr);
    // The bind call receives the address of this reference and the graph later uses it to name its
    // data, so it must outlive the table and stay unchanged until OUT_EMIT_GRAPH.
    OUTDATAREF ref{};
    OUTATTR bind[] = {out_attr_handle_out(OUTATTR_POSITIONAL),
                      out_attr_handle(OUTATTR_DATA_OBJECT, t.table),
                      out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.ResData"),
                      out_attr_pointer(OUTATTR_DATA_REF_OUT, &ref)};
    send_output(ps->output_manager, OUT_BIND_TEMPLATE, 4, bind);
    OUTOBJ* bound = out_attr_handle_value(bind[0]);
    int rows = 0;
    for (double x : r) {
        if (is_missing(x)) continue;
        value_cell = x;
        send_output(t.table, OUT_ADD_ROW, 0, nullptr);
        ++rows;
    }
    end_rows_and_render(ps->output_manager, t.table, bound);
    send_output(ps->output_manager, OUT_DATA_OBJECT_SCOPE, 0, nullptr);
    // The check follows the closing of the scope, so the table is completed even without rows and
    // just the graph is left out. No residual elements at all lead here too.
    if (rows == 0) return;
    const std::string name = std::string(h.word) + "Histogram";
    const std::string templ = "Vetr.Pelox.Graphics." + name;
    // The title, like the name and template strings, is held in a local variable because the
    // attributes are built from its character pointer and are not sent until the end of the
    // function.
    const std::string title = group_graph_title(*g);
    std::vector<OUTATTR> a = {
        out_attr_literal(OUTATTR_NAME, name.c_str()), out_attr_message(OUTATTR_LABEL, h.label),
        out_attr_message(OUTATTR_DESCRIPTION, msg::kLabelHistogramDescription),
        out_attr_literal(OUTATTR_TEMPLATE, templ.c_str())};
    add_template_var(a, "_TitleText",
                     out_attr_counted(OUTATTR_VALUE, title.data(), static_cast<int>(title.size())));
    a.push_back(out_attr_counted_array(OUTATTR_DATA_REFS, &ref, 1));
    send_output(ps->output_manager, OUT_EMIT_GRAPH, static_cast<int32_t>(a.size()), a.data());
}

}  // namespace

// The work moments must be set for this group before the call, since each printer reads them for
// itself. Kinds 9 to 12 give the matrix, the averages and then the rank and distribution tables;
// kinds 13 to 16 give the histogram; other kinds print nothing.
void print_residual_outputs(PROCSTATE* ps, int kind, GROUPREC* group) {
    const KindInfo* info = kind_info(kind);
    if (info != nullptr) {
        print_residual_matrix(ps, *info, group);
        print_residual_averages(ps, kind, *info, group);
        print_residual_rank_and_distribution(ps, kind, *info, group);
        return;
    }
    if (kind >= kSummaryFirstResidual + 4 && kind <= kSummaryLastResidual)
        print_residual_histogram(ps, kind, group);
}

}  // namespace pelox::output
