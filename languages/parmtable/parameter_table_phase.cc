// The parameter-table phase of a step: every parameter of every fitted model
// registered by name, numbered with the independent parameters first, the
// statements' names resolved, and every model given its internal form in the
// final numbering by the form operations of its language.
#include "languages/parmtable/parameter_table_phase.h"

#include "constraints.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/latent_reach.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "languages/parmtable/form_operations.h"
#include "languages/parmtable/latent_scale.h"
#include "languages/parmtable/mixing_weight_rows.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/program_parameters.h"
#include "modelrec.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace parmtable;

extern const FormOperations kPathFormOperations;
extern const FormOperations kRamFormOperations;
extern const FormOperations kLineqsFormOperations;
extern const FormOperations kMstructFormOperations;
extern const FormOperations kFactorFormOperations;
extern const FormOperations kCosanFormOperations;
extern const FormOperations kLismodFormOperations;

const FormOperations* form_operations(int32_t language) {
    static const FormOperations* const kTable[] = {&kPathFormOperations,    &kRamFormOperations,
                                                   &kMstructFormOperations, &kLineqsFormOperations,
                                                   &kFactorFormOperations,  &kCosanFormOperations,
                                                   &kLismodFormOperations};
    for (const FormOperations* ops : kTable) {
        if (ops->language == language) return ops;
    }
    return nullptr;
}

namespace {

// The first and second passes walk the same models: those fitted to a group
// whose language builds its form here.
const FormOperations* operations_of(const MODELREC& m) {
    if (!m.linked || m.language_record == nullptr) return nullptr;
    return form_operations(effective_language(&m));
}

// Compaction: the nodes, newest first, take the indices counting down from
// NI (independent) and from N (dependent), so each group keeps registration
// order; dropped nodes get -10000.  Returns the old-to-new index map.
int32_t* compact_parameter_table(PROCSTATE* ps, PARMLIST* list, int32_t* handle) {
    const int32_t n = ps->parm_count;
    int32_t* map = pool_array<int32_t>(TEMPMEM, list->next_index, kSiteTable, handle);
    ps->parm_names = pool_array<NAMEREF>(kPoolStepLists, n, kSiteTable);
    ps->parm_values = pool_array<double>(kPoolStepLists, n, kSiteTable);
    int32_t next_dependent = n;
    int32_t next_independent = ps->indep_parm_count;
    int32_t old = list->next_index - 1;
    for (PARMNODE* node = list->nodes; node != nullptr; node = node->next, --old) {
        int32_t k = kNotSet;
        if (node->state == PNODE_DEPENDENT) k = --next_dependent;
        if (node->state == PNODE_INDEPENDENT) k = --next_independent;
        map[old] = k;
        if (k == kNotSet) continue;
        if (k < 0) internal_error("pelxstr");
        ps->parm_names[k] = NAMEREF{node->name->name, node->name->length, k};
        ps->parm_values[k] = node->start;
    }
    if (next_dependent != ps->indep_parm_count || next_independent != 0) internal_error("pelxstr");
    return map;
}

// A parameter name longer than 32 characters cannot stand as a column of
// the estimates data set nor in the optimizer's name records: every such
// name is reported, and the step stops before the fit.
void check_parameter_name_lengths(PROCSTATE* ps) {
    bool too_long = false;
    for (int32_t k = 0; k < ps->parm_count; ++k) {
        const NAMEREF& name = ps->parm_names[k];
        const int length = trimmed_length(name.name, name.length);
        if (length <= kMaxParmName) continue;
        host_emit_message(msg::kCatalogue, msg::kParameterNameTooLong, length, name.name, length,
                          kMaxParmName);
        too_long = true;
    }
    if (too_long) stop_with(ps, RC_SPECIFICATION);
}

int32_t unique_variance_count(PROCSTATE* ps) {
    int32_t count = 0;
    for (int k = 0; k < ps->model_count; ++k) {
        const FormOperations* ops = operations_of(ps->models[k]);
        if (ops != nullptr && ops->unique_variance_count != nullptr)
            count += ops->unique_variance_count(&ps->models[k]);
    }
    return count;
}

// More independent parameters than moments leave the model unidentified.
void note_degrees_of_freedom(PROCSTATE* ps) {
    const int32_t equalities = ps->lincon != nullptr ? ps->lincon->n_equal : 0;
    const int64_t d = ps->indep_parm_count - equalities;
    const int64_t m = count_step_moments(ps);
    if (m >= d) return;
    // The constraints are spoken of only where there are some.
    if (equalities > 0)
        host_emit_message(msg::kCatalogue, msg::kMoreConstrainedThanMoments, d, m, equalities);
    else
        host_emit_message(msg::kCatalogue, msg::kMoreParametersThanMoments, d, m);
}

}  // namespace

void pelxstr(PROCSTATE* ps) {
    PARMLIST list{};

    // First pass: registration and collection, model by model.
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* model = &ps->models[k];
        const FormOperations* ops = operations_of(*model);
        if (ops == nullptr) continue;
        list.entry_count = list.fixed_count = 0;
        list.entries = list.fixed = nullptr;
        ops->collect(&list, model);
        if (list.entry_count + list.fixed_count > 0) pmemfre(kPoolParmWorkB, nullptr);
        list.entries = list.fixed = nullptr;
        list.entry_batch = RECORDBATCH{};
    }
    register_mixing_weights(ps, &list);
    register_parameters_names(ps, &list);
    register_test_names(ps, &list);

    ps->parm_count = list.next_index;
    ps->indep_parm_count = list.indep_count;
    const int32_t dropped = pelcmp(ps, &list);
    ps->parm_count -= dropped;
    ps->indep_parm_count -= dropped;

    int32_t handle = 0;
    int32_t* index_map = nullptr;
    if (list.nodes != nullptr) {
        index_map = compact_parameter_table(ps, &list, &handle);
        pmemfre(kPoolParmWorkA, nullptr);
        list.nodes = nullptr;
        list.names = NAMEINDEX{};
        list.node_batch = RECORDBATCH{};
    }
    check_parameter_name_lengths(ps);

    // Second pass: final indices and internal forms.
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* model = &ps->models[k];
        const FormOperations* ops = operations_of(*model);
        if (ops != nullptr) ops->build_form(model, index_map);
    }
    pelcmp1(ps, index_map);
    settle_mixing_weights(ps, index_map);
    report_names_without_parameter(ps);
    check_constant_constraints(ps);
    if (index_map != nullptr) pmemfre(TEMPMEM, &handle);

    resolve_bounds_names(ps);
    ps->unique_variance_count = unique_variance_count(ps);
    ps->mixture_weight_count = 0;
    ps->mixture_constraint_count = 0;
    const LINCONREC* lc = ps->lincon;
    if (lc != nullptr && (lc->n_equal != 0 || lc->n_less != 0 || lc->n_greater != 0))
        resolve_constraint_names(ps);
    check_constraint_consistency(ps);
    require_latent_reach_under_constraints(ps);
    warn_unscaled_latent_variables(ps);
    note_degrees_of_freedom(ps);
}

}  // namespace pelox::languages
