// REFMODEL and RENAMEPARM statements: the rename table of a REFMODEL model.
#include "frame/rename_table.h"

#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "frame/proc_option_checks.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"

using namespace pelox::core;

namespace pelox::frame {

namespace g = pelox::grammar;
namespace rb = pelox::grammar::renameblock;

namespace {

// Builds the table by which a model that refers to another one renames, fixes or deletes
// parameters. read_refmodel_statement finds the referenced model and a general prefix or suffix,
// and must come before read_renameparm_statement, which uses that affix as the table's last entry.
// The RENAMEPARM clauses are first read into three parallel work arrays, where entry i holds an
// old name, its new name and a value. They are then copied in matching order into the models pool,
// and the work arrays are released. Some errors stop the step at once, others only after the
// clauses have been read.
constexpr int kSite = 1120;
constexpr int kAutomaticSuffixBytes = 8;

// The text "__" alone passes this test and the one below. Callers ask this one first, so it is
// taken as a prefix pattern with an empty prefix.
bool ends_with_underscores(const char* t, int n) {
    return n >= 2 && t[n - 2] == '_' && t[n - 1] == '_';
}
bool begins_with_underscores(const char* t, int n) { return n >= 2 && t[0] == '_' && t[1] == '_'; }

const OPTSLOT& slot(const STMTNODE* n, int k) { return n->values[k]; }

// A prefix or suffix text longer than the cap is reported and cut.
int capped_affix_length(const char* text, int length) {
    if (length <= kMaxAffixLength) return length;
    host_emit_message(msg::kCatalogue, msg::kAffixTooLong, length, text, kMaxAffixLength,
                      kMaxAffixLength, text);
    return kMaxAffixLength;
}

// Callers rely on this not returning: they go on without a test of their own after it.
[[noreturn]] void stop_spec(PROCSTATE* ps) {
    raise_rc(ps, RC_SPECIFICATION);
    host_stop_step(ps->rc, 0);
}

// The arrays run in the order of the old names over the whole statement; a clause owns the x
// entries from its start u.
struct Work {
    NAMEREF* old_names;
    NAMEREF* new_names;
    double* values;
};

// Fills the new-name entries of one clause (the x entries from u on) from
// its items: names (a trailing "__" a prefix, a leading "__" a suffix),
// fixed values, and start values for the names just given.  Entries beyond
// x are reported once and dropped.
class ClauseFiller {
  public:
    // names_ and numbers_ refer to the lists of the whole statement, not of one clause, which is
    // why the methods take a running position from the caller.
    ClauseFiller(const MODELREC* m, const STMTNODE* node, const Work& w, int u, int x)
        : m_(m), w_(w), u_(u), x_(x) {
        names_ = &slot(node, rb::kNewNames);
        numbers_ = stmt_list<double>(node, rb::kNumbers);
    }
    // The names up to end (an index into the statement's new names).
    void names(int end, int* name_pos);
    // The fixed values up to end (an index into its numbers).
    void fixed(int end, int* number_pos);
    // Start values up to end, for the entries filled last.
    void starts(int end, int* number_pos);
    int filled() const { return filled_; }

