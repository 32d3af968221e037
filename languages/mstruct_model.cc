// The MSTRUCT language: the variables (VAR= or the data's), the MATRIX
// statements of _COV_ and _MEAN_, the copy of a model defined by REFMODEL,
// the checks, the mean structure, and the default parameters of _COV_ and
// _MEAN_ when they have no entry.
#include <algorithm>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/language_ops.h"
#include "languages/latent_reach.h"
#include "languages/matrix_statement.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/mstruct_language.h"
#include "languages/parameter_names.h"
#include "packed_index.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

namespace {

constexpr int kSite = 2156;
// A default parameter: named "_Add" and a number by the model builder.
constexpr int32_t kDefaultParm = -16;

template <class T>
T* zeroed(int64_t count) {
    return model_zeroed<T>(count, kSite);
}

// The data's variables of a model without VAR=: those of the groups' VAR
// statements when any, else every variable that is not excluded.
void variables_from_data(MODELREC* m, MSTRUCTSPEC* s) {
    const DataVariables data = data_variables(m);
    s->p = data.count;
    s->variables = zeroed<NAMEREF>(data.count);
    int at = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        NAMEREF& v = m->variables[i];
        if (!data.takes(v)) continue;
        s->variables[at++] = v;
        v.index = data.listed ? 2 : 1;
        if (!data.listed) s->variables[at - 1].index = 1;
    }
}

