// The coverage tables of a group with incomplete raw data: the proportion
// of the observations on which each mean and each covariance rests
// ("MeanCovCoverage"), their averages ("AveCoverage"), and the variables
// and pairs with the lowest coverage ("RankVariableCoverage",
// "RankCovCoverage").
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "output/diagnostics/group_title_text.h"
#include "output/diagnostics/matrix_labels.h"
#include "output/diagnostics/missing_pattern_tables.h"
#include "output/diagnostics/pattern_ranking.h"
#include "packed_index.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int kNameStorage = 32;
constexpr int kMinNameWidth = 4;
constexpr int kMinMatrixWidth = 6;
constexpr int kMaxMatrixWidth = 17;
constexpr int kMaxRanked = 10;

using pelox::packed_index;

std::string name_of(const GROUPREC& g, int i) {
    return std::string(g.var_list[i].name,
                       static_cast<size_t>(variable_name_length(g.var_list[i])));
}

// The labels go out as one block of p cells, each e characters wide and padded with blanks. Names
// "x1" and "height" give e = 6 and the block "x1    height", so the reader finds name i at offset
// i * e. The same block serves rows and columns.
void emit_coverage_matrix(PROCSTATE* ps, const GROUPREC& g, const std::vector<double>& c) {
    const int p = g.nvar;
    int e = 0;
    for (int i = 0; i < p; ++i) e = std::max(e, variable_name_length(g.var_list[i]));
    std::string labels;
    for (int i = 0; i < p; ++i) {
        std::string n = name_of(g, i);
        n.resize(static_cast<size_t>(e), ' ');
        labels += n;
    }
    // This bounds the width handed to the template, not the label cells: a longest name of 3 gives
    // 6 and one of 24 gives 17, while the label widths below stay at e.
    const int w = std::clamp(e, kMinMatrixWidth, kMaxMatrixWidth);
    std::vector<OUTATTR> a = {out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.MeanCovCoverage"),
                              out_attr_literal(OUTATTR_NAME, "MeanCovCoverage"),
                              out_attr_message(OUTATTR_LABEL, msg::kLabelCoverage)};
    add_group_by_line(a, g);
    add_template_text(a, "TitleText", group_title_text(&g));
    add_template_int(a, "width", w);
    a.push_back(out_attr_doubles(OUTATTR_MATRIX_DATA, c.data()));
    a.push_back(out_attr_int(OUTATTR_NROWS, p));
    a.push_back(out_attr_int(OUTATTR_NCOLS, p));
    a.push_back(out_attr_chars(OUTATTR_COL_LABELS, labels.c_str()));
    a.push_back(out_attr_chars(OUTATTR_ROW_LABELS, labels.c_str()));
    a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, e));
    a.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, e));
    a.push_back(out_attr_counted(OUTATTR_MATRIX_SHAPE, "rb", 2));
    a.push_back(out_attr_int(OUTATTR_FIELD_WIDTH, 0));
    a.push_back(out_attr_int(OUTATTR_OPTION_280, 1));
    a.push_back(out_attr_int(OUTATTR_OPTION_371, 1));
    send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int>(a.size()), a.data());
}

// The columns are tied to the addresses of group, label and value, so each row is made by changing
// these variables and then calling row(). They must therefore stay in scope until finish().
void emit_averages(PROCSTATE* ps, const GROUPREC& g, double means, double covariances) {
    ResultsTable t(ps, "AveCoverage", host_make_message_text(msg::kCatalogue, msg::kLabelAverage));
    int32_t group = g.number;
    HOSTTEXT* label = nullptr;
    double value = 0.0;
    if (g.number > 0) t.int_column("Group", &group);
    t.text_column("Label", &label);
    t.double_column("AveCover", &value);
    t.end_columns();
    t.bind();
    label = host_make_message_text(msg::kCatalogue, msg::kTextAverageMeans);
    value = means;
    t.row();
    // A single variable has no pairs, so the covariance row is left out rather than shown as
    // missing.
    if (g.nvar > 1) {
        label = host_make_message_text(msg::kCatalogue, msg::kTextAverageCovariances);
        value = covariances;
        t.row();
    }
    t.finish();
}