  private:
    const MODELREC* m_;
    // Held by reference, so the Work must outlive the filler.
    const Work& w_;
    const int u_, x_;
    const OPTSLOT* names_ = nullptr;
    const double* numbers_ = nullptr;
    // Entries filled so far, counted from u_; it stays between 0 and x_.
    int filled_ = 0;
    // Shared by names() and fixed(), so a clause with too many of both gives one message.
    bool overflow_reported_ = false;
};

// The position moves on for dropped names too; otherwise the next clause would start with this
// clause's leftovers. An entry keeps the pointer it gets from name_list_get, not a copy of the
// text, and that pointer later goes into the rename table.
void ClauseFiller::names(int end, int* name_pos) {
    for (; *name_pos < end; ++*name_pos) {
        const char* text = nullptr;
        int length = 0;
        name_list_get(names_->extra, *name_pos, &text, &length);
        if (filled_ >= x_) {
            if (!overflow_reported_) {
                const NAMEREF& last = w_.new_names[u_ + x_ - 1];
                host_emit_message(msg::kCatalogue, msg::kTooManyNames, m_->display_name_length,
                                  m_->display_name, last.length, last.name);
                overflow_reported_ = true;
            }
            continue;
        }
        NAMEREF& e = w_.new_names[u_ + filled_];
        e = NAMEREF{text, length, PARM_NAMED};
        // "ab__" becomes the prefix "ab" with length 2, and "__ab" the suffix "ab", with the
        // pointer moved past the underscores. The cap applies to the length without them.
        if (ends_with_underscores(text, length)) {
            e.index = PARM_PREFIX;
            e.length = capped_affix_length(text, length - 2);
        } else if (begins_with_underscores(text, length)) {
            e.index = PARM_SUFFIX;
            e.name = text + 2;
            e.length = capped_affix_length(text + 2, length - 2);
        }
        // Missing means no start value; starts() overwrites it if one follows.
        w_.values[u_ + filled_] = missing_value();
        ++filled_;
    }
}

void ClauseFiller::fixed(int end, int* number_pos) {
    for (; *number_pos < end; ++*number_pos) {
        const double v = numbers_[*number_pos];
        if (filled_ >= x_) {
            if (!overflow_reported_) {
                host_emit_message(msg::kCatalogue, msg::kTooManyValues, m_->display_name_length,
                                  m_->display_name, w_.values[u_ + x_ - 1]);
                overflow_reported_ = true;
            }
            continue;
        }
        NAMEREF& e = w_.new_names[u_ + filled_];
        e = NAMEREF{nullptr, 0, PARM_FIXED};
        w_.values[u_ + filled_] = v;
        // A missing number marks the parameter as deleted and raises the return code, but reading
        // goes on so that later items are checked too; the stop is left to read_clauses.
        if (is_missing(v)) {
            e.index = PARM_DELETE;
            const NAMEREF& old = w_.old_names[u_ + filled_];
            host_emit_message(msg::kCatalogue, msg::kMissingValue, m_->display_name_length,
                              m_->display_name, old.length, old.name);
            raise_rc(current_procstate(), RC_SPECIFICATION);
        }
        ++filled_;
    }
}

// The values belong to the entries filled last. With three entries filled and two values, from is
// 1 and the second and third entry get them. With two entries and three values, from is 0 and the
// third value is dropped with a message.
void ClauseFiller::starts(int end, int* number_pos) {
    const int k = end - *number_pos;
    int used = k;
    if (k > filled_) {
        const NAMEREF& first = w_.new_names[u_];
        host_emit_message(msg::kCatalogue, msg::kRenameTooManyStarts, m_->display_name_length,
                          m_->display_name, first.length, first.name);
        used = filled_;
    }
    const int from = filled_ - used;
    for (int i = 0; i < used; ++i) {
        NAMEREF& e = w_.new_names[u_ + from + i];
        if (e.index == PARM_NAMED || e.index == PARM_PREFIX || e.index == PARM_SUFFIX) {
            // The code one below each of these three kinds marks the same kind with a start value,
            // so those constants cannot be renumbered independently.
            e.index -= 1;
            w_.values[u_ + from + i] = numbers_[*number_pos + i];
        } else {
            // A fixed or deleted entry takes no start value: the number is reported and passed
            // over, and the entry stays as it is.
            const NAMEREF& old = w_.old_names[u_ + from + i];
            host_emit_message(msg::kCatalogue, msg::kStartForValue, m_->display_name_length,
                              m_->display_name, old.length, old.name);
        }
    }
    *number_pos = end;
}

// Fills the new-name entries of one clause from its items; returns the
// number of entries filled (at most x).
int fill_clause(const MODELREC* m, const STMTNODE* node, const Work& w, int u, int x,
                int item_begin, int item_end, int* name_pos, int* number_pos) {
    // An item's end is a position in the names or in the numbers, depending on its kind; fixed and
    // start values share one number list. For two names, two start values and one fixed value the
    // ends are 2, 2 and 3: the names fill entries 0 and 1, the start values go to these, and the
    // fixed value fills entry 2.
    const int32_t* kinds = stmt_list<int32_t>(node, rb::kItemKinds);
    const int32_t* ends = stmt_list<int32_t>(node, rb::kItemEnds);
    ClauseFiller filler(m, node, w, u, x);
    for (int it = item_begin; it < item_end; ++it) {
        if (kinds[it] == g::SPEC_NAMES)
            filler.names(ends[it], name_pos);
        else if (kinds[it] == g::SPEC_FIXED)
            filler.fixed(ends[it], number_pos);
        else if (kinds[it] == g::SPEC_START)
            filler.starts(ends[it], number_pos);
    }
    return filler.filled();
}

}  // namespace

void read_refmodel_statement(PROCSTATE* ps, MODELREC* m, int model_statement_count) {
    if (m->number == 0 || model_statement_count == 1) {
        host_emit_message(msg::kCatalogue, msg::kRefmodelAlone, m->display_name_length,
                          m->display_name);
        stop_spec(ps);
    }
    STMTNODE* r = nullptr;
    // Without the statement the affix fields keep what they held before the call.
    if (!find_statement_in_scope("REFMODEL", nullptr, m->statement->next, &r, 3,
                                 kModelGroupBoundaries, m->implicit)) {
        return;
    }
    m->referenced_number = static_cast<int32_t>(slot(r, kRefmodelSlotNumber).value.number);
    const OPTSLOT& prefix = slot(r, kRefmodelSlotPrefix);
    const OPTSLOT& suffix = slot(r, kRefmodelSlotSuffix);
    // A length counts only if the slot was given and has a text; otherwise it is 0 and the affix
    // is treated as absent.
    const int prefix_length = prefix.given && prefix.extra != nullptr ? prefix.value.count : 0;
    const int suffix_length = suffix.given && suffix.extra != nullptr ? suffix.value.count : 0;
    m->affix = nullptr;
    m->affix_length = 0;
    m->affix_kind = kNotSet;
    // With both given, the message is issued and the suffix is used; the prefix is ignored.
    if (suffix_length > 0) {
        if (prefix_length > 0) {
            host_emit_message(msg::kCatalogue, msg::kPrefixAndSuffix, m->display_name_length,
                              m->display_name, prefix_length,
                              static_cast<const char*>(prefix.extra), suffix_length,
                              static_cast<const char*>(suffix.extra));
        }
        m->affix = static_cast<const char*>(suffix.extra);
        m->affix_length = capped_affix_length(m->affix, suffix_length);
        m->affix_kind = PARM_SUFFIX;
    } else if (prefix_length > 0) {
        m->affix = static_cast<const char*>(prefix.extra);
        m->affix_length = capped_affix_length(m->affix, prefix_length);
        m->affix_kind = PARM_PREFIX;
    } else if (opt_on(r, procopt::kRefAllNewParms)) {
        stmt_set_bit(m->statement, kModelByteInModel, kModelAllNewParmsBit, true);
        // The text must outlast this function because m->affix points to it, so it comes from the
        // models pool and not from the stack. "_mdl" takes four of the eight bytes and leaves four
        // for the model number; unused blanks are trimmed from the length.
        auto* text = pool_array<char>(kPoolModels, kAutomaticSuffixBytes, kSite);
        std::memset(text, ' ', kAutomaticSuffixBytes);
        std::memcpy(text, "_mdl", 4);
        host_format_integer(m->number, -4, text + 4, kAutomaticSuffixBytes - 4);
        m->affix = text;
        m->affix_length = trimmed_length(text, kAutomaticSuffixBytes);
        m->affix_kind = PARM_SUFFIX;
    }
}

namespace {

// The RENAMEPARM statement of the model's scope, null without; a second
// one stops the step.
STMTNODE* find_renameparm_statement(PROCSTATE* ps, const MODELREC* m) {
    STMTNODE* node = nullptr;
    if (find_statement_in_scope("RENAMEPA", nullptr, m->statement->next, &node, 3,
                                kModelGroupBoundaries, m->implicit) == 0)
        return nullptr;
    STMTNODE* second = nullptr;
    // The second search starts behind the first hit, within the same scope limits.
    if (find_statement_in_scope("RENAMEPA", nullptr, node->next, &second, 3, kModelGroupBoundaries,
                                m->implicit)) {
        host_emit_message(msg::kCatalogue, msg::kSecondStatement, m->display_name_length,
                          m->display_name, 10, "RENAMEPARM");
        stop_spec(ps);
    }
    return node;
}

// The lengths of the longest and shortest old-name patterns ("__" and all).
struct PatternLengths {
    // These start values make longest less than shortest, so without patterns the ordering loop in
    // build_rename_table does not run.
    int longest = 0;
    int shortest = 32;
};

// The x old names of the clause that starts at entry u; a name given twice
// stops the step.
void read_old_names(PROCSTATE* ps, const STMTNODE* node, const Work& w, int u, int x,
                    PatternLengths& patterns) {
    const OPTSLOT& old_list = slot(node, rb::kOldNames);
    for (int i = 0; i < x; ++i) {
        NAMEREF& e = w.old_names[u + i];
        name_list_get(old_list.extra, u + i, &e.name, &e.length);
        e.index = PARM_NAMED;
        int at = 0;
        // Looks through all entries before this one, those of earlier clauses included, so a name
        // may occur once in the whole statement. The underscores still belong to the name here:
        // "a" and "a__" are different.
        if (find_name_in_list(e.name, e.length, w.old_names, u + i, &at)) {
            host_emit_message(msg::kCatalogue, msg::kNameTwice, 9, "Parameter", e.length, e.name,
                              10, "RENAMEPARM", 9, "statement");
            stop_spec(ps);
        }
        const bool prefix = ends_with_underscores(e.name, e.length);
        if (prefix || begins_with_underscores(e.name, e.length)) {
            e.index = prefix ? PARM_PREFIX : PARM_SUFFIX;
            patterns.longest = max_int(patterns.longest, e.length);
            patterns.shortest = min_int(patterns.shortest, e.length);
        }
        // Needed for a clause without new entries, where complete_clause marks the deletion but
        // sets no value.
        w.values[u + i] = missing_value();
    }
}

// A clause with fewer new entries than old names: the last new entry is
// copied to the rest, with a note; a clause with none deletes its names.
void complete_clause(const MODELREC* m, const Work& w, int u, int x, int filled) {
    // For old names a b c d and new names p q, filled is 2 and left is 2, so c and d also become
    // q, with the start value of q if it has one. The loop writes only behind the entry that last
    // refers to, so the reference stays good.
    if (filled > 0 && filled < x) {
        const NAMEREF& last_old = w.old_names[u + filled - 1];
        const NAMEREF& last = w.new_names[u + filled - 1];
        const double value = w.values[u + filled - 1];
        const int left = x - filled;
        if (last.index == PARM_DELETE || last.index == PARM_FIXED || last.index == PARM_UNIT) {
            host_emit_message(msg::kCatalogue, msg::kCopiesValue, m->display_name_length,
                              m->display_name, last_old.length, last_old.name, left, value);
        } else {
            host_emit_message(msg::kCatalogue, msg::kCopiesName, m->display_name_length,
                              m->display_name, last_old.length, last_old.name, last.length,
                              last.name, left);
        }
        for (int i = filled; i < x; ++i) {
            w.new_names[u + i] = last;
            w.values[u + i] = value;
        }
    } else if (filled == 0) {
        for (int i = 0; i < x; ++i) w.new_names[u + i] = NAMEREF{nullptr, 0, PARM_DELETE};
    }
}

// Every clause of the statement into w, in the order given; the step stops
// after the clauses when one of them was in error.
PatternLengths read_clauses(PROCSTATE* ps, const MODELREC* m, const STMTNODE* node, const Work& w) {
    PatternLengths patterns;
    const int clauses = slot(node, rb::kClauseOldEnds).value.count;
    const int32_t* old_ends = stmt_list<int32_t>(node, rb::kClauseOldEnds);
    const int32_t* item_ends = stmt_list<int32_t>(node, rb::kClauseItemEnds);
    int name_pos = 0;
    int number_pos = 0;
    int u = 0;
    int item = 0;
    for (int c = 0; c < clauses; ++c) {
        // old_ends holds running totals: ends of 2 and 5 give a first clause with u 0 and x 2, and
        // a second with u 2 and x 3.
        const int x = old_ends[c] - u;
        read_old_names(ps, node, w, u, x, patterns);
        const int filled =
            fill_clause(m, node, w, u, x, item, item_ends[c], &name_pos, &number_pos);
        item = item_ends[c];
        complete_clause(m, w, u, x, filled);
        u += x;
    }
    // Held back until here so that one run reports the errors of all clauses; a name given twice
    // has already stopped the step in read_old_names.
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
    return patterns;
}

// The table in matching order: exact names, then patterns from the longest
// to the shortest, then the affix.
RENAMETABLE* build_rename_table(const MODELREC* m, const Work& w, int n, bool with_affix,
                                PatternLengths patterns, int* count) {
    const int size = n + (with_affix ? 1 : 0);
    PoolArena models(kPoolModels, kSite);
    auto* table = models.take<RENAMETABLE>(1);
    table->old_names = models.take<NAMEREF>(size);
    table->new_names = models.take<NAMEREF>(size);
    table->values = models.take<double>(size);
    int k = 0;
    // Copies one work entry to the next free place in the table. The work arrays stay unchanged,
    // so both passes can go over them in the statement's order.
    auto put = [&](int i) {
        table->old_names[k] = w.old_names[i];
        table->new_names[k] = w.new_names[i];
        table->values[k] = w.values[i];
        ++k;
    };
    for (int i = 0; i < n; ++i) {
        if (w.old_names[i].index == PARM_NAMED) put(i);
    }
    const int first_pattern = k;
    // Longer patterns go first so that the more specific one is met first: "abc__" (5) comes
    // before "ab__" (4). Equal lengths keep the statement's order, and 2 is the length of "__",
    // the shortest pattern there is.
    for (int len = patterns.longest; len >= patterns.shortest && len >= 2; --len) {
        for (int i = 0; i < n; ++i) {
            if (w.old_names[i].index != PARM_NAMED && w.old_names[i].length == len) put(i);
        }
    }
    // The underscores can go only now, because the ordering above compares lengths that include
    // them. "__ab" becomes "ab" with length 2, while "__" becomes empty and turns into a
    // catch-all.
    for (int i = first_pattern; i < k; ++i) {
        NAMEREF& e = table->old_names[i];
        if (e.index == PARM_SUFFIX) e.name += 2;
        e.length -= 2;
        if (e.length == 0) e.index = PARM_CATCH_ALL;
    }
    // Comes last since it matches whatever the statement's own entries did not, and a "__" pattern
    // stands ahead of it.
    if (with_affix) {
        table->old_names[k] = NAMEREF{nullptr, 0, PARM_CATCH_ALL};
        table->new_names[k] = NAMEREF{m->affix, m->affix_length, m->affix_kind};
        table->values[k] = missing_value();
        ++k;
    }
    *count = k;
    return table;
}

}  // namespace

void read_renameparm_statement(PROCSTATE* ps, MODELREC* m) {
    STMTNODE* node = find_renameparm_statement(ps, m);
    const int n = node != nullptr ? slot(node, rb::kOldNames).value.count : 0;
    const bool with_affix = m->affix_kind != kNotSet;
    m->rename_count = 0;
    m->rename_table = nullptr;
    // With an affix but no old names the work goes on: the table then has the affix as its one
    // entry, and the null work arrays are not read.
    if (n == 0 && !with_affix) return;

    Work w{nullptr, nullptr, nullptr};
    int32_t task = -1;
    PatternLengths patterns;
    if (n > 0) {
        // The arrays belong to the task handle and not to the arena object; w is still read after
        // this block ends.
        PoolArena work(TASKMEM, &task, kSite);
        w.old_names = work.take<NAMEREF>(n);
        w.new_names = work.take<NAMEREF>(n);
        w.values = work.take<double>(n);
        patterns = read_clauses(ps, m, node, w);
    }
    int count = 0;
    m->rename_table = build_rename_table(m, w, n, with_affix, patterns, &count);
    m->rename_count = count;
    // The table has its own copies of the entries by now. -1 means that no work memory was taken.
    // A stop inside read_clauses does not reach this line; the pools are then released by the
    // end-of-step callback.
    if (task != -1) pmemfre(TASKMEM, &task);
}

}  // namespace pelox::frame
