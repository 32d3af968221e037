// The COSAN language: the first phase (COSAN, MATRIX and VARNAMES
// statements), the checks step of a model used by a group, the merge of a
// model defined by REFMODEL, and the operations the model builder calls.
#include <algorithm>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/cosan_language.h"
#include "languages/cosan_support.h"
#include "languages/language_ops.h"
#include "languages/latent_reach.h"
#include "languages/matrix_statement.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace cosan;

namespace {

namespace cb = pelox::grammar::cosanblock;
namespace mb = pelox::grammar::matrixblock;

// The cast is unchecked, so the model's record must be a COSANSPEC. A null record comes back as
// null, which several callers test for.
COSANSPEC* spec_of(const MODELREC* m) { return static_cast<COSANSPEC*>(m->language_record); }

// Finds the next statement with the 8-character, blank-padded keyword in the model's scope, or
// null when there is none. To step through several statements, pass the `next` of the one just
// found, as read_matrix_statements does.
STMTNODE* next_in_scope(const MODELREC* m, const char* keyword, STMTNODE* from) {
    STMTNODE* found = nullptr;
    if (!find_statement_in_scope(keyword, nullptr, from, &found, 3, kModelGroupBoundaries,
                                 m->implicit))
        return nullptr;
    return found;
}

// The referenced model's record, copied with its matrices' entries
// cleared; the terms are shared.  Saturated means added to the referenced
// model stay behind: the model settles its own mean structure.
void copy_reference(COSANSPEC* s, const COSANSPEC* ref) {
    s->nvar = ref->nvar;
    // The names get an array of their own because check_variables writes into its elements; a
    // shared array would change the referenced model's names.
    s->names = model_zeroed<NAMEREF>(ref->nvar, kSite);
    std::copy(ref->names, ref->names + ref->nvar, s->names);
    // The flag counts as 0 or 1, and the added term and matrix are the last ones, so a smaller
    // count is enough to drop them: 3 terms with the flag set become 2. The indices of the
    // remaining matrices stay valid in the shared terms.
    s->nterm = ref->nterm - ref->saturated_means;
    s->terms = ref->terms;
    s->nmat = ref->nmat - ref->saturated_means;
    s->matrices = model_zeroed<COSANMATRIX>(s->nmat, kSite);
    for (int k = 0; k < s->nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        // The struct copy brings over name, type, dimensions and column names. The entries are
        // then cleared so that this record holds only what the model's own MATRIX statements give;
        // merge_cosan_with_reference joins them with the referenced entries later.
        x = ref->matrices[k];
        x.parm_names = nullptr;
        x.start_values = nullptr;
        x.entries = SPARSEBLOCK{};
    }
}

// The MATRIX statements from `from` on set the matrices' entries.
void read_matrix_statements(PROCSTATE* ps, MODELREC* m, COSANSPEC* s, STMTNODE* from) {
    // Two passes: the first remembers the statement of each matrix and adds up the entry counts,
    // the second parses into arrays allocated once from the totals.
    std::vector<STMTNODE*> given(static_cast<size_t>(s->nmat), nullptr);
    int32_t parm_count = 0, fixed_count = 0;
    bool any = false;
    for (STMTNODE* node = next_in_scope(m, "MATRIX  ", from); node != nullptr;
         node = next_in_scope(m, "MATRIX  ", node->next)) {
        const OPTSLOT& slot = node->values[mb::kName];
        const auto* name = static_cast<const char*>(slot.extra);
        // A slot without a name gives length 0, so the null pointer is not read here.
        const int length = name != nullptr ? trimmed_length(name, slot.value.count) : 0;
        const int k = find_cosan_matrix(s, name, length);
        if (k < 0) {
            host_emit_message(msg::kCatalogue, msg::kUnknownMatrix, m->display_name_length,
                              m->display_name, length, name, 5, "COSAN");
            // The statement is left out of `given` and of the counts, so the second pass does not
            // see it.
            continue;
        }
        COSANMATRIX& x = s->matrices[k];
        // An identity block has no elements to set, so its MATRIX statement is reported and
        // skipped.
        if (cosan_identity_type(x.type)) {
            host_emit_message(msg::kCatalogue, msg::kMatrixOfIdentity, m->display_name_length,
                              m->display_name, length, name, 3,
                              x.type == COSAN_IDE ? "IDE" : "ZID");
            continue;
        }
        // Each matrix takes its entries from at most one MATRIX statement; a second one for the
        // same matrix stops the step.
        if (given[k] != nullptr) {
            host_emit_message(msg::kCatalogue, msg::kMatrixTwice, m->display_name_length,
                              m->display_name, length, name);
            stop_with(ps, RC_SPECIFICATION);
        }
        given[k] = node;
        any = true;
        count_matrix_entries(node, &parm_count, &fixed_count, x.type, x.nrows, x.ncols);
    }
    // Without a usable statement the entries stay as they were, which is empty for a REFMODEL
    // copy.
    if (!any) return;
    MatrixEntryArrays arrays(parm_count, fixed_count, kSite);
    // The parsing follows matrix order, not statement order, and also visits matrices without a
    // statement, for which given[k] is null.
    for (int k = 0; k < s->nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        if (!arrays.parse_next(m, given[k], x.type, x.nrows, x.ncols, &x.entries, &x.parm_names,
                               &x.start_values))
            stop_with(ps, RC_SPECIFICATION);
        // A matrix with fixed entries only, or with none, keeps null parameter lists, so a zero
        // parm_count goes with null pointers.
        if (x.entries.parm_count == 0) {
            x.parm_names = nullptr;
            x.start_values = nullptr;
        }
    }
}

// The mean structure of a model whose terms have mean matrices; a model
// that drops it detaches them, and one that has it without a mean matrix
// gets saturated means.
void settle_cosan_mean_structure(MODELREC* m, COSANSPEC* s) {
    bool mean_matrix = false;
    // A term without a mean matrix holds a negative index, so one index of 0 or more in any term
    // is enough.
    for (int t = 0; t < s->nterm; ++t) mean_matrix = mean_matrix || s->terms[t].mean_matrix >= 0;
    // This call must come first: the two tests below read m->mean_structure as it stands
    // afterwards.
    settle_mean_structure(m, mean_matrix);
    if (!mean_matrix && m->mean_structure) add_cosan_saturated_means(m, s);
    if (!mean_matrix || m->mean_structure) return;
    // The terms may be shared with a referenced model: the mean matrices
    // are detached in a copy of our own.
    auto* terms = model_zeroed<COSANTERM>(s->nterm, kSite);
    // The copy is shallow: the factor and transform arrays stay shared, which is fine because only
    // mean_matrix changes.
    std::copy(s->terms, s->terms + s->nterm, terms);
    for (int t = 0; t < s->nterm; ++t) terms[t].mean_matrix = kNotSet;
    s->terms = terms;
}

// Checks the VAR= names for duplicates and for presence among the model's variables, and marks
// those in use. Errors in the list raise the return code without stopping, so that one run reports
// them all.
void check_variables(PROCSTATE* ps, MODELREC* m, COSANSPEC* s, int from_data_set) {
    bool used = false;
    for (int j = 0; j < s->nvar; ++j) {
        NAMEREF& v = s->names[j];
        int at = 0;
        // Only the j names before this one are searched, so a pair is reported once, at its second
        // member: for A B A the message comes at j = 2.
        if (find_name_in_list(v.name, v.length, s->names, j, &at)) {
            if (from_data_set) {
                host_emit_message(msg::kCatalogue, msg::kNameTwiceInModel, m->display_name_length,
                                  m->display_name, v.length, v.name);
            } else {
                host_emit_message(msg::kCatalogue, msg::kNameTwice, 8, "Variable", v.length, v.name,
                                  4, "VAR=", 6, "option");
            }
            raise_rc(ps, RC_SPECIFICATION);
        }
        if (!find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at)) {
            if (!report_list_name_not_observed(ps, m, v, "COSAN VAR="))
                host_emit_message(msg::kCatalogue, msg::kCosanVarNotInData, m->display_name_length,
                                  m->display_name, v.length, v.name);
            raise_rc(ps, RC_SPECIFICATION);
            continue;
        }
        NAMEREF& d = m->variables[at];
        v.index = -2;
        v.name = d.name;
        // The sign change marks the model's variable as used: -2 becomes 2 and -1 becomes 1. A
        // name listed twice finds a positive index the second time and does not flip it back.
        if (d.index == -2 || d.index == -1) d.index = -d.index;
        used = true;
    }
    // This covers an empty list as well as one in which no name was found.
    if (s->nvar == 0 || !used) {
        host_emit_message(msg::kCatalogue, msg::kNoObservedVariables, m->display_name_length,
                          m->display_name);
        raise_rc(ps, RC_SPECIFICATION);
    }
    // The collected errors stop the step here, before the report on unused variables; the second
    // test catches a return code which that report raises.
    if (ps->rc > 999) stop_with(ps, ps->rc);
    report_unused_analysis_variables(ps, m);
    if (ps->rc > 999) stop_with(ps, ps->rc);
}

