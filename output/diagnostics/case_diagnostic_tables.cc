// The case-level diagnostic outputs of one group.
#include "output/diagnostics/case_diagnostic_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/work_memory.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "host/message_numbers.h"
#include "numeric/gamma_chisq.h"
#include "output/diagnostics/case_ranking.h"
#include "output/diagnostics/group_title_text.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Class labels by class code 1 .. 4.
constexpr int kClassLabels[] = {msg::kCaseClassNeither, msg::kCaseClassLeverage,
                                msg::kCaseClassOutlier, msg::kCaseClassOutlierAndLeverage};
// Caps the outlier and leverage lists when the group's option slot holds the missing value.
constexpr int kDefaultMaxCases = 30;
constexpr double kDefaultAlpha = 0.01;
// A list shows the flagged cases plus this many of the next largest, within the cap: 3 flagged
// cases give 8 rows, 40 give 45, cut to 30 by the default cap.
constexpr int kExtraRankedCases = 5;
constexpr int kMaxDepartures = 10;
// Stands for "no limit could be computed". No finite distance exceeds it, so comparisons against
// it flag nothing and need no separate test.
constexpr double kNoCriticalValue = std::numeric_limits<double>::max();

double slot_number(const GROUPREC& g, int slot) { return g.node->values[slot].value.number; }

double alpha_or_default(const GROUPREC& g, int slot) {
    const double a = slot_number(g, slot);
    return is_missing(a) ? kDefaultAlpha : a;
}

// A fractional option value is truncated towards zero by the cast.
int count_or_default(const GROUPREC& g, int slot) {
    const double n = slot_number(g, slot);
    return is_missing(n) ? kDefaultMaxCases : static_cast<int>(n);
}

// A bounded list of the largest values with their cases; its arrays are
// work memory (std::bad_alloc when they cannot be had).
struct RankedList {
    int count = 0;
    // Parallel arrays: index k describes one case in all four. The values member has to stay
    // declared first, because the constructor sizes the others from it. What second and third
    // carry is up to the caller of keep.
    WorkVector<double> values, second, third;
    WorkVector<int32_t> cases;
    // Tells a list lost to lack of memory from one that is empty by right;
    // print_case_diagnostic_tables turns it into its return code at the end.
    bool refused = false;  // the list could not be had and has no room
    explicit RankedList(int capacity)
        : values(work_vector<double>(static_cast<size_t>(std::max(capacity, 0)))),
          second(work_vector<double>(values.size())),
          third(work_vector<double>(values.size())),
          cases(work_vector<int32_t>(values.size())) {}
    // A list that cannot be had gets no room: its table stays empty.
    static RankedList or_empty(int capacity) {
        try {
            return RankedList(capacity);
        } catch (const std::bad_alloc&) {
            RankedList none(0);
            none.refused = true;
            return none;
        }
    }
    int capacity() const { return static_cast<int>(values.size()); }
    // s and t travel with the value, so a case's companion figures stay with it in the list. The
    // percentile list passes the expected percentile as s; the quantile list passes the expected
    // quantile as s and the expected percentile as t.
    void keep(double v, int32_t c, double s = 0.0, double t = 0.0) {
        keep_largest_by_magnitude(&count, capacity(), values.data(), second.data(), cases.data(), v,
                                  s, third.data(), t, c);
    }
    // Gives the 1-based rank of case c, or -1 when it is not in the list. The data object prints
    // this number directly, so the -1 is visible output as well as a marker.
    int position_of(int32_t c) const {
        for (int k = 0; k < count; ++k)
            if (cases[k] == c) return k + 1;
        return -1;
    }
};

void group_column(ResultsTable& t, const GROUPREC& g, int32_t* cell) {
    if (g.number > 0) t.int_column("Group", cell);
}

void case_column(ResultsTable& t, const char* name, int32_t* cell) {
    t.column(
        {out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_INT4), out_attr_literal(OUTATTR_NAME, name)},
        cell);
}

