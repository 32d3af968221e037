// Entry nodes of the model under work, their assembly into sparse blocks,
// and the renumbering of parameter indices.
#include "languages/parmtable/entry_collection.h"

#include <vector>

#include "core/statements/statement_scope.h"
#include "languages/parmtable/parmtable_support.h"
#include "modelrec.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace parmtable;

// Turns a model's entries into sparse blocks in two steps and later moves their parameter indices
// to a new numbering. add_collected_entry pushes an entry on the front of one of two linked lists
// in the PARMLIST, fixed or parameter, and counts it. assemble_entry_blocks then counts the
// entries by kind and copies them into shared arrays that the blocks point into. The two renumber
// functions change indices in place, so they belong after the assembly and must run once for each
// list or block.
int add_collected_entry(PARMLIST* list, NAMEREF* parm, double value, int32_t kind, uint8_t sign,
                        int32_t row, int32_t column) {
    const ParmClass cls = parm_state_class(parm->index);
    if (cls == PCLASS_SKIP) return 0;
    if (list->entry_batch.record_size == 0) {
        list->entry_batch =
            RECORDBATCH{kPoolParmWorkB, static_cast<int32_t>(sizeof(ENTRYNODE)), 0, 0, nullptr};
    }
    auto* node = static_cast<ENTRYNODE*>(batch_record(&list->entry_batch, kSiteCollection));
    node->kind = kind;
    node->row = row;
    node->column = column;
    if (cls == PCLASS_FIXED) {
        node->value = parm->index == PARM_UNIT ? 1.0 : value;
        node->next = list->fixed;
        list->fixed = node;
        list->fixed_count += 1;
        return 1;
    }
    // Registration comes before parm->index is copied below, since the node must carry the index
    // the name has once it is registered.
    register_named_parameter(list, parm, value, REG_MODEL_ENTRY);
    node->sign = sign;
    node->parm = parm->index;
    node->next = list->entries;
    list->entries = node;
    list->entry_count += 1;
    return 1;
}

void assemble_entry_blocks(const PARMLIST* list, SPARSEBLOCK* const* blocks, int kinds,
                           int32_t pool, const bool* signed_kinds) {
    for (int k = 0; k < kinds; ++k) *blocks[k] = SPARSEBLOCK{};
    if (list->entry_count + list->fixed_count == 0) return;
    PARMENTRY* parms = list->entry_count > 0
                           ? pool_array<PARMENTRY>(pool, list->entry_count, kSiteCollection)
                           : nullptr;
    FIXEDENTRY* fixed = list->fixed_count > 0
                            ? pool_array<FIXEDENTRY>(pool, list->fixed_count, kSiteCollection)
                            : nullptr;
    uint8_t* signs = nullptr;
    if (signed_kinds != nullptr && list->entry_count > 0) {
        signs = pool_array<uint8_t>(pool, list->entry_count, kSiteCollection);
    }
    // Where each kind's part begins, then one walk of each list: the walk
    // keeps the list's order within a kind.
    std::vector<int32_t> at_parm(static_cast<size_t>(kinds) + 1, 0), at_fixed(at_parm),
        at_sign(at_parm);
    auto in_range = [kinds](int32_t kind) { return kind >= 0 && kind < kinds; };
    for (const ENTRYNODE* e = list->entries; e != nullptr; e = e->next) {
        // The count of kind k goes to slot k + 1, so that the running sum below turns slot k into
        // the start of kind k: counts 2, 0, 3 become 0, 2, 2, 5.
        if (in_range(e->kind)) at_parm[static_cast<size_t>(e->kind) + 1] += 1;
    }
    for (const ENTRYNODE* e = list->fixed; e != nullptr; e = e->next) {
        if (in_range(e->kind)) at_fixed[static_cast<size_t>(e->kind) + 1] += 1;
    }
    for (int k = 0; k < kinds; ++k) {
        const bool with_signs = signs != nullptr && signed_kinds[k];
        // at_parm[k + 1] is still the plain count here and becomes a running total on the next
        // line, so this line must stay first. With counts 2 and 3 and only kind 1 signed, at_sign
        // becomes 0, 0, 3.
        at_sign[k + 1] = at_sign[k] + (with_signs ? at_parm[k + 1] : 0);
        at_parm[k + 1] += at_parm[k];
        at_fixed[k + 1] += at_fixed[k];
        SPARSEBLOCK& b = *blocks[k];
        b.parm_count = at_parm[k + 1] - at_parm[k];
        b.fixed_count = at_fixed[k + 1] - at_fixed[k];
        if (b.parm_count > 0) {
            b.parm_entries = parms + at_parm[k];
            if (with_signs) b.signs = signs + at_sign[k];
        }
        if (b.fixed_count > 0) b.fixed_entries = fixed + at_fixed[k];
    }
    for (const ENTRYNODE* e = list->entries; e != nullptr; e = e->next) {
        if (!in_range(e->kind)) continue;
        const size_t k = static_cast<size_t>(e->kind);
        // The starts now serve as write positions, which works because the blocks already hold
        // their pointers and counts. With starts 0, 2, 2 the first entry of kind 2 goes to
        // parms[2].
        parms[at_parm[k]++] = PARMENTRY{e->parm, e->row, e->column};
        if (signs != nullptr && signed_kinds[k]) signs[at_sign[k]++] = e->sign;
    }
    for (const ENTRYNODE* e = list->fixed; e != nullptr; e = e->next) {
        if (in_range(e->kind))
            fixed[at_fixed[static_cast<size_t>(e->kind)]++] =
                FIXEDENTRY{e->row, e->column, e->value};
    }
}

int32_t find_entry_variable(const NAMEREF& variable, const NAMEREF* list, int count) {
    int at = 0;
    if (variable.name == nullptr ||
        !find_name_in_list(variable.name, variable.length, list, count, &at)) {
        internal_error("pelxstr");
    }
    return at;
}

void renumber_parm_states(NAMEREF* list, int count, const int32_t* map) {
    if (list == nullptr) return;
    for (int i = 0; i < count; ++i) {
        // The index is replaced in place: with map {2, 0, 1}, index 0 becomes 2, and a second call
        // would turn that into 1.
        if (list[i].index >= 0) list[i].index = map[list[i].index];
    }
}

void renumber_block(SPARSEBLOCK* block, const int32_t* map) {
    // Nothing tests for a negative index here, so every parameter entry must already hold an index
    // that map covers.
    for (int i = 0; i < block->parm_count; ++i)
        block->parm_entries[i].parm = map[block->parm_entries[i].parm];
}

}  // namespace pelox::languages