// One ranking table of variables (one name column) or pairs (two).
void emit_ranking(PROCSTATE* ps, const GROUPREC& g, const char* name, int label,
                  const char* count_var, const std::vector<std::pair<int, int>>& items,
                  const std::vector<double>& coverage) {
    const int n = static_cast<int>(items.size());
    // The first item decides for the whole table: a second index of -1 marks a ranking of
    // variables, 0 or more a ranking of pairs. Items must not be empty, which the caller checks,
    // and must not mix the two forms.
    const bool pairs = items.front().second >= 0;
    int w1 = 0, w2 = 0;
    for (const auto& [a, b] : items) {
        w1 = std::max(w1, variable_name_length(g.var_list[a]));
        if (pairs) w2 = std::max(w2, variable_name_length(g.var_list[b]));
    }
    ResultsTable t(ps, name, host_make_message_text(msg::kCatalogue, label));
    int32_t group = g.number;
    char var1[kNameStorage], var2[kNameStorage];
    double value = 0.0;
    if (g.number > 0) t.int_column("Group", &group);
    auto name_var = [](int width) {
        std::vector<OUTATTR> v;
        add_template_int(v, "NameWidth", std::max(width, kMinNameWidth));
        return v;
    };
    t.chars_column("Var1", var1, kNameStorage, w1, name_var(w1));
    if (pairs) t.chars_column("Var2", var2, kNameStorage, w2, name_var(w2));
    t.double_column("Coverage", &value);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", group_title_text(&g));
    add_template_int(vars, count_var, n);
    // The two flags are complements, so exactly one is true: a single ranked item sets Printh2,
    // two or more set Printh1.
    add_template_bool(vars, "Printh1", n > 1);
    add_template_bool(vars, "Printh2", n <= 1);
    t.bind(std::move(vars));
    for (int k = 0; k < n; ++k) {
        const auto [a, b] = items[k];
        // The name cells and value are bound to the columns, so they are refilled before each
        // row(). Coverage is read by position k and must run parallel to items.
        fill_fixed_cell(var1, kNameStorage, g.var_list[a].name,
                        variable_name_length(g.var_list[a]));
        if (pairs)
            fill_fixed_cell(var2, kNameStorage, g.var_list[b].name,
                            variable_name_length(g.var_list[b]));
        value = coverage[k];
        t.row();
    }
    t.finish();
}

}  // namespace

// Fills the lower triangle and the diagonal of a full p by p matrix stored by rows; the upper
// triangle keeps the missing value. With 80 complete and 20 incomplete observations, a pair count
// of 90 gives 90 / 100 = 0.9. A diagonal element is the coverage of one variable by itself. A
// total of 0 leaves everything missing instead of dividing by zero.
std::vector<double> coverage_matrix(const GROUPREC& g) {
    const int p = g.nvar;
    const double total = g.data_nobs + g.n_incomplete;
    std::vector<double> c(static_cast<size_t>(p) * p, missing_value());
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j)
            c[static_cast<size_t>(i) * p + j] =
                total > 0.0 ? g.pair_counts[packed_index(i, j)] / total : missing_value();
    return c;
}

int print_coverage_tables(PROCSTATE* ps, GROUPREC* g) {
    const int p = g->nvar;
    if (p <= 0 || g->pair_counts == nullptr || g->var_list == nullptr) return 0;
    // One variable with a nonblank name is enough to go on; if all names are blank no table is
    // printed and no break is sent.
    bool named = false;
    for (int i = 0; i < p; ++i) named = named || variable_name_length(g->var_list[i]) > 0;
    if (!named) return 0;
    const std::vector<double> c = coverage_matrix(*g);
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    emit_coverage_matrix(ps, *g, c);

    std::vector<double> diagonal(static_cast<size_t>(p)), below;
    std::vector<std::pair<int, int>> pair_of;
    for (int i = 0; i < p; ++i) diagonal[i] = c[static_cast<size_t>(i) * p + i];
    // below and pair_of grow together, so an index into one is valid in the other. For p = 3 the
    // order is (1,0), (2,0), (2,1), with the larger index first to match the filled lower
    // triangle.
    for (int l = 0; l < p; ++l)
        for (int i = 0; i < l; ++i) {
            below.push_back(c[static_cast<size_t>(l) * p + i]);
            pair_of.emplace_back(l, i);
        }
    double mean_v = 0.0, mean_c = 0.0;
    for (double v : diagonal) mean_v += v / p;
    // Each term is divided by the count inside the loop, so with no pairs the division never runs.
    // mean_c then stays 0, and the call below passes a missing value in its place.
    for (double v : below) mean_c += v / static_cast<double>(below.size());
    emit_averages(ps, *g, mean_v, below.empty() ? missing_value() : mean_c);

    if (p >= 2) {
        // At most half of the variables are ranked, and no more than ten: p = 5 asks for 2, p = 30
        // for 10. The test for p >= 2 keeps the request at 1 or more.
        const std::vector<int32_t> vars = lowest_coverages(diagonal, std::min(p / 2, kMaxRanked));
        if (!vars.empty()) {
            std::vector<std::pair<int, int>> items;
            std::vector<double> values;
            for (int32_t v : vars) {
                items.emplace_back(v, -1);
                values.push_back(diagonal[v]);
            }
            emit_ranking(ps, *g, "RankVariableCoverage", msg::kLabelRankVariable, "NVar", items,
                         values);
        }
    }
    // Half of the p(p-1)/2 pairs, rounded down and capped at ten. For p = 4 that is 3 of 6 pairs;
    // for p = 2 it is 0, so the table is left out.
    const int k_c = std::min(p * (p - 1) / 4, kMaxRanked);
    if (k_c > 0) {
        const std::vector<int32_t> pairs = lowest_coverages(below, k_c);
        if (!pairs.empty()) {
            std::vector<std::pair<int, int>> items;
            std::vector<double> values;
            for (int32_t k : pairs) {
                // The ranking returns positions in below, which pair_of turns back into the two
                // variable indices.
                items.push_back(pair_of[k]);
                values.push_back(below[k]);
            }
            emit_ranking(ps, *g, "RankCovCoverage", msg::kLabelRankCov, "Ncov", items, values);
        }
    }
    return 0;
}

}  // namespace pelox::output