// Adds up the results over all matrices before stopping, so duplicates in later matrices are
// reported too.
void check_duplicates(PROCSTATE* ps, const MODELREC* m, const COSANSPEC* s) {
    int total = 0;
    for (int k = 0; k < s->nmat; ++k) {
        const COSANMATRIX& x = s->matrices[k];
        total += check_duplicate_matrix_entries(m, &x.entries, x.name, x.name_length);
    }
    if (total != 0) stop_with(ps, RC_SPECIFICATION);
}

// Row names follow the chain of each term: a factor's rows are named by
// the columns of the factor before it (the variables for the first).
void assign_row_names(COSANSPEC* s) {
    // Example: in a term of A (6 x 2) and a central P (2 x 2), A's rows take the six variable
    // names and `current` moves on to A's column names. P, if it has no names of its own, takes
    // those two for its rows and columns.
    s->widest = 0;
    for (int t = 0; t < s->nterm; ++t) {
        const COSANTERM& term = s->terms[t];
        NAMEREF* current = s->names;
        int32_t count = s->nvar;
        for (int k = 0; k < term.nfactor; ++k) {
            COSANMATRIX& x = s->matrices[term.factors[k]];
            s->widest = std::max(s->widest, x.ncols);
            if (k + 1 < term.nfactor) {
                x.row_names = current;
                x.nrow_names = count;
                // The column names may be null when none were given; the next factor then gets
                // null row names.
                current = x.col_names;
                count = x.ncol_names;
                continue;
            }
            if (term.no_central) {
                x.row_names = current;
                x.nrow_names = count;
            } else if (x.col_names == nullptr) {
                // The central matrix is symmetric over the level before it, so rows and columns
                // share one name array; the pointer is shared, not copied.
                x.row_names = x.col_names = current;
                x.nrow_names = x.ncol_names = count;
            } else {
                // Names given to the central matrix's columns take precedence and serve its rows
                // as well.
                x.row_names = x.col_names;
                x.nrow_names = x.ncol_names;
            }
        }
        if (term.mean_matrix >= 0) {
            COSANMATRIX& mean = s->matrices[term.mean_matrix];
            mean.row_names = current;
            mean.nrow_names = count;
        }
    }
}

