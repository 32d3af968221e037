// The common finish of every RAM form: flags, the recursive order with its
// permutation of the blocks and of the fitted groups' variable positions,
// and the array of variable names by form position.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/memory/memory_pools.h"
#include "grouprec.h"
#include "languages/parmtable/entry_collection.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/ram_form_builder.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace parmtable;

namespace {

// Gives the blocks in mask arrays of their own (pool 130): one parameter
// array and one fixed array hold the blocks' entries in block order.  Sign
// bytes stay where they are.
void own_block_arrays(RAMFORM* form, uint32_t mask) {
    // Counts are summed first so that one allocation of each kind serves all chosen blocks. With
    // mask 0x5 and blocks 0 and 2 holding 3 and 2 parameter entries, five are allocated: block 0
    // takes places 0 to 2 and block 2 takes 3 and 4.
    int64_t np = 0, nf = 0;
    for (int32_t k = 0; k < RAM_BLOCK_COUNT; ++k) {
        if (!(mask & (1u << k))) continue;
        np += ram_block(*form, k).parm_count;
        nf += ram_block(*form, k).fixed_count;
    }
    PARMENTRY* parms = np > 0 ? pool_array<PARMENTRY>(kPoolForms, np, kSiteRamForm) : nullptr;
    FIXEDENTRY* fixed = nf > 0 ? pool_array<FIXEDENTRY>(kPoolForms, nf, kSiteRamForm) : nullptr;
    for (int32_t k = 0; k < RAM_BLOCK_COUNT; ++k) {
        if (!(mask & (1u << k))) continue;
        SPARSEBLOCK& b = ram_block(*form, k);
        // The pointer doubles as a write cursor, so the block must take it before it advances. A
        // block without entries keeps its old pointer, which also keeps a null array from being
        // used.
        if (b.parm_count > 0) {
            std::copy(b.parm_entries, b.parm_entries + b.parm_count, parms);
            b.parm_entries = parms;
            parms += b.parm_count;
        }
        if (b.fixed_count > 0) {
            std::copy(b.fixed_entries, b.fixed_entries + b.fixed_count, fixed);
            b.fixed_entries = fixed;
            fixed += b.fixed_count;
        }
    }
}

// order maps an old position to its new one: with order {2, 0, 1}, row 0 becomes row 2. The flags
// must select only indices of dependent variables, because order has no places for independent
// ones.
template <class Entry>
void permute_entries(Entry* entries, int32_t count, const int32_t* order, bool row, bool column) {
    for (int32_t k = 0; k < count; ++k) {
        if (row) entries[k].row = order[entries[k].row];
        if (column) entries[k].column = order[entries[k].column];
    }
}

void permute_block(SPARSEBLOCK& b, const int32_t* order, bool row, bool column) {
    permute_entries(b.fixed_entries, b.fixed_count, order, row, column);
    permute_entries(b.parm_entries, b.parm_count, order, row, column);
}

// Residual covariances are kept with row >= column.
void lower_triangle(SPARSEBLOCK& b) {
    // Renumbering can turn an entry over: under order {0, 2, 1} the pair (2, 1) becomes (1, 2) and
    // is swapped back here. A covariance is symmetric, so the swap keeps its meaning.
    for (int32_t k = 0; k < b.parm_count; ++k) {
        if (b.parm_entries[k].row < b.parm_entries[k].column) {
            std::swap(b.parm_entries[k].row, b.parm_entries[k].column);
        }
    }
    for (int32_t k = 0; k < b.fixed_count; ++k) {
        if (b.fixed_entries[k].row < b.fixed_entries[k].column) {
            std::swap(b.fixed_entries[k].row, b.fixed_entries[k].column);
        }
    }
}

}  // namespace

RAMFORM* attach_ram_form(MODELREC* model, const RamFormCounts& counts, int32_t site) {
    auto* form = pool_array<RAMFORM>(kPoolForms, 1, site);
    form->model = model;
    form->n_endo = counts.dependents;
    form->n_exo = counts.independents;
    form->n_endo_obs = counts.observed_dependents;
    form->n_exo_obs = counts.observed_independents;
    model->internal_form = FORM_RAM;
    model->form_record = form;
    return form;
}

// The place in the pointer array is the block number that collectors store with each entry, so the
// blocks must be listed in that numbering.
void attach_collected_ram_form(const PARMLIST* list, MODELREC* model, const RamFormCounts& counts) {
    RAMFORM* form = attach_ram_form(model, counts, kSiteCollection);
    SPARSEBLOCK* blocks[RAM_BLOCK_COUNT];
    for (int32_t k = 0; k < RAM_BLOCK_COUNT; ++k) blocks[k] = &ram_block(*form, k);
    assemble_entry_blocks(list, blocks, RAM_BLOCK_COUNT, kPoolForms);
}

