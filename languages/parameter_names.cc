// Parameter names: prefix registration, generated names, "_Add" names of
// default parameters, and renaming of copied parameters.
#include "languages/parameter_names.h"

#include <cstring>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "core/text/name_index.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/language_ops.h"
#include "languages/model_pool.h"

using namespace pelox::core;

namespace pelox::languages {

namespace {

// Gives unnamed, prefix-requested and default parameters names that clash with no name already
// carried, and renames parameters copied from another model. Registration builds the list of
// prefixes in the process state and leaves a node number in each entry. Later a block of names is
// made for each prefix, and a walk over the models' lists turns the node numbers into names.
// Default parameters are named after that, so that the automatic names count as taken. Renaming is
// separate and has two passes: the first matches names and adds up bytes, the second writes the
// composed names into a block of that size.
constexpr int kSite = 1122;
// Both lengths must follow the text of their prefixes, without the terminator: "_Parm" has 5
// characters and "_Add" has 4.
constexpr int kDefaultPrefixLength = 5;
constexpr int kDefaultParmPrefixLength = 4;

// Gives 1 for 9 and 2 for 10, but 0 for 0, so a count of zero asks for no digit field at all.
int decimal_digits(int64_t n) {
    int d = 0;
    for (; n > 0; n /= 10) ++d;
    return d;
}

// Nodes are added at the head and numbered from 1 at the tail, so node k lies prefix_count - k
// steps from the head: with 3 nodes, node 3 is the head and node 1 is two steps on. A k of zero or
// less runs off the end and gives null.
PREFIXNODE* node_number(PROCSTATE* ps, int32_t k) {
    PREFIXNODE* node = ps->prefix_list;
    for (int32_t steps = ps->prefix_count - k; node != nullptr && steps > 0; --steps)
        node = node->next;
    return node;
}

// An empty prefix matches only another empty one, which keeps the unnamed parameters on a node of
// their own. Prefixes of different lengths can still match when they differ only in trailing
// blanks.
bool prefix_matches(const PREFIXNODE* node, const char* text, int length) {
    if (length == 0 || node->prefix_length == 0) return length == 0 && node->prefix_length == 0;
    if (length == node->prefix_length)
        return compare_names(text, length, node->prefix, length) == 0;
    const int a = trimmed_length(text, length);
    const int b = trimmed_length(node->prefix, node->prefix_length);
    return a == b && compare_names(text, a, node->prefix, b) == 0;
}

// The return code is set before the step is stopped, since nothing after the stop runs.
[[noreturn]] void internal_error(PROCSTATE* ps) {
    host_emit_message(msg::kCatalogue, msg::kInternalSetupError, 6, "pelmd2");
    ps->rc = RC_INTERNAL;
    host_stop_step(RC_INTERNAL, 0);
}

// The names parameters already carry, which no generated name may take:
// a generated name equal to one of them would make the two parameters one.
// With generated set, names handed out earlier count too.
struct TakenNames {
    NAMEINDEX index;
    bool generated;
};

// Callback for the models' name lists. Entries still holding a registered node number are passed
// over, because their code is positive and they carry no generated name yet.
void note_taken_list(NAMEREF* list, int32_t count, void* context) {
    auto* taken = static_cast<TakenNames*>(context);
    for (int i = 0; i < count; ++i) {
        const NAMEREF& e = list[i];
        const bool written = e.index == PARM_NAMED || e.index == PARM_NAMED_START;
        const bool made = e.index == PARM_PREFIX || e.index == PARM_PREFIX_START ||
                          e.index == PARM_SUFFIX || e.index == PARM_SUFFIX_START;
        if (e.name != nullptr && e.length > 0 && (written || (taken->generated && made))) {
            name_index_insert(&taken->index, e.name, e.length, i);
        }
    }
}

// Models whose language offers no name lists, or that have no language record, are passed over.
// The naming walk applies the same test, so both see the same lists.
void collect_taken_names(PROCSTATE* ps, TakenNames* taken) {
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        const LanguageOps* ops = language_ops(effective_language(m));
        if (ops != nullptr && ops->automatic_name_lists != nullptr &&
            m->language_record != nullptr) {
            ops->automatic_name_lists(m, &note_taken_list, taken);
        }
    }
}

// Which blank-trimmed lengths the taken names have: names of different
// trimmed lengths are never equal, so a generated name of a length no taken
// name has needs no look-up (and, unless remembered, no hash).
std::vector<bool> taken_lengths(const TakenNames* taken) {
    std::vector<bool> lengths;
    const NAMEINDEX& index = taken->index;
    // The test on index.count keeps the loop away from the slots of an index that never received a
    // name, whose slot pointer starts as null.
    for (int32_t i = 0; index.count > 0 && i < index.capacity; ++i) {
        const NAMEINDEXSLOT& slot = index.slots[i];
        if (slot.name == nullptr) continue;
        const auto n = static_cast<size_t>(trimmed_length(slot.name, slot.length));
        if (n >= lengths.size()) lengths.resize(n + 1, false);
        lengths[n] = true;
    }
    return lengths;
}

// The largest number a field of `digits` digits holds.
int64_t field_limit(int digits) {
    int64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    return limit - 1;
}

// Writes count names prefix + number, all of one length, into a new block,
// numbering from 1 and passing over every number whose name is taken; the
// digit field is as wide as the largest number used.  With remember set
// the names made are taken in turn (for a caller that makes more names with
// the same index).  Returns the block; *length is the length of each name.
// Each name is formatted and hashed once: a set-up over thousands of
// variables makes millions of them.
char* make_free_names(const char* prefix, int prefix_length, int count, TakenNames* taken,
                      bool remember, int* length) {
    int digits = decimal_digits(count);
    *length = prefix_length + digits;
    if (count == 0) return nullptr;
    // Among the numbers 1 .. count + (taken names) at most the taken names
    // are taken: a field that holds them all always yields count names, so
    // the search widens the field no further than that.
    const int widest = decimal_digits(static_cast<int64_t>(count) + taken->index.count);
    // Hashes wait here until a whole block has succeeded, so a width that is given up leaves none
    // of its names in the index.
    std::vector<uint64_t> hashes(remember ? static_cast<size_t>(count) : 0);
    const std::vector<bool> lengths = taken_lengths(taken);
    for (; digits <= widest; ++digits) {
        *length = prefix_length + digits;
        // A number wider than the field would be cut back to a name made or
        // taken already: past the field's last number, try one digit wider.
        const int64_t last = field_limit(digits);
        auto* block = model_zeroed<char>(static_cast<int64_t>(count) * *length, kSite);
        int made = 0;
        // Names within one block need no check against each other, since each comes from a
        // different number in the same field.
        for (int64_t number = 1; made < count && number <= last; ++number) {
            char* name = block + static_cast<int64_t>(made) * *length;
            host_make_numbered_name(0, prefix, prefix_length, number, digits, name, *length);
            const auto trimmed = static_cast<size_t>(trimmed_length(name, *length));
            const bool check = trimmed < lengths.size() && lengths[trimmed];
            const uint64_t hash = check || remember ? name_hash(name, *length) : 0;
            // made stays as it is here, so the next number overwrites the refused name in the same
            // place and the block has no gaps.
            if (check && name_index_find_hashed(&taken->index, name, *length, hash) >= 0) continue;
            if (remember) hashes[static_cast<size_t>(made)] = hash;
            ++made;
        }
        if (made < count) {
            pmemfrp(kPoolModels, block);
            continue;
        }
        if (remember) {
            for (int i = 0; i < count; ++i) {
                name_index_insert_hashed(&taken->index, block + static_cast<int64_t>(i) * *length,
                                         *length, hashes[static_cast<size_t>(i)], -1);
            }
        }
        return block;
    }
    internal_error(current_procstate());
}

// Fits assign_automatic_names to the callback form the language operations expect; the returned
// count is not needed.
void assign_list(NAMEREF* list, int32_t count, void*) { assign_automatic_names(list, count); }

// Running position in the block of default names. It carries on from list to list and model to
// model, so no name is given twice.
struct DefaultNames {
    PROCSTATE* ps;
    int32_t next;
    int32_t length;
};

void name_default_list(NAMEREF* list, int32_t count, void* context) {
    auto* d = static_cast<DefaultNames*>(context);
    for (int i = 0; i < count; ++i) {
        // The lists together may hold no more entries than default_parm_count, because the block
        // has exactly that many names.
        if (d->next >= d->ps->default_parm_count) internal_error(d->ps);
        list[i].name = d->ps->default_parm_names + static_cast<int64_t>(d->next) * d->length;
        list[i].length = d->length;
        ++d->next;
    }
}

}  // namespace

