// The missing-pattern tables of a group: the most frequent patterns
// ("RankMissPatterns") and the means of every variable over the
// observations of each shown pattern ("MissPatternsMeans").
#include "output/diagnostics/missing_pattern_tables.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/data/miss_patterns.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "output/diagnostics/group_title_text.h"
#include "output/diagnostics/matrix_labels.h"
#include "output/diagnostics/summary_printers.h"
#include "proc_options.h"
#include "zma/zma.h"

using pelox::zma::zma_get_element;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints a group's missing-data tables in a fixed order: coverages, then the ranked patterns, then
// the means per pattern. The ranking step fills a PatternRanking whose index entries are positions
// in pattern_list, and the means step walks the same list to turn them back into nodes, so the
// list must stay unchanged between the two. Both tables bind columns to local variables and refill
// these before each row call. A nonzero result stops the steps that follow, and running out of
// memory ends in one message.
constexpr int kNameStorage = 32;
constexpr int kLabelStorage = 256;
constexpr int kMinPatternWidth = 7;
constexpr int kMaxPatternWidth = 50;
constexpr int kNoMemory = -1999;

// Without variable information each length is 0, which makes the means table drop its label
// column.
int label_length(const GROUPREC& g, int i) {
    return g.var_info == nullptr ? 0 : variable_label_length(&g.var_info[i]);
}

// The fallback also covers an option that was given but holds a missing value, as well as a null
// node or value array.
double option_or(const STMTNODE* node, int slot, double fallback) {
    if (node == nullptr || node->values == nullptr || !node->values[slot].given) return fallback;
    const double v = node->values[slot].value.number;
    return is_missing(v) ? fallback : v;
}

// Entry i belongs to the i-th node of the list. The walk ends at pattern_count or at the end of
// the list, whichever comes first.
std::vector<double> pattern_frequencies(const GROUPREC& g) {
    std::vector<double> f;
    int k = 0;
    for (const MISSPATTERN* m = g.pattern_list; m != nullptr && k < g.pattern_count;
         m = m->next, ++k)
        f.push_back(m->freq_sum);
    return f;
}

// The group title between semicolons, or a lone semicolon.
HOSTTEXT* pattern_title(const GROUPREC& g) {
    // Group 2 with the label East gives ";Group 2. East;", and a group with neither number nor
    // label keeps the lone semicolon. Trailing blanks of the label are trimmed.
    std::string t = ";";
    if (g.number > 0) t += "Group " + std::to_string(g.number) + ".";
    if (g.label != nullptr && g.label_len > 0)
        t += " " + std::string(g.label, static_cast<size_t>(trimmed_length(g.label, g.label_len))) +
             ";";
    return host_make_text(t.data(), static_cast<int>(t.size()));
}

// The proportion of complete observations as the footer shows it.
std::string complete_proportion_text(double c) {
    // The comparison is false for NaN as well as for zero, so both are shown as 0.
    if (!std::isgreaterequal(c, kRankTiny)) return "0";
    return real_text(c, 6, 4);
}

// Missing values are caught before the cast, because converting a NaN to an integer is undefined.
// A frequency of 12.7 becomes 12.
int64_t whole(double v) { return is_missing(v) ? 0 : static_cast<int64_t>(std::floor(v)); }

}  // namespace