// Needs the form that the first pass left in form_record, and a parm_count that is already the
// final one. Blocks are renumbered before the maps are built, because the maps are made from the
// new parameter indices.
RAMFORM* renumber_collected_ram_form(MODELREC* model, const int32_t* index_map) {
    auto* form = static_cast<RAMFORM*>(model->form_record);
    if (form == nullptr) internal_error("pelxstr");
    for (int32_t k = 0; k < RAM_BLOCK_COUNT; ++k) renumber_block(&ram_block(*form, k), index_map);
    build_ram_parameter_maps(model, form, current_procstate()->parm_count);
    return form;
}

// Pii and Wi hold no dependent index and stay as they are. In Pid the independent variable is the
// row, so only the column moves.
void permute_ram_blocks(RAMFORM* form, const int32_t* order) {
    permute_block(form->b, order, true, true);
    permute_block(form->pdd, order, true, true);
    permute_block(form->gamma, order, true, false);
    permute_block(form->wd, order, true, false);
    permute_block(form->pid, order, false, true);
}

// For columns 0, 3, 1, 5 with bound 2 and which = 1, the result is 0, 1, 5, 3 and the return value
// 2.
int partition_parameter_entries(PARMENTRY* entries, uint8_t* signs, int count, int32_t bound,
                                int which, bool carry) {
    if (count <= 0) return 0;
    // Both temporary arrays are taken under this one handle, so the single pmemfre below releases
    // them together.
    int32_t handle = 0;
    auto* copy = pool_array<PARMENTRY>(TEMPMEM, count, kSiteRamForm, &handle);
    uint8_t* sign_copy =
        carry ? pool_array<uint8_t>(TEMPMEM, count, kSiteRamForm, &handle) : nullptr;
    int front = 0, back = count;
    for (int k = 0; k < count; ++k) {
        const int32_t key = which == 1 ? entries[k].column : entries[k].row;
        // The two cursors close in from both ends and meet after the last entry, so each slot of
        // the copy is written once.
        const int at = key < bound ? front++ : --back;
        copy[at] = entries[k];
        if (carry) sign_copy[at] = signs[k];
    }
    std::copy(copy, copy + count, entries);
    if (carry) std::copy(sign_copy, sign_copy + count, signs);
    pmemfre(TEMPMEM, &handle);
    return front;
}

void finish_ram_form(MODELREC* model, RAMFORM* form, uint32_t own_blocks, NAMEREF* dependents,
                     NAMEREF* independents, int32_t error_terms, bool may_reorder) {
    PROCSTATE* ps = current_procstate();
    const int32_t nE = form->n_endo;
    const int32_t nX = form->n_exo;
    form->no_gamma = block_is_empty(form->gamma) ? 1 : 0;
    form->recursive = 0;
    form->endo_order = nullptr;
    if (block_is_empty(form->b)) {
        form->no_b = 1;
    } else {
        form->no_b = 0;
        // Taken from the form pool because a recursive form keeps it as endo_order; otherwise it
        // is given back below.
        auto* order = pool_array<int32_t>(kPoolForms, nE, kSiteRamForm);
        if (may_reorder && order_dependent_variables(order, nE, form->b)) {
            form->recursive = 1;
            form->endo_order = order;
            // Must come before the permutation, which rewrites rows and columns in place and would
            // otherwise change the arrays the language record still uses.
            if (own_blocks != 0) own_block_arrays(form, own_blocks);
            permute_ram_blocks(form, order);
            lower_triangle(form->pdd);
            for (int32_t k = 0; k < model->group_count; ++k) {
                GROUPREC& g = ps->groups[model->group_indices[k]];
                if (g.model_map == nullptr) continue;
                for (int32_t v = 0; v < g.nvar; ++v) {
                    // Positions from nE upward belong to independent variables, which are never
                    // reordered, and negative ones have no place in order; both stay unchanged.
                    if (g.model_map[v] >= 0 && g.model_map[v] < nE)
                        g.model_map[v] = order[g.model_map[v]];
                }
            }
        } else {
            pmemfrp(kPoolForms, order);
        }
    }

    auto** names = pool_array<NAMEREF*>(kPoolModels, static_cast<int64_t>(nE) + nX, kSiteRamForm);
    for (int32_t i = 0; i < nE; ++i) {
        // The index keeps the position in the language's own list, while the slot in names follows
        // the form. With order {2, 0, 1}, dependents[0] has index 0 but stands in names[2].
        dependents[i].index = i;
        names[form->recursive ? form->endo_order[i] : i] = &dependents[i];
    }
    for (int32_t j = 0; j < nX + error_terms; ++j) {
        // Error terms are numbered on from nE + nX but get no slot, since names has only nE + nX
        // places.
        independents[j].index = nE + j;
        if (j < nX) names[nE + j] = &independents[j];
    }
    form->variable_refs = names;
}

}  // namespace pelox::languages
