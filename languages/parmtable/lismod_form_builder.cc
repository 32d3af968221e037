// The LISMOD language in the parameter-table phase: its matrices'
// parameters registered in the first pass (their indices written into the
// entries), and its RAM form built in the second from the twelve matrices
// placed into the seven blocks by the model form.
#include <algorithm>

#include "core/memory/memory_pools.h"
#include "host/missing_values.h"
#include "languages/lismod_language.h"
#include "languages/parmtable/entry_collection.h"
#include "languages/parmtable/form_operations.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/ram_form_builder.h"
#include "model_forms.h"

using pelox::core::kPoolForms;
using pelox::core::kPoolModels;
using pelox::core::pool_array;

namespace pelox::languages {

using namespace parmtable;

namespace {

constexpr int32_t kSiteLismodForm = 2173;

LISMODSPEC* spec_of(const MODELREC* m) { return static_cast<LISMODSPEC*>(m->language_record); }

// The matrices whose own entries enter the parameter table: the eight of
// the covariance structure, and the four mean vectors with a mean
// structure.
int registered_matrices(const MODELREC* m) {
    return m->mean_structure ? LISMOD_MATRIX_COUNT : kLismodCovarianceMatrices;
}

void register_lismod_parameters(PARMLIST* list, MODELREC* model) {
    LISMODSPEC* s = spec_of(model);
    const int n = registered_matrices(model);
    int64_t expected = s->default_count;
    for (int k = 0; k < n; ++k) expected += s->blocks[k].parm_count;
    expect_parameter_names(list, expected);
    int at = 0;
    for (int k = 0; k < n; ++k) {
        SPARSEBLOCK& b = s->blocks[k];
        for (int i = 0; i < b.parm_count; ++i, ++at) {
            register_named_parameter(list, &s->parms[at], s->values[at], REG_MODEL_ENTRY);
            b.parm_entries[i].parm = s->parms[at].index;
        }
    }
    int d = 0;
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
        for (int i = 0; i < s->default_counts[k]; ++i, ++d) {
            register_named_parameter(list, &s->default_parms[d], missing_value(), REG_MODEL_ENTRY);
            s->default_entries[k][i].parm = s->default_parms[d].index;
        }
    }
}

// The form's shared arrays and where each block's part goes next.
struct BlockCursor {
    PARMENTRY* parms;
    FIXEDENTRY* fixed;
};

// Appends matrix k's parameter entries, then its default entries, then its
// fixed entries to block b, each shifted by (row_offset, column_offset).
// An excluded matrix adds nothing.
void copy_lismod_matrix_entries(const LISMODSPEC& s, int k, BlockCursor* cursor, SPARSEBLOCK* b,
                                int32_t row_offset, int32_t column_offset) {
    if (s.excluded[k]) return;
    const SPARSEBLOCK& from = s.blocks[k];
    if (b->parm_count == 0) b->parm_entries = cursor->parms;
    if (b->fixed_count == 0) b->fixed_entries = cursor->fixed;
    auto shifted = [&](PARMENTRY e) {
        return PARMENTRY{e.parm, e.row + row_offset, e.column + column_offset};
    };
    for (int i = 0; i < from.parm_count; ++i) *cursor->parms++ = shifted(from.parm_entries[i]);
    for (int i = 0; i < s.default_counts[k]; ++i)
        *cursor->parms++ = shifted(s.default_entries[k][i]);
    for (int i = 0; i < from.fixed_count; ++i) {
        const FIXEDENTRY& e = from.fixed_entries[i];
        *cursor->fixed++ = FIXEDENTRY{e.row + row_offset, e.column + column_offset, e.value};
    }
    b->parm_count += from.parm_count + s.default_counts[k];
    b->fixed_count += from.fixed_count;
}

// Sizes and blocks of the RAM form (model over dependent y, x and eta and
// independent xi; in form 9 the etas are the independent variables).
void fill_lismod_ram_blocks(RAMFORM* form, const LISMODSPEC& s, bool means) {
    const int fx = s.xi_is_x ? 1 : 0, fy = s.eta_is_y ? 1 : 0;
    const bool form9 = s.form == LISMOD_FORM_Y_ETA;
    const int32_t observed_dependents = (1 - fx) * s.nx + s.ny;
    form->n_endo_obs = observed_dependents;
    form->n_endo = form9 ? observed_dependents : observed_dependents + (1 - fy) * s.neta;
    form->n_exo_obs = fx ? s.nx : 0;
    form->n_exo = form9 ? s.neta : (fx ? s.nx : 0) + (1 - fx) * s.nxi;

    int64_t nparm = 0, nfixed = 0;
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
        nparm += s.blocks[k].parm_count + s.default_counts[k];
        nfixed += s.blocks[k].fixed_count;
    }
    BlockCursor cursor{pool_array<PARMENTRY>(kPoolForms, nparm, kSiteLismodForm),
                       pool_array<FIXEDENTRY>(kPoolForms, nfixed, kSiteLismodForm)};
    auto put = [&](int k, SPARSEBLOCK* b, int32_t row, int32_t column) {
        copy_lismod_matrix_entries(s, k, &cursor, b, row, column);
    };
    if (form9) {
        put(LISMOD_LAMBDAY, &form->gamma, 0, 0);
        put(LISMOD_THETAY, &form->pdd, 0, 0);
        put(LISMOD_PSI, &form->pii, 0, 0);
        if (means) {
            put(LISMOD_NUY, &form->wd, 0, 0);
            put(LISMOD_ALPHA, &form->wi, 0, 0);
        }
    } else {
        const int32_t x_row = s.ny;                      // first x, when dependent
        const int32_t eta_row = s.ny + (1 - fx) * s.nx;  // first eta, when not y
        if (fy) put(LISMOD_GAMMA, &form->gamma, 0, 0);
        if (!fx) put(LISMOD_LAMBDAX, &form->gamma, x_row, 0);
        if (!fy) put(LISMOD_GAMMA, &form->gamma, eta_row, 0);
        if (!fy) {
            put(LISMOD_LAMBDAY, &form->b, 0, eta_row);
            put(LISMOD_BETA, &form->b, eta_row, eta_row);
        } else {
            put(LISMOD_BETA, &form->b, 0, 0);
        }
        put(fy ? LISMOD_PSI : LISMOD_THETAY, &form->pdd, 0, 0);
        if (!fx) put(LISMOD_THETAX, &form->pdd, x_row, x_row);
        if (!fy) put(LISMOD_PSI, &form->pdd, eta_row, eta_row);
        put(LISMOD_PHI, &form->pii, 0, 0);
        if (means) {
            put(fy ? LISMOD_ALPHA : LISMOD_NUY, &form->wd, 0, 0);
            if (!fx) put(LISMOD_NUX, &form->wd, x_row, 0);
            if (!fy) put(LISMOD_ALPHA, &form->wd, eta_row, 0);
            put(LISMOD_KAPPA, &form->wi, 0, 0);
        }
    }
    for (int32_t k = 0; k < RAM_BLOCK_COUNT; ++k) {
        SPARSEBLOCK& b = ram_block(*form, k);
        if (b.parm_count == 0) b.parm_entries = nullptr;
        if (b.fixed_count == 0) b.fixed_entries = nullptr;
    }
}

