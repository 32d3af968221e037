// The MSTRUCT language: the variables (VAR= or the data's), the checks,
// the mean structure, and the default parameters of _COV_ and _MEAN_ when
// they have no entry.
#include <algorithm>
#include <cstring>

#include "core/host_bindings.h"
#include "core/memory_pools.h"
#include "core/statement_scope.h"
#include "core/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/missing_values.h"
#include "languages/language_ops.h"
#include "languages/mstruct_language.h"
#include "proc_options.h"

namespace {

constexpr int kSite = 2156;
constexpr int kMsgLanguageUnavailable = 1594;
constexpr int kMsgVariablesFromData = 2327;
constexpr int kMsgCovDefaults = 2328;
constexpr int kMsgMeanDefaults = 2329;
constexpr int kMsgNameTwice = 2543;
constexpr int kMsgNotInData = 2310;
constexpr int kMsgNotInModel = 2311;
constexpr int kMsgNoVariables = 2299;
constexpr int kMsgMeansWithoutCovariances = 1600;
// A default parameter: named "_Add" and a number by the model builder.
constexpr int32_t kDefaultParm = -16;

[[noreturn]] void stop_with(PROCSTATE* ps, int rc) {
    ps->rc = max_int(ps->rc, rc);
    host_stop_step(ps->rc, 0);
}

template <class T>
T* zeroed(int64_t count) {
    if (count <= 0) return nullptr;
    return static_cast<T*>(
        pmemzer(0, kPoolModels, static_cast<int32_t>(count * sizeof(T)), nullptr, kSite));
}

STMTNODE* in_scope(const MODELREC* m, const char* keyword) {
    STMTNODE* found = nullptr;
    if (!find_statement_in_scope(keyword, nullptr, m->statement->next, &found, 3,
                                 kModelGroupBoundaries, m->implicit)) {
        return nullptr;
    }
    return found;
}

// What this build cannot fit yet stops the step with a clear message.
[[noreturn]] void unavailable(PROCSTATE* ps, const MODELREC* m, const char* what) {
    host_emit_message(352, kMsgLanguageUnavailable, m->display_name_length, m->display_name,
                      static_cast<int>(std::strlen(what)), what);
    stop_with(ps, RC_SPECIFICATION);
}

// The data's variables of a model without VAR=: those of the groups' VAR
// statements when any, else every variable that is not excluded.
void variables_from_data(MODELREC* m, MSTRUCTSPEC* s) {
    bool var_given = false;
    for (int i = 0; i < m->variable_count; ++i)
        var_given = var_given || m->variables[i].index == -2;
    int p = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        const int32_t state = m->variables[i].index;
        p += (var_given ? state == -2 : state != -4) ? 1 : 0;
    }
    s->p = p;
    s->variables = zeroed<NAMEREF>(p);
    int at = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        NAMEREF& v = m->variables[i];
        if (var_given ? v.index != -2 : v.index == -4) continue;
        s->variables[at++] = v;
        v.index = var_given ? 2 : 1;
        if (!var_given) s->variables[at - 1].index = 1;
    }
}

void settle_mean_structure(MODELREC* m, const MSTRUCTSPEC* s) {
    STMTNODE* node = m->statement;
    const bool mean_entries = !block_is_empty(s->mean);
    if (mean_entries) stmt_set_bit(node, kModelByteMeans, kModelMeansRequested, true);
    if (!mean_entries && !opt_on(node, procopt::kMeanStr)) return;
    if (m->covariance_analysis) {
        m->mean_structure = 1;
        return;
    }
    if (stmt_bit(node, kModelByteMeans, kModelMeansRequested))
        host_emit_message(352, kMsgMeansWithoutCovariances, m->display_name_length,
                          m->display_name);
    m->mean_structure = 0;
    opt_set(node, procopt::kMeanStr, false);
}

