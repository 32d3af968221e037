// Parameter specifications: a run of items (names, start values, fixed
// values, unnamed start values, nothing, repeat) assigned to the entries of
// one group of a statement.
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/entry_blocks.h"
#include "languages/parameter_names.h"

using pelox::core::host_emit_message;
using pelox::core::host_get_message_text;
using pelox::core::max_int;
using pelox::core::name_list_get;

namespace pelox::languages {

namespace g = pelox::grammar;

namespace {

// Assigns the items of a parameter specification to the entries of one group in order, and makes
// up free parameters for whatever is left. parse_entry_parameters walks the items and hands each
// to an Assigner method by its kind; names, fixed values and lone start values take new entries,
// while a start list goes back over entries just named. The caller's SpecCursor carries the item,
// name and number positions from one call to the next, whereas the Assigner's counters begin at
// zero for each group. A method that returns 1 ends the parse.
constexpr int kDescriptionBytes = 70;
constexpr int kTextBytes = 512;
constexpr int32_t kNoKind = -10000;

// A text fetched from the catalogue, passed on as (length, text).
struct Text {
    // Not initialised: only the first length bytes may be read, which is why a failed fetch must
    // set length to 0.
    char buf[kTextBytes];
    int length = 0;
};

void describe_path_entry(const EntryGroup& grp, int i, Text* out) {
    const NAMEREF& l = grp.first[i];
    const NAMEREF& r = grp.second[i];
    int n = -1;
    // A group without codes has all its entries described as covariances. Means and variances are
    // described by the second name alone.
    switch (grp.codes != nullptr ? grp.codes[i] : g::PATH_COV) {
        case g::PATH_MEAN:
            n = host_get_message_text(msg::kCatalogue, msg::kDescMean, out->buf, kDescriptionBytes,
                                      r.length, r.name);
            break;
        case g::PATH_VAR:
            n = host_get_message_text(msg::kCatalogue, msg::kDescVariance, out->buf,
                                      kDescriptionBytes, r.length, r.name);
            break;
        case g::PATH_LEFT:
            n = host_get_message_text(msg::kCatalogue, msg::kDescLeft, out->buf, kDescriptionBytes,
                                      l.length, l.name, r.length, r.name);
            break;
        case g::PATH_RIGHT:
            n = host_get_message_text(msg::kCatalogue, msg::kDescRight, out->buf, kDescriptionBytes,
                                      l.length, l.name, r.length, r.name);
            break;
        default:
            n = host_get_message_text(msg::kCatalogue, msg::kDescCovariance, out->buf,
                                      kDescriptionBytes, l.length, l.name, r.length, r.name);
            break;
    }
    out->length = n > 0 ? n : 0;
}

// The text of a specification item as written: a number (fixed, or a
// start value alone) or a parameter name.
void describe_item(int32_t kind, double value, const char* name, int length, Text* out) {
    int n = -1;
    if (kind == g::SPEC_FIXED) {
        n = host_get_message_text(msg::kCatalogue, msg::kTextFixed, out->buf, kTextBytes, value);
    } else if (kind == g::SPEC_START_ONLY) {
        n = host_get_message_text(msg::kCatalogue, msg::kTextStart, out->buf, kTextBytes, value);
    } else {
        n = host_get_message_text(msg::kCatalogue, msg::kTextParameter, out->buf, kTextBytes,
                                  length, name);
    }
    out->length = n > 0 ? n : 0;
}

const char* kind_word(int32_t kind, int* length) {
    switch (kind) {
        case STMT_MEAN:
            *length = 4;
            return "mean";
        case STMT_PVAR:
            *length = 16;
            return "partial variance";
        default:
            *length = 8;
            return "variance";
    }
}

// The name is not copied: the entry points at the procedure state's text. The state is stored
// before the registration, which receives the address of that same word.
void set_default_prefix(NAMEREF* parm, int32_t state) {
    const char* u = current_procstate()->underscore;
    *parm = NAMEREF{u, 2, state};
    register_parameter_name(u, 2, &parm->index);
}

// STMT_FACTOR counts here only for too_many_starts; fill_rest and missing_fixed deal with factors
// before they ask.
bool single_variable(int32_t kind) {
    return kind == STMT_VARIANCE || kind == STMT_MEAN || kind == STMT_PVAR || kind == STMT_FACTOR;
}

// Entries first_entry to first_entry + assigned_ - 1 of the group are filled and the rest are
// still open. Entries are filled strictly from the front, so one counter is enough to tell the two
// apart.
class Assigner {
  public:
    Assigner(const SpecContext& c, const EntryGroup& grp) : c_(c), g_(grp) {}