// Rank, case, distance and the class cell shared by three class columns.
void ranked_table(PROCSTATE* ps, const GROUPREC& g, const char* name, int label,
                  const char* value_name, const char* class_names[3], double alpha,
                  const RankedList& list, int n_above, const double* other, double other_crit,
                  int base_above, int base_below, int raise, bool other_possible) {
    ResultsTable t(ps, name, host_make_message_text(msg::kCatalogue, label));
    // The columns keep pointers to these cells, so they must live until the table is finished, and
    // each row is made by setting them and then calling t.row().
    int32_t group_cell = g.number, rank_cell = 0, case_cell = 0, class_cell = 0;
    double value_cell = 0.0;
    group_column(t, g, &group_cell);
    t.int_column("Rank", &rank_cell);
    case_column(t, "CaseId", &case_cell);
    t.double_column(value_name, &value_cell);
    // All three class columns share one cell and so show the same code; they differ only in name,
    // whose order the caller picks per table.
    for (int k = 0; k < 3; ++k) t.int_column(class_names[k], &class_cell);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", group_title_text(&g));
    add_template_var(vars, "Alpha", out_attr_double(OUTATTR_VALUE, alpha));
    add_template_int(vars, "NRank", list.count);
    add_template_text(vars, "Footer",
                      host_make_message_text(msg::kCatalogue, msg::kCaseClassLegend));
    t.bind(vars);
    for (int k = 0; k < list.count; ++k) {
        rank_cell = k + 1;
        case_cell = list.cases[k];
        value_cell = list.values[k];
        // Case numbers are 1-based row numbers, hence the -1 when indexing the full distance
        // array.
        const double o = other[case_cell - 1];
        const bool other_flag = other_possible && !is_missing(o) && o >= other_crit;
        // Relies on the list running from the largest value down, so that its first n_above
        // entries are the flagged ones. The outlier table passes 3, 1 and raise 1: with n_above 3,
        // the third case becomes 3 + 1 = 4 if its leverage is flagged too, and the fourth is 1, or
        // 2 with leverage. The leverage table passes 2, 1 and raise 2, which leads to the same
        // codes.
        class_cell = (k < n_above ? base_above : base_below) + (other_flag ? raise : 0);
        t.row();
    }
    t.finish();
}

// The rows of the departure table: the distinct cases of the two departure
// lists in ascending order of their expected percentile, each entry marked
// with the number of its row (a case in both lists fills one row).
struct DepartureRows {
    // Each mark array runs parallel to its ranked list; 0 means not yet placed in a row.
    WorkVector<int> q_mark{work_memory()}, p_mark{work_memory()};
    int order = 0;
};

// Repeated selection: each pass finds the unplaced entry with the lowest expected percentile and
// gives its case the next row number in both lists. With quantile cases 7 (0.9) and 2 (0.1) and
// percentile cases 2 (0.1) and 5 (0.5), the rows are 2, 5, 7, so q_mark is {3, 1} and p_mark is
// {1, 2}.
DepartureRows merge_departures(const RankedList& quantile, const RankedList& percentile) {
    DepartureRows rows{work_vector<int>(static_cast<size_t>(quantile.count), 0),
                       work_vector<int>(static_cast<size_t>(percentile.count), 0)};
    WorkVector<int>& q_mark = rows.q_mark;
    WorkVector<int>& p_mark = rows.p_mark;
    int& order = rows.order;
    for (;;) {
        // Expected percentiles are rank / (n + 1) and thus below 1, so starting at 1.0 with a
        // strict comparison lets any unplaced entry win.
        double best = 1.0;
        int32_t best_case = -1;
        for (int k = 0; k < quantile.count; ++k)
            if (q_mark[k] == 0 && quantile.third[k] < best) {
                // The expected percentile sits in third here but in second for the percentile
                // list, following the arguments case_lists gives to keep.
                best = quantile.third[k];
                best_case = quantile.cases[k];
            }
        for (int k = 0; k < percentile.count; ++k)
            if (p_mark[k] == 0 && percentile.second[k] < best) {
                best = percentile.second[k];
                best_case = percentile.cases[k];
            }
        // No unplaced entry is left. Each earlier pass marked at least the entry it had picked, so
        // the loop ends.
        if (best_case < 0) break;
        ++order;
        // A case occurs at most once in a list, so the search stops at its first match.
        for (int k = 0; k < quantile.count; ++k)
            if (q_mark[k] == 0 && quantile.cases[k] == best_case) {
                q_mark[k] = order;
                break;
            }
        for (int k = 0; k < percentile.count; ++k)
            if (p_mark[k] == 0 && percentile.cases[k] == best_case) {
                p_mark[k] = order;
                break;
            }
    }
    return rows;
}