// Only counts and links; no name exists until name_automatic_parameters has run. All registrations
// must come before that call, which replaces the prefix text compared here and turns name_count
// into the hand-out counter.
void register_parameter_name(const char* text, int length, int32_t* state) {
    PROCSTATE* ps = current_procstate();
    // The entry already carries its node number, so the prefix is not searched again; the count
    // must still grow, or the node's block would be one name short.
    if (*state > 0) {
        const int32_t k = *state <= kRegisteredStartBase ? *state - kRegisteredBase
                                                         : *state - kRegisteredStartBase;
        if (PREFIXNODE* node = node_number(ps, k)) node->name_count += 1;
        return;
    }
    // Drops the two trailing underscores: "abc__" gives length 3, and "__" gives 0, the default
    // prefix.
    const int prefix_length = length >= 2 ? length - 2 : 0;
    int32_t k = 0;
    int32_t position = 0;
    for (PREFIXNODE* node = ps->prefix_list; node != nullptr; node = node->next, ++position) {
        if (prefix_matches(node, text, prefix_length)) {
            node->name_count += 1;
            // Inverse of node_number: the head, at position 0, has number prefix_count.
            k = ps->prefix_count - position;
            break;
        }
    }
    if (k == 0) {
        // Keeps k at 299999 or less, so 300000 + k stays below 600000 and the two ranges of
        // registered states never overlap.
        if (ps->prefix_count + 1 >= kMaxPrefixes) {
            host_emit_message(msg::kCatalogue, msg::kTooManyPrefixes, kMaxPrefixes);
            ps->rc = RC_OTHER;
            host_stop_step(RC_OTHER, 0);
        }
        PREFIXNODE* node = pool_array<PREFIXNODE>(kPoolStepLists, 1, kSite);
        // The node keeps the pointer and not a copy, so the text must stay in place until the
        // names are made.
        node->prefix = text;
        node->prefix_length = prefix_length;
        node->name_count = 1;
        // Adding at the head leaves the numbers already stored in entries valid, since they count
        // from the tail.
        node->next = ps->prefix_list;
        ps->prefix_list = node;
        ps->prefix_count += 1;
        k = ps->prefix_count;
    }
    *state = (*state == PARM_PREFIX ? kRegisteredBase : kRegisteredStartBase) + k;
}