// Builds an index sorted by upper-cased name and leaves the matrices where they are, since the
// terms refer to them by position. For F, a, P the keys are F, A, P and the order becomes 1, 0, 2.
// The stable sort keeps equal names in matrix order.
void order_by_name(COSANSPEC* s) {
    std::vector<std::string> keys(static_cast<size_t>(s->nmat));
    for (int k = 0; k < s->nmat; ++k) {
        std::string key(s->matrices[k].name, static_cast<size_t>(s->matrices[k].name_length));
        host_upcase(key.data(), static_cast<int>(key.size()));
        keys[static_cast<size_t>(k)] = key;
    }
    s->order = model_zeroed<int32_t>(s->nmat, kSite);
    for (int k = 0; k < s->nmat; ++k) s->order[k] = k;
    std::stable_sort(s->order, s->order + s->nmat,
                     [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
}

// The model's variables in their order; a group's variable maps to its
// position.
int map_group_variables(int32_t* map, const GROUPREC* g, const MODELREC* m) {
    const COSANSPEC* s = spec_of(m);
    return map_listed_variables(map, g, s->names, s->nvar);
}

// The parameters of every matrix, in matrix order.
void automatic_name_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    COSANSPEC* s = spec_of(m);
    if (s == nullptr) return;
    for (int k = 0; k < s->nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        // Matrices without parameters are passed over, so the visitor does not get an empty list.
        if (x.entries.parm_count > 0) visit(x.parm_names, x.entries.parm_count, context);
    }
}

// The default parameters: the saturated means, when they were added.
void default_parameter_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    COSANSPEC* s = spec_of(m);
    if (s == nullptr || !s->saturated_means) return;
    // The saturated means are the last matrix whenever the flag is set, which is why nothing may
    // be appended after them.
    COSANMATRIX& x = s->matrices[s->nmat - 1];
    visit(x.parm_names, x.entries.parm_count, context);
}

}  // namespace

