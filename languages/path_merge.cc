// Second phase of a REFMODEL PATH model: the referenced PATHSPEC merged
// with the model's own PATH, PVAR, PCOV and MEAN entries.
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "languages/path_language.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::core::names_equal;

namespace pelox::languages {

namespace g = pelox::grammar;

namespace {

constexpr int kSite = 2103;
// Both marks are negative because rmark also stores the index (0 and up) of the own entry that
// claimed a referenced one. In omark, kGone means the own entry needs no slot of its own: it
// matched something or was a deletion.
constexpr int32_t kUnclaimed = -2;
constexpr int32_t kGone = -1;

enum Block { BLOCK_PATH, BLOCK_PVAR, BLOCK_PCOV, BLOCK_MEAN };

// One element of the unified entry list of a PATHSPEC.
struct Element {
    int32_t code;  // PATH code, or PATH_LIST_PVAR / _PCOV / _MEAN
    // The four pointers lead into the arrays of the source PATHSPEC, so an Element is usable only
    // while that record exists, and writing through it would change the record.
    NAMEREF* first;
    NAMEREF* second;
    NAMEREF* parm;
    double* value;
    Block block;
};

// List order is block order, then entry order, and it fixes the order of the merged entries. PATH
// entries coded kNotSet are left out, so they can neither be matched nor copied.
std::vector<Element> list_path_entries(PATHSPEC* s) {
    std::vector<Element> out;
    for (int i = 0; i < s->npath; ++i) {
        if (s->path_code[i] == kNotSet) continue;
        out.push_back({s->path_code[i], &s->path_left[i], &s->path_right[i], &s->path_parm[i],
                       &s->path_value[i], BLOCK_PATH});
    }
    for (int i = 0; i < s->npvar; ++i) {
        // A one-variable entry gives the same name as first and second. PATH means and variances
        // keep their variable on the right, so comparing second works for both forms.
        out.push_back({PATH_LIST_PVAR, &s->pvar.variables[i], &s->pvar.variables[i],
                       &s->pvar.parms[i], &s->pvar.values[i], BLOCK_PVAR});
    }
    for (int i = 0; i < s->npcov; ++i) {
        out.push_back({PATH_LIST_PCOV, &s->pcov.first[i], &s->pcov.second[i], &s->pcov.parms[i],
                       &s->pcov.values[i], BLOCK_PCOV});
    }
    for (int i = 0; i < s->nmean; ++i) {
        out.push_back({PATH_LIST_MEAN, &s->mean.variables[i], &s->mean.variables[i],
                       &s->mean.parms[i], &s->mean.values[i], BLOCK_MEAN});
    }
    return out;
}

bool same(const NAMEREF* a, const NAMEREF* b) {
    return names_equal(a->name, a->length, b->name, b->length);
}
bool is_path(int32_t c) { return c == g::PATH_LEFT || c == g::PATH_RIGHT; }
bool is_mean(int32_t c) { return c == g::PATH_MEAN || c == PATH_LIST_MEAN; }
bool is_pair(int32_t c) { return c == g::PATH_COV || c == PATH_LIST_PCOV; }
// A covariance of a variable with itself counts as a variance, so a PCOV entry x x can match a
// PVAR entry x or a PATH variance of x.
bool is_variance(const Element& e) {
    return e.code == g::PATH_VAR || e.code == PATH_LIST_PVAR ||
           (is_pair(e.code) && same(e.first, e.second));
}

// Tells whether own entry o and referenced entry r specify the same parameter, whichever statement
// each came from. The variance test must come before the pair test; otherwise a self-pair would be
// compared as a covariance and miss PVAR entries.
bool matches(const Element& o, const Element& r) {
    if (is_path(o.code)) {
        if (!is_path(r.code)) return false;
        // With opposite arrows the ends are compared crosswise: a ===> b is the same path as b
        // <=== a.
        return o.code == r.code ? same(o.first, r.first) && same(o.second, r.second)
                                : same(o.first, r.second) && same(o.second, r.first);
    }
    if (is_mean(o.code)) return is_mean(r.code) && same(o.second, r.second);
    if (is_variance(o)) return is_variance(r) && same(o.second, r.second);
    if (is_pair(o.code)) {
        return is_pair(r.code) && !is_variance(r) &&
               ((same(o.first, r.first) && same(o.second, r.second)) ||
                (same(o.first, r.second) && same(o.second, r.first)));
    }
    return false;
}

// Called when own entry o hits a referenced entry that an earlier own entry has already claimed or
// deleted. It sets the return code before stopping the step and does not come back, so the caller
// needs no recovery.
[[noreturn]] void report_duplicate(const MODELREC* m, const Element& o) {
    const int nl = m->display_name_length;
    const char* name = m->display_name;
    if (o.code == PATH_LIST_PVAR) {
        host_emit_message(msg::kCatalogue, msg::kSamePvar, nl, name, o.first->length,
                          o.first->name);
    } else if (o.code == PATH_LIST_MEAN) {
        host_emit_message(msg::kCatalogue, msg::kSameMean, nl, name, o.first->length,
                          o.first->name);
    } else if (o.code == PATH_LIST_PCOV) {
        host_emit_message(msg::kCatalogue, msg::kSamePcov, nl, name, o.first->length, o.first->name,
                          o.second->length, o.second->name);
    } else {
        const NAMEREF l = path_left_text(o.code, *o.first, *o.second);
        host_emit_message(msg::kCatalogue, msg::kSamePath, nl, name, l.length, l.name, 4,
                          path_arrow_text(o.code), o.second->length, o.second->name);
    }
    PROCSTATE* ps = current_procstate();
    ps->rc = RC_SPECIFICATION;
    host_stop_step(RC_SPECIFICATION, 0);
}

// Unlike a duplicate, a deletion that finds no target only gives a message; the merge goes on
// without the entry.
void report_nothing_to_delete(const MODELREC* m, const Element& o) {
    const int nl = m->display_name_length;
    const char* name = m->display_name;
    if (o.code == PATH_LIST_PVAR || o.code == PATH_LIST_MEAN) {
        host_emit_message(msg::kCatalogue, msg::kNothingToDelete, nl, name, 4,
                          o.code == PATH_LIST_PVAR ? "PVAR" : "MEAN", o.first->length,
                          o.first->name);
    } else if (o.code == PATH_LIST_PCOV) {
        host_emit_message(msg::kCatalogue, msg::kNothingToDeletePair, nl, name, 4, "PCOV",
                          o.first->length, o.first->name, o.second->length, o.second->name);
    } else {
        const NAMEREF l = path_left_text(o.code, *o.first, *o.second);
        host_emit_message(msg::kCatalogue, msg::kPathNothingToDelete, nl, name, l.length, l.name, 4,
                          path_arrow_text(o.code), o.second->length, o.second->name);
    }
}

// Writes the merged block b: the referenced entries of b (deleted ones left
// out, claimed ones with the claiming specification), then the own entries
// of b that matched nothing.
struct Writer {
    const MODELREC* m;
    const std::vector<Element>& ref;
    const std::vector<int32_t>& rmark;
    const std::vector<Element>& own;
    const std::vector<int32_t>& omark;
    // Running total shared by the fill calls of all blocks; it is complete only after the last
    // one.
    int32_t* bytes;