void departure_table(PROCSTATE* ps, const GROUPREC& g, const RankedList& quantile,
                     const RankedList& percentile, const DepartureRows& rows) {
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    ResultsTable t(ps, "DepartResidualDist",
                   host_make_message_text(msg::kCatalogue, msg::kLabelDepart));
    int32_t group_cell = g.number, region_cell = 0, case_cell = 0;
    double p_cell = 0.0, dq_cell = 0.0, dp_cell = 0.0;
    group_column(t, g, &group_cell);
    t.double_column("ExpPercentile", &p_cell);
    t.int_column("Region", &region_cell);
    case_column(t, "CaseId", &case_cell);
    t.double_column("DevQuantile", &dq_cell);
    t.double_column("DevPercentile", &dp_cell);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", group_title_text(&g));
    t.bind(vars);
    for (int o = 1; o <= rows.order; ++o) {
        // Reset for each row, so that a case found in only one of the lists shows a missing value
        // for the other departure instead of the previous row's figure.
        dq_cell = dp_cell = missing_value();
        for (int k = 0; k < quantile.count; ++k)
            if (rows.q_mark[k] == o) {
                case_cell = quantile.cases[k];
                dq_cell = quantile.values[k];
                p_cell = quantile.third[k];
            }
        for (int k = 0; k < percentile.count; ++k)
            if (rows.p_mark[k] == o) {
                case_cell = percentile.cases[k];
                dp_cell = percentile.values[k];
                p_cell = percentile.second[k];
            }
        // Needs p_cell from the loops above. When both lists hold the case they set the same
        // percentile, so it does not matter which one wrote last.
        region_cell = percentile_region(p_cell);
        t.row();
    }
    t.finish();
}

// A ranked case's expected percentile, observed percentile and expected
// quantile of its residual distance.
struct CaseRow {
    // In order: expected percentile, observed percentile, expected quantile. The quantile is the
    // missing value when it could not be computed.
    double p, o, e;
};

// What the case data object shows besides the distances.
struct CaseData {
    // These are borrowed pointers into the caller's arrays and the group's CaseLists, which must
    // outlive the object.
    const double* resdist;
    const double* levdist;
    int64_t rows;
    double c_r, c_l;
    const RankedList* outliers;
    const RankedList* leverage;
    const RankedList* by_quantile;
    const RankedList* by_percentile;
    const WorkVector<CaseRow>* percentiles;  // one per row when ranked
};