// Copies of the lists in the form's order: the dependent y, x (unless xi is
// x) and eta (unless eta is y, or in form 9), and the independent xi (or the
// etas in form 9).
NAMEREF* joined_names(std::initializer_list<std::pair<const NAMEREF*, int>> lists) {
    int n = 0;
    for (const auto& [names, count] : lists) n += names != nullptr ? count : 0;
    if (n == 0) return nullptr;
    auto* out = pool_array<NAMEREF>(kPoolModels, n, kSiteLismodForm);
    NAMEREF* at = out;
    for (const auto& [names, count] : lists) {
        if (names != nullptr) at = std::copy(names, names + count, at);
    }
    return out;
}

void build_lismod_ram_form(MODELREC* model, const int32_t* index_map) {
    LISMODSPEC* s = spec_of(model);
    const int registered = registered_matrices(model);
    int own = 0;
    for (int k = 0; k < registered; ++k) own += s->blocks[k].parm_count;
    renumber_parm_states(s->parms, own, index_map);
    renumber_parm_states(s->default_parms, s->default_count, index_map);
    for (int k = 0; k < registered; ++k) {
        if (!s->excluded[k]) renumber_block(&s->blocks[k], index_map);
    }
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
        for (int i = 0; i < s->default_counts[k]; ++i) {
            PARMENTRY& e = s->default_entries[k][i];
            e.parm = index_map[e.parm];
        }
    }

    auto* form = pool_array<RAMFORM>(kPoolForms, 1, kSiteLismodForm);
    form->model = model;
    fill_lismod_ram_blocks(form, *s, model->mean_structure != 0);
    model->internal_form = FORM_RAM;
    model->form_record = form;
    build_ram_parameter_maps(model, form, current_procstate()->parm_count);

    const bool fx = s->xi_is_x != 0, fy = s->eta_is_y != 0;
    const bool form9 = s->form == LISMOD_FORM_Y_ETA;
    NAMEREF* dependents = joined_names(
        {{s->y, s->ny}, {fx ? nullptr : s->x, s->nx}, {fy || form9 ? nullptr : s->eta, s->neta}});
    NAMEREF* independents =
        form9 ? joined_names({{s->eta, s->neta}}) : joined_names({{s->xi, s->nxi}});
    // The forms of x on xi, of x alone, of y on independent etas and of y
    // on xi keep the language's order of the dependent variables.
    const bool may_reorder = s->form != LISMOD_FORM_X_XI && s->form != LISMOD_FORM_X_ONLY &&
                             s->form != LISMOD_FORM_Y_ETA && s->form != LISMOD_FORM_Y_XI;
    finish_ram_form(model, form, 0, dependents, independents, 0, may_reorder);
}

}  // namespace

extern const FormOperations kLismodFormOperations{LANG_LISMOD, &register_lismod_parameters,
                                                  &build_lismod_ram_form, nullptr};

}  // namespace pelox::languages