void check_variables(PROCSTATE* ps, MODELREC* m, MSTRUCTSPEC* s, int inmodel) {
    for (int j = 0; j < s->p; ++j) {
        NAMEREF& v = s->variables[j];
        int at = 0;
        if (!inmodel && find_name_in_list(v.name, v.length, s->variables, j, &at)) {
            host_emit_message(352, kMsgNameTwice, 8, "Variable", v.length, v.name, 4, "VAR=", 6,
                              "option");
            raise_rc(ps, RC_SPECIFICATION);
        }
        if (find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at)) {
            NAMEREF& d = m->variables[at];
            d.index = d.index < 0 ? -d.index : d.index;
            v.name = d.name;
        } else {
            host_emit_message(352, kMsgNotInData, m->display_name_length, m->display_name, v.length,
                              v.name, 4, "VAR=");
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
    for (int i = 0; i < m->variable_count; ++i) {
        const NAMEREF& d = m->variables[i];
        if (d.index != -2) continue;
        host_emit_message(352, kMsgNotInModel, m->display_name_length, m->display_name, d.length,
                          d.name);
        raise_rc(ps, RC_SPECIFICATION);
    }
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
    if (s->p == 0) {
        host_emit_message(352, kMsgNoVariables, m->display_name_length, m->display_name);
        stop_with(ps, RC_SPECIFICATION);
    }
}

// A run of n default parameters marked sequential: entry k is element k
// in packed (or row) order.
void default_run(SPARSEBLOCK* block, PARMENTRY* entries, NAMEREF* parms, double* values, int n) {
    for (int k = 0; k < n; ++k) {
        entries[k] = PARMENTRY{kDefaultParm, 0, 0};
        parms[k] = NAMEREF{nullptr, 0, kDefaultParm};
        values[k] = missing_value();
    }
    entries[0].row = entries[0].column = kNotSet;
    block->parm_entries = entries;
    block->parm_count = n;
}

void add_defaults(PROCSTATE* ps, MODELREC* m, MSTRUCTSPEC* s) {
    int cov = 0, mean = 0;
    if (block_is_empty(s->cov)) {
        host_emit_message(352, kMsgCovDefaults, m->display_name_length, m->display_name);
        cov = s->p * (s->p + 1) / 2;
    }
    if (m->mean_structure && block_is_empty(s->mean)) {
        host_emit_message(352, kMsgMeanDefaults, m->display_name_length, m->display_name);
        mean = s->p;
    }
    ps->default_parm_count += cov + mean;
    if (cov + mean == 0) return;
    // Without MATRIX statements the blocks have no entries of their own.
    const int n = cov + mean;
    s->parms = zeroed<NAMEREF>(n);
    s->values = zeroed<double>(n);
    auto* entries = zeroed<PARMENTRY>(n);
    if (cov > 0) default_run(&s->cov, entries, s->parms, s->values, cov);
    if (mean > 0) default_run(&s->mean, entries + cov, s->parms + cov, s->values + cov, mean);
}

// The model's variables in their order; a group's variable maps to its
// position.
int map_group_variables(int32_t* map, const GROUPREC* g, const MODELREC* m) {
    const auto* s = static_cast<const MSTRUCTSPEC*>(m->language_record);
    for (int i = 0; i < g->nvar; ++i) {
        const NAMEREF& v = g->var_list[i];
        int at = 0;
        if (!find_name_in_list(v.name, v.length, s->variables, s->p, &at)) return 1;
        map[i] = at;
    }
    return 0;
}

// The default parameters, in entry order (a default model's record has
// named parameters only).
void default_parameter_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    auto* s = static_cast<MSTRUCTSPEC*>(m->language_record);
    const int n = s->cov.parm_count + s->mean.parm_count;
    for (int k = 0; k < n; ++k) {
        if (s->parms[k].index == kDefaultParm) visit(&s->parms[k], 1, context);
    }
}

// Without MATRIX statements every parameter is a default one: the names
// are shown only on request.
bool parmname_on_request(const MODELREC* m) {
    return static_cast<const MSTRUCTSPEC*>(m->language_record)->matrix_count == 0;
}

}  // namespace

void parse_mstruct_statement(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    const bool inmodel = stmt_bit(m->statement, kModelByteInModel, kModelInModelBit);
    if (!inmodel) {
        // Neither the copy of a referenced model nor MATRIX statements
        // are built yet.
        if (m->language == LANG_REFMODEL) unavailable(ps, m, "MSTRUCT by REFMODEL");
        if (in_scope(m, "MATRIX  ") != nullptr) unavailable(ps, m, "MSTRUCT with MATRIX");
        auto* s = zeroed<MSTRUCTSPEC>(1);
        m->language_record = s;
        if (const STMTNODE* node = in_scope(m, "MSTRUCT ")) {
            const OPTSLOT& var = node->values[pelox::grammar::mstructblock::kVar];
            const int n = var.extra != nullptr ? var.value.count : 0;
            if (n > 0) {
                s->p = n;
                s->variables = zeroed<NAMEREF>(n);
                for (int i = 0; i < n; ++i) {
                    NAMEREF& v = s->variables[i];
                    v.name = host_get_list_name(&var, i, &v.length);
                    v.length = trimmed_length(v.name, v.length);
                    v.index = -1;
                }
            }
        }
        if (s->p == 0 && m->group_count > 0) {
            host_emit_message(352, kMsgVariablesFromData, m->display_name_length, m->display_name);
            variables_from_data(m, s);
        }
    }
    if (m->group_count > 0 && m->language_record != nullptr) check_mstruct_model(m, inmodel);
}

void check_mstruct_model(MODELREC* m, int inmodel) {
    PROCSTATE* ps = current_procstate();
    auto* s = static_cast<MSTRUCTSPEC*>(m->language_record);
    settle_mean_structure(m, s);
    check_variables(ps, m, s, inmodel);
    s->pattern_flag = 0;
    add_defaults(ps, m, s);
}

const LanguageOps kMstructOperations{LANG_MSTRUCT,
                                     "MSTRUCT",
                                     &parse_mstruct_statement,
                                     nullptr,
                                     nullptr,
                                     &default_parameter_lists,
                                     nullptr,
                                     &map_group_variables,
                                     &parmname_on_request,
                                     nullptr,
                                     nullptr,
                                     nullptr};