// "CResData": one row per case with both distances.
void case_data_object(PROCSTATE* ps, const GROUPREC& g, const CaseData& d, bool ranked,
                      OUTDATAREF* ref) {
    // The scope set here is ended by the call without attributes at the bottom of the function,
    // after the rows have been rendered; the two must stay paired.
    OUTATTR scope[] = {out_attr_counted(OUTATTR_DATA_OBJECT_TYPE, "DS", 2)};
    send_output(ps->output_manager, OUT_DATA_OBJECT_SCOPE, 1, scope);
    ResultsTable t(ps, "CResData", host_make_message_text(msg::kCatalogue, msg::kLabelCResData));
    int32_t group_cell = g.number, id_cell = 0, class_cell = 0, mark_cell = 0, big_q_cell = 0,
            big_p_cell = 0;
    HOSTTEXT* label_cell = nullptr;
    double res_cell = 0.0, lev_cell = 0.0, qtile_cell = 0.0, exp_cell = 0.0, obs_cell = 0.0;
    group_column(t, g, &group_cell);
    case_column(t, "Id", &id_cell);
    t.int_column("ResClass", &class_cell);
    t.column({out_attr_int(OUTATTR_COLUMN_TYPE, OUTTYPE_TEXT),
              out_attr_literal(OUTATTR_NAME, "ClassLabel"), out_attr_int(OUTATTR_WIDTH, 32)},
             &label_cell);
    auto labelled = [&t](const char* name, int type, void* cell) {
        t.column({out_attr_int(OUTATTR_COLUMN_TYPE, type), out_attr_literal(OUTATTR_NAME, name),
                  out_attr_literal(OUTATTR_LABEL, name)},
                 cell);
    };
    labelled("MDistResidual", OUTTYPE_DOUBLE, &res_cell);
    labelled("MDistPredictor", OUTTYPE_DOUBLE, &lev_cell);
    labelled("LabelOutLev", OUTTYPE_INT, &mark_cell);
    if (ranked) {
        labelled("QtileResidual", OUTTYPE_DOUBLE, &qtile_cell);
        labelled("ExpPtile", OUTTYPE_DOUBLE, &exp_cell);
        labelled("ObsPtile", OUTTYPE_DOUBLE, &obs_cell);
        labelled("BigDevQtile", OUTTYPE_INT, &big_q_cell);
        labelled("BigDevPtile", OUTTYPE_INT, &big_p_cell);
    }
    t.end_columns();
    OUTATTR bind[] = {out_attr_handle_out(OUTATTR_POSITIONAL),
                      out_attr_handle(OUTATTR_DATA_OBJECT, t.handle()),
                      out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.CResData"),
                      out_attr_pointer(OUTATTR_DATA_REF_OUT, ref)};
    send_output(ps->output_manager, OUT_BIND_TEMPLATE, 4, bind);
    // The bound object is an output of the call above, written into bind[0], so it can only be
    // read after the template has been bound.
    OUTOBJ* bound = out_attr_handle_value(bind[0]);
    // The four label texts are made once and shared by the rows; label_cell just points at the one
    // for the row's class.
    HOSTTEXT* labels[4];
    for (int k = 0; k < 4; ++k)
        labels[k] = host_make_message_text(msg::kCatalogue, kClassLabels[k]);
    for (int64_t i = 0; i < d.rows; ++i) {
        const double r = d.resdist[i], l = d.levdist[i];
        // Skipped rows leave gaps in the Id column, since the number is the row's place in the
        // input and not a running count. The same test in case_lists keeps Id and list entries in
        // step.
        if (is_missing(r) || is_missing(l)) continue;
        id_cell = static_cast<int32_t>(i + 1);
        res_cell = r;
        lev_cell = l;
        // Codes run from 1 to 4: a case above c_r only gets 1 + 2 = 3, above c_l only 1 + 1 = 2,
        // above both 4. This order must match kClassLabels, which is indexed by code - 1.
        class_cell = 1 + (r > d.c_r ? 2 : 0) + (l > d.c_l ? 1 : 0);
        label_cell = labels[class_cell - 1];
        // Membership in a printed list decides the mark, not the class. The lists also hold the
        // extra cases below the limit, so a case of class 1 can be marked.
        mark_cell =
            d.outliers->position_of(id_cell) > 0 || d.leverage->position_of(id_cell) > 0 ? 1 : -1;
        if (ranked) {
            // case_lists leaves the entry of a row with a missing distance unset, and the skip
            // above keeps such a row from being read here.
            const CaseRow& c = (*d.percentiles)[i];
            exp_cell = c.p;
            obs_cell = c.o;
            qtile_cell = c.e;
            big_q_cell = d.by_quantile->position_of(id_cell);
            big_p_cell = d.by_percentile->position_of(id_cell);
        }
        send_output(t.handle(), OUT_ADD_ROW, 0, nullptr);
    }
    // The template was bound by hand to obtain the data reference, so the rows are closed against
    // that bound object here rather than through bind and finish of the table.
    end_rows_and_render(ps->output_manager, t.handle(), bound);
    send_output(ps->output_manager, OUT_DATA_OBJECT_SCOPE, 0, nullptr);
}

