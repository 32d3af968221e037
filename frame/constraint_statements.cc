// BOUNDS, NLINCON, LINCON and OUTFILES statements.
#include "frame/constraint_statements.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::frame {

namespace g = pelox::grammar;

namespace {

// Turns parsed statements, chained from ps->options, into the records and lookups the step uses.
// The BOUNDS and LINCON readers each walk the chain twice, first to size their arrays and then to
// fill them, and return null when there is nothing to read. Repeated names are merged on the way:
// bounds are intersected, and coefficients within one constraint are added. The OUTFILES functions
// build no record; they find the data set for a model or group number, falling back on the PROC
// statement, and report numbers that match nothing.
constexpr int kSite = 111;
// Stored in the index field of each name that the merged bounds list keeps.
constexpr int kKeptName = -10;

// The larger/smaller of two bounds; a missing constant sets no bound.
double larger(double a, double b) { return std::isgreater(b, a) ? b : a; }
double smaller(double a, double b) { return std::isless(b, a) ? b : a; }

}  // namespace

// Works out one interval from a relation and its one or two constants. A missing constant is
// replaced twice, by minus kUnbounded where it would be a lower limit and by plus kUnbounded where
// it would be an upper one, so each case can pick the side it needs. BOUND_BETWEEN with 0 and a
// missing second constant gives 0 to kUnbounded.
void bound_interval(int relation, double v, double w, double* lower, double* upper) {
    // A constant written as "." bounds nothing on its side.
    const double lo_v = is_missing(v) ? -kUnbounded : v;
    const double hi_v = is_missing(v) ? kUnbounded : v;
    const double lo_w = is_missing(w) ? -kUnbounded : w;
    const double hi_w = is_missing(w) ? kUnbounded : w;
    *lower = -kUnbounded;
    *upper = kUnbounded;
    switch (relation) {
        case g::BOUND_BETWEEN:
            *lower = lo_v;
            *upper = hi_w;
            break;
        case g::BOUND_LOWER:
            *lower = lo_v;
            break;
        case g::BOUND_UPPER:
            *upper = hi_v;
            break;
        // The constants come in descending order, so the second is the lower limit: 10 and 2 give
        // the interval 2 to 10.
        case g::BOUND_BETWEEN_DOWN:
            *lower = lo_w;
            *upper = hi_v;
            break;
        // Two limits on the same side leave the stricter one: 1 and 3 give a lower limit of 3.
        case g::BOUND_LOWER_BOTH:
            *lower = larger(lo_v, lo_w);
            break;
        case g::BOUND_UPPER_BOTH:
            *upper = smaller(hi_v, hi_w);
            break;
        // Only the first constant counts. If it is missing, both sides stay unbounded.
        case g::BOUND_EQUAL:
            *lower = lo_v;
            *upper = hi_v;
            break;
        // An unlisted relation keeps the unbounded interval set before the switch.
        default:
            break;
    }
}

// Collects the names of all statements with either keyword, each with the interval of its item,
// then merges repeated names into their first occurrence. The order of first occurrence is kept.
BOUNDSREC* read_bounds_statements(PROCSTATE* ps, const char* keyword1, const char* keyword2) {
    namespace bb = g::boundsblock;
    int total = 0;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (stmt_keyword_is(n, keyword1) || stmt_keyword_is(n, keyword2))
            total += stmt_list_count(n, bb::kNames);
    }
    if (total == 0) return nullptr;

    // Every name with its item's interval, then merged in order.
    std::vector<NAMEREF> names;
    std::vector<double> lower, upper;
    names.reserve(static_cast<size_t>(total));
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (!(stmt_keyword_is(n, keyword1) || stmt_keyword_is(n, keyword2))) continue;
        const int n_items = stmt_list_count(n, bb::kItemNameEnds);
        const int32_t* ends = stmt_list<int32_t>(n, bb::kItemNameEnds);
        const int32_t* rel = stmt_list<int32_t>(n, bb::kRelations);
        const double* v = stmt_list<double>(n, bb::kFirst);
        const double* w = stmt_list<double>(n, bb::kSecond);
        int first = 0;
        for (int it = 0; it < n_items; ++it) {
            double lo, hi;
            bound_interval(rel[it], v[it], w[it], &lo, &hi);
            // The ends are running totals within one statement. With ends 2 and 5, the first
            // item's interval goes to names 0 and 1 and the second's to names 2 to 4.
            for (int k = first; k < ends[it]; ++k) {
                names.push_back(slot_name(n, bb::kNames, k, kStateDeleted));
                lower.push_back(lo);
                upper.push_back(hi);
            }
            first = ends[it];
        }
    }
    // The record is returned after this local object is gone, so its memory has to belong to the
    // pool and not to the object.
    PoolArena lists(kPoolStepLists, kSite, PoolArena::kMustMeetNeverNull);
    auto* rec = lists.take<BOUNDSREC>(1);
    // The arrays have room for every name read. Repeated names leave the tail unused, so readers
    // must go by rec->count.
    rec->names = lists.take<NAMEREF>(static_cast<int>(names.size()));
    rec->lower = lists.take<double>(static_cast<int>(names.size()));
    rec->upper = lists.take<double>(static_cast<int>(names.size()));
    int kept = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        int at = 0;
        // Only the names kept so far are searched. A repeated name narrows its interval: 0 to 10
        // followed by 2 to 20 leaves 2 to 10.
        if (find_name_in_list(names[i].name, names[i].length, rec->names, kept, &at)) {
            rec->lower[at] = larger(rec->lower[at], lower[i]);
            rec->upper[at] = smaller(rec->upper[at], upper[i]);
            continue;
        }
        rec->names[kept] = names[i];
        rec->names[kept].index = kKeptName;
        rec->lower[kept] = lower[i];
        rec->upper[kept] = upper[i];
        ++kept;
    }
    rec->count = kept;
    return rec;
}