    // Too many specifications for the group's entries: the message names the
    // surplus item, the one to remove, and the last entry it finds taken.
    int too_many(int32_t kind, double value, const char* name = nullptr, int length = 0) {
        // The last entry of the group, which is taken by the time a surplus item turns up.
        const int last = g_.first_entry + g_.count - 1;
        Text item;
        describe_item(kind, value, name, length, &item);
        if (c_.kind == STMT_PATH) {
            Text d;
            describe_path_entry(g_, last, &d);
            emit(msg::kTooManyPath, d.length, d.buf, item.length, item.buf);
        } else {
            emit(msg::kTooManyOther, c_.keyword_length, c_.keyword, item.length, item.buf);
        }
        return 1;
    }

    // Takes one entry per name. The value stays missing until a start list directly after the
    // names supplies one.
    int names(const SpecItems& items, SpecCursor* cur, int end) {
        for (; cur->name_pos < end; ++cur->name_pos) {
            const char* text = nullptr;
            int length = 0;
            name_list_get(items.parm_names->extra, cur->name_pos, &text, &length);
            // The test must come before next(), which does not check the group's end itself.
            if (assigned_ >= g_.count)
                return too_many(g::SPEC_NAMES, missing_value(), text, length);
            const int i = next();
            g_.parms[i] = NAMEREF{text, length, PARM_NAMED};
            g_.values[i] = missing_value();
            if (is_prefix_request(text, length)) {
                // A prefix request stands for a generated name, so it is registered and its state
                // word is handed over; a plain name stays PARM_NAMED.
                g_.parms[i].index = PARM_PREFIX;
                register_parameter_name(text, length, &g_.parms[i].index);
            }
            ++names_since_;
        }
        last_kind_ = g::SPEC_NAMES;
        return 0;
    }

    // Start values belong to the last names, not the first. After the names a, b, c the values 1
    // and 2 give m = 2 and assigned_ = 3, so the loop begins at offset 3 - 2 = 1: b starts at 1, c
    // at 2, and a has no start value.
    int starts(const SpecItems& items, SpecCursor* cur, int end) {
        const int m = end - cur->number_pos;
        // More values than names since the last number item would run back into entries that are
        // already settled.
        if (m > names_since_ || assigned_ == 0) return too_few_names();
        for (int k = 0; k < m; ++k) {
            const int i = g_.first_entry + assigned_ - m + k;
            int32_t& state = g_.parms[i].index;
            // The state word has to record that a start value was given: a plain name changes to
            // its own state, a registered one is moved up by kRegisteredBase.
            if (state == PARM_NAMED) {
                state = PARM_NAMED_START;
            } else if (state > 0 && state < kRegisteredStartBase) {
                state += kRegisteredBase;
            } else {
                return too_few_names();
            }
            g_.values[i] = items.numbers[cur->number_pos + k];
        }
        cur->number_pos = end;
        // These names are now used up, so a second start list directly after this one is refused.
        names_since_ = 0;
        last_kind_ = g::SPEC_START;
        return 0;
    }

    int fixed(const SpecItems& items, SpecCursor* cur, int end) {
        for (; cur->number_pos < end; ++cur->number_pos) {
            const double v = items.numbers[cur->number_pos];
            if (assigned_ >= g_.count) return too_many(g::SPEC_FIXED, v);
            const int i = next();
            g_.parms[i] = NAMEREF{nullptr, 0, PARM_FIXED};
            g_.values[i] = v;
            last_kind_ = g::SPEC_FIXED;
            // A missing value asks for a deletion. That has a meaning only for a model with a
            // reference, where merge_blocks looks for PARM_DELETE; in other models it is an error.
            if (!is_missing(v)) continue;
            g_.parms[i].index = PARM_DELETE;
            last_kind_ = PARM_DELETE;
            if (!c_.refmodel) return missing_fixed(i);
        }
        names_since_ = 0;
        return 0;
    }

