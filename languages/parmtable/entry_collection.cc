// Entry nodes of the model under work, their assembly into sparse blocks,
// and the renumbering of parameter indices.
#include "languages/parmtable/entry_collection.h"

#include "core/statement_scope.h"
#include "languages/parmtable/parmtable_support.h"
#include "modelrec.h"

using namespace parmtable;

int add_collected_entry(PARMLIST* list, NAMEREF* parm, double value, int32_t kind, uint8_t sign, int32_t row,
                        int32_t column) {
    const ParmClass cls = parm_state_class(parm->index);
    if (cls == PCLASS_SKIP) return 0;
    auto* node = pool_array<ENTRYNODE>(kPoolParmWorkB, 1, kSiteCollection);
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
    register_named_parameter(list, parm, value, REG_MODEL_ENTRY);
    node->sign = sign;
    node->parm = parm->index;
    node->next = list->entries;
    list->entries = node;
    list->entry_count += 1;
    return 1;
}

void assemble_entry_blocks(const PARMLIST* list, SPARSEBLOCK* const* blocks, int kinds, int32_t pool,
                           const bool* signed_kinds) {
    for (int k = 0; k < kinds; ++k) *blocks[k] = SPARSEBLOCK{};
    if (list->entry_count + list->fixed_count == 0) return;
    PARMENTRY* parms = list->entry_count > 0 ? pool_array<PARMENTRY>(pool, list->entry_count, kSiteCollection) : nullptr;
    FIXEDENTRY* fixed =
        list->fixed_count > 0 ? pool_array<FIXEDENTRY>(pool, list->fixed_count, kSiteCollection) : nullptr;
    uint8_t* signs = nullptr;
    if (signed_kinds != nullptr && list->entry_count > 0) {
        signs = pool_array<uint8_t>(pool, list->entry_count, kSiteCollection);
    }
    int np = 0, nf = 0, ns = 0;
    for (int k = 0; k < kinds; ++k) {
        SPARSEBLOCK& b = *blocks[k];
        const bool with_signs = signs != nullptr && signed_kinds[k];
        b.parm_entries = parms + np;
        if (with_signs) b.signs = signs + ns;
        for (const ENTRYNODE* e = list->entries; e != nullptr; e = e->next) {
            if (e->kind != k) continue;
            parms[np++] = PARMENTRY{e->parm, e->row, e->column};
            if (with_signs) signs[ns++] = e->sign;
        }
        b.parm_count = static_cast<int32_t>((parms + np) - b.parm_entries);
        if (b.parm_count == 0) {
            b.parm_entries = nullptr;
            b.signs = nullptr;
        }
        b.fixed_entries = fixed + nf;
        for (const ENTRYNODE* e = list->fixed; e != nullptr; e = e->next) {
            if (e->kind == k) fixed[nf++] = FIXEDENTRY{e->row, e->column, e->value};
        }
        b.fixed_count = static_cast<int32_t>((fixed + nf) - b.fixed_entries);
        if (b.fixed_count == 0) b.fixed_entries = nullptr;
    }
}

int32_t find_entry_variable(const NAMEREF& variable, const NAMEREF* list, int count) {
    int at = 0;
    if (variable.name == nullptr || !find_name_in_list(variable.name, variable.length, list, count, &at)) {
        internal_error("pelxstr");
    }
    return at;
}

void renumber_parm_states(NAMEREF* list, int count, const int32_t* map) {
    if (list == nullptr) return;
    for (int i = 0; i < count; ++i) {
        if (list[i].index >= 0) list[i].index = map[list[i].index];
    }
}

void renumber_block(SPARSEBLOCK* block, const int32_t* map) {
    for (int i = 0; i < block->parm_count; ++i) block->parm_entries[i].parm = map[block->parm_entries[i].parm];
}
