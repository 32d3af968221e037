// The variance and mean lists of a PATH model: PATHVarParms and
// PATHMeansIntercepts; a LINEQS model's lists are handed to its own printers.
#include <algorithm>
#include <vector>

#include "languages/lineqs_language.h"
#include "languages/path_language.h"
#include "output/estimates/lineqs_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/list_tables.h"
#include "pelox_codes.h"

namespace {

constexpr int kVarianceLabel = 4839;
constexpr int kMeansLabel = 4848;
constexpr int kMinVariableWidth = 8;

// One list of one-variable entries.
struct VarList {
    const VARSPEC* block;
    int32_t count;
};

// A row to show: its list and its place in it.
struct RowRef {
    int list;
    int32_t at;
    int32_t spec_type;
};

constexpr int32_t kPathPasses[] = {VAR_OBS_EXO, VAR_LAT_EXO, VAR_OBS_ENDO, VAR_LAT_ENDO};

// The entries the table shows, in its row order: the lists one after
// another, or with the ordered-specification switch one pass per SpecType.
std::vector<RowRef> shown_rows(const PATHSPEC* s, const VarList* lists, int n, bool ordered) {
    std::vector<RowRef> all;
    for (int l = 0; l < n; ++l) {
        for (int32_t i = 0; i < lists[l].count; ++i) {
            const VARSPEC& b = *lists[l].block;
            if (!entry_in_model(b.parms[i]) || !path_variable_known(s, b.variables[i].index))
                continue;
            all.push_back(RowRef{l, i, path_variable_class(s, b.variables[i].index)});
        }
    }
    if (!ordered) return all;
    std::vector<RowRef> rows;
    for (int32_t pass : kPathPasses)
        for (const RowRef& r : all)
            if (r.spec_type == pass) rows.push_back(r);
    return rows;
}

// Longest variable and parameter names of the rows.
void longest_names(const PROCSTATE* ps, const VarList* lists, const std::vector<RowRef>& rows,
                   int* variable, int* parameter) {
    *variable = 0;
    *parameter = 0;
    for (const RowRef& r : rows) {
        const VARSPEC& b = *lists[r.list].block;
        *variable = std::max(*variable, name_width(b.variables[r.at]));
        *parameter = std::max(*parameter, parameter_width(ps, b.parms[r.at]));
    }
}

void print_rows(ListTable& t, const ListSettings& st, const VarList* lists,
                const std::vector<RowRef>& rows) {
    for (const RowRef& r : rows) {
        const VARSPEC& b = *lists[r.list].block;
        t.clear_names();
        put_name(t.row().var1, b.variables[r.at]);
        t.row().spec_type = r.spec_type;
        ListEntry e = raw_entry(st.ps, b.parms[r.at], b.values[r.at]);
        // Exogenous variables have unit variance in the standardized metric.
        e.unit_when_standardized = r.spec_type == VAR_OBS_EXO || r.spec_type == VAR_LAT_EXO;
        e.std_kind = STD_COVARIANCE;
        e.std_row = e.std_column = b.variables[r.at].index;
        t.emit(e, b.parms[r.at]);
    }
}

}  // namespace

void print_variance_list(MODELREC* model, void* language_record, int phase, int language,
                         STDSOLEVAL* ev) {
    if (model == nullptr || language_record == nullptr) return;
    if (language == LANG_LINEQS) {
        print_lineqs_variance_list(model, static_cast<const LINEQSSPEC*>(language_record), phase,
                                   ev);
        return;
    }
    if (language != LANG_PATH) return;
    const auto* s = static_cast<const PATHSPEC*>(language_record);
    const VarList lists[] = {{&s->pvar, s->npvar},
                             {&s->def_var_exo, s->ndef_var_exo},
                             {&s->def_var_endo, s->ndef_var_endo}};
    const ListSettings st = list_settings(model, phase, true);
    const std::vector<RowRef> rows = shown_rows(s, lists, 3, false);
    if (rows.empty()) return;
    int longest_variable = 0, longest_parameter = 0;
    longest_names(st.ps, lists, rows, &longest_variable, &longest_parameter);

    ListTable t(st, "PATHVarParms", kVarianceLabel, ev);
    t.name_column("Variable", t.row().var1, longest_variable, kMinVariableWidth);
    const bool add_foot = s->ndef_var_exo > 0 || s->ndef_var_endo > 0;
    t.close_columns(longest_parameter, add_foot, add_foot && phase == LIST_PHASE_INIT);
    print_rows(t, st, lists, shown_rows(s, lists, 3, st.ordered));
    t.finish();
}

void print_means_list(MODELREC* model, VARSPEC* user, int32_t user_count, VARSPEC* added,
                      int32_t added_count, int phase) {
    // Means have no standardized form.
    if (model == nullptr || phase == LIST_PHASE_STANDARDIZED) return;
    if (model->language_record == nullptr) return;
    if (effective_language(model) == LANG_LINEQS) {
        print_lineqs_means_list(model, static_cast<const LINEQSSPEC*>(model->language_record), user,
                                user_count, added, added_count, phase);
        return;
    }
    if (effective_language(model) != LANG_PATH) return;
    const auto* s = static_cast<const PATHSPEC*>(model->language_record);
    if (user_count + added_count <= 0) return;
    const VarList lists[] = {{user, user != nullptr ? user_count : 0},
                             {added, added != nullptr ? added_count : 0}};
    const ListSettings st = list_settings(model, phase, false);
    const std::vector<RowRef> rows = shown_rows(s, lists, 2, false);
    if (rows.empty()) return;
    int longest_variable = 0, longest_parameter = 0;
    longest_names(st.ps, lists, rows, &longest_variable, &longest_parameter);

    ListTable t(st, "PATHMeansIntercepts", kMeansLabel, nullptr);
    t.name_column("Variable", t.row().var1, longest_variable, kMinVariableWidth);
    const bool add_foot = added_count > 0;
    t.close_columns(longest_parameter, add_foot, add_foot && phase == LIST_PHASE_INIT);
    print_rows(t, st, lists, shown_rows(s, lists, 2, st.ordered));
    t.finish();
}