// The limits c_l and c_r go to the template only when critical is true, so the defaults of 0 are
// not drawn as limits.
void case_graph(PROCSTATE* ps, const char* name, int label, const std::string& title,
                OUTDATAREF& ref, bool critical = false, double c_l = 0.0, double c_r = 0.0) {
    // Held in a variable because the attribute list takes its character pointer, which has to stay
    // valid until the graph is emitted.
    const std::string templ = std::string("Vetr.Pelox.Graphics.") + name;
    std::vector<OUTATTR> a = {out_attr_literal(OUTATTR_NAME, name),
                              out_attr_message(OUTATTR_LABEL, label),
                              out_attr_message(OUTATTR_DESCRIPTION, label),
                              out_attr_literal(OUTATTR_TEMPLATE, templ.c_str())};
    if (critical) {
        add_template_var(a, "critf", out_attr_double(OUTATTR_VALUE, c_l));
        add_template_var(a, "critr", out_attr_double(OUTATTR_VALUE, c_r));
    }
    add_template_var(a, "_TitleText",
                     out_attr_counted(OUTATTR_VALUE, title.data(), static_cast<int>(title.size())));
    // The graph carries no data of its own; it points at the data object whose reference
    // case_data_object filled in.
    a.push_back(out_attr_counted_array(OUTATTR_DATA_REFS, &ref, 1));
    send_output(ps->output_manager, OUT_EMIT_GRAPH, static_cast<int32_t>(a.size()), a.data());
}

// The critical values and list sizes of one group.
struct CaseLimits {
    double n = 0.0;  // rows with both distances
    int k_dev = 0, df_r = 0, df_l = 0;
    double alpha_r = 0.0, alpha_l = 0.0, c_r = 0.0, c_l = 0.0;
    int n_outl = 0, n_out = 0;    // residual distances above c_r, outlier list size
    int n_levout = 0, n_lev = 0;  // leverage distances above c_l, leverage list size
};

CaseLimits case_limits(const GROUPREC& g, const SCOREPARTITION& part, const double* resdist,
                       const double* levdist, int64_t rows, bool has_lev) {
    CaseLimits c;
    // N: the rows with both distances (a FREQ variable does not repeat a
    // row here, so the expected percentiles stay within (0, 1)).
    for (int64_t i = 0; i < rows; ++i)
        if (!is_missing(resdist[i]) && !is_missing(levdist[i])) c.n += 1.0;
    // The departure count depends on N and so has to follow the counting loop.
    c.k_dev = departure_count(c.n);
    // With 6 observed endogenous variables and 2 factors the residual distance has 4 degrees of
    // freedom; without exogenous variables the leverage distance then has 0 + 2 = 2. A residual
    // count below 1 yields no critical value and leads to the message below.
    c.df_r = part.n_endogenous_observed - part.n_factors;
    c.df_l = part.n_exogenous_observed + part.n_factors;
    c.alpha_r = alpha_or_default(g, procopt::kSlotAlphaOut);
    c.alpha_l = alpha_or_default(g, procopt::kSlotAlphaLev);
    c.c_r = case_critical_value(c.alpha_r, c.df_r);
    // Without leverage distances the limit is one that no finite distance exceeds, and the message
    // about a missing limit is held back by has_lev.
    c.c_l = has_lev ? case_critical_value(c.alpha_l, c.df_l) : kNoCriticalValue;
    if (c.c_r == kNoCriticalValue)
        host_emit_message(msg::kCatalogue, msg::kNoCriticalValue, g.title_len, g.title, "residual",
                          c.alpha_r);
    if (has_lev && c.c_l == kNoCriticalValue)
        host_emit_message(msg::kCatalogue, msg::kNoCriticalValue, g.title_len, g.title, "leverage",
                          c.alpha_l);
    // When this block is skipped n_lev stays 0, which gives the leverage list no room and so drops
    // its table.
    if (has_lev) {
        for (int64_t i = 0; i < rows; ++i)
            if (!is_missing(levdist[i]) && levdist[i] > c.c_l) ++c.n_levout;
        c.n_lev = std::min(c.n_levout + kExtraRankedCases,
                           count_or_default(g, procopt::kSlotMaxLeverage));
        if (c.n_lev > c.n) c.n_lev = static_cast<int>(c.n);
    }
    for (int64_t i = 0; i < rows; ++i)
        if (!is_missing(resdist[i]) && resdist[i] > c.c_r) ++c.n_outl;
    c.n_out = std::min(c.n_outl + kExtraRankedCases, count_or_default(g, procopt::kSlotMaxOutlier));
    // There cannot be more ranked cases than rows with both distances: with N = 6 and 3 flagged
    // cases the size is 6, not 8.
    if (c.n_out > c.n) c.n_out = static_cast<int>(c.n);
    return c;
}

