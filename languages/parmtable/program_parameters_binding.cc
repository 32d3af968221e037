// The second pass over the programming statements, after the parameter
// table is renumbered: every symbol that stands for a parameter is bound to
// the parameter's value cell (or, for a name that is no parameter, to its
// PARAMETERS value), the PARAMETERS and test names take their final indices
// and states, and the compiled statements are checked, completed and run
// once.
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/program_parameters.h"
#include "languages/parmtable/program_parameters_support.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace parmtable;
using namespace program_binding;

namespace {

constexpr const char* kRoutine = "pelcmp1";

// The only kind of run preparation there is.
constexpr int32_t kRunKind = 1;
// The first run computes the derivative symbols too (its other arguments 0).
constexpr int32_t kWithDerivatives = 1;

// The index of the dependent parameter (NI .. N-1) of that name, or -1.
int32_t find_dependent_parameter(const PROCSTATE* ps, const PGMSYMBOL* symbol) {
    for (int32_t i = ps->indep_parm_count; i < ps->parm_count; ++i) {
        const NAMEREF& p = ps->parm_names[i];
        if (symbol_is_named(symbol, p.name, p.length)) return i;
    }
    return -1;
}

// Binds a dependent parameter's symbol to its value; returns its index.
int32_t bind_dependent(PROCSTATE* ps, PGMSYMBOL* symbol) {
    const int32_t i = find_dependent_parameter(ps, symbol);
    if (i < 0) internal_error(kRoutine);
    bind_symbol(symbol, &ps->parm_values[i]);
    return i;
}

// Every dependent parameter's symbol reads and writes the
// parameter's value.  The relation of dependent parameters lists them only
// when the statements read an independent parameter, so the rest come from
// the host's list of dependent symbols.
void bind_dependent_parameters(PROCSTATE* ps) {
    int32_t bound = 0;
    if (const PGMSYMTABLE* a = ps->dependent_first_derivatives;
        a != nullptr && a->first.count > 0) {
        ps->dependent_parameter_map =
            pool_array<int32_t>(kPoolPrograms, a->first.count, kSiteProgramBinding);
        for (int32_t j = 0; j < a->first.count; ++j) {
            ps->dependent_parameter_map[j] = bind_dependent(ps, a->first.symbols[j]);
            ++bound;
        }
    }
    if (bound >= ps->parm_count - ps->indep_parm_count) return;
    PGMSYMLIST dependents{};
    host_list_program_symbols(&dependents, PGMROLE_DEPENDENT, -1, ps->session);
    stop_on_session_failure(ps);
    for (int32_t k = 0; k < dependents.count; ++k) {
        if (dependents.symbols[k]->binding != PGMBIND_BOUND)
            bind_dependent(ps, dependents.symbols[k]);
    }
    host_free_symbol_list(&dependents, ps->session);
}

// The position of the PARAMETERS name equal to the symbol's name, or -1.
int32_t find_parameters_name(const PROCSTATE* ps, const char* name, int32_t length) {
    int at = 0;
    if (!find_name_in_list(name, length, ps->parameters_names, ps->parameters_count, &at))
        return -1;
    return at;
}

double* parameters_value(PROCSTATE* ps, int32_t k) {
    if (ps->parameters_values == nullptr) internal_error(kRoutine);
    return &ps->parameters_values[k];
}

// An input of the statements (an independent parameter they read) reads
// the parameter's value; one that is no parameter (a PARAMETERS name that
// was dropped) reads its PARAMETERS value.  Returns the parameter index, or
// -10000 for a PARAMETERS value.
int32_t bind_input(PROCSTATE* ps, PGMSYMBOL* s) {
    const int32_t i = find_independent_parameter(ps, s->name, s->name_length);
    if (i >= 0) {
        bind_symbol(s, &ps->parm_values[i]);
        return i;
    }
    const int32_t at = find_parameters_name(ps, s->name, s->name_length);
    if (at < 0 || ps->parameters_names[at].index != PNAME_NOT_A_PARAMETER) internal_error(kRoutine);
    s->role = PGMROLE_PARMS_VALUE;
    bind_symbol(s, parameters_value(ps, at));
    return kNotSet;
}

// The inputs of differentiation (shared by both first-order
// relations, which relate to the same list) are bound and mapped to their
// parameter indices.  Without either relation (the statements compute no
// parameter and no function) the parameters they read are still bound, or
// the check would take them for symbols that never get a value.
void bind_inputs(PROCSTATE* ps) {
    const PGMSYMTABLE* a = ps->dependent_first_derivatives;
    const PGMSYMTABLE* c = ps->function_derivatives;
    const PGMSYMTABLE* r = a != nullptr ? a : c;
    if (r == nullptr) {
        PGMSYMLIST inputs{};
        host_list_program_symbols(&inputs, PGMROLE_INDEPENDENT, -1, ps->session);
        stop_on_session_failure(ps);
        for (int32_t k = 0; k < inputs.count; ++k) bind_input(ps, inputs.symbols[k]);
        host_free_symbol_list(&inputs, ps->session);
        return;
    }
    if (a != nullptr && c != nullptr) {
        bool same = a->second.count == c->second.count;
        for (int32_t k = 0; same && k < a->second.count; ++k)
            same = a->second.symbols[k] == c->second.symbols[k];
        if (!same) internal_error(kRoutine);
    }
    if (r->second.count == 0) return;
    ps->derivative_input_map =
        pool_array<int32_t>(kPoolPrograms, r->second.count, kSiteProgramBinding);
    for (int32_t k = 0; k < r->second.count; ++k)
        ps->derivative_input_map[k] = bind_input(ps, r->second.symbols[k]);
}

// Whether the computed function of that name depends on a parameter: its
// entries in the relation of functions name inputs that are parameters.
// Sets *position to its place in that relation's first list.
bool computed_from_parameters(const PROCSTATE* ps, const NAMEREF& name, int32_t* position) {
    const PGMSYMTABLE* c = ps->function_derivatives;
    const int32_t j = find_listed_symbol(c->first, name.name, name.length);
    if (j < 0 || ps->derivative_input_map == nullptr) internal_error(kRoutine);
    *position = j;
    const EntryRange range = relation_entries(*c, j);
    for (int32_t e = range.first; e < range.first + range.count; ++e) {
        if (ps->derivative_input_map[c->entries[e]] != kNotSet) return true;
    }
    return false;
}

// The program symbol of a name that is no parameter reads and writes its
// PARAMETERS value (unless it is already bound).
void bind_to_parameters_value(PROCSTATE* ps, const NAMEREF& name, int32_t k) {
    PGMSYMBOL* s = host_find_program_symbol(name.name, name.length, ps->session);
    if (s != nullptr && s->binding != PGMBIND_BOUND) bind_symbol(s, parameters_value(ps, k));
}

int32_t settled_state(const PROCSTATE* ps, int32_t index) {
    return index < ps->indep_parm_count ? PNAME_INDEPENDENT : PNAME_DEPENDENT;
}

// The PARAMETERS names: renumbered, or bound to their PARAMETERS values
// when they are no parameter.
void settle_parameters_names(PROCSTATE* ps, const int32_t* index_map) {
    for (int32_t k = 0; k < ps->parameters_count; ++k) {
        NAMEREF& name = ps->parameters_names[k];
        int32_t& entry = ps->parameters_map[k];
        switch (name.index) {
            case PNAME_MODEL_PARAMETER:
                entry = index_map[entry];
                name.index = settled_state(ps, entry);
                break;
            case PNAME_INDEPENDENT:
                entry = index_map[entry];
                break;
            case PNAME_NOT_A_PARAMETER:
                entry = k;
                bind_to_parameters_value(ps, name, k);
                break;
            case PNAME_COMPUTED: {
                int32_t j = 0;
                if (ps->function_derivatives != nullptr && computed_from_parameters(ps, name, &j)) {
                    entry = j;
                } else {
                    // Computed from constants and PARAMETERS values only.
                    entry = k;
                    name.index = PNAME_NOT_A_PARAMETER;
                    if (ps->function_derivatives != nullptr) {
                        ps->function_derivatives->first.symbols[j]->flags |= PGMFLAG_INDEPENDENT;
                    }
                }
                bind_to_parameters_value(ps, name, k);
                break;
            }
            default:
                internal_error(kRoutine);
        }
    }
}

// The NLINCON, TESTFUNC and SIMTESTS function names, list by list: renumbered,
// or classed by what the statements compute them from.
void settle_test_names(PROCSTATE* ps, const int32_t* index_map) {
    const TestNameLists t = test_name_lists(ps);
    for (int l = 0; l < 3; ++l) {
        for (int32_t i = 0; i < t.counts[l]; ++i) {
            NAMEREF& name = t.names[l][i];
            int32_t& entry = t.maps[l][i];
            switch (name.index) {
                case kStateDeleted:
                    break;
                case PNAME_MODEL_PARAMETER:
                    entry = index_map[entry];
                    if (entry == kNotSet) {
                        // Its parameter was a PARAMETERS one that was dropped.
                        const int32_t at = find_parameters_name(ps, name.name, name.length);
                        if (at < 0) internal_error("pelxstr");
                        name.index = PNAME_NOT_A_PARAMETER;
                        entry = at;
                    } else {
                        name.index = settled_state(ps, entry);
                    }
                    break;
                case PNAME_UNUSED_TEST: {
                    const int32_t at = find_parameters_name(ps, name.name, name.length);
                    if (at >= 0) {
                        name.index = PNAME_NOT_A_PARAMETER;
                        name.name = ps->parameters_names[at].name;
                        name.length = ps->parameters_names[at].length;
                        entry = at;
                    } else {
                        entry = kNotSet;
                    }
                    break;
                }
                case PNAME_COMPUTED: {
                    if (ps->function_derivatives == nullptr) {
                        entry = -1;
                        name.index = PNAME_CONSTANT;
                        break;
                    }
                    int32_t j = 0;
                    const bool of_parameters = computed_from_parameters(ps, name, &j);
                    entry = j;
                    if (!of_parameters) {
                        name.index = PNAME_CONSTANT;
                    } else {
                        name.index = l == 0 ? PNAME_NLINCON_OF_PARMS : PNAME_TEST_OF_PARMS;
                    }
                    break;
                }
                default:
                    internal_error(kRoutine);
            }
        }
    }
}

// The statements are checked, completed and run once.  A symbol named like a
// SIMTESTS test is marked as an independent parameter (flags 0x22), as the
// test names are for the host.
void complete_program(PROCSTATE* ps) {
    for (int32_t t = 0; t < ps->simtests_count; ++t) {
        const NAMEREF& test = ps->simtests_tests[t];
        PGMSYMBOL* s = host_find_program_symbol(test.name, test.length, ps->session);
        if (s != nullptr) s->flags |= PGMFLAG_INDEPENDENT | PGMFLAG_PARAMETER;
    }
    int32_t unresolved = 0;
    int32_t unused = 0;
    host_check_program_symbols(1, &unresolved, &unused, 0, ps->session);
    if (unresolved >= 1) {
        host_emit_message(msg::kCatalogue, msg::kUnresolvedSymbols,
                          static_cast<int64_t>(unresolved));
        ps->rc = RC_SPECIFICATION;
        host_stop_step(RC_SPECIFICATION, 0);
    }
    int64_t statements = 0;
    const int prepared = host_prepare_program_code(0, &statements, 0, ps->session);
    stop_on_session_failure(ps);
    if (prepared != 0) internal_error(kRoutine);  // the check above counts every compile error
    const int completed = host_complete_program_code(ps->session);
    stop_on_session_failure(ps);
    if (completed != 0) internal_error(kRoutine);
    // The first run fills the results and the derivative symbols from the
    // start values as they stand; its faults matter only once the values are
    // the estimates', so its status is not looked at here.
    int32_t faults = 0;
    int32_t notes = 0;
    host_prepare_program_run(kRunKind, 0, 0, ps->session);
    host_run_program(0, 0, 0, 0, 0, kWithDerivatives, 0, 0, &faults, &notes, ps->session);
}

}  // namespace

void pelcmp1(PROCSTATE* ps, const int32_t* index_map) {
    const bool statements = has_program_statements(ps);
    if (statements) {
        bind_dependent_parameters(ps);
        bind_inputs(ps);
    }
    settle_parameters_names(ps, index_map);
    settle_test_names(ps, index_map);
    if (statements) complete_program(ps);
}

}  // namespace pelox::languages