int rank_missing_patterns(PROCSTATE* ps, GROUPREC* g, PatternRanking* ranking) {
    const int p = g->nvar;
    // This exit leaves the ranking untouched; a default one has shown equal to 0, which makes the
    // means table return at once.
    if (g->pattern_count <= 0 || g->pattern_list == nullptr) return 0;
    // Proportions are taken over complete and incomplete observations together: with 120 complete
    // and 80 incomplete ones, a pattern of frequency 30 has the proportion 0.15.
    const double fc = g->data_nobs, fi = g->n_incomplete;
    const int32_t n_max =
        static_cast<int32_t>(option_or(g->node, procopt::kSlotMaxMissPat, kDefaultMaxPatterns));
    const double threshold = option_or(g->node, procopt::kSlotTMissPat, kDefaultPatternThreshold);
    const std::vector<double> freq = pattern_frequencies(*g);
    *ranking = rank_patterns(freq, fc + fi, n_max, threshold);
    const int shown = ranking->shown;
    // Returning before the table object exists keeps an empty table out of the output.
    if (shown == 0) return 0;
    const std::vector<std::vector<uint8_t>> sets =
        pattern_presence(g->pattern_list, g->pattern_count, p);

    ResultsTable t(ps, "RankMissPatterns",
                   host_make_message_text(msg::kCatalogue, msg::kLabelRank));
    // The columns below are bound to the addresses of these variables, so they must live until
    // finish and hold the values of the current row when row is called.
    int32_t group = g->number, rank = 0, nmiss = 0, count = 0;
    std::string pattern(static_cast<size_t>(p), 'x');
    double proportion = 0.0, cumulative = 0.0;
    if (g->number > 0) t.int_column("Group", &group);
    t.int_column("Rank", &rank);
    std::vector<OUTATTR> width;
    // Only the display width is clamped: 4 variables give 7 and 80 give 50, while the column data
    // keeps its full length p.
    add_template_int(width, "Width", std::clamp(p, kMinPatternWidth, kMaxPatternWidth));
    t.chars_column("Pattern", pattern.data(), p, p, std::move(width));
    t.int_column("NMiss", &nmiss);
    t.int_column("Freq", &count);
    t.double_column("Proportion", &proportion);
    t.double_column("Cumulative", &cumulative);
    t.end_columns();
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    std::vector<OUTATTR> vars;
    add_template_int(vars, "NPatShown", shown);
    add_template_text(vars, "TitleText", pattern_title(*g));
    const std::string total = std::to_string(g->pattern_count);
    add_template_text(
        vars, "TitleText2",
        host_make_message_text(msg::kCatalogue, msg::kTextPatternCount, std::string_view(total)));
    // The guard avoids a division by zero when both counts are 0.
    const double fraction = fc + fi > 0.0 ? fc / (fc + fi) : 0.0;
    const std::string proportion_text = complete_proportion_text(fraction);
    add_template_text(vars, "Footer",
                      host_make_message_text(msg::kCatalogue, msg::kTextFooter,
                                             std::string_view(proportion_text), whole(fc)));
    // Since shown is at least 1 here, exactly one of the two flags is true.
    add_template_bool(vars, "Printh1", shown >= 2);
    add_template_bool(vars, "Printh2", shown <= 1);
    t.bind(std::move(vars));
    for (int k = 0; k < shown; ++k) {
        // The sets and frequencies are in list order and need i, whereas the proportions are
        // already in rank order and need k.
        const int i = ranking->index[k];
        rank = k + 1;
        nmiss = 0;
        for (int v = 0; v < p; ++v) {
            const bool present = sets[i][v] != 0;
            pattern[v] = present ? 'x' : '.';
            nmiss += present ? 0 : 1;
        }
        count = static_cast<int32_t>(whole(freq[i]));
        proportion = ranking->proportion[k];
        // The running sum covers the shown patterns only, so it leaves out the complete
        // observations and any pattern that was cut.
        cumulative += proportion;
        t.row();
    }
    t.finish();
    return 0;
}

