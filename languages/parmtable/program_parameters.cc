// The first pass over the programming statements, before the parameter table
// is compacted: the statements' symbol lists, the relations (derivative
// tables) between them, and the PARAMETERS parameters no dependent parameter
// depends on, which are dropped from the parameter set.
#include "languages/parmtable/program_parameters.h"

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/program_parameters_support.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace parmtable;
using namespace program_binding;

const char* program_name_state_name(int32_t state) {
    switch (state) {
        case PNAME_INDEPENDENT:
            return "independent";
        case PNAME_DEPENDENT:
            return "dependent";
        case PNAME_MODEL_PARAMETER:
            return "model-parameter";
        case PNAME_COMPUTED:
            return "computed";
        case PNAME_NLINCON_OF_PARMS:
            return "nlincon-of-parameters";
        case PNAME_TEST_OF_PARMS:
            return "test-of-parameters";
        case PNAME_CONSTANT:
            return "constant";
        case PNAME_NOT_A_PARAMETER:
            return "not-a-parameter";
        case PNAME_UNUSED_TEST:
            return "unused-test";
        default:
            return state >= 0 ? "parameter-index" : "?";
    }
}

namespace program_binding {

bool symbol_is_named(const PGMSYMBOL* symbol, const char* name, int32_t length) {
    return names_equal(symbol->name, symbol->name_length, name, length);
}

int32_t find_listed_symbol(const PGMSYMLIST& list, const char* name, int32_t length) {
    for (int32_t k = 0; k < list.count; ++k) {
        if (symbol_is_named(list.symbols[k], name, length)) return k;
    }
    return -1;
}

void bind_symbol(PGMSYMBOL* symbol, double* cell) {
    symbol->value = cell;
    symbol->binding = PGMBIND_BOUND;
}

void stop_on_session_failure(PROCSTATE* ps) {
    if (ps->session_failure == 0) return;
    ps->rc = RC_MEMORY;
    host_stop_step(RC_MEMORY, 0);
}

bool has_program_statements(const PROCSTATE* ps) {
    return ps->options != nullptr && opt_on(ps->options, procopt::kProgramStatements);
}

EntryRange relation_entries(const PGMSYMTABLE& relation, int32_t j) {
    EntryRange r{0, relation.counts[j]};
    for (int32_t i = 0; i < j; ++i) r.first += relation.counts[i];
    return r;
}

}  // namespace program_binding

namespace {

// The host's classes of the three lists, in PGMLISTSET order.
constexpr int32_t kListClasses[3] = {PGMROLE_INDEPENDENT, PGMROLE_DEPENDENT, PGMROLE_FUNCTION};
constexpr int32_t kAllSymbols = -1;

// A relation of first to second, in a record of the statements' pool.  The
// host gives -1 for a list it did not hand out or a code it does not know
// (the module's mistake) and when it runs out of memory (failure flag).
PGMSYMTABLE* relate(PROCSTATE* ps, const PGMSYMLIST* first, const PGMSYMLIST* second,
                    int32_t first_code, int32_t second_code) {
    auto* table = pool_array<PGMSYMTABLE>(kPoolPrograms, 1, kSiteProgramBinding);
    const int rc =
        host_relate_symbol_lists(table, first, second, first_code, second_code, ps->session);
    stop_on_session_failure(ps);
    if (rc != 0) internal_error("pelcmp");
    return table;
}

// Whether some dependent parameter depends on the PARAMETERS name: with no
// relation of dependent parameters none does; else the name must be one of
// the relation's inputs (registration made it one).
bool feeds_a_dependent_parameter(const PGMSYMTABLE* dependents, const NAMEREF& name) {
    if (dependents == nullptr || dependents->second.count == 0) return false;
    const int32_t k = find_listed_symbol(dependents->second, name.name, name.length);
    if (k < 0) internal_error("pelcmp");
    return dependents->second_flags[k] != 0;
}

}  // namespace

PGMSYMBOL* find_parameter_symbol(const NAMEREF& name) {
    PROCSTATE* ps = current_procstate();
    if (!has_program_statements(ps)) return nullptr;
    return host_find_program_symbol(name.name, name.length, ps->session);
}

int32_t pelcmp(PROCSTATE* ps, PARMLIST* list) {
    if (!has_program_statements(ps)) return 0;

    // The symbols registration gave a role: independent parameters the
    // statements read, dependent parameters they compute, and the PARAMETERS
    // and test names they compute.
    PGMLISTSET set{};
    for (int l = 0; l < 3; ++l) {
        host_list_program_symbols(&set.lists[l], kListClasses[l], kAllSymbols, ps->session);
        for (int32_t k = 0; k < set.lists[l].count; ++k)
            set.lists[l].symbols[k]->marks |= PGMMARK_LISTED;
    }
    host_analyze_program(&set, 0, 0, 0, 0, ps->session);
    ps->session_errors += host_get_error_count();
    if (ps->session_errors != 0) host_set_error_status(ps->session_errors);
    stop_on_session_failure(ps);

    // Derivatives are taken with respect to the independent parameters only,
    // so there is nothing to relate without them.
    const PGMSYMLIST* inputs = &set.lists[kListIndependent];
    if (inputs->count > 0) {
        if (set.lists[kListDependent].count > 0) {
            ps->dependent_first_derivatives = relate(ps, &set.lists[kListDependent], inputs,
                                                     PGMREL_FIRST_PARAMETERS, PGMREL_INPUTS);
            PGMSYMTABLE* a = ps->dependent_first_derivatives;
            if (a->nested.count > 0) {
                ps->dependent_second_derivatives =
                    relate(ps, &a->nested, inputs, PGMREL_SECOND, PGMREL_INPUTS);
            }
        }
        if (set.lists[kListFunction].count > 0) {
            ps->function_derivatives = relate(ps, &set.lists[kListFunction], inputs,
                                              PGMREL_FIRST_FUNCTIONS, PGMREL_INPUTS);
        }
    }
    // This host keeps its analysis in the session and leaves no pool.
    if (set.pool != nullptr) internal_error("pelcmp");
    for (PGMSYMLIST& l : set.lists) host_free_symbol_list(&l, ps->session);

    // A parameter made by PARAMETERS that no dependent parameter depends on
    // is a constant of the statements, not something to estimate: its node
    // is dropped and its symbol is later bound to its PARAMETERS value.
    int32_t dropped = 0;
    for (int32_t i = 0; i < ps->parameters_count; ++i) {
        NAMEREF& name = ps->parameters_names[i];
        if (name.index != PNAME_INDEPENDENT) continue;
        if (feeds_a_dependent_parameter(ps->dependent_first_derivatives, name)) continue;
        PARMNODE* node = parm_node_at(list, ps->parameters_map[i]);
        if (node == nullptr || node->state != PNODE_INDEPENDENT) internal_error("pelcmp");
        node->state = PNODE_DROPPED;
        name.index = PNAME_NOT_A_PARAMETER;
        ps->parameters_map[i] = kNotSet;
        ++dropped;
    }
    return dropped;
}

}  // namespace pelox::languages