// Works in three steps whose order matters: collect the names already written, make one block for
// each prefix, then hand the names out. The numbers therefore follow the order of the models and
// their lists, not the order of registration.
void name_automatic_parameters() {
    PROCSTATE* ps = current_procstate();
    TakenNames taken{NAMEINDEX{kPoolStepLists, 0, 0, nullptr}, false};
    collect_taken_names(ps, &taken);
    ps->automatic_names = nullptr;
    for (PREFIXNODE* node = ps->prefix_list; node != nullptr; node = node->next) {
        const bool default_prefix = node->prefix_length == 0;
        const char* prefix = default_prefix ? kDefaultPrefix : node->prefix;
        const int prefix_length = default_prefix ? kDefaultPrefixLength : node->prefix_length;
        int name_length = 0;
        // Names made for one prefix are taken for the prefixes after it.
        char* names = make_free_names(prefix, prefix_length, node->name_count, &taken,
                                      node->next != nullptr, &name_length);
        // Keeps the first block made, which belongs to the prefix registered last because the list
        // runs from newest to oldest.
        if (ps->automatic_names == nullptr) ps->automatic_names = names;
        // From here the node describes its block instead of its prefix. For "_Parm" with 12 names
        // and no clash, name_length is 7 and digits is 2.
        node->digits = static_cast<int16_t>(name_length - prefix_length);
        node->prefix = names;
        node->prefix_length = name_length;
        node->name_count = 0;
    }
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        const LanguageOps* ops = language_ops(effective_language(m));
        if (ops != nullptr && ops->automatic_name_lists != nullptr &&
            m->language_record != nullptr) {
            ops->automatic_name_lists(m, &assign_list, nullptr);
        }
    }
}