    // Gives the size for the allocation that fill then writes into, so both must keep or skip
    // entries by the same conditions. With three referenced paths, one deleted, and two own paths,
    // one unclaimed, the result is 2 + 1 = 3.
    int count(Block b) const {
        int n = 0;
        for (size_t j = 0; j < ref.size(); ++j) n += ref[j].block == b && rmark[j] != kGone;
        for (size_t i = 0; i < own.size(); ++i) n += own[i].block == b && omark[i] == kUnclaimed;
        return n;
    }

    // slot(k, ...) gives the k-th slot's first name, second name, parameter,
    // value and code of the merged block (null for what the block has not).
    template <class Slot>
    void fill(Block b, Slot slot) const {
        // k advances only for entries that are kept, so the slots are filled from 0 without gaps,
        // referenced entries first.
        int k = 0;
        for (size_t j = 0; j < ref.size(); ++j) {
            const Element& r = ref[j];
            if (r.block != b || rmark[j] == kGone) continue;
            const Target t = place(slot, k++, r);
            if (rmark[j] == kUnclaimed) {
                // Only referenced parameters that no own entry replaced go through the rename
                // table; parameters from the model's own statements are taken as written.
                if (m->rename_count != 0 && t.parm->name != nullptr && t.parm->length > 0) {
                    resolve_prefix_name(t.parm, t.value, m->rename_table, m->rename_count, bytes);
                }
                continue;
            }
            // Past the two tests above, rmark[j] can only be an index into own.
            const Element& o = own[static_cast<size_t>(rmark[j])];
            *t.parm = *o.parm;
            *t.value = *o.value;
            if (o.block != b) continue;  // another block: only the entry's specification moves
            // For a path, names and code move together with the specification, since the own entry
            // may be written with the opposite arrow and the old code would then reverse it. A
            // PCOV entry keeps the referenced order of its two names.
            if (b == BLOCK_PATH) {
                *t.first = *o.first;
                *t.second = *o.second;
                *t.code = o.code;
            } else if (b != BLOCK_PCOV) {
                *t.first = *o.first;
            }
        }
        for (size_t i = 0; i < own.size(); ++i) {
            const Element& o = own[i];
            // A claimed own entry was already written into the slot of the entry it matched, so
            // adding it here would specify the parameter twice.
            if (o.block != b || omark[i] != kUnclaimed) continue;
            place(slot, k++, o);
        }
    }