    int start_only(const SpecItems& items, SpecCursor* cur, int end) {
        for (; cur->number_pos < end; ++cur->number_pos) {
            if (assigned_ >= g_.count) return too_many_starts(items.numbers[cur->number_pos]);
            const int i = next();
            // A start value without a name still needs a parameter, so the entry gets a generated
            // name from the default prefix.
            set_default_prefix(&g_.parms[i], PARM_PREFIX_START);
            g_.values[i] = items.numbers[cur->number_pos];
        }
        names_since_ = 0;
        last_kind_ = g::SPEC_START_ONLY;
        return 0;
    }

    // Takes all the entries still open, so a later item that needs an entry finds the group full.
    // fill_rest uses it as well.
    void none() {
        while (assigned_ < g_.count) {
            const int i = next();
            set_default_prefix(&g_.parms[i], PARM_PREFIX);
            g_.values[i] = missing_value();
        }
        names_since_ = 0;
    }

    // Copies the last filled entry into all the open ones. With nothing filled yet there is
    // nothing to copy, and the entries are left to later items or to fill_rest.
    void repeat() {
        if (assigned_ == 0) return;
        const int last = g_.first_entry + assigned_ - 1;
        const NAMEREF copy = g_.parms[last];
        const double value = g_.values[last];
        while (assigned_ < g_.count) {
            const int i = next();
            g_.values[i] = value;
            // Copying the parameter would give all these entries one generated name. Each is
            // registered anew and shares only the start value: 0.5 followed by repeat in a group
            // of 3 gives three parameters, each starting at 0.5.
            if (last_kind_ == g::SPEC_START_ONLY) {
                set_default_prefix(&g_.parms[i], PARM_PREFIX_START);
                continue;
            }
            // Plain names, fixed values and deletions are repeated unchanged, so a repeated plain
            // name stands for every entry it reaches.
            g_.parms[i] = copy;
            // Every copy of a prefix request gets a generated name of its own.
            if (copy.name != nullptr && is_prefix_request(copy.name, copy.length)) {
                register_parameter_name(copy.name, copy.length, &g_.parms[i].index);
            }
        }
    }

    // Entries left without specification become free with generated names.
    void fill_rest() {
        if (assigned_ >= g_.count) return;
        const int first_free = g_.first_entry + assigned_;
        // The messages outside PATH name the last entry that was specified, or the group's first
        // entry if none was. With first_entry 4 and two filled, first_free is 6 and last is 5.
        const int last = assigned_ > 0 ? first_free - 1 : first_free;
        if (c_.kind == STMT_PATH) {
            Text d;
            describe_path_entry(g_, first_free, &d);
            emit(msg::kTooFewPath, d.length, d.buf, d.length, d.buf);
        } else {
            Text t;
            // A failed fetch gives a negative length, which must not reach the message as a text
            // length.
            t.length = max_int(
                host_get_message_text(msg::kCatalogue, msg::kTextFreeRest, t.buf, kTextBytes), 0);
            const NAMEREF& a = g_.first[last];
            if (c_.kind == STMT_FACTOR) {
                const NAMEREF& f = g_.second[last];
                emit(msg::kTooFewLoading, f.length, f.name, a.length, a.name, t.length, t.buf);
            } else if (single_variable(c_.kind)) {
                emit(msg::kTooFewSingle, a.length, a.name, c_.keyword_length, c_.keyword, t.length,
                     t.buf);
            } else {
                const NAMEREF& b = g_.second[last];
                emit(msg::kTooFewPair, a.length, a.name, b.length, b.name, c_.keyword_length,
                     c_.keyword, t.length, t.buf);
            }
        }
        none();
    }

  private:
    // Returns the index into the group's arrays, not the offset within the group, and counts the
    // entry as filled. Callers make sure beforehand that an entry is open.
    int next() { return g_.first_entry + assigned_++; }

    template <class... A>
    void emit(int message, A... args) {
        host_emit_message(msg::kCatalogue, message, c_.model->display_name_length,
                          c_.model->display_name, args...);
    }

    int too_few_names() {
        // The message runs from the first name still waiting for a start value to the last entry
        // filled: for a, b and three start values it names a and b. The clamps keep both indexes
        // inside the group when nothing has been filled.
        const NAMEREF& first = g_.parms[g_.first_entry + max_int(assigned_ - names_since_, 0)];
        const NAMEREF& last = g_.parms[g_.first_entry + max_int(assigned_ - 1, 0)];
        emit(msg::kTooFewStart, first.length, first.name, c_.keyword_length, c_.keyword,
             last.length, last.name);
        return 1;
    }

