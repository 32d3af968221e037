// The PATH list table (PATHList) and the merged list that puts every
// variance, covariance and mean of the model after its paths.
#include <algorithm>
#include <vector>

#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/path_language.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/list_tables.h"

using pelox::core::pmemfre;
using pelox::core::PoolArena;
using pelox::core::TEMPMEM;
using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;
using pelox::evaluate::STDSOLEVAL;

namespace pelox::output {

namespace g = pelox::grammar;

namespace {

// Prints the path list of a PATH model as one table, and can first widen that list with the
// model's variances, covariances and means. The table printer reads the list only through the
// PATHSPEC fields, so the merged form swaps new arrays into those fields, calls the same printer,
// and puts the old arrays back on scope exit. Within the printer, one pass over the entries
// measures column widths, then the chosen rows are written one at a time into the table's shared
// row and emitted.
constexpr int kMinVarWidth = 4;
constexpr int kMeanSourceWidth = 1;  // the constant "1" of a mean entry
constexpr int32_t kMergeSite = 9110;

// The path list as PATHSPEC holds it at the time of the call.
struct PathEntries {
    const int32_t* codes;
    const NAMEREF* first;
    const NAMEREF* second;
    const NAMEREF* parms;
    const double* values;
    int32_t count;
};

// A negative index never matches, so two names without a variable index are not taken for the same
// variable even when their indexes are equal.
bool same_variable(const NAMEREF& a, const NAMEREF& b) {
    return a.index == b.index && a.index >= 0;
}

bool is_path(int32_t code) { return code == g::PATH_RIGHT || code == g::PATH_LEFT; }

// Passes of the ordered form: paths, means, variances, covariances.
enum PathPass : int { PASS_PATHS, PASS_MEANS, PASS_VARIANCES, PASS_COVARIANCES, PASS_NONE };

// A PATH_COV entry whose two names are the same variable counts as a variance: index 3 with 3
// lists among the variances, 3 with 5 in the last pass. A code outside the four kinds gets
// PASS_NONE, which the ordered form leaves out and the unordered form keeps.
PathPass pass_of(const PathEntries& l, int32_t i) {
    const int32_t c = l.codes[i];
    if (is_path(c)) return PASS_PATHS;
    if (c == g::PATH_MEAN) return PASS_MEANS;
    if (c == g::PATH_VAR) return PASS_VARIANCES;
    if (c == g::PATH_COV)
        return same_variable(l.first[i], l.second[i]) ? PASS_VARIANCES : PASS_COVARIANCES;
    return PASS_NONE;
}

// Returns indexes into the list, filtered first and ordered second. Each pass scans the kept
// indexes from the start, so entries of one pass stay in list order: codes mean, right, variance,
// left at 0 to 3 come out as 1, 3, 0, 2.
std::vector<int32_t> shown_rows(const PathEntries& l, ResultsPhase phase, bool ordered) {
    std::vector<int32_t> all;
    for (int32_t i = 0; i < l.count; ++i) {
        if (!entry_in_model(l.parms[i])) continue;
        // The standardized table leaves means and intercepts out.
        if (phase == RESULTS_STANDARDIZED && l.codes[i] == g::PATH_MEAN) continue;
        all.push_back(i);
    }
    if (!ordered) return all;
    std::vector<int32_t> rows;
    for (int pass = PASS_PATHS; pass < PASS_NONE; ++pass)
        for (int32_t i : all)
            if (pass_of(l, i) == pass) rows.push_back(i);
    return rows;
}

// Must follow the same cases as the Var1 switch in print_path_list, because the column is sized
// from this width before a row is written.
int var1_width(const PathEntries& l, int32_t i) {
    switch (l.codes[i]) {
        case g::PATH_MEAN:
            return kMeanSourceWidth;
        case g::PATH_VAR:
            return name_width(l.second[i]);
        default:
            return name_width(l.first[i]);
    }
}

// The standardized handling of entry i: paths scale by the variances of both
// variables, a variance or covariance of exogenous variables alone is 1.
void set_standardization(const PATHSPEC* s, const PathEntries& l, int32_t i, ListEntry* e) {
    const int32_t c = l.codes[i];
    const NAMEREF& a = l.first[i];
    const NAMEREF& b = l.second[i];
    if (is_path(c)) {
        e->std_kind = STD_PATH;
        // The row is the variable the arrow points at. With first index 2 and second index 5,
        // PATH_RIGHT gives row 5 and column 2, PATH_LEFT row 2 and column 5.
        e->std_row = c == g::PATH_RIGHT ? b.index : a.index;
        e->std_column = c == g::PATH_RIGHT ? a.index : b.index;
    } else if (c == g::PATH_VAR) {
        e->unit_when_standardized = path_exogenous(s, b.index);
        e->std_kind = STD_COVARIANCE;
        e->std_row = e->std_column = b.index;
    } else {
        // For two different variables the unit flag is false, so only a variable paired with
        // itself can be fixed at 1. Mean entries also reach this branch in the phases where
        // shown_rows keeps them.
        e->unit_when_standardized = same_variable(a, b) && path_exogenous(s, a.index);
        e->std_kind = STD_COVARIANCE;
        e->std_row = a.index;
        e->std_column = b.index;
    }
}

// Appends the entries of one one-variable list with the given code.
void append_variables(const VARSPEC& b, int32_t n, int32_t code, NAMEREF* first, NAMEREF* second,
                      NAMEREF* parms, int32_t* codes, double* values, int32_t* at) {
    // The cursor is shared by successive calls, so each list lands right after the one before.
    // Nothing checks the room left; the total in build_merged_path_list has to cover the n
    // entries.
    for (int32_t i = 0; i < n; ++i, ++*at) {
        // Both sides get the variable, because a PATH_VAR entry is read from its second name.
        first[*at] = second[*at] = b.variables[i];
        parms[*at] = b.parms[i];
        values[*at] = b.values[i];
        codes[*at] = code;
    }
}

void append_pairs(const PAIRSPEC& b, int32_t n, NAMEREF* first, NAMEREF* second, NAMEREF* parms,
                  int32_t* codes, double* values, int32_t* at) {
    for (int32_t i = 0; i < n; ++i, ++*at) {
        first[*at] = b.first[i];
        second[*at] = b.second[i];
        parms[*at] = b.parms[i];
        values[*at] = b.values[i];
        codes[*at] = g::PATH_COV;
    }
}

// The path list of a PATHSPEC: its count and its five arrays.
struct PathListFields {
    int32_t count;
    int32_t* codes;
    NAMEREF* first;
    NAMEREF* second;
    NAMEREF* parms;
    double* values;
};

// The merged list put in place of a PATH model's path list for as long as
// the object lives; the model's own list is put back and the merged list's pool
// released however the table ends (a refused table, a stopped step).
class MergedPathListInPlace {
  public:
    MergedPathListInPlace(PATHSPEC* spec, ResultsPhase phase)
        : spec_(spec), own_{spec->npath,      spec->path_code, spec->path_left,
                            spec->path_right, spec->path_parm, spec->path_value} {
        PathListFields merged{0, nullptr, nullptr, nullptr, nullptr, nullptr};
        // With nothing to merge the count stays 0 and the pointers null, and print_path_list then
        // returns at once. The swap comes after the build, which still reads the model's own
        // arrays from the same spec.
        build_merged_path_list(&merged.first, &merged.second, &merged.parms, &merged.codes,
                               &merged.values, &merged.count, spec, &pool_, phase);
        put(merged);
    }
    ~MergedPathListInPlace() {
        // The own arrays go back before the pool is freed, so the spec is not left pointing at
        // released memory.
        put(own_);
        if (pool_ != 0) pmemfre(TEMPMEM, &pool_);
    }
    // A copy would restore the list and free the same pool a second time.
    MergedPathListInPlace(const MergedPathListInPlace&) = delete;
    MergedPathListInPlace& operator=(const MergedPathListInPlace&) = delete;