  private:
    struct Target {
        NAMEREF* first;
        NAMEREF* second;
        NAMEREF* parm;
        double* value;
        int32_t* code;
    };

    // Element e into slot k: its names, code, parameter and value.
    template <class Slot>
    static Target place(Slot& slot, int k, const Element& e) {
        // The pointers start unset, so each slot function has to assign all five, with null for a
        // second name or code its block lacks.
        Target t;
        slot(k, &t.first, &t.second, &t.parm, &t.value, &t.code);
        *t.first = *e.first;
        if (t.second != nullptr) *t.second = *e.second;
        if (t.code != nullptr) *t.code = e.code;
        *t.parm = *e.parm;
        *t.value = *e.value;
        return t;
    }
};

}  // namespace

// Codes outside the three list codes go to the grammar's own naming function, so one call serves
// every code an Element can hold.
const char* path_list_code_name(int32_t code) {
    switch (code) {
        case PATH_LIST_PVAR:
            return "PVAR entry";
        case PATH_LIST_PCOV:
            return "PCOV entry";
        case PATH_LIST_MEAN:
            return "MEAN entry";
        default:
            return g::path_code_name(code);
    }
}

// Marks matches between the two lists first, then writes a fresh record from the marks, leaving
// both source records' entries unchanged. For example, if the reference has a ===> b with p1 and
// the model has b <=== a with p2, the merged slot holds b <=== a with p2. m->referenced_model must
// be set, as it is dereferenced at once.
void merge_path_with_reference(MODELREC* m) {
    auto* own_spec = static_cast<PATHSPEC*>(m->language_record);
    auto* ref_spec = static_cast<PATHSPEC*>(m->referenced_model->language_record);
    auto* merged = model_zeroed<PATHSPEC>(1, kSite);
    m->own_language_record = own_spec;
    m->language_record = merged;
    // Stands in for a missing record: its zero counts give an empty list.
    PATHSPEC empty{};
    const std::vector<Element> ref = list_path_entries(ref_spec != nullptr ? ref_spec : &empty);
    const std::vector<Element> own = list_path_entries(own_spec != nullptr ? own_spec : &empty);
    std::vector<int32_t> rmark(ref.size(), kUnclaimed);
    std::vector<int32_t> omark(own.size(), kUnclaimed);

    for (size_t i = 0; i < own.size(); ++i) {
        const Element& o = own[i];
        const bool deletes = o.parm->index == PARM_DELETE;
        // The loop does not stop at the first match, because the reference may hold the same
        // parameter in two blocks, such as a PATH variance and a PVAR entry for x. Both are then
        // claimed or deleted.
        for (size_t j = 0; j < ref.size(); ++j) {
            if (!matches(o, ref[j])) continue;
            omark[i] = kGone;
            // A mark of kGone also counts as taken, so deleting an entry and respecifying it in
            // the same model ends here too.
            if (rmark[j] != kUnclaimed) report_duplicate(m, o);
            rmark[j] = deletes ? kGone : static_cast<int32_t>(i);
        }
        if (omark[i] == kUnclaimed && deletes) {
            omark[i] = kGone;
            report_nothing_to_delete(m, o);
        }
    }

    int32_t bytes = 0;
    const Writer w{m, ref, rmark, own, omark, &bytes};
    const int npath = w.count(BLOCK_PATH);
    // A block without entries is not allocated; the zeroed record already holds a count of 0 and
    // null arrays for it.
    if (npath > 0) {
        allocate_path_entries(merged, npath);
        w.fill(BLOCK_PATH,
               [&](int k, NAMEREF** a, NAMEREF** b, NAMEREF** p, double** v, int32_t** c) {
                   *a = &merged->path_left[k];
                   *b = &merged->path_right[k];
                   *p = &merged->path_parm[k];
                   *v = &merged->path_value[k];
                   *c = &merged->path_code[k];
               });
    }
    // PVAR and MEAN share this layout of one variable per entry, hence the null second name and
    // code.
    auto fill_varspec = [&](Block b, VARSPEC* out, int32_t* n) {
        *n = w.count(b);
        if (*n == 0) return;
        allocate_varspec(out, *n);
        w.fill(b, [&](int k, NAMEREF** a, NAMEREF** second, NAMEREF** p, double** v, int32_t** c) {
            *a = &out->variables[k];
            *second = nullptr;
            *p = &out->parms[k];
            *v = &out->values[k];
            *c = nullptr;
        });
    };
    fill_varspec(BLOCK_PVAR, &merged->pvar, &merged->npvar);
    merged->npcov = w.count(BLOCK_PCOV);
    if (merged->npcov > 0) {
        allocate_pairspec(&merged->pcov, merged->npcov);
        w.fill(BLOCK_PCOV,
               [&](int k, NAMEREF** a, NAMEREF** b, NAMEREF** p, double** v, int32_t** c) {
                   *a = &merged->pcov.first[k];
                   *b = &merged->pcov.second[k];
                   *p = &merged->pcov.parms[k];
                   *v = &merged->pcov.values[k];
                   *c = nullptr;
               });
    }
    fill_varspec(BLOCK_MEAN, &merged->mean, &merged->nmean);

    // Has to follow all four blocks, because it takes the final byte total and the filled
    // parameter arrays.
    ComposedNames composed(m, bytes, kSite);
    composed.add(merged->path_parm, merged->path_value, merged->npath);
    composed.add(merged->pvar.parms, merged->pvar.values, merged->npvar);
    composed.add(merged->mean.parms, merged->mean.values, merged->nmean);
    composed.add(merged->pcov.parms, merged->pcov.values, merged->npcov);
    // The build works on m->language_record, which by now is the merged record. The 0 keeps the
    // specification checks on, and a model without groups is not built here.
    if (m->group_count > 0) build_path_model(m, 0);
}

}  // namespace pelox::languages