// The ranked lists of one group and, when ranked, each case's percentiles
// and the rows of the departure table.
struct CaseLists {
    // The members are brace-initialized by position in case_lists, so their order here must match
    // the one there.
    RankedList outliers, leverage, by_percentile, by_quantile;
    WorkVector<CaseRow> percentiles;
    DepartureRows departures;
};

// One pass over the cases.  An outlier or leverage list that cannot be had
// stays empty (its table is left out); any other work memory that cannot be
// had throws std::bad_alloc before anything is printed.
CaseLists case_lists(const CaseLimits& c, const double* resdist, const double* levdist,
                     const int32_t* ranks, int64_t rows) {
    // Both departure lists share this size, at most ten entries however large the group is.
    const int n_dev = std::min(c.k_dev, kMaxDepartures);
    CaseLists lists{RankedList::or_empty(c.n_out),
                    RankedList::or_empty(c.n_lev),
                    RankedList(n_dev),
                    RankedList(n_dev),
                    work_vector<CaseRow>(ranks != nullptr ? static_cast<size_t>(rows) : 0),
                    DepartureRows{}};
    const double missing = missing_value();
    for (int64_t i = 0; i < rows; ++i) {
        const double d = resdist[i], l = levdist[i];
        if (is_missing(d) || is_missing(l)) continue;
        const int32_t k = static_cast<int32_t>(i + 1);
        if (ranks != nullptr) {
            // ranks[i] belongs to row i. Dividing by N + 1 keeps the percentile strictly between 0
            // and 1 for ranks 1 to N, where the quantile below is finite: rank 50 of 99 cases
            // gives 0.5.
            const double p = ranks[i] / (c.n + 1.0);
            // The distances are on the square-root scale, so d is squared before the chi-square
            // probability is taken; one minus the upper tail is the observed percentile.
            const double o = 1.0 - pelox::numeric::compute_chisq_upper_prob(d * d, c.df_r);
            double x = 0.0;
            // The quantile can fail to compute. The case then keeps its place in the percentile
            // ranking but is left out of the quantile ranking, where d - e would have no meaning.
            const bool has_e = pelox::numeric::compute_chisq_quantile(p, c.df_r, &x) == 0;
            const double e = has_e ? std::sqrt(x) : missing;
            lists.percentiles[i] = CaseRow{p, o, e};
            lists.by_percentile.keep(o - p, k, p);
            if (has_e) lists.by_quantile.keep(d - e, k, e, p);
        }
        lists.outliers.keep(d, k);
        // Capacity is 0 both when there are no leverage distances and when memory for the list was
        // refused.
        if (lists.leverage.capacity() > 0) lists.leverage.keep(l, k);
    }
    // The marks index list positions, which settle only once all cases have been offered, so the
    // merge comes after the loop.
    if (ranks != nullptr)
        lists.departures = merge_departures(lists.by_quantile, lists.by_percentile);
    return lists;
}

