// The covariance lists of a PATH model: covariances among exogenous
// variables (PATHCovVars), among the errors of endogenous variables
// (PATHCovErrors) and between the two (PATHCovVarErr); LINEQSCovExog is
// handed to the LINEQS printers.
#include <algorithm>
#include <utility>
#include <vector>

#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "languages/path_language.h"
#include "output/estimates/lineqs_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/list_tables.h"
#include "pelox_codes.h"

using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STDSOLEVAL;
using pelox::languages::VAR_LAT_EXO;
using pelox::languages::VAR_OBS_ENDO;
using pelox::languages::VAR_OBS_EXO;

namespace pelox::output {

namespace {

constexpr int kMinVarWidth = 4;

enum CovarianceKind : int {
    COV_LINEQS = 0,
    COV_VARIABLES = 1,
    COV_ERRORS = 2,
    COV_VARIABLE_ERROR = 3
};

// Describes the table of one covariance kind. Its SpecTypes are negative and run downward, so
// first_type is the larger number, and range tests and loops must go from it down to last_type.
struct KindInfo {
    const char* base;
    int label;
    int32_t first_type;  // SpecTypes first_type down to last_type
    int32_t last_type;
    bool reads_added;
};

// Indexed directly by CovarianceKind, so the entries must stay in the order of that enum. The
// first one only holds the place of COV_LINEQS, which never gets as far as the lookup.
constexpr KindInfo kKinds[] = {
    {"LINEQSCovExog", msg::kLineqsCovarianceLabel, -11, -13, true},
    {"PATHCovVars", msg::kCovariancesAmongExogenousVariables, -14, -16, true},
    {"PATHCovErrors", msg::kCovariancesAmongErrors, -17, -19, false},
    {"PATHCovVarErr", msg::kCovariancesBetweenExogenousVariablesAndErrors, -20, -23, false},
};

// Place of a class in the order of the names of a row: exogenous before
// endogenous, manifest before latent.
int rank_of(int32_t variable_class) {
    switch (variable_class) {
        case VAR_OBS_EXO:
            return 0;
        case VAR_LAT_EXO:
            return 1;
        case VAR_OBS_ENDO:
            return 2;
        // Classes not named above share the last place, so the result is always a valid index into
        // the table of pair_type.
        default:
            return 3;
    }
}

// SpecType of a pair of ranks in row order (first <= second).
int32_t pair_type(int first, int second) {
    // Only the upper triangle is filled. The zeros below it belong to no kind's range and are not
    // looked up, because classify puts the smaller rank first. Ranks 0 and 2 give -20, an
    // exogenous variable with an error.
    static constexpr int32_t kTypes[4][4] = {
        {-14, -16, -20, -21},
        {0, -15, -22, -23},
        {0, 0, -17, -19},
        {0, 0, 0, -18},
    };
    return kTypes[first][second];
}

// One shown row: its list, its place, its SpecType and whether its names
// are exchanged.
struct PairRow {
    int list;
    int32_t at;
    int32_t spec_type;
    bool swapped;
};

struct PairList {
    const PAIRSPEC* block;
    int32_t count;
};

// Returns false for entries outside the model or with an unknown variable, and the caller then
// ignores the row. If the first variable is observed endogenous (rank 2) and the second observed
// exogenous (rank 0), the row is marked as swapped and gets pair_type(0, 2) = -20.
bool classify(const PATHSPEC* s, const PAIRSPEC& b, int32_t i, PairRow* row) {
    if (!entry_in_model(b.parms[i])) return false;
    const int32_t va = b.first[i].index;
    const int32_t vb = b.second[i].index;
    if (!path_variable_known(s, va) || !path_variable_known(s, vb)) return false;
    const int ra = rank_of(path_variable_class(s, va));
    const int rb = rank_of(path_variable_class(s, vb));
    row->swapped = ra > rb;
    row->spec_type = row->swapped ? pair_type(rb, ra) : pair_type(ra, rb);
    return true;
}

}  // namespace

// LINEQS lists are passed on at once. For PATH, the entries are classified and filtered by kind,
// the column widths are measured, the rows are put in order, and only then is the table opened and
// filled.
void print_covariance_list(MODELREC* model, PAIRSPEC* pairs, int32_t count, PAIRSPEC* added,
                           int32_t added_count, ResultsPhase phase, int kind, int language,
                           STDSOLEVAL* ev) {
    if (model != nullptr && language == LANG_LINEQS && kind == COV_LINEQS &&
        model->language_record != nullptr) {
        print_lineqs_covariance_list(model, static_cast<const LINEQSSPEC*>(model->language_record),
                                     pairs, count, added, added_count, phase, ev);
        return;
    }
    if (model == nullptr || language != LANG_PATH || kind < COV_VARIABLES ||
        kind > COV_VARIABLE_ERROR)
        return;
    if (model->language_record == nullptr) return;
    const auto* s = static_cast<const PATHSPEC*>(model->language_record);
    const KindInfo& info = kKinds[kind];
    // A null list counts as empty, and added pairs count only for kinds that read them, so the
    // loops below need no null tests of their own.
    const PairList lists[] = {{pairs, pairs != nullptr ? count : 0},
                              {added, info.reads_added && added != nullptr ? added_count : 0}};
    const int nlists = info.reads_added ? 2 : 1;
    // The comparison looks reversed because the codes are negative: for COV_ERRORS it accepts -17,
    // -18 and -19.
    auto in_kind = [&](int32_t t) { return t <= info.first_type && t >= info.last_type; };

    std::vector<PairRow> all;
    for (int l = 0; l < nlists; ++l) {
        for (int32_t i = 0; i < lists[l].count; ++i) {
            PairRow r{l, i, 0, false};
            if (classify(s, *lists[l].block, i, &r) && in_kind(r.spec_type)) all.push_back(r);
        }
    }
    // With no matching entry no table is opened, so an empty kind leaves no trace in the output.
    if (all.empty()) return;
    const ListSettings st = list_settings(model, phase, true);

    // Widths are measured on the names as shown, after the exchange, since Var1 and Var2 have
    // separate widths.
    int longest1 = 0, longest2 = 0, longest_parameter = 0;
    for (const PairRow& r : all) {
        const PAIRSPEC& b = *lists[r.list].block;
        const NAMEREF& n1 = r.swapped ? b.second[r.at] : b.first[r.at];
        const NAMEREF& n2 = r.swapped ? b.first[r.at] : b.second[r.at];
        longest1 = std::max(longest1, name_width(n1));
        longest2 = std::max(longest2, name_width(n2));
    }
    // Runs over the lists and not over the selected rows, so a parameter name on an entry of
    // another kind can widen the column too.
    for (int l = 0; l < nlists; ++l)
        for (int32_t i = 0; i < lists[l].count; ++i)
            if (entry_in_model(lists[l].block->parms[i]))
                longest_parameter =
                    std::max(longest_parameter, parameter_width(st.ps, lists[l].block->parms[i]));

    std::vector<PairRow> rows;
    if (st.ordered) {
        // One pass per SpecType, downward from first_type, groups the rows by type and keeps the
        // list order within each type.
        for (int32_t t = info.first_type; t >= info.last_type; --t)
            for (const PairRow& r : all)
                if (r.spec_type == t) rows.push_back(r);
    } else {
        rows = all;
    }

    ListTable t(st, info.base, info.label, ev);
    t.name_column("Var1", t.row().var1, longest1, kMinVarWidth);
    t.name_column("Var2", t.row().var2, longest2, kMinVarWidth);
    // Depends on the number of added entries in the list, not on whether one of them was selected
    // for this table.
    const bool add_foot = info.reads_added && lists[1].count > 0;
    t.close_columns(longest_parameter, add_foot, add_foot && phase == RESULTS_MODEL_SETUP);
    for (const PairRow& r : rows) {
        const PAIRSPEC& b = *lists[r.list].block;
        const NAMEREF& a = b.first[r.at];
        const NAMEREF& c = b.second[r.at];
        // The row's name cells are reused from entry to entry, so they are cleared before the new
        // names are put in.
        t.clear_names();
        put_name(t.row().var1, r.swapped ? c : a);
        put_name(t.row().var2, r.swapped ? a : c);
        t.row().spec_type = r.spec_type;
        ListEntry e = raw_entry(st.ps, b.parms[r.at], b.values[r.at]);
        // Set only for the variance of an exogenous variable, that is, when both sides are the
        // same variable.
        e.unit_when_standardized = path_exogenous(s, a.index) && a.index == c.index;
        e.std_kind = STD_COVARIANCE;
        // The stored order is used here even for a swapped row. The exchange affects only the
        // names shown, and a covariance is the same in either order.
        e.std_row = a.index;
        e.std_column = c.index;
        t.emit(e, b.parms[r.at]);
    }
    t.finish();
}

}  // namespace pelox::output