bool cosan_matrix_in_model(const COSANSPEC& s, int k, bool mean_structure) {
    for (int t = 0; t < s.nterm; ++t) {
        const COSANTERM& term = s.terms[t];
        for (int f = 0; f < term.nfactor; ++f)
            if (term.factors[f] == k) return true;
        // A mean matrix counts only on request; an absent one has a negative index and cannot
        // equal k.
        if (mean_structure && term.mean_matrix == k) return true;
    }
    return false;
}

namespace {

// A model defined by REFMODEL takes the referenced model's variables and
// terms: a COSAN statement that gives any is an error, and one without them
// has nothing to read.  Either stops the step.
[[noreturn]] void reject_cosan_statement_in_refmodel(PROCSTATE* ps, const MODELREC* m, int nvar,
                                                     int nterm) {
    // VAR= only raises the return code, so that terms given in the same statement are reported too
    // before the step stops.
    if (nvar > 0) {
        host_emit_message(msg::kCatalogue, msg::kVarInRefmodel, m->display_name_length,
                          m->display_name, 4, "VAR=");
        raise_rc(ps, RC_SPECIFICATION);
    }
    if (nterm > 0) {
        host_emit_message(msg::kCatalogue, msg::kTermsInRefmodel, m->display_name_length,
                          m->display_name);
        stop_with(ps, RC_SPECIFICATION);
    }
    // The message about a missing matrix is for a statement that gave neither; it is held back
    // when an error above 999 already stands.
    if (ps->rc <= 999)
        host_emit_message(msg::kCatalogue, msg::kNoMatrix, m->display_name_length, m->display_name);
    stop_with(ps, RC_SPECIFICATION);
}

// The COSAN statement's terms (or the referenced model's), the MATRIX
// statements and the variable names into a new record.
void read_cosan_statements(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    const bool refmodel = m->language == LANG_REFMODEL;
    if (refmodel)
        check_refmodel_scope(
            ps, m, "COSAN   ", 5, "COSAN",
            {"STD     ", "PVAR    ", "COV     ", "PCOV    ", "MEAN    ", "VARIANCE"});
    auto* s = model_zeroed<COSANSPEC>(1, kSite);
    s->model = m;
    m->language_record = s;
    STMTNODE* statement = next_in_scope(m, "COSAN   ", m->statement->next);
    if (statement != nullptr) {
        const OPTSLOT& var = statement->values[cb::kVarNames];
        const int nvar = var.extra != nullptr ? var.value.count : 0;
        s->nterm = statement->values[cb::kTermCount].value.count;
        // This call does not return, so the terms below are built only for a model that is not a
        // REFMODEL.
        if (refmodel) reject_cosan_statement_in_refmodel(ps, m, nvar, s->nterm);
        build_cosan_terms(m, statement, s);
    }
    if (refmodel) {
        const COSANSPEC* ref = spec_of(m->referenced_model);
        // Without a COSAN record in the referenced model there are no variables, terms or matrices
        // to copy.
        if (ref == nullptr) stop_with(ps, RC_SPECIFICATION);
        copy_reference(s, ref);
    }
    // Every MATRIX statement of the model's scope counts, also one written
    // before the COSAN statement: none is dropped silently.
    if (m->statement->next != nullptr) read_matrix_statements(ps, m, s, m->statement->next);
    // The names go into the matrices' column names, so the matrices must exist by now, built from
    // the statement or copied from the reference.
    read_cosan_varnames(m, s);
}

}  // namespace