// The data object comes first because it fills ref, which the graphs share. Leverage plots need
// leverage distances, the quantile and percentile plots need ranks, and the histogram needs
// neither.
void case_graphs(PROCSTATE* ps, const GROUPREC& g, const CaseData& data, bool has_lev, bool ranked,
                 const CasePlotSwitches& plots) {
    OUTDATAREF ref{};
    case_data_object(ps, g, data, ranked, &ref);
    const std::string title = group_graph_title(g);
    if (plots.leverage && has_lev)
        case_graph(ps, "ResidualByLeverage", msg::kLabelResidualByLeverage, title, ref, true,
                   data.c_l, data.c_r);
    if (plots.quantile && ranked)
        case_graph(ps, "ResidualByQuantile", msg::kLabelResidualByQuantile, title, ref);
    if (plots.percentile && ranked)
        case_graph(ps, "ResPercentileByExpPercentile", msg::kLabelPercentilePlot, title, ref);
    if (plots.histogram)
        case_graph(ps, "CaseResidualHistogram", msg::kLabelCaseHistogram, title, ref);
}

}  // namespace

// The limit is the square root of the chi-square quantile at 1 - alpha, to match distances that
// are not squared. With alpha 0.05 and df 1 the quantile is about 3.84 and the limit about 1.96.
double case_critical_value(double alpha, int df) {
    double x = 0.0;
    // At alpha 1 the quantile of probability 0 is 0: every case is flagged.
    if (df >= 1 && alpha == 1.0) return 0.0;
    // Writing the range test as a negation makes a NaN alpha fail it as well.
    if (df < 1 || !(alpha > 0.0 && alpha < 1.0) ||
        pelox::numeric::compute_chisq_quantile(1.0 - alpha, df, &x) != 0)
        return kNoCriticalValue;
    return std::sqrt(x);
}

int print_case_diagnostic_tables(PROCSTATE* ps, GROUPREC* g, const CaseResidualWeights& w,
                                 const double* resdist, const double* levdist, const int32_t* ranks,
                                 int64_t rows, bool has_lev, const CasePlotSwitches& plots) {
    const CaseLimits c = case_limits(*g, w.partition, resdist, levdist, rows, has_lev);
    // The optional lets the lists be built inside the try block and still be used after it.
    std::optional<CaseLists> formed;
    try {
        // All lists are formed before the first table is opened, so running out of memory here
        // returns without a partly printed set of tables.
        formed.emplace(case_lists(c, resdist, levdist, ranks, rows));
    } catch (const std::bad_alloc&) {
        return kCaseTablesNoMemory;
    }
    const CaseLists& lists = *formed;

    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    // Same three columns in both tables, but each table names its own class second.
    static const char* kOutlierClasses[3] = {"DiagClass", "OutlierClass", "LeverageClass"};
    static const char* kLeverageClasses[3] = {"DiagClass", "LeverageClass", "OutlierClass"};
    if (lists.outliers.count > 0)
        ranked_table(ps, *g, "Outlier", msg::kLabelOutlier, "Residual", kOutlierClasses, c.alpha_r,
                     lists.outliers, c.n_outl, levdist, c.c_l, 3, 1, 1, has_lev);
    if (lists.leverage.count > 0)
        ranked_table(ps, *g, "Leverage", msg::kLabelLeverage, "Leverage", kLeverageClasses,
                     c.alpha_l, lists.leverage, c.n_levout, resdist, c.c_r, 2, 1, 2, true);
    if (ranks != nullptr && (lists.by_quantile.count > 0 || lists.by_percentile.count > 0))
        departure_table(ps, *g, lists.by_quantile, lists.by_percentile, lists.departures);
    // The data object exists to feed the graphs, so it is skipped when no plot is requested.
    if (plots.any()) {
        const CaseData data{resdist,
                            levdist,
                            rows,
                            c.c_r,
                            c.c_l,
                            &lists.outliers,
                            &lists.leverage,
                            &lists.by_quantile,
                            &lists.by_percentile,
                            &lists.percentiles};
        case_graphs(ps, *g, data, has_lev, ranks != nullptr, plots);
    }
    // A refused list costs only its own table and the marks drawn from it. The other output has
    // been sent by now, so this nonzero code can accompany printed tables.
    return lists.outliers.refused || lists.leverage.refused ? kCaseTablesNoMemory : 0;
}

}  // namespace pelox::output
