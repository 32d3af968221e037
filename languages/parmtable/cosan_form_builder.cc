// The COSAN language in the parameter-table phase: its parameters
// registered matrix by matrix in the first pass, and in the second the
// record itself made the model's COSAN form, with its parameter-use maps.
#include <algorithm>

#include "languages/cosan_language.h"
#include "languages/parmtable/entry_collection.h"
#include "languages/parmtable/form_operations.h"
#include "languages/parmtable/parmtable_support.h"

using pelox::core::kPoolForms;
using pelox::core::pool_array;

namespace pelox::languages {

using namespace parmtable;

namespace {

constexpr int32_t kSiteCosan = 2173;

COSANSPEC* spec_of(const MODELREC* m) { return static_cast<COSANSPEC*>(m->language_record); }

void register_cosan_parameters(PARMLIST* list, MODELREC* model) {
    COSANSPEC* s = spec_of(model);
    const bool means = model->mean_structure != 0;
    int64_t n = 0;
    for (int k = 0; k < s->nmat; ++k)
        if (cosan_matrix_in_model(*s, k, means)) n += s->matrices[k].entries.parm_count;
    expect_parameter_names(list, n);
    for (int k = 0; k < s->nmat; ++k) {
        // A detached mean matrix has no parameters of the model.
        if (!cosan_matrix_in_model(*s, k, means)) continue;
        COSANMATRIX& x = s->matrices[k];
        for (int32_t e = 0; e < x.entries.parm_count; ++e) {
            NAMEREF* parm = &x.parm_names[e];
            register_named_parameter(list, parm, x.start_values[e], REG_MODEL_ENTRY);
            x.entries.parm_entries[e].parm = parm->index;
        }
    }
}

// PARMUSE of a COSAN form over nparm parameters: the covariance set takes
// the parameters of every factor of every term; with a mean structure the
// mean set takes those of every factor but a term's last and of its mean
// matrix, in term, factor and entry order.
void build_cosan_parameter_maps(MODELREC* model, const COSANSPEC& s, int32_t nparm) {
    PARMUSE& use = model->parm_use;
    use = PARMUSE{};
    if (nparm <= 0) return;
    const bool means = model->mean_structure != 0;
    const int64_t n = nparm;
    int32_t* block = pool_array<int32_t>(kPoolForms, (means ? 2 : 1) * n, kSiteCosan);
    std::fill(block, block + (means ? 2 : 1) * n, -1);
    if (means) use.maps[PSET_EXO_MEAN] = block;
    use.maps[PSET_EXO_COV] = means ? block + n : block;
    auto add = [&](const COSANMATRIX& x, int32_t set) {
        int32_t& c = parm_set_count(use, set);
        for (int32_t e = 0; e < x.entries.parm_count; ++e) {
            const int32_t p = x.entries.parm_entries[e].parm;
            if (p >= 0 && p < nparm && use.maps[set][p] == -1) use.maps[set][p] = c++;
        }
    };
    for (int t = 0; t < s.nterm; ++t) {
        const COSANTERM& term = s.terms[t];
        for (int k = 0; k < term.nfactor; ++k) {
            const COSANMATRIX& x = s.matrices[term.factors[k]];
            add(x, PSET_EXO_COV);
            if (means && k + 1 < term.nfactor) add(x, PSET_EXO_MEAN);
        }
        if (means && term.mean_matrix >= 0) add(s.matrices[term.mean_matrix], PSET_EXO_MEAN);
    }
    use.mean_parm_count = means ? use.exo_mean_count : 0;
    use.cov_parm_count = use.exo_cov_count;
    build_inverse_parameter_lists(use, nparm, kSiteCosan);
}

void build_cosan_form(MODELREC* model, const int32_t* index_map) {
    COSANSPEC* s = spec_of(model);
    for (int k = 0; k < s->nmat; ++k) {
        if (!cosan_matrix_in_model(*s, k, model->mean_structure != 0)) continue;
        COSANMATRIX& x = s->matrices[k];
        renumber_block(&x.entries, index_map);
        renumber_parm_states(x.parm_names, x.entries.parm_count, index_map);
    }
    s->model = model;
    model->internal_form = FORM_COSAN;
    model->form_record = s;
    build_cosan_parameter_maps(model, *s, current_procstate()->parm_count);
    for (int32_t i = 0; i < s->nvar; ++i) s->names[i].index = i;
}

}  // namespace

extern const FormOperations kCosanFormOperations{LANG_COSAN, &register_cosan_parameters,
                                                 &build_cosan_form, nullptr};

}  // namespace pelox::languages