// Entries with a state of zero or less are passed over. A named entry gets a negative code, so a
// second call leaves it alone. The positive entries of a node must be as many as its
// registrations, since its block holds just that many names.
int assign_automatic_names(NAMEREF* list, int count) {
    PROCSTATE* ps = current_procstate();
    for (int i = 0; i < count; ++i) {
        NAMEREF& e = list[i];
        if (e.index <= 0) continue;
        const bool with_start = e.index > kRegisteredStartBase;
        // 300002 and 600002 both lead to node 2; the second range marks an entry with a start
        // value.
        const int32_t k = e.index - (with_start ? kRegisteredStartBase : kRegisteredBase);
        PREFIXNODE* node = node_number(ps, k);
        if (node == nullptr) internal_error(ps);
        // With names of length 7, the third entry of a node starts at offset 14. Names lie end to
        // end, so the length must always go with the pointer.
        e.name = node->prefix + static_cast<int64_t>(node->name_count) * node->prefix_length;
        e.length = node->prefix_length;
        e.index = with_start ? PARM_PREFIX_START : PARM_PREFIX;
        node->name_count += 1;
    }
    return count;
}

// Must follow name_automatic_parameters: only then do the automatic names carry the codes that
// collect_taken_names counts as generated. The made names are not remembered, as the index serves
// this one call.
void name_default_parameters() {
    PROCSTATE* ps = current_procstate();
    const int n = ps->default_parm_count;
    if (n <= 0) return;
    TakenNames taken{NAMEINDEX{kPoolStepLists, 0, 0, nullptr}, true};
    collect_taken_names(ps, &taken);
    int length = 0;
    ps->default_parm_names =
        make_free_names(kDefaultParmPrefix, kDefaultParmPrefixLength, n, &taken, false, &length);
    DefaultNames d{ps, 0, length};
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        const LanguageOps* ops = language_ops(effective_language(m));
        if (ops != nullptr && ops->default_parameter_lists != nullptr &&
            m->language_record != nullptr) {
            ops->default_parameter_lists(m, &name_default_list, &d);
        }
    }
}

// The first matching entry decides, so the table order matters. A pattern only selects the
// parameter: its old affix is not removed, and the new one is added to the whole name. The value
// of a pattern match stays untouched until compose_prefixed_name.
void resolve_prefix_name(NAMEREF* parm, double* value, const RENAMETABLE* table, int count,
                         int32_t* bytes) {
    const int length = trimmed_length(parm->name, parm->length);
    for (int i = 0; i < count; ++i) {
        const NAMEREF& old = table->old_names[i];
        const NAMEREF& fresh = table->new_names[i];
        bool pattern = true;
        switch (old.index) {
            case PARM_NAMED:
                if (!names_equal(parm->name, parm->length, old.name, old.length)) continue;
                pattern = false;
                break;
            case PARM_PREFIX:
                if (length < old.length ||
                    compare_names(parm->name, old.length, old.name, old.length) != 0)
                    continue;
                break;
            case PARM_SUFFIX:
                if (length < old.length || compare_names(parm->name + (length - old.length),
                                                         old.length, old.name, old.length) != 0) {
                    continue;
                }
                break;
            case PARM_CATCH_ALL:
                break;
            default:
                // Inside the switch, continue moves on to the next table entry, while break
                // accepts the current one.
                continue;
        }
        if (!pattern) {
            const bool had_value = !is_missing(*value);
            parm->name = fresh.name;
            parm->length = fresh.length;
            parm->index = fresh.index;
            if (!is_missing(table->values[i])) {
                *value = table->values[i];
            } else if (had_value) {
                // Without a value in the table the parameter keeps its own, and the code one lower
                // records that it has a start value, as -14 becomes -15 for a prefix name.
                parm->index -= 1;
            }
            return;
        }
        // Holds the table position for the second pass. Being zero or more, it also marks the
        // parameter as waiting for its composed name.
        parm->index = i;
        *bytes += min_int(length + fresh.length, kMaxParmName);
        return;
    }
}

