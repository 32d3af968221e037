// The LINEQS reader of model data sets: the equations term by term and the
// variance, covariance and mean lists, each place once (a second row of a
// place is refused, as a program refuses it).
#include <cstring>

#include "core/host/host_bindings.h"
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_reader.h"
#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "languages/model_pool.h"

using pelox::core::host_emit_message;
using pelox::languages::allocate_pairspec;
using pelox::languages::allocate_varspec;
using pelox::languages::model_zeroed;

namespace pelox::datasets {

namespace {

constexpr int32_t kSite = 2409;
constexpr int16_t kMarkPlus = 2;

// The reader's own row kinds. A variance row falls under LROW_VARIANCE whether its word is
// VARIANCE or STD, and whether it is added or not; the added flag travels separately in Entry.
enum LineqsRowKind : int { LROW_TERM, LROW_VARIANCE, LROW_COV, LROW_MEAN };

// Each type word with its kind and whether it is an added word. Several words may share a kind:
// the code below picks entries by kind alone, so a new spelling of an existing kind needs a line
// here and no change in the fill functions.
constexpr MdlWord kWords[] = {
    {"EQUATION", LROW_TERM, false},     {"ADDINTE", LROW_TERM, true},
    {"VARIANCE", LROW_VARIANCE, false}, {"STD", LROW_VARIANCE, false},
    {"ADDVARIA", LROW_VARIANCE, true},  {"ADDSTD", LROW_VARIANCE, true},
    {"COV", LROW_COV, false},           {"ADDCOV", LROW_COV, true},
    {"MEAN", LROW_MEAN, false},         {"ADDMEAN", LROW_MEAN, true},
};

// The keyword of a kind in message 2423.
const char* message_word(int kind, bool added) {
    // The word is rebuilt from kind and flag, not taken from the row, so an STD row is reported as
    // VARIANCE and an ADDSTD row as ADDVARIA. The default case covers the remaining kind,
    // LROW_MEAN; a new kind needs its own case or it would be reported as a mean.
    switch (kind) {
        case LROW_TERM:
            return added ? "ADDINTE" : "EQUATION";
        case LROW_VARIANCE:
            return added ? "ADDVARIA" : "VARIANCE";
        case LROW_COV:
            return added ? "ADDCOV" : "COV";
        default:
            return added ? "ADDMEAN" : "MEAN";
    }
}

// A row together with what its type word meant. The row pointer leads into the vector held by
// read_lineqs_rows, so an Entry must not outlive that vector.
struct Entry {
    const MdlRow* row;
    int kind;
    bool added;
};

int text_length(const std::string& s) { return static_cast<int>(s.size()); }

// An equation term needs the dependent and the predictor, and a covariance both its variables;
// variances and means need the first name alone.
bool names_present(const Entry& e, const MODELREC* m) {
    const bool both = e.kind == LROW_TERM || e.kind == LROW_COV;
    return mdl_names_given(*e.row, both, message_word(e.kind, e.added), m);
}

// Handed to mdl_place so that it can get at the row behind an entry.
const MdlRow* row_of(const Entry* e) { return e->row; }

// The entries of one kind in row order, each place once (a variance as
// VARIANCE or STD); false after message 8905 for each repeated place.
bool distinct(const std::vector<Entry>& entries, int kind, const MODELREC* m,
              std::vector<const Entry*>* out) {
    // The pointers put in out lead into entries, which must not grow while they are in use.
    bool once = true;
    for (const Entry& e : entries) {
        if (e.kind != kind) continue;
        // mdl_place stands left of && on purpose: with once first, the short circuit would skip
        // the call after the first repeat, and later entries would be neither placed nor reported.
        once = mdl_place(
                   out, &e,
                   [kind](const Entry* x, const Entry* y) {
                       return kind == LROW_COV ? mdl_same_pair(*x->row, *y->row)
                                               : mdl_same_name(x->row->var1, y->row->var1);
                   },
                   row_of, m) &&
               once;
    }
    return once;
}

// One equation: the terms of the dependent variable in row order, each
// predictor once; false after message 8905 for each repeated predictor.
bool terms_of(const std::vector<Entry>& entries, const std::string& dep, const MODELREC* m,
              std::vector<const Entry*>* out) {
    // The same scheme as distinct, but a place is the predictor within one equation: x1 may appear
    // under y1 and again under y2, yet only once under y1.
    bool once = true;
    for (const Entry& e : entries) {
        if (e.kind != LROW_TERM || !mdl_same_name(e.row->var1, dep)) continue;
        once = mdl_place(
                   out, &e,
                   [](const Entry* x, const Entry* y) {
                       return mdl_same_name(x->row->var2, y->row->var2);
                   },
                   row_of, m) &&
               once;
    }
    return once;
}

// The equations, term by term: a row refused after the message of an
// equation on its own dependent or of a fixed term without a value, a
// specification error after the messages of repeated predictors.
MdlReadResult fill_equations(LINEQSSPEC* s, const std::vector<Entry>& entries, const MODELREC* m) {
    // One entry for each dependent, in order of first appearance; this order numbers the
    // equations. Rows y1-x1, y2-x1, y1-x2 give firsts y1 and y2, so neq is 2, and the y1 equation
    // later collects x1 and x2 although its rows are not adjacent.
    std::vector<const Entry*> firsts;
    for (const Entry& e : entries) {
        if (e.kind != LROW_TERM) continue;
        bool seen = false;
        for (const Entry* f : firsts) seen = seen || mdl_same_name(f->row->var1, e.row->var1);
        if (!seen) firsts.push_back(&e);
    }
    const int neq = static_cast<int>(firsts.size());
    s->neq = neq;
    s->dependents = model_zeroed<NAMEREF>(neq, kSite);
    s->equations = model_zeroed<LINEQSEQ>(neq, kSite);
    for (int k = 0; k < neq; ++k) {
        const std::string& dep = firsts[static_cast<size_t>(k)]->row->var1;
        s->dependents[k] = mdl_pool_name(dep, 0);
        // Looked for before terms_of, so an equation with both faults ends as a refused row and
        // its repeated predictors are not reported.
        for (const Entry& e : entries) {
            if (e.kind == LROW_TERM && mdl_same_name(e.row->var1, dep) &&
                mdl_same_name(e.row->var2, dep)) {
                host_emit_message(msg::kCatalogue, msg::kEquationOnItself, m->display_name_length,
                                  m->display_name, text_length(dep), dep.c_str());
                return MDLREAD_ROW_REFUSED;
            }
        }
        std::vector<const Entry*> terms;
        // Repeats are reported for this equation in full, but the return here leaves later
        // equations unexamined.
        if (!terms_of(entries, dep, m, &terms)) return MDLREAD_SPECIFICATION_ERROR;
        LINEQSEQ& eq = s->equations[k];
        // At least 1, since the entry in firsts is itself a term of this equation. The four arrays
        // below run in parallel: index t is the same term in each.
        const int n = static_cast<int>(terms.size());
        eq.nterm = n;
        eq.parm = model_zeroed<NAMEREF>(n, kSite);
        eq.var = model_zeroed<NAMEREF>(n, kSite);
        eq.mark = model_zeroed<int16_t>(n, kSite);
        eq.value = model_zeroed<double>(n, kSite);
        for (int t = 0; t < n; ++t) {
            const MdlRow& row = *terms[static_cast<size_t>(t)]->row;
            if (mdl_fixed_without_value(row)) {
                // The literal 8 is the length of the word after it, as are 4 and 3 for MEAN and
                // COV below; change word and length together.
                host_emit_message(msg::kCatalogue, msg::kPathWithoutValue, m->display_name_length,
                                  m->display_name, 8, "EQUATION", text_length(dep), dep.c_str());
                return MDLREAD_ROW_REFUSED;
            }
            eq.parm[t] = mdl_parameter_reference(row);
            eq.var[t] = mdl_pool_name(row.var2, 0);
            // The row's value is the signed coefficient.
            eq.mark[t] = kMarkPlus;
            eq.value[t] = row.estim;
        }
    }
    return MDLREAD_READ;
}

// Stores a variance or mean list. The means flag only chooses the message for a fixed entry
// without a value; the storing is the same. Stops at the first such entry, with the count already
// set to the full list size.
bool fill_single(VARSPEC* list, int32_t* count, const std::vector<const Entry*>& entries,
                 const MODELREC* m, bool means) {
    *count = static_cast<int32_t>(entries.size());
    // An empty list keeps the zeroed state of the record and gets no allocation.
    if (*count > 0) allocate_varspec(list, *count);
    for (int32_t i = 0; i < *count; ++i) {
        const MdlRow& row = *entries[static_cast<size_t>(i)]->row;
        if (mdl_fixed_without_value(row)) {
            if (means)
                host_emit_message(msg::kCatalogue, msg::kListEntryWithoutValue,
                                  m->display_name_length, m->display_name, 4, "MEAN",
                                  text_length(row.var1), row.var1.c_str());
            else
                host_emit_message(msg::kCatalogue, msg::kVarianceWithoutValue,
                                  m->display_name_length, m->display_name, text_length(row.var1),
                                  row.var1.c_str());
            return false;
        }
        mdl_set_variable(list, i, row);
    }
    return true;
}

// The covariance counterpart of fill_single: same order of count, allocation and check, but with
// two names to an entry, so the message carries both.
bool fill_pairs(LINEQSSPEC* s, const std::vector<const Entry*>& entries, const MODELREC* m) {
    s->ncov = static_cast<int32_t>(entries.size());
    if (s->ncov > 0) allocate_pairspec(&s->cov, s->ncov);
    for (int32_t i = 0; i < s->ncov; ++i) {
        const MdlRow& row = *entries[static_cast<size_t>(i)]->row;
        if (mdl_fixed_without_value(row)) {
            host_emit_message(msg::kCatalogue, msg::kCovWithoutValue, m->display_name_length,
                              m->display_name, 3, "COV", text_length(row.var1), row.var1.c_str(),
                              text_length(row.var2), row.var2.c_str());
            return false;
        }
        mdl_set_pair(&s->cov, i, row);
    }
    return true;
}

}  // namespace

// Runs in stages, and the first that fails decides the result: rows taken, role list, repeated
// places in the three lists, equations, then values of the list entries. A repeated variance is
// thus reported before any fault in an equation, and an equation fault before a variance without a
// value.
MdlReadResult read_lineqs_rows(MDLREADER* reader, MODELREC* m, bool added) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    std::vector<Entry> entries;
    const MdlReadResult taken =
        mdl_take_rows(rows, kWords, added, [&](const MdlRow& row, const MdlWord& w) {
            // Stored first, because names_present reads the entry back from the end of the vector.
            entries.push_back(Entry{&row, w.kind, w.added});
            return names_present(entries.back(), m);
        });
    if (taken != MDLREAD_READ) return taken;
    if (!check_role_list(rows, "EQSVAR", kLineqsListRoles, m)) return MDLREAD_SPECIFICATION_ERROR;
    // From here the model points at the record, so a later failure leaves a partly filled one in
    // place; the return value tells whether it is complete.
    auto* s = model_zeroed<LINEQSSPEC>(1, kSite);
    m->language_record = s;
    std::vector<const Entry*> variances, covariances, means;
    // The || stops at the first list with repeats: its own repeats are all reported, those of the
    // following lists are not.
    if (!distinct(entries, LROW_VARIANCE, m, &variances) ||
        !distinct(entries, LROW_COV, m, &covariances) || !distinct(entries, LROW_MEAN, m, &means))
        return MDLREAD_SPECIFICATION_ERROR;
    if (const MdlReadResult equations = fill_equations(s, entries, m); equations != MDLREAD_READ)
        return equations;
    if (!fill_single(&s->variance, &s->nvar, variances, m, false) ||
        !fill_pairs(s, covariances, m) || !fill_single(&s->mean, &s->nmean, means, m, true))
        return MDLREAD_ROW_REFUSED;
    return MDLREAD_READ;
}

}  // namespace pelox::datasets