// Brings each constraint into the form of named terms on the left and one constant on the right.
// For 2x + 3 <= y + 5 the coefficients become 2 and -1, and the right side is -3 + 5 = 2.
LINCONREC* read_lincon_statements(PROCSTATE* ps) {
    namespace lb = g::linconblock;
    int n_cons = 0, n_terms = 0;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (!stmt_keyword_is(n, "LINCON  ")) continue;
        n_cons += stmt_list_count(n, lb::kTermEnds);
        // This count includes constants and repeated names, so it is an upper limit for the terms
        // that are stored.
        n_terms += stmt_list_count(n, lb::kTermCodes);
    }
    if (n_cons == 0) return nullptr;

    PoolArena lists(kPoolStepLists, kSite, PoolArena::kMustMeetNeverNull);
    auto* rec = lists.take<LINCONREC>(1);
    rec->count = n_cons;
    rec->relation = lists.take<int32_t>(n_cons);
    rec->term_ends = lists.take<int32_t>(n_cons);
    rec->order = lists.take<int32_t>(n_cons);
    rec->rhs = lists.take<double>(n_cons);
    rec->terms = lists.take<NAMEREF>(n_terms);
    rec->coefficients = lists.take<double>(n_terms);

    int c = 0, kept = 0;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (!stmt_keyword_is(n, "LINCON  ")) continue;
        const int count = stmt_list_count(n, lb::kTermEnds);
        const int32_t* ends = stmt_list<int32_t>(n, lb::kTermEnds);
        const int32_t* rel = stmt_list<int32_t>(n, lb::kRelations);
        const double* coef = stmt_list<double>(n, lb::kCoefficients);
        const int32_t* codes = stmt_list<int32_t>(n, lb::kTermCodes);
        // Both positions run on through all constraints of a statement and restart with the next
        // one. They are separate because a constant has a code and a coefficient but no name.
        int term = 0, name_index = 0;
        for (int k = 0; k < count; ++k, ++c) {
            rec->relation[c] = rel[k];
            switch (rel[k]) {
                case g::LINCON_EQ:
                    // The three counters are incremented without being set first, so the arena
                    // must hand out zeroed memory.
                    rec->n_equal += 1;
                    break;
                case g::LINCON_LE:
                    rec->n_less += 1;
                    break;
                default:
                    rec->n_greater += 1;
                    break;
            }
            double rhs = 0;
            // Marks where this constraint's terms begin, so that the search below cannot merge a
            // name into an earlier constraint.
            const int first_kept = kept;
            for (; term < ends[k]; ++term) {
                const double a = coef[term];
                switch (codes[term]) {
                    case g::TERM_LEFT_CONSTANT:
                        rhs -= a;
                        // Inside the switch this continues the term loop, so a constant never
                        // reaches the name handling and name_index stays in step.
                        continue;
                    case g::TERM_RIGHT_CONSTANT:
                        rhs += a;
                        continue;
                    default:
                        break;
                }
                const double signed_a = codes[term] == g::TERM_RIGHT_NAME ? -a : a;
                NAMEREF name = slot_name(n, lb::kNames, name_index++, kStateDeleted);
                int at = 0;
                // A parameter named again in the same constraint adds to its first term.
                if (find_name_in_list(name.name, name.length, rec->terms + first_kept,
                                      kept - first_kept, &at)) {
                    // Terms that cancel, as in x - x, stay in the list with coefficient 0.
                    rec->coefficients[first_kept + at] += signed_a;
                    continue;
                }
                name.index = kStateFresh;
                rec->terms[kept] = name;
                rec->coefficients[kept] = signed_a;
                ++kept;
            }
            rec->rhs[c] = rhs;
            // The end counts stored terms, not terms as written. The terms of constraint c run
            // from term_ends[c - 1], or 0 for the first, up to term_ends[c].
            rec->term_ends[c] = kept;
        }
    }
    int o = 0;
    // Builds a visiting order with equalities first, then <=, then >=, keeping the written order
    // within each kind; the constraints themselves do not move. Relations <=, =, >=, = give the
    // order 1, 3, 0, 2.
    for (int rel : {g::LINCON_EQ, g::LINCON_LE, g::LINCON_GE}) {
        for (int k = 0; k < n_cons; ++k) {
            if (rec->relation[k] == rel) rec->order[o++] = k;
        }
    }
    return rec;
}