// Needs the table position left by resolve_prefix_name in parm->index, and replaces it with the
// code of the new name. The length written is the smaller of name plus affix and 32, exactly what
// was added to the byte count, so the cursor stays within the block.
void compose_prefixed_name(char** cursor, NAMEREF* parm, double* value, const RENAMETABLE* table,
                           const MODELREC* model) {
    const int i = parm->index;
    const NAMEREF& fresh = table->new_names[i];
    const int32_t a = fresh.index;
    int b = trimmed_length(parm->name, parm->length);
    // Affixes are capped when they are read; the guard keeps a longer one
    // from ever giving a negative copy length.
    const int c = min_int(fresh.length, kMaxParmName);
    if (b + c > kMaxParmName) {
        host_emit_message(msg::kCatalogue, msg::kNameCut, model->display_name_length,
                          model->display_name, b, parm->name, kMaxParmName - c, parm->name, c,
                          fresh.name);
        // The affix is kept whole and the end of the old name is lost: 30 characters with an affix
        // of 5 leave 27, for a total of 32.
        b = kMaxParmName - c;
    }
    char* out = *cursor;
    int at = 0;
    const bool prefix = a == PARM_PREFIX || a == PARM_PREFIX_START;
    // An empty affix is not copied at all, because memcpy needs valid pointers even for zero
    // bytes.
    if (prefix && c > 0) {
        std::memcpy(out, fresh.name, static_cast<size_t>(c));
        at = c;
    }
    if (b > 0) std::memcpy(out + at, parm->name, static_cast<size_t>(b));
    at += b;
    if (!prefix && c > 0) {
        std::memcpy(out + at, fresh.name, static_cast<size_t>(c));
        at += c;
    }
    *cursor = out + at;
    // The old name is the source of the copy above, so the pointer may change only now.
    parm->name = out;
    parm->length = at;
    parm->index = a;
    if (!is_missing(table->values[i])) {
        *value = table->values[i];
    } else if (!is_missing(*value)) {
        parm->index -= 1;
    }
}

// A null cursor is the sign that there is nothing to write, and add then leaves its lists alone.
// The model is kept by pointer and must outlive this object.
ComposedNames::ComposedNames(const MODELREC* model, int32_t bytes, int site) : model_(model) {
    if (model->rename_count != 0 && bytes > 0) cursor_ = model_zeroed<char>(bytes, site);
}

// The cursor moves on through the shared block, so each list must be passed only once and must be
// among those whose bytes were counted.
void ComposedNames::add(NAMEREF* parms, double* values, int n) {
    if (cursor_ != nullptr) compose_prefixed_names(&cursor_, parms, values, n, model_);
}

void compose_prefixed_names(char** cursor, NAMEREF* parms, double* values, int n,
                            const MODELREC* model) {
    for (int i = 0; i < n; ++i) {
        if (parms[i].index >= 0)
            compose_prefixed_name(cursor, &parms[i], &values[i], model->rename_table, model);
    }
}

}  // namespace pelox::languages
