// The one-variable list tables of the list languages.
#include "output/estimates/variable_list.h"

#include <algorithm>

using pelox::evaluate::STDSOLEVAL;

namespace pelox::output {

namespace {

// Prints one table from several lists of one-variable entries. The entries are first gathered into
// row references that passed the language's rules, then measured for the column widths, and only
// then emitted. With the ordered switch the gathered rows are regrouped by SpecType; without it
// they keep the order of the lists.
constexpr int kMinVariableWidth = 8;

// A row to show: its list, its place in it and its SpecType.
struct RowRef {
    int list;
    int32_t at;
    int32_t spec_type;
};

// The test for use by the model comes first, so classify sees only entries the model uses. A
// RowRef holds positions, not names, and the lists must outlive it.
std::vector<RowRef> shown_rows(const VarList* lists, int n, const VarListRules& rules) {
    std::vector<RowRef> all;
    for (int l = 0; l < n; ++l) {
        for (int32_t i = 0; i < lists[l].count; ++i) {
            const VARSPEC& b = *lists[l].block;
            int32_t spec_type = 0;
            if (!entry_in_model(b.parms[i]) || !rules.classify(b.variables[i].index, &spec_type))
                continue;
            all.push_back(RowRef{l, i, spec_type});
        }
    }
    return all;
}

// Rows keep their list order within a pass: SpecTypes 1, 2, 1 with passes {2, 1} come out as the
// second row, then the first and the third.
std::vector<RowRef> in_pass_order(const std::vector<RowRef>& all,
                                  const std::vector<int32_t>& passes) {
    std::vector<RowRef> rows;
    for (int32_t pass : passes)
        for (const RowRef& r : all)
            if (r.spec_type == pass) rows.push_back(r);
    return rows;
}

}  // namespace

void print_variable_list(const ListSettings& st, const char* base, int label, STDSOLEVAL* ev,
                         const VarList* lists, int list_count, const VarListRules& rules,
                         bool add_foot) {
    const std::vector<RowRef> all = shown_rows(lists, list_count, rules);
    if (all.empty()) return;
    int longest_variable = 0, longest_parameter = 0;
    for (const RowRef& r : all) {
        const VARSPEC& b = *lists[r.list].block;
        longest_variable = std::max(longest_variable, name_width(b.variables[r.at]));
        longest_parameter = std::max(longest_parameter, parameter_width(st.ps, b.parms[r.at]));
    }
    ListTable t(st, base, label, ev);
    t.name_column("Variable", t.row().var1, longest_variable, kMinVariableWidth);
    t.close_columns(longest_parameter, add_foot, add_foot && st.phase == RESULTS_MODEL_SETUP);
    // The widths above come from all gathered rows, so a row that the passes drop can still widen
    // a column.
    for (const RowRef& r : st.ordered ? in_pass_order(all, rules.passes) : all) {
        const VARSPEC& b = *lists[r.list].block;
        t.clear_names();
        put_name(t.row().var1, b.variables[r.at]);
        t.row().spec_type = r.spec_type;
        ListEntry e = raw_entry(st.ps, b.parms[r.at], b.values[r.at]);
        rules.locate(b.variables[r.at].index, r.spec_type, &e);
        t.emit(e, b.parms[r.at]);
    }
    t.finish();
}

}  // namespace pelox::output