void check_variables(PROCSTATE* ps, MODELREC* m, MSTRUCTSPEC* s, int inmodel) {
    for (int j = 0; j < s->p; ++j) {
        NAMEREF& v = s->variables[j];
        int at = 0;
        if (!inmodel && find_name_in_list(v.name, v.length, s->variables, j, &at)) {
            host_emit_message(msg::kCatalogue, msg::kNameTwice, 8, "Variable", v.length, v.name, 4,
                              "VAR=", 6, "option");
            raise_rc(ps, RC_SPECIFICATION);
        }
        if (find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at)) {
            NAMEREF& d = m->variables[at];
            d.index = d.index < 0 ? -d.index : d.index;
            v.name = d.name;
        } else {
            if (!report_list_name_not_observed(ps, m, v, "VAR="))
                host_emit_message(msg::kCatalogue, msg::kNotInData, m->display_name_length,
                                  m->display_name, v.length, v.name, 4, "VAR=");
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
    report_unused_analysis_variables(ps, m);
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
    if (s->p == 0) {
        host_emit_message(msg::kCatalogue, msg::kNoObservedVariables, m->display_name_length,
                          m->display_name);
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
        host_emit_message(msg::kCatalogue, msg::kCovDefaults, m->display_name_length,
                          m->display_name);
        cov = static_cast<int>(pelox::packed_size(s->p));
    }
    if (m->mean_structure && block_is_empty(s->mean)) {
        host_emit_message(msg::kCatalogue, msg::kMeanDefaults, m->display_name_length,
                          m->display_name);
        mean = s->p;
    }
    ps->default_parm_count += cov + mean;
    if (cov + mean == 0) return;
    // The parameter entries of the matrices that keep their own entries
    // move into the new arrays beside the default runs.
    const int own_cov = cov > 0 ? 0 : s->cov.parm_count;
    const int own_mean = mean > 0 ? 0 : s->mean.parm_count;
    const int ncov = cov + own_cov, n = ncov + mean + own_mean;
    auto* parms = zeroed<NAMEREF>(n);
    auto* values = zeroed<double>(n);
    auto* entries = zeroed<PARMENTRY>(n);
    NAMEREF* old_parms = s->parms;
    double* old_values = s->values;
    if (cov > 0) {
        default_run(&s->cov, entries, parms, values, cov);
    } else if (own_cov > 0) {
        std::copy(s->cov.parm_entries, s->cov.parm_entries + own_cov, entries);
        std::copy(old_parms, old_parms + own_cov, parms);
        std::copy(old_values, old_values + own_cov, values);
        s->cov.parm_entries = entries;
    }
    if (mean > 0) {
        default_run(&s->mean, entries + ncov, parms + ncov, values + ncov, mean);
    } else if (own_mean > 0) {
        const int from = cov > 0 ? 0 : own_cov;
        std::copy(s->mean.parm_entries, s->mean.parm_entries + own_mean, entries + ncov);
        std::copy(old_parms + from, old_parms + from + own_mean, parms + ncov);
        std::copy(old_values + from, old_values + from + own_mean, values + ncov);
        s->mean.parm_entries = entries + ncov;
    }
    s->parms = parms;
    s->values = values;
    if (old_parms != nullptr) pmemfrp(kPoolModels, old_parms);
    if (old_values != nullptr) pmemfrp(kPoolModels, old_values);
}

// The matrix a MATRIX statement names: 0 _COV_, 1 _MEAN_, -1 any other.
int matrix_of(const STMTNODE* node) {
    const OPTSLOT& slot = node->values[pelox::grammar::matrixblock::kName];
    const auto* name = static_cast<const char*>(slot.extra);
    const int length = name != nullptr ? trimmed_length(name, slot.value.count) : 0;
    if (compare_names(name, length, "_COV_", 5) == 0) return 0;
    if (compare_names(name, length, "_MEAN_", 6) == 0) return 1;
    return -1;
}

// The MATRIX statements of the model's scope set _COV_ and _MEAN_.
void parse_matrix_statements(PROCSTATE* ps, MODELREC* m, MSTRUCTSPEC* s) {
    const STMTNODE* given[2] = {nullptr, nullptr};
    int statements = 0;
    int32_t parm_count = 0, fixed_count = 0;
    STMTNODE* node = nullptr;
    for (STMTNODE* from = m->statement->next; find_statement_in_scope(
             "MATRIX  ", nullptr, from, &node, 3, kModelGroupBoundaries, m->implicit);
         from = node->next) {
        ++statements;
        const OPTSLOT& name = node->values[pelox::grammar::matrixblock::kName];
        const int k = matrix_of(node);
        if (k < 0) {
            host_emit_message(msg::kCatalogue, msg::kUnknownMatrix, m->display_name_length,
                              m->display_name, name.value.count,
                              static_cast<const char*>(name.extra), 7, "MSTRUCT");
            continue;
        }
        if (given[k] != nullptr) {
            host_emit_message(msg::kCatalogue, msg::kMatrixTwice, m->display_name_length,
                              m->display_name, name.value.count,
                              static_cast<const char*>(name.extra));
            stop_with(ps, RC_SPECIFICATION);
        }
        given[k] = node;
        count_matrix_entries(node, &parm_count, &fixed_count, k == 0 ? COSAN_SYM : MATTYPE_GENERAL,
                             s->p, k == 0 ? s->p : 1);
    }
    s->matrix_count = statements;
    s->cov_given = given[0] != nullptr ? 1 : 0;
    s->mean_given = given[1] != nullptr ? 1 : 0;
    MatrixEntryArrays arrays(parm_count, fixed_count, kSite);
    s->parms = arrays.names();
    s->values = arrays.values();
    SPARSEBLOCK* blocks[2] = {&s->cov, &s->mean};
    for (int k = 0; k < 2; ++k) {
        if (!arrays.parse_next(m, given[k], k == 0 ? COSAN_SYM : MATTYPE_GENERAL, s->p,
                               k == 0 ? s->p : 1, blocks[k]))
            stop_with(ps, RC_SPECIFICATION);
    }
}

void check_duplicates(PROCSTATE* ps, const MODELREC* m, const MSTRUCTSPEC* s) {
    int duplicates = 0;
    if (s->cov_given) duplicates += check_duplicate_matrix_entries(m, &s->cov, "_COV_", 5);
    if (s->mean_given && m->mean_structure)
        duplicates += check_duplicate_matrix_entries(m, &s->mean, "_MEAN_", 6);
    if (duplicates > 0) stop_with(ps, RC_SPECIFICATION);
}

// The model's variables in their order; a group's variable maps to its
// position.
int map_group_variables(int32_t* map, const GROUPREC* g, const MODELREC* m) {
    const auto* s = static_cast<const MSTRUCTSPEC*>(m->language_record);
    return map_listed_variables(map, g, s->variables, s->p);
}

// The parameters of _COV_ and then of _MEAN_, whose generated names are
// handed out in this order.
void automatic_name_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    auto* s = static_cast<MSTRUCTSPEC*>(m->language_record);
    visit(s->parms, s->cov.parm_count + s->mean.parm_count, context);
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

namespace {

// The variables of a model defined by REFMODEL: the referenced model's, in
// a list of our own that the checks point at this model's data.  A VAR= of
// its own may not replace those of a referenced model with matrices.
void variables_from_reference(PROCSTATE* ps, const MODELREC* m, MSTRUCTSPEC* s, int own_count) {
    const auto* ref = static_cast<const MSTRUCTSPEC*>(m->referenced_model->language_record);
    if (ref == nullptr || ref->p <= 0) return;
    if (own_count == 0) {
        s->p = ref->p;
        s->variables = zeroed<NAMEREF>(ref->p);
        std::copy(ref->variables, ref->variables + ref->p, s->variables);
    } else if (ref->matrix_count > 0) {
        host_emit_message(msg::kCatalogue, msg::kVarInRefmodel, m->display_name_length,
                          m->display_name, 4, "VAR=");
        stop_with(ps, RC_SPECIFICATION);
    }
}

// The n variables of the VAR= option.
void variables_from_option(MSTRUCTSPEC* s, const OPTSLOT* var, int n) {
    s->p = n;
    s->variables = zeroed<NAMEREF>(n);
    for (int i = 0; i < n; ++i) {
        NAMEREF& v = s->variables[i];
        v.name = host_get_list_name(var, i, &v.length);
        v.length = trimmed_length(v.name, v.length);
        v.index = -1;
    }
}

// The variables (VAR=, the referenced model's or the data's) and the
// MATRIX statements into a new record.
void read_mstruct_statements(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    const bool refmodel = m->language == LANG_REFMODEL;
    if (refmodel)
        check_refmodel_scope(
            ps, m, "MSTRUCT ", 7, "MSTRUCT",
            {"STD     ", "PVAR    ", "COV     ", "PCOV    ", "MEAN    ", "VARIANCE"});
    auto* s = zeroed<MSTRUCTSPEC>(1);
    m->language_record = s;
    const OPTSLOT* var = nullptr;
    int n = 0;
    if (const STMTNODE* node = statement_in_model_scope(m, "MSTRUCT ")) {
        var = &node->values[pelox::grammar::mstructblock::kVar];
        n = var->extra != nullptr ? var->value.count : 0;
    }
    if (refmodel) variables_from_reference(ps, m, s, n);
    if (s->p == 0 && n > 0) {
        variables_from_option(s, var, n);
        // With variables of its own the model no longer refers to another:
        // it is an MSTRUCT model of its own.
        if (refmodel) m->language = LANG_MSTRUCT;
    }
    if (s->p == 0 && m->group_count > 0) {
        host_emit_message(msg::kCatalogue, msg::kMstructVariablesFromData, m->display_name_length,
                          m->display_name);
        variables_from_data(m, s);
    }
    if (s->p > 0) parse_matrix_statements(ps, m, s);
}

}  // namespace

DataVariables data_variables(const MODELREC* m) {
    DataVariables data{false, 0};
    for (int i = 0; i < m->variable_count; ++i)
        data.listed = data.listed || m->variables[i].index == -2;
    for (int i = 0; i < m->variable_count; ++i) data.count += data.takes(m->variables[i]) ? 1 : 0;
    return data;
}

void parse_mstruct_statement(MODELREC* m) {
    run_language_first_phase(m, &read_mstruct_statements, &check_mstruct_model);
}

void copy_mstruct_from_reference(MODELREC* m) {
    if (m->language != LANG_REFMODEL) return;
    PROCSTATE* ps = current_procstate();
    auto* own = static_cast<MSTRUCTSPEC*>(m->language_record);
    const auto* ref = static_cast<const MSTRUCTSPEC*>(m->referenced_model->language_record);
    if (own == nullptr || ref == nullptr) return;
    m->own_language_record = own;
    auto* s = zeroed<MSTRUCTSPEC>(1);
    s->p = own->p;
    s->variables = own->variables;
    m->language_record = s;
    // The referenced model's default parameters are not inherited: the
    // model makes its own after the merge.
    SPARSEBLOCK ref_blocks[2] = {ref->cov, ref->mean};
    const NAMEREF* ref_names = ref->parms;
    const double* ref_values = ref->values;
    if (!ref->cov_given) {
        ref_names += ref_blocks[0].parm_count;
        ref_values += ref_blocks[0].parm_count;
        ref_blocks[0].parm_count = 0;
    }
    if (!ref->mean_given) ref_blocks[1].parm_count = 0;
    const SPARSEBLOCK own_blocks[2] = {own->cov, own->mean};
    SPARSEBLOCK merged[2];
    static const char* const kNames[] = {"_COV_", "_MEAN_"};
    int32_t bytes = 0;
    if (merge_matrix_entries(m, &bytes, kNames, merged, ref_blocks, own_blocks, 2, &s->parms,
                             ref_names, own->parms, &s->values, ref_values,
                             own->values) != MatrixMergeOutcome::kMerged)
        stop_with(ps, RC_SPECIFICATION);
    s->cov = merged[0];
    s->mean = merged[1];
    s->cov_given = (ref->cov_given || own->cov_given) && s->cov.parm_count > 0 ? 1 : 0;
    s->mean_given = (ref->mean_given || own->mean_given) && s->mean.parm_count > 0 ? 1 : 0;
    ComposedNames(m, bytes, kSite).add(s->parms, s->values, s->cov.parm_count + s->mean.parm_count);
    if (m->group_count > 0) check_mstruct_model(m, 0);
}

void check_mstruct_model(MODELREC* m, int inmodel) {
    PROCSTATE* ps = current_procstate();
    auto* s = static_cast<MSTRUCTSPEC*>(m->language_record);
    settle_mean_structure(m, !block_is_empty(s->mean));
    check_variables(ps, m, s, inmodel);
    if (!inmodel) check_duplicates(ps, m, s);
    s->pattern_flag = 0;
    add_defaults(ps, m, s);
}

const LanguageOps kMstructOperations{LANG_MSTRUCT,
                                     "MSTRUCT",
                                     &parse_mstruct_statement,
                                     &copy_mstruct_from_reference,
                                     &automatic_name_lists,
                                     &default_parameter_lists,
                                     nullptr,
                                     &map_group_variables,
                                     &parmname_on_request,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};

}  // namespace pelox::languages