    int too_many_starts(double value) {
        // PATH entries are described by a text of their own, which too_many already builds.
        if (c_.kind == STMT_PATH) return too_many(g::SPEC_START_ONLY, value);
        const int last = g_.first_entry + g_.count - 1;
        const NAMEREF& a = g_.first[last];
        if (single_variable(c_.kind)) {
            emit(msg::kTooManyStartSingle, c_.keyword_length, c_.keyword, a.length, a.name);
        } else {
            const NAMEREF& b = g_.second[last];
            emit(msg::kTooManyStartPair, c_.keyword_length, c_.keyword, a.length, a.name, b.length,
                 b.name);
        }
        return 1;
    }

    // The entry is already marked PARM_DELETE at this point; the return of 1 makes fixed() end the
    // parse.
    int missing_fixed(int i) {
        const NAMEREF& a = g_.first[i];
        if (c_.kind == STMT_PATH) {
            Text d;
            describe_path_entry(g_, i, &d);
            emit(msg::kMissingPath, d.length, d.buf);
        } else if (c_.kind == STMT_FACTOR) {
            const NAMEREF& f = g_.second[i];
            emit(msg::kMissingLoading, f.length, f.name, a.length, a.name);
        } else if (single_variable(c_.kind)) {
            int wl = 0;
            const char* word = kind_word(c_.kind, &wl);
            emit(msg::kMissingVariance, wl, word, a.length, a.name, c_.keyword_length, c_.keyword);
        } else {
            const NAMEREF& b = g_.second[i];
            emit(msg::kMissingPair, a.length, a.name, b.length, b.name, c_.keyword_length,
                 c_.keyword);
        }
        return 1;
    }

    // Both are references, so the context and the group must outlive the Assigner. The group is
    // const, but the parms and values it points to are written.
    const SpecContext& c_;
    const EntryGroup& g_;
    int assigned_ = 0;
    // Names assigned since the last item that set it back to 0; it limits how far a start list may
    // reach back.
    int names_since_ = 0;
    // Read only by repeat(), to tell a lone start value from entries that can be copied whole.
    int32_t last_kind_ = kNoKind;
};

}  // namespace

const char* statement_kind_name(int32_t kind) {
    switch (kind) {
        case STMT_PAIR:
            return "pair";
        case STMT_VARIANCE:
            return "variance";
        case STMT_MEAN:
            return "mean";
        case STMT_PVAR:
            return "pvar";
        case STMT_FACTOR:
            return "factor";
        case STMT_PATH:
            return "path";
        default:
            return "?";
    }
}

// item_ends holds a position in the name list for names and in the number array for numeric items,
// so the two run separately. The names a, b, then start 0.5, then fixed 1 have the ends 2, 1, 2: b
// starts at 0.5 and the third entry is fixed at 1.
int parse_entry_parameters(const SpecContext& context, const SpecItems& items, SpecCursor* cursor,
                           int end_item, const EntryGroup& group, bool skip) {
    Assigner a(context, group);
    for (; cursor->item < end_item; ++cursor->item) {
        const int it = cursor->item;
        const int end = items.item_ends[it];
        const int32_t kind = items.item_kinds[it];
        // The name and number positions must still move on, or the next group would read this
        // group's names and values. SPEC_NONE and SPEC_REPEAT hold neither, so only the item
        // position moves.
        if (skip) {
            // Consume the item without assigning anything.
            if (kind == g::SPEC_NAMES)
                cursor->name_pos = end;
            else if (kind != g::SPEC_NONE && kind != g::SPEC_REPEAT)
                cursor->number_pos = end;
            continue;
        }
        int rc = 0;
        switch (kind) {
            case g::SPEC_NAMES:
                rc = a.names(items, cursor, end);
                break;
            case g::SPEC_START:
                rc = a.starts(items, cursor, end);
                break;
            case g::SPEC_FIXED:
                rc = a.fixed(items, cursor, end);
                break;
            case g::SPEC_START_ONLY:
                rc = a.start_only(items, cursor, end);
                break;
            case g::SPEC_NONE:
                a.none();
                break;
            case g::SPEC_REPEAT:
                a.repeat();
                break;
            default:
                break;
        }
        if (rc != 0) {
            // The return bypasses the loop's own increment, so the failed item is stepped over
            // here.
            ++cursor->item;
            return 1;
        }
    }
    // Runs only after every item was accepted; a group that is skipped keeps its entries as they
    // were.
    if (!skip) a.fill_rest();
    return 0;
}

}  // namespace pelox::languages