  private:
    void put(const PathListFields& l) {
        spec_->npath = l.count;
        spec_->path_code = l.codes;
        spec_->path_left = l.first;
        spec_->path_right = l.second;
        spec_->path_parm = l.parms;
        spec_->path_value = l.values;
    }

    PATHSPEC* spec_;
    PathListFields own_;
    int32_t pool_ = 0;
};

}  // namespace

int build_merged_path_list(NAMEREF** first, NAMEREF** second, NAMEREF** parms, int32_t** codes,
                           double** values, int32_t* count, const PATHSPEC* s, int32_t* pool_handle,
                           ResultsPhase phase) {
    *count = 0;
    // The early returns leave the array pointers untouched and only the count set, so a caller
    // must test the count or preset the pointers.
    if (s == nullptr) return 0;
    const bool means = phase != RESULTS_STANDARDIZED;
    // Has to add up exactly the lists appended below, under the same means condition. With 4
    // paths, 2 variances, 1 covariance and 2 means it gives 9, or 7 in the standardized phase.
    const int32_t n = s->npath + s->npvar + s->ndef_var_exo + s->ndef_var_endo + s->npcov +
                      s->ndef_cov + (means ? s->nmean + s->ndef_mean : 0);
    if (n <= 0) return 0;
    PoolArena merged(TEMPMEM, pool_handle, kMergeSite);
    NAMEREF* f = merged.take<NAMEREF>(n);
    NAMEREF* sec = merged.take<NAMEREF>(n);
    NAMEREF* p = merged.take<NAMEREF>(n);
    double* v = merged.take<double>(n);
    int32_t* c = merged.take<int32_t>(n);
    int32_t at = 0;
    for (int32_t i = 0; i < s->npath; ++i, ++at) {
        f[at] = s->path_left[i];
        sec[at] = s->path_right[i];
        p[at] = s->path_parm[i];
        v[at] = s->path_value[i];
        c[at] = s->path_code[i];
    }
    append_variables(s->pvar, s->npvar, g::PATH_VAR, f, sec, p, c, v, &at);
    append_variables(s->def_var_exo, s->ndef_var_exo, g::PATH_VAR, f, sec, p, c, v, &at);
    append_variables(s->def_var_endo, s->ndef_var_endo, g::PATH_VAR, f, sec, p, c, v, &at);
    append_pairs(s->pcov, s->npcov, f, sec, p, c, v, &at);
    append_pairs(s->def_cov, s->ndef_cov, f, sec, p, c, v, &at);
    if (means) {
        append_variables(s->mean, s->nmean, g::PATH_MEAN, f, sec, p, c, v, &at);
        append_variables(s->def_mean, s->ndef_mean, g::PATH_MEAN, f, sec, p, c, v, &at);
    }
    *first = f;
    *second = sec;
    *parms = p;
    *codes = c;
    *values = v;
    *count = at;
    return 0;
}

void print_path_list(MODELREC* model, PATHSPEC* s, ResultsPhase phase, STDSOLEVAL* ev) {
    if (model == nullptr || s == nullptr || s->npath <= 0) return;
    const PathEntries l{s->path_code, s->path_left,  s->path_right,
                        s->path_parm, s->path_value, s->npath};
    const ListSettings st = list_settings(model, phase, true);

    const std::vector<int32_t> listed = shown_rows(l, phase, false);
    int longest1 = 0, longest2 = 0, longest_parameter = 0;
    bool has_means = false;
    // Covers the means that the standardized table drops, since has_means decides about the
    // footnote and shown_rows has already filtered them out.
    for (int32_t i = 0; i < l.count; ++i) {
        if (!entry_in_model(l.parms[i])) continue;
        has_means = has_means || l.codes[i] == g::PATH_MEAN;
        longest1 = std::max(longest1, var1_width(l, i));
        longest2 = std::max(longest2, name_width(l.second[i]));
        longest_parameter = std::max(longest_parameter, parameter_width(st.ps, l.parms[i]));
    }
    // A standardized list holding nothing but means still goes on, giving a table without rows
    // whose footnote tells why.
    if (listed.empty() && !has_means) return;

    ListTable t(st, "PATHList", msg::kPathListLabel, ev);
    t.name_column("Var1", t.row().var1, longest1, kMinVarWidth);
    t.int_column("Arrow", &t.row().arrow);
    if (longest2 > 0) t.name_column("Var2", t.row().var2, longest2, kMinVarWidth);
    // The footnote says that the standardized table leaves the means out.
    const bool left_out = phase == RESULTS_STANDARDIZED && has_means;
    t.close_columns(longest_parameter, left_out, left_out);

    for (int32_t i : shown_rows(l, phase, st.ordered)) {
        const int32_t c = l.codes[i];
        // The row is reused, and a code outside the switch sets no Var1, so the name of the
        // previous row would otherwise remain.
        t.clear_names();
        switch (c) {
            case g::PATH_RIGHT:
            case g::PATH_LEFT:
            case g::PATH_COV:
                put_name(t.row().var1, l.first[i]);
                break;
            case g::PATH_MEAN:
                put_text(t.row().var1, "1");
                break;
            case g::PATH_VAR:
                put_name(t.row().var1, l.second[i]);
                break;
            default:
                break;
        }
        put_name(t.row().var2, l.second[i]);
        t.row().spec_type = c;
        t.row().arrow = c;
        ListEntry e = raw_entry(st.ps, l.parms[i], l.values[i]);
        set_standardization(s, l, i, &e);
        t.emit(e, l.parms[i]);
    }
    t.finish();
}

void print_merged_path_list(MODELREC* model, PATHSPEC* s, ResultsPhase phase, STDSOLEVAL* ev) {
    if (model == nullptr || s == nullptr) return;
    // Needs a name: an unnamed temporary would end with its statement and restore the list before
    // the table is printed.
    const MergedPathListInPlace merged(s, phase);
    print_path_list(model, s, phase, ev);
}

}  // namespace pelox::output