void collect_cosan_statements(MODELREC* m) {
    run_language_first_phase(m, &read_cosan_statements, &finish_cosan_model);
}

void finish_cosan_model(MODELREC* m, int from_data_set) {
    PROCSTATE* ps = current_procstate();
    COSANSPEC* s = spec_of(m);
    // The mean structure is settled first because it can add a term and a matrix or replace the
    // term array; the row names and the name order below must cover the result.
    settle_cosan_mean_structure(m, s);
    check_variables(ps, m, s, from_data_set);
    if (!from_data_set) check_duplicates(ps, m, s);
    assign_row_names(s);
    order_by_name(s);
    require_latent_reach(ps, m);
}

void merge_cosan_with_reference(MODELREC* m) {
    if (m->language != LANG_REFMODEL) return;
    PROCSTATE* ps = current_procstate();
    auto* own = spec_of(m);
    const COSANSPEC* ref = spec_of(m->referenced_model);
    if (own == nullptr || ref == nullptr) return;
    // The model's own record is kept here, since language_record is about to point to the merged
    // one.
    m->own_language_record = own;
    auto* s = model_zeroed<COSANSPEC>(1, kSite);
    s->nvar = own->nvar;
    s->nterm = own->nterm;
    // The own count leaves out saturated means added to the referenced model. As those come last,
    // index k means the same matrix in both records.
    s->nmat = own->nmat;
    s->names = own->names;
    s->terms = own->terms;
    s->model = m;
    s->matrices = model_zeroed<COSANMATRIX>(s->nmat, kSite);
    m->language_record = s;
    int32_t bytes = 0;
    for (int k = 0; k < s->nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        const COSANMATRIX& r = ref->matrices[k];
        const COSANMATRIX& o = own->matrices[k];
        // The referenced matrix is the base, and column names of the model's own replace it where
        // present. The entry lists are cleared because the merge makes new ones and the reference
        // must keep its own.
        x = r;
        if (o.ncol_names != 0) x.ncol_names = o.ncol_names;
        if (o.col_names != nullptr) x.col_names = o.col_names;
        x.parm_names = nullptr;
        x.start_values = nullptr;
        x.entries = SPARSEBLOCK{};
        // The matrix name is stored with a length, so this string supplies the terminated text and
        // must live through the merge call.
        const std::string name(r.name, static_cast<size_t>(r.name_length));
        const char* names[] = {name.c_str()};
        if (merge_matrix_entries(m, &bytes, names, &x.entries, &r.entries, &o.entries, 1,
                                 &x.parm_names, r.parm_names, o.parm_names, &x.start_values,
                                 r.start_values, o.start_values) != MatrixMergeOutcome::kMerged)
            stop_with(ps, RC_SPECIFICATION);
    }
    // The merges above add up `bytes` over all matrices, so the names can be composed only after
    // the last merge.
    ComposedNames composed(m, bytes, kSite);
    for (int k = 0; k < s->nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        composed.add(x.parm_names, x.start_values, x.entries.parm_count);
    }
    // Only a model that a group uses goes through the checks step; it works on the merged record,
    // which language_record now holds.
    if (m->group_count > 0) finish_cosan_model(m, 0);
}

// The entries are positional and must follow the member order of LanguageOps; a null marks an
// operation for which this language gives no function.
const LanguageOps kCosanOperations{LANG_COSAN,
                                   "COSAN",
                                   &collect_cosan_statements,
                                   &merge_cosan_with_reference,
                                   &automatic_name_lists,
                                   &default_parameter_lists,
                                   nullptr,
                                   &map_group_variables,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   &cosan_model_graph};

}  // namespace pelox::languages