namespace {

// The last OUTFILES statement whose number list in slot `numbers_slot` holds
// `number`; its data set in `ds_slot`.
void* outfiles_data_set(const PROCSTATE* ps, int ds_slot, int numbers_slot, int number) {
    void* found = nullptr;
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        // A statement that does not give this data set is passed over, so it cannot displace a
        // match from an earlier statement.
        if (!stmt_keyword_is(n, "OUTFILES") || n->values == nullptr || !n->values[ds_slot].given)
            continue;
        const int count = stmt_list_count(n, numbers_slot);
        const double* nums = stmt_list<double>(n, numbers_slot);
        for (int i = 0; i < count; ++i) {
            // The comparison is made in double, so a listed value such as 1.5 matches no number.
            if (nums[i] == static_cast<double>(number)) found = n->values[ds_slot].value.dataset;
        }
    }
    return found;
}

void* proc_data_set(const PROCSTATE* ps, int slot) {
    // The head of the statement chain is read as the PROC statement and must not be null.
    STMTNODE* p = ps->options;
    return p->values != nullptr && p->values[slot].given ? p->values[slot].value.dataset : nullptr;
}

}  // namespace

const char* outfiles_set_name(OutfilesSet set) {
    switch (set) {
        case OutfilesSet::model:
            return "model";
        case OutfilesSet::proc_model:
            return "PROC model";
        case OutfilesSet::statistics:
            return "statistics";
        case OutfilesSet::weight:
            return "weight";
    }
    return "unknown";
}

// Looks for a data set under the given number in the OUTFILES statements first and uses the PROC
// statement's only when none is found. The proc_model case goes to the PROC statement directly and
// ignores `number`. *data_set is written either way, with null when the result is false.
bool get_output_dataset(const PROCSTATE* ps, OutfilesSet set, int number, void** data_set) {
    namespace ob = g::outfilesblock;
    void* ds = nullptr;
    switch (set) {
        case OutfilesSet::model:
            ds = outfiles_data_set(ps, ob::kOutmodel, ob::kOutmodelModels, number);
            if (ds == nullptr) ds = proc_data_set(ps, procopt::kSlotOutModel);
            break;
        case OutfilesSet::proc_model:
            ds = proc_data_set(ps, procopt::kSlotOutModel);
            break;
        case OutfilesSet::statistics:
            ds = outfiles_data_set(ps, ob::kOutstat, ob::kOutstatGroups, number);
            if (ds == nullptr) ds = proc_data_set(ps, procopt::kSlotOutStat);
            break;
        case OutfilesSet::weight:
            ds = outfiles_data_set(ps, ob::kOutwgt, ob::kOutwgtGroups, number);
            if (ds == nullptr) ds = proc_data_set(ps, procopt::kSlotOutWgt);
            break;
    }
    *data_set = ds;
    return ds != nullptr;
}

// Emits a message for each listed number that fits no group or model, or a model that is not in
// use. It changes no record and returns nothing, so the caller carries on in either case.
void check_outfiles_statements(PROCSTATE* ps) {
    namespace ob = g::outfilesblock;
    auto has_group = [&](int number) {
        for (int i = 0; i < ps->group_count; ++i) {
            if (ps->groups[i].number == number) return true;
        }
        return false;
    };
    for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
        if (!stmt_keyword_is(n, "OUTFILES")) continue;
        // Each length must equal the number of characters in its text, because both are passed to
        // the message together.
        const struct {
            int slot;
            int len;
            const char* text;
        } group_lists[] = {{ob::kOutstatGroups, 8, "OUTSTAT="}, {ob::kOutwgtGroups, 7, "OUTWGT="}};
        for (const auto& gl : group_lists) {
            const double* nums = stmt_list<double>(n, gl.slot);
            for (int i = 0; i < stmt_list_count(n, gl.slot); ++i) {
                const int number = static_cast<int>(nums[i]);
                if (!has_group(number))
                    host_emit_message(msg::kCatalogue, msg::kOutfilesGroup, number, gl.len,
                                      gl.text);
            }
        }
        const double* models = stmt_list<double>(n, ob::kOutmodelModels);
        for (int i = 0; i < stmt_list_count(n, ob::kOutmodelModels); ++i) {
            const int number = static_cast<int>(models[i]);
            const MODELREC* m = nullptr;
            for (int k = 0; k < ps->model_count; ++k) {
                // The search does not stop at a match, so with a repeated model number the last
                // such model is the one checked.
                if (ps->models[k].number == number) m = &ps->models[k];
            }
            if (m == nullptr) {
                host_emit_message(msg::kCatalogue, msg::kOutfilesModel, number);
            } else if (!m->linked &&
                       !stmt_bit(m->statement, kModelByteInModel, kModelReferencedBit)) {
                host_emit_message(msg::kCatalogue, msg::kOutfilesUnusedModel, number);
            }
        }
    }
}

}  // namespace pelox::frame