namespace {

// The means of the variables: row 0 those of the complete observations,
// row j those of the j-th shown pattern; the last element of a row its
// frequency.
std::vector<std::vector<double>> pattern_mean_rows(PROCSTATE* ps, const GROUPREC* g,
                                                   const PatternRanking& ranking) {
    const int p = g->nvar, shown = ranking.shown;
    // The extra row is for the complete observations and the extra column for the frequency.
    // Everything starts at 0 because the pattern rows are accumulated.
    std::vector<std::vector<double>> means(static_cast<size_t>(shown) + 1,
                                           std::vector<double>(static_cast<size_t>(p) + 1, 0.0));
    // This walk has the same limits as pattern_frequencies, so a ranking index finds the node
    // whose frequency was ranked.
    std::vector<const MISSPATTERN*> nodes;
    for (const MISSPATTERN* m = g->pattern_list;
         m != nullptr && static_cast<int>(nodes.size()) < g->pattern_count; m = m->next)
        nodes.push_back(m);
    const int step = g->case_record_step;
    for (int j = 1; j <= shown; ++j) {
        // Row j takes ranking entry j - 1, since row 0 is reserved.
        const MISSPATTERN& m = *nodes[ranking.index[j - 1]];
        std::vector<double>& row = means[j];
        const double fj = m.freq_sum;
        row[p] = fj;
        for (int r = 0; r < m.record_count; ++r) {
            const double* x = m.first_record + static_cast<int64_t>(r) * step;
            // Element p of a record is its frequency. Missing values and those below 1 count as 0,
            // others are rounded down, so 2.7 weighs as 2.
            const double f = is_missing(x[p]) || x[p] < 1.0 ? 0.0 : std::floor(x[p]);
            for (int k = 0; k < p; ++k) {
                // Once one record lacks the variable, the mean stays missing whatever the later
                // records hold.
                if (is_missing(x[k]) || is_missing(row[k]))
                    row[k] = missing_value();
                else
                    row[k] += f * x[k] / fj;
            }
        }
    }
    // With no complete observations and no single record to copy, row 0 stays at 0, and the
    // printing function leaves its column out by testing the same bit.
    const bool none_complete = stmt_bit(g->node, kGroupByteData, kGroupNoCompleteBit);
    const bool one_complete = stmt_bit(g->node, kGroupByteData, kGroupOneCompleteBit);
    // A lone complete observation is copied from its own record, frequency included, instead of
    // being read from the moment matrix.
    if (one_complete && g->single_complete_record != nullptr) {
        for (int k = 0; k <= p; ++k) means[0][k] = g->single_complete_record[k];
    } else if (!none_complete) {
        // Row p of the moment matrix, counted from 0, holds the means.
        for (int k = 0; k < p; ++k) means[0][k] = zma_get_element(&ps->zma, g->moment_matrix, p, k);
        means[0][p] = g->data_nobs;
    }
    return means;
}

// The columns of the means: the complete observations' (unless there are
// none), then one per shown pattern, each headed by its frequency.
void add_pattern_mean_columns(ResultsTable& t, const std::vector<std::vector<double>>& means,
                              bool none_complete, std::vector<double>& cells) {
    // Both sizes come from the matrix itself, less the row of the complete observations and the
    // frequency column.
    const int shown = static_cast<int>(means.size()) - 1;
    const size_t p = means[0].size() - 1;
    if (!none_complete) {
        std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                                  out_attr_literal(OUTATTR_NAME, "Nonmissing")};
        add_template_text(
            a, "Header",
            host_make_message_text(msg::kCatalogue, msg::kTextCompleteHeader, whole(means[0][p])));
        // The column keeps pointing at this element, so cells must not be resized before the table
        // is finished.
        t.column(std::move(a), &cells[0]);
    }
    // All names are built before the first c_str call, because a growing vector could move its
    // strings and leave earlier pointers dangling.
    std::vector<std::string> names;
    for (int j = 1; j <= shown; ++j) names.push_back("Pattern" + std::to_string(j));
    for (int j = 1; j <= shown; ++j) {
        std::vector<OUTATTR> a = {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_DOUBLE),
                                  out_attr_literal(OUTATTR_NAME, names[j - 1].c_str()),
                                  out_attr_literal(OUTATTR_TEMPLATE, "PatternMean")};
        // With a single pattern the header gets only the frequency; otherwise the pattern number
        // goes first.
        HOSTTEXT* header =
            shown == 1 ? host_make_message_text(msg::kCatalogue, msg::kTextOnePatternHeader,
                                                whole(means[j][p]))
                       : host_make_message_text(msg::kCatalogue, msg::kTextPatternHeader,
                                                static_cast<int64_t>(j), whole(means[j][p]));
        add_template_text(a, "Header", header);
        t.column(std::move(a), &cells[j]);
    }
}

}  // namespace

