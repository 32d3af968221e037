// The PATH reader of model data sets: paths, partial variances and
// covariances and means, each parameter location once whatever its form (a
// second row of a location is refused, as a program refuses it).
#include <array>
#include <cstring>

#include "core/host/host_bindings.h"
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_reader.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/model_pool.h"
#include "languages/path_language.h"

using pelox::core::host_emit_message;
using pelox::languages::allocate_pairspec;
using pelox::languages::allocate_varspec;
using pelox::languages::model_zeroed;

namespace pelox::datasets {

namespace g = pelox::grammar;

namespace {

constexpr int32_t kSite = 2410;

// The row kinds the PATH reader takes.
enum PathRowKind : int {
    PROW_LEFT,
    PROW_RIGHT,
    PROW_ONEPATH,
    PROW_PVARPATH,
    PROW_PCOVPATH,
    PROW_PVAR,
    PROW_PCOV,
    PROW_MEAN,
};

constexpr MdlWord kWords[] = {
    {"LEFT", PROW_LEFT, false},         {"RIGHT", PROW_RIGHT, false},
    {"ONEPATH", PROW_ONEPATH, false},   {"PVARPATH", PROW_PVARPATH, false},
    {"PCOVPATH", PROW_PCOVPATH, false}, {"PVAR", PROW_PVAR, false},
    {"ADDPVAR", PROW_PVAR, true},       {"PCOV", PROW_PCOV, false},
    {"ADDPCOV", PROW_PCOV, true},       {"MEAN", PROW_MEAN, false},
    {"ADDMEAN", PROW_MEAN, true},
};

struct Entry {
    const MdlRow* row;
    int kind;
    const char* word;  // the row's word, for messages
    std::string a;     // first name (see location)
    std::string b;
};

// The parameter location of an entry: what it describes and its variables.
// Two entries of one location are the entries a program refuses as given
// twice: a path as LEFT or RIGHT, a variance as PVAR, PVARPATH or the
// covariance of a variable with itself, a mean as MEAN or ONEPATH.
enum LocationKind : int { LOC_PATH, LOC_MEAN, LOC_VARIANCE, LOC_COVARIANCE };
struct Location {
    int kind;
    std::string a;  // outcome of a path, the variable, or a covariance's first
    std::string b;  // predictor of a path, or a covariance's second
};

Location location_of(const Entry& e) {
    switch (e.kind) {
        case PROW_LEFT:
            return {LOC_PATH, e.a, e.b};
        case PROW_RIGHT:
            return {LOC_PATH, e.b, e.a};
        case PROW_ONEPATH:
        case PROW_MEAN:
            return {LOC_MEAN, e.b, ""};
        case PROW_PVARPATH:
        case PROW_PVAR:
            return {LOC_VARIANCE, e.b, ""};
        default:
            if (mdl_same_name(e.a, e.b)) return {LOC_VARIANCE, e.a, ""};
            return {LOC_COVARIANCE, e.a, e.b};
    }
}

bool same_location(const Location& x, const Location& y) {
    if (x.kind != y.kind) return false;
    if (x.kind == LOC_COVARIANCE)
        return (mdl_same_name(x.a, y.a) && mdl_same_name(x.b, y.b)) ||
               (mdl_same_name(x.a, y.b) && mdl_same_name(x.b, y.a));
    return mdl_same_name(x.a, y.a) && mdl_same_name(x.b, y.b);
}

// The lists of the PATH record an entry goes to.
enum PathList : int { LIST_PATHS, LIST_PVAR, LIST_PCOV, LIST_MEAN, LIST_COUNT };

PathList list_of(int kind) {
    switch (kind) {
        case PROW_PVAR:
            return LIST_PVAR;
        case PROW_PCOV:
            return LIST_PCOV;
        case PROW_MEAN:
            return LIST_MEAN;
        default:
            return LIST_PATHS;
    }
}

void message_with_word(int number, const MODELREC* m, const char* variable, const char* word) {
    host_emit_message(msg::kCatalogue, number, m->display_name_length, m->display_name,
                      static_cast<int>(std::strlen(variable)), variable,
                      static_cast<int>(std::strlen(word)), word);
}

// The names an entry needs: a and b of the entry, in the row's order;
// false after message 2423 for each missing one.
bool take_names(Entry* e, const MODELREC* m) {
    const MdlRow& r = *e->row;
    bool need1 = false, need2 = false;
    switch (e->kind) {
        case PROW_LEFT:
        case PROW_RIGHT:
        case PROW_PCOVPATH:
        case PROW_PCOV:
            need1 = need2 = true;
            e->a = r.var1;
            e->b = r.var2;
            break;
        case PROW_ONEPATH:
            need2 = true;
            e->b = r.var2;
            break;
        case PROW_PVARPATH:
            need2 = true;
            e->b = r.var2.empty() ? r.var1 : r.var2;
            e->a = e->b;
            break;
        default:  // PVAR, MEAN name _VAR1_
            need1 = true;
            e->a = e->b = r.var1;
            break;
    }
    bool ok = true;
    if (need1 && r.var1.empty()) {
        mdl_name_missing(m, "_VAR1_", e->word);
        ok = false;
    }
    if (need2 && e->b.empty()) {
        mdl_name_missing(m, "_VAR2_", e->word);
        ok = false;
    }
    return ok;
}

// The value check of a fixed entry without value; false after its message.
bool check_value(const Entry& e, const MODELREC* m) {
    if (!mdl_fixed_without_value(*e.row)) return true;
    const int l = m->display_name_length;
    const char* t = m->display_name;
    auto n = [](const std::string& s) { return static_cast<int>(s.size()); };
    switch (e.kind) {
        case PROW_ONEPATH:
            host_emit_message(msg::kCatalogue, msg::kPathToOneWithoutValue, l, t, 7, "ONEPATH",
                              n(e.b), e.b.c_str());
            break;
        case PROW_PVARPATH:
            host_emit_message(msg::kCatalogue, msg::kPathToOneWithoutValue, l, t, 8, "PVARPATH",
                              n(e.b), e.b.c_str());
            break;
        case PROW_PCOVPATH:
            host_emit_message(msg::kCatalogue, msg::kPcovPathWithoutValue, l, t, 8, "PCOVPATH",
                              n(e.a), e.a.c_str(), n(e.b), e.b.c_str());
            break;
        case PROW_LEFT:
            host_emit_message(msg::kCatalogue, msg::kPathWithoutValue, l, t, 4, "LEFT", n(e.a),
                              e.a.c_str());
            break;
        case PROW_RIGHT:
            host_emit_message(msg::kCatalogue, msg::kPathWithoutValue, l, t, 5, "RIGHT", n(e.b),
                              e.b.c_str());
            break;
        case PROW_PCOV:
            host_emit_message(msg::kCatalogue, msg::kCovWithoutValue, l, t, 4, "PCOV", n(e.a),
                              e.a.c_str(), n(e.b), e.b.c_str());
            break;
        default:
            host_emit_message(msg::kCatalogue, msg::kListEntryWithoutValue, l, t, 4,
                              e.kind == PROW_MEAN ? "MEAN" : "PVAR", n(e.a), e.a.c_str());
            break;
    }
    return false;
}

int32_t path_code(int kind) {
    switch (kind) {
        case PROW_LEFT:
            return g::PATH_LEFT;
        case PROW_RIGHT:
            return g::PATH_RIGHT;
        case PROW_ONEPATH:
            return g::PATH_MEAN;
        case PROW_PVARPATH:
            return g::PATH_VAR;
        default:
            return g::PATH_COV;
    }
}

// The entries each list holds; false after message 8905 for each entry of
// a location an earlier entry gives.
bool count_entries(const std::vector<Entry>& entries, const MODELREC* m,
                   std::array<int, LIST_COUNT>* counts) {
    std::vector<const Entry*> placed;
    bool once = true;
    for (const Entry& e : entries) {
        const bool placed_now = mdl_place(
            &placed, &e,
            [](const Entry* x, const Entry* y) {
                return same_location(location_of(*x), location_of(*y));
            },
            [](const Entry* x) { return x->row; }, m);
        if (placed_now) ++(*counts)[list_of(e.kind)];
        once = placed_now && once;
    }
    return once;
}

// The model's PATH record with room for the entries of each list.
PATHSPEC* path_record(MODELREC* m, const std::array<int, LIST_COUNT>& counts) {
    auto* s = model_zeroed<PATHSPEC>(1, kSite);
    m->language_record = s;
    const int np = counts[LIST_PATHS];
    if (np > 0) {
        s->path_code = model_zeroed<int32_t>(np, kSite);
        s->path_left = model_zeroed<NAMEREF>(np, kSite);
        s->path_right = model_zeroed<NAMEREF>(np, kSite);
        s->path_parm = model_zeroed<NAMEREF>(np, kSite);
        s->path_value = model_zeroed<double>(np, kSite);
    }
    if (counts[LIST_PVAR] > 0) allocate_varspec(&s->pvar, counts[LIST_PVAR]);
    if (counts[LIST_PCOV] > 0) allocate_pairspec(&s->pcov, counts[LIST_PCOV]);
    if (counts[LIST_MEAN] > 0) allocate_varspec(&s->mean, counts[LIST_MEAN]);
    return s;
}

// Puts a kept entry into its list; false after the message of a path from
// a variable to itself or of a fixed entry without a value.
bool put_entry(PATHSPEC* s, const Entry& e, const MODELREC* m) {
    if ((e.kind == PROW_LEFT || e.kind == PROW_RIGHT) && mdl_same_name(e.a, e.b)) {
        message_with_word(msg::kPathToItself, m, e.a.c_str(),
                          e.kind == PROW_LEFT ? "LEFT" : "RIGHT");
        return false;
    }
    if (!check_value(e, m)) return false;
    const NAMEREF parm = mdl_parameter_reference(*e.row);
    const double value = e.row->estim;
    switch (list_of(e.kind)) {
        case LIST_PATHS: {
            const int32_t at = s->npath++;
            s->path_code[at] = path_code(e.kind);
            s->path_left[at] =
                e.kind == PROW_ONEPATH ? NAMEREF{nullptr, 0, 0} : mdl_pool_name(e.a, 0);
            s->path_right[at] = mdl_pool_name(e.b, 0);
            s->path_parm[at] = parm;
            s->path_value[at] = value;
            break;
        }
        case LIST_PVAR:
        case LIST_MEAN: {
            VARSPEC& list = e.kind == PROW_PVAR ? s->pvar : s->mean;
            const int32_t at = e.kind == PROW_PVAR ? s->npvar++ : s->nmean++;
            list.variables[at] = mdl_pool_name(e.a, 0);
            list.parms[at] = parm;
            list.values[at] = value;
            break;
        }
        default: {
            const int32_t at = s->npcov++;
            s->pcov.first[at] = mdl_pool_name(e.a, 0);
            s->pcov.second[at] = mdl_pool_name(e.b, 0);
            s->pcov.parms[at] = parm;
            s->pcov.values[at] = value;
            break;
        }
    }
    return true;
}

}  // namespace

MdlReadResult read_path_rows(MDLREADER* reader, MODELREC* m, bool added) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    std::vector<Entry> entries;
    const MdlReadResult taken =
        mdl_take_rows(rows, kWords, added, [&](const MdlRow& row, const MdlWord& w) {
            Entry e{&row, w.kind, w.word, "", ""};
            const bool named = take_names(&e, m);
            entries.push_back(e);
            return named;
        });
    if (taken != MDLREAD_READ) return taken;
    if (!check_role_list(rows, "PATHVAR", kPathListRoles, m)) return MDLREAD_SPECIFICATION_ERROR;
    std::array<int, LIST_COUNT> counts{};
    if (!count_entries(entries, m, &counts)) return MDLREAD_SPECIFICATION_ERROR;
    PATHSPEC* s = path_record(m, counts);
    for (const Entry& e : entries) {
        if (!put_entry(s, e, m)) return MDLREAD_ROW_REFUSED;
    }
    return MDLREAD_READ;
}

}  // namespace pelox::datasets