int print_missing_pattern_means(PROCSTATE* ps, GROUPREC* g, const PatternRanking& ranking) {
    const int p = g->nvar, shown = ranking.shown;
    if (g->pattern_count <= 0 || shown <= 0) return 0;
    const std::vector<std::vector<double>> means = pattern_mean_rows(ps, g, ranking);
    const bool none_complete = stmt_bit(g->node, kGroupByteData, kGroupNoCompleteBit);
    int longest_name = 0, longest_label = 0;
    for (int i = 0; i < p; ++i) {
        longest_name = std::max(longest_name, variable_name_length(g->var_list[i]));
        longest_label = std::max(longest_label, label_length(*g, i));
    }
    ResultsTable t(ps, "MissPatternsMeans",
                   host_make_message_text(msg::kCatalogue, msg::kLabelMeans));
    int32_t group = g->number;
    char name_cell[kNameStorage], label_cell[kLabelStorage];
    std::vector<double> cells(static_cast<size_t>(shown) + 1);
    if (g->number != 0) t.int_column("Group", &group);
    // The cell has 32 characters, so a longer name is limited to that width.
    const int name_width = std::min(longest_name, kNameStorage);
    std::vector<OUTATTR> nv;
    add_template_int(nv, "Namewidth", name_width);
    t.chars_column("Variable", name_cell, kNameStorage, name_width, std::move(nv));
    // When no variable has a label the column is left out; label_cell is still filled below, but
    // no column reads it.
    if (longest_label > 0) {
        const int label_width = std::min(longest_label, kLabelStorage);
        std::vector<OUTATTR> lv;
        add_template_int(lv, "Namewidth", label_width);
        t.chars_column("Label", label_cell, kLabelStorage, label_width, std::move(lv));
    }
    add_pattern_mean_columns(t, means, none_complete, cells);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", group_title_text(g));
    add_template_bool(vars, "PExpandHead", shown > 1);
    t.bind(std::move(vars));
    for (int k = 0; k < p; ++k) {
        fill_fixed_cell(name_cell, kNameStorage, g->var_list[k].name,
                        variable_name_length(g->var_list[k]));
        fill_fixed_cell(label_cell, kLabelStorage,
                        g->var_info != nullptr ? g->var_info[k].label : nullptr,
                        label_length(*g, k));
        // The means are stored by pattern but printed by variable, so each table row gathers
        // column k across all pattern rows. Element 0 is copied even when its column was left out.
        for (int j = 0; j <= shown; ++j) cells[j] = means[j][k];
        t.row();
    }
    t.finish();
    return 0;
}

void print_missing_pattern_tables(PROCSTATE* ps, GROUPREC* g) {
    if (opt_on(g->node, procopt::kNoMissPat)) return;
    int rc = 0;
    // The vectors and strings in these steps may throw, and the handler turns that into the same
    // code the steps can return.
    try {
        rc = print_coverage_tables(ps, g);
        PatternRanking ranking;
        if (rc == 0) rc = rank_missing_patterns(ps, g, &ranking);
        if (rc == 0) rc = print_missing_pattern_means(ps, g, ranking);
    } catch (const std::bad_alloc&) {
        rc = kNoMemory;
    }
    // Any other nonzero code ends the tables without a message here.
    if (rc == kNoMemory)
        host_emit_message(msg::kCatalogue, msg::kMissingPatternNoMemory,
                          static_cast<int64_t>(g->number), g->label_len, g->label);
}

}  // namespace pelox::output
