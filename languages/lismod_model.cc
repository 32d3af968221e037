// The LISMOD language: the four variable lists of the LISMOD statement, the
// MATRIX statements of the twelve matrices, the copy of a model defined by
// REFMODEL, and the checks that decide the model form, reject the matrices
// the form leaves out and add the default parameters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/language_ops.h"
#include "languages/latent_reach.h"
#include "languages/lismod_language.h"
#include "languages/matrix_statement.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

namespace {

// Fills a LISMODSPEC in two steps: read_lismod_statements stores the lists and matrix entries, and
// check_lismod_model validates them, settles the form and adds defaults. The lists come first
// because their lengths give the matrix orders. A REFMODEL model takes its lists from the
// referenced record, and copy_lismod_from_reference later merges both models' entries into a new
// record and checks that one when the model has groups. Many errors only raise the return code, so
// several can be reported before a checkpoint tests for a code above 999 and stops the step.
constexpr int kSite = 2155;

template <class T>
T* zeroed(int64_t count) {
    return model_zeroed<T>(count, kSite);
}

int text_length(const char* s) { return static_cast<int>(std::strlen(s)); }

// A message of the model: its display name, then the message's own
// arguments.
template <class... Args>
void emit_model(const MODELREC* m, int number, Args... args) {
    // The display name fills the first arguments of the message, so callers pass just the
    // arguments after it, each text as a length followed by its pointer.
    host_emit_message(msg::kCatalogue, number, m->display_name_length, m->display_name, args...);
}

LISMODSPEC* spec_of(const MODELREC* m) { return static_cast<LISMODSPEC*>(m->language_record); }

// The lists of the LISMOD statement in one allocation: y, x, eta, xi.
void lists_from_statement(LISMODSPEC* s, const STMTNODE* node) {
    namespace lb = pelox::grammar::lismodblock;
    // This order fixes the layout of the block and has to agree with the states below and with the
    // assignments at the end.
    const OPTSLOT* slots[4] = {&node->values[lb::kY], &node->values[lb::kX],
                               &node->values[lb::kEta], &node->values[lb::kXi]};
    int counts[4];
    for (int k = 0; k < 4; ++k)
        counts[k] = slots[k]->extra != nullptr ? static_cast<int>(slots[k]->value.count) : 0;
    // With counts 2, 3, 1 and 0, y starts at entry 0, x at 2 and eta at 5, while xi is null. An
    // empty list gets a null pointer, not an address inside the block.
    NAMEREF* names = zeroed<NAMEREF>(counts[0] + counts[1] + counts[2] + counts[3]);
    const int32_t states[4] = {-6, -6, -7, -3};
    NAMEREF* lists[4];
    NAMEREF* at = names;
    for (int k = 0; k < 4; ++k) {
        lists[k] = counts[k] > 0 ? at : nullptr;
        for (int i = 0; i < counts[k]; ++i, ++at) {
            int length = 0;
            at->name = host_get_list_name(slots[k], i, &length);
            at->length = trimmed_length(at->name, length);
            at->index = states[k];
        }
    }
    s->ny = counts[0];
    s->nx = counts[1];
    s->neta = counts[2];
    s->nxi = counts[3];
    s->y = lists[0];
    s->x = lists[1];
    s->eta = lists[2];
    s->xi = lists[3];
}

// The referenced model's lists, in a block of our own: the data check
// points them at this model's variables.
void lists_from_reference(LISMODSPEC* s, const LISMODSPEC& ref) {
    s->ny = ref.ny;
    s->nx = ref.nx;
    // A list that merely stood in for a missing one is copied as absent. decide_form then derives
    // the default again for this model; copying the count would make the list look as if it had
    // been given.
    s->neta = ref.eta_is_y ? 0 : ref.neta;
    s->nxi = ref.xi_is_x ? 0 : ref.nxi;
    NAMEREF* names = zeroed<NAMEREF>(s->ny + s->nx + s->neta + s->nxi);
    NAMEREF* at = names;
    auto copy = [&](const NAMEREF* from, int n, NAMEREF** to, int32_t state) {
        *to = n > 0 ? at : nullptr;
        for (int i = 0; i < n; ++i, ++at) {
            *at = from[i];
            // The copied state is replaced by the one a freshly read list has, because the
            // referenced model's entries may carry other values by now.
            at->index = state;
        }
    };
    copy(ref.y, s->ny, &s->y, -6);
    copy(ref.x, s->nx, &s->x, -6);
    copy(ref.eta, s->neta, &s->eta, -7);
    copy(ref.xi, s->nxi, &s->xi, -3);
}

// A model defined by REFMODEL takes the referenced model's lists: each list
// its LISMOD statement gives is an error, and the step stops.
void reject_lists_in_refmodel(PROCSTATE* ps, const MODELREC* m, const STMTNODE* node) {
    namespace lb = pelox::grammar::lismodblock;
    const std::pair<int, const char*> options[] = {
        {lb::kY, "YVAR="}, {lb::kX, "XVAR="}, {lb::kEta, "ETAVAR="}, {lb::kXi, "XIVAR="}};
    for (const auto& [slot, text] : options) {
        const OPTSLOT& o = node->values[slot];
        if (o.extra == nullptr || o.value.count == 0) continue;
        emit_model(m, msg::kVarInRefmodel, text_length(text), text);
        raise_rc(ps, RC_SPECIFICATION);
    }
    // The stop comes after the loop so that one run names each forbidden option.
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
}

// Works in two passes. The first finds the MATRIX statements, checks their names and counts their
// entries; the second parses them into arrays of exactly that size. The return value counts the
// statements found, including those with an unknown name. With no statement at all, parms and
// values stay null.
int read_lismod_matrices(PROCSTATE* ps, MODELREC* m, LISMODSPEC* s) {
    const STMTNODE* given[LISMOD_MATRIX_COUNT] = {};
    int statements = 0;
    int32_t parm_count = 0, fixed_count = 0;
    STMTNODE* node = nullptr;
    // The search starts behind the model's own statement and resumes behind each match, so a
    // statement is not found twice.
    for (STMTNODE* from = m->statement->next; find_statement_in_scope(
             "MATRIX  ", nullptr, from, &node, 3, kModelGroupBoundaries, m->implicit);
         from = node->next) {
        ++statements;
        const OPTSLOT& slot = node->values[pelox::grammar::matrixblock::kName];
        const auto* name = static_cast<const char*>(slot.extra);
        const int length = name != nullptr ? trimmed_length(name, slot.value.count) : 0;
        const int k = lismod_matrix_of(name, length);
        if (k < 0) {
            emit_model(m, msg::kUnknownMatrix, length, name, 6, "LISMOD");
            continue;
        }
        int rows = 0, columns = 0;
        lismod_matrix_order(*s, k, &rows, &columns);
        // Having no diagonal, _BETA_ needs at least two etas to hold an entry. The row count
        // already uses ny where no eta list was given, so two y variables are enough.
        if (k == LISMOD_BETA && rows < 2) {
            emit_model(m, msg::kNotInForm, length, name);
            stop_with(ps, RC_SPECIFICATION);
        }
        if (given[k] != nullptr) {
            emit_model(m, msg::kMatrixTwice, length, name);
            stop_with(ps, RC_SPECIFICATION);
        }
        given[k] = node;
        s->given[k] = 1;
        // Type and order must be the same as in the parsing pass, since these totals size the
        // arrays that pass fills.
        count_matrix_entries(node, &parm_count, &fixed_count, lismod_matrix_type(k), rows, columns);
    }
    s->matrix_count = statements;
    if (statements == 0) return 0;
    MatrixEntryArrays arrays(parm_count, fixed_count, kSite);
    s->parms = arrays.names();
    s->values = arrays.values();
    // Parsing follows the matrix order, not the order of the statements, which puts the parameter
    // entries into parms matrix by matrix. Matrices without a statement take their turn with a
    // null node.
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
        int rows = 0, columns = 0;
        lismod_matrix_order(*s, k, &rows, &columns);
        if (!arrays.parse_next(m, given[k], lismod_matrix_type(k), rows, columns, &s->blocks[k]))
            stop_with(ps, RC_SPECIFICATION);
    }
    return statements;
}

// Whether the model has entries in a mean matrix.
bool has_mean_entries(const LISMODSPEC& s) {
    // A matrix that was named but has no entries does not count.
    for (int k = kLismodCovarianceMatrices; k < LISMOD_MATRIX_COUNT; ++k)
        if (!block_is_empty(s.blocks[k])) return true;
    return false;
}

bool same_name(const NAMEREF& a, const NAMEREF& b) {
    return names_equal(a.name, a.length, b.name, b.length);
}

// A count of 0 gives false without touching the list, so absent lists may be passed as null.
bool in_list(const NAMEREF& v, const NAMEREF* list, int n) {
    for (int i = 0; i < n; ++i) {
        if (same_name(v, list[i])) return true;
    }
    return false;
}

// A name its option lists twice.
void report_name_twice(PROCSTATE* ps, const NAMEREF& v, const char* option) {
    host_emit_message(msg::kCatalogue, msg::kNameTwice, 8, "Variable", v.length, v.name,
                      text_length(option), option, 6, "option");
    raise_rc(ps, RC_SPECIFICATION);
}

// A y or x name must be a data variable: it takes the model's variable's
// name text, and the variable counts as used.
void check_observed(PROCSTATE* ps, MODELREC* m, NAMEREF* list, int n, const char* option,
                    const char* list_word, int inmodel, bool* any_used) {
    for (int i = 0; i < n; ++i) {
        NAMEREF& v = list[i];
        // Comparing with the names before i reports a repeated name at its second occurrence, not
        // at its first. For y1, y2, y1 the message comes once, at the third name.
        if (!inmodel && in_list(v, list, i)) report_name_twice(ps, v, option);
        int at = 0;
        if (find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at)) {
            NAMEREF& d = m->variables[at];
            // A negative index marks a variable not used so far. Flipping the sign records the
            // use, and the test keeps a second mention from turning it negative again.
            if (d.index < 0) {
                d.index = -d.index;
                *any_used = true;
            }
            // From here on the list entry shares the variable's own name text; list_examined
            // copies the entries later and takes this pointer along.
            v.name = d.name;
        } else {
            // The general message is written only when the helper reports that it wrote none. The
            // return code is raised in both cases.
            if (!report_list_name_not_observed(ps, m, v,
                                               std::string_view(list_word, text_length(list_word))))
                emit_model(m, msg::kNotInData, v.length, v.name, text_length(list_word), list_word);
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
}

// One earlier list a latent name must not repeat, with the words of the
// message.
struct OtherList {
    const NAMEREF* names;
    int count;
    const char* word;
};

void check_latent(PROCSTATE* ps, MODELREC* m, NAMEREF* list, int n, const char* word,
                  const char* option, std::initializer_list<OtherList> others, int inmodel) {
    for (int i = 0; i < n; ++i) {
        const NAMEREF& v = list[i];
        // Names are compared with each earlier list separately, so a name that stands in two of
        // them gets two messages.
        for (const OtherList& o : others) {
            if (!in_list(v, o.names, o.count)) continue;
            emit_model(m, msg::kNameInTwoLists, v.length, v.name, text_length(word), word,
                       text_length(o.word), o.word);
            raise_rc(ps, RC_SPECIFICATION);
        }
        if (!inmodel && in_list(v, list, i)) report_name_twice(ps, v, option);
        int at = 0;
        // A latent name must not match a data variable of the model, the reverse of the rule for y
        // and x names.
        if (find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at)) {
            emit_model(m, msg::kLatentIsData, v.length, v.name, text_length(word), word);
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
}

// This has to run before decide_form. Once eta stands for y or xi for x, the latent checks would
// find each of those names in the observed list and reject a valid model.
void check_variables(PROCSTATE* ps, MODELREC* m, LISMODSPEC* s, int inmodel) {
    bool any_used = false;
    check_observed(ps, m, s->y, s->ny, "YVAR=", "YVAR", inmodel, &any_used);
    for (int i = 0; i < s->nx; ++i) {
        const NAMEREF& v = s->x[i];
        if (in_list(v, s->y, s->ny)) {
            emit_model(m, msg::kNameInTwoLists, v.length, v.name, 4, "XVAR", 4, "YVAR");
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
    check_observed(ps, m, s->x, s->nx, "XVAR=", "XVAR", inmodel, &any_used);
    if (!any_used) {
        emit_model(m, msg::kNoObservedVariables);
        raise_rc(ps, RC_SPECIFICATION);
    }
    // Errors in both observed lists are reported before this stop. The latent checks start only
    // with sound observed lists.
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
    check_latent(ps, m, s->eta, s->neta, "ETAVAR",
                 "ETAVAR=", {{s->y, s->ny, "YVAR"}, {s->x, s->nx, "XVAR"}}, inmodel);
    check_latent(ps, m, s->xi, s->nxi, "XIVAR", "XIVAR=",
                 {{s->y, s->ny, "YVAR="}, {s->x, s->nx, "XVAR="}, {s->eta, s->neta, "ETAVAR="}},
                 inmodel);
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
    report_unused_analysis_variables(ps, m);
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
}

// The xi list becomes an alias of x, not a copy. With x as its own factor there is no measurement
// error or intercept left, so _THETAX_ and _NUX_ drop out, and the variances and means of x belong
// to _PHI_ and _KAPPA_.
void xi_from_x(const MODELREC* m, LISMODSPEC* s, bool note) {
    s->nxi = s->nx;
    s->xi = s->x;
    s->xi_is_x = 1;
    s->excluded[LISMOD_THETAX] = s->excluded[LISMOD_NUX] = 1;
    if (note) emit_model(m, msg::kListSetFromOther, 2, "xi", 1, "x");
}

// The counterpart for y: variances and means move to _PSI_ and _ALPHA_, which is why add_defaults
// fills _ALPHA_ just in this case.
void eta_from_y(const MODELREC* m, LISMODSPEC* s) {
    s->neta = s->ny;
    s->eta = s->y;
    s->eta_is_y = 1;
    s->excluded[LISMOD_THETAY] = s->excluded[LISMOD_NUY] = 1;
    emit_model(m, msg::kListSetFromOther, 3, "eta", 1, "y");
}

void exclude(LISMODSPEC* s, std::initializer_list<int> matrices) {
    for (int k : matrices) s->excluded[k] = 1;
}

// The model form from the lists as given; the defaults xi := x and
// eta := y and the matrices each form leaves out.
void decide_form(PROCSTATE* ps, const MODELREC* m, LISMODSPEC* s) {
    // Both answers are taken before the defaults below change neta and nxi; testing the counts
    // afterwards would make defaulted lists look given.
    const bool eta_given = s->neta > 0, xi_given = s->nxi > 0;
    if (s->nx > 0 && s->ny > 0) {
        if (!xi_given) xi_from_x(m, s, true);
        if (!eta_given) eta_from_y(m, s);
        // With three x, two y and no latent list the form is LISMOD_FORM_X_Y, with nxi 3 and neta
        // 2, so _BETA_ remains available.
        s->form = eta_given ? (xi_given ? LISMOD_FORM_ALL : LISMOD_FORM_XI_IS_X)
                            : (xi_given ? LISMOD_FORM_ETA_IS_Y : LISMOD_FORM_X_Y);
        if (s->neta < 2) exclude(s, {LISMOD_BETA});
        return;
    }
    if (s->nx > 0) {
        if (eta_given) {
            emit_model(m, msg::kEtaWithoutY);
            stop_with(ps, RC_SPECIFICATION);
        }
        // Without y there are no etas, which removes the eta side and leaves _LAMBDAX_, _THETAX_,
        // _PHI_, _NUX_ and _KAPPA_. If xi then defaults to x, _THETAX_ and _NUX_ go as well.
        exclude(s, {LISMOD_ALPHA, LISMOD_PSI, LISMOD_GAMMA, LISMOD_BETA, LISMOD_NUY, LISMOD_LAMBDAY,
                    LISMOD_THETAY});
        if (xi_given) {
            emit_model(m, msg::kMeasurementOnly, 2, "xi", 1, "x");
            s->form = LISMOD_FORM_X_XI;
        } else {
            xi_from_x(m, s, true);
            emit_model(m, msg::kObservedOnly, 1, "x");
            s->form = LISMOD_FORM_X_ONLY;
        }
        return;
    }
    if (s->ny == 0) {
        emit_model(m, msg::kLismodNoXNoY);
        stop_with(ps, RC_SPECIFICATION);
    }
    if (eta_given) {
        exclude(s, {LISMOD_LAMBDAX, LISMOD_THETAX, LISMOD_NUX});
        if (xi_given) {
            emit_model(m, msg::kNoXIndicators, 1, "y");
            s->form = LISMOD_FORM_Y_ETA_XI;
            if (s->neta < 2) exclude(s, {LISMOD_BETA});
            return;
        }
        exclude(s, {LISMOD_KAPPA, LISMOD_GAMMA, LISMOD_PHI});
        // The form depends on whether _BETA_ was given: with it the etas may regress on each
        // other, without it they are independent, and lismod_variable_numbers numbers them from
        // n_endo. A single eta takes the second path.
        if (s->given[LISMOD_BETA] && s->neta > 1) {
            s->form = LISMOD_FORM_Y_ETA_BETA;
        } else {
            exclude(s, {LISMOD_BETA});
            emit_model(m, msg::kMeasurementOnly, 3, "eta", 1, "y");
            s->form = LISMOD_FORM_Y_ETA;
        }
        return;
    }
    // Only y variables are observed and no eta list was given. With xi names the y variables
    // regress directly on them through _GAMMA_: four y and two xi make it 4 by 2.
    eta_from_y(m, s);
    exclude(s, {LISMOD_NUX, LISMOD_LAMBDAX, LISMOD_THETAX, LISMOD_NUY, LISMOD_THETAY});
    if (s->ny < 2) exclude(s, {LISMOD_BETA});
    if (xi_given) {
        emit_model(m, msg::kMeasurementOnly, 2, "xi", 1, "y");
        s->form = LISMOD_FORM_Y_XI;
    } else {
        emit_model(m, msg::kObservedOnly, 1, "y");
        s->form = LISMOD_FORM_Y_ONLY;
        // Without xi there is nothing for these three to describe; the y variables keep _PSI_,
        // _ALPHA_ and, from two y on, _BETA_.
        exclude(s, {LISMOD_KAPPA, LISMOD_GAMMA, LISMOD_PHI});
    }
}

// Given matrices the form takes away.
void reject_excluded(PROCSTATE* ps, const MODELREC* m, const LISMODSPEC& s) {
    auto reject = [&](int k) {
        emit_model(m, msg::kNotInForm, text_length(lismod_matrix_name(k)), lismod_matrix_name(k));
        raise_rc(ps, RC_SPECIFICATION);
    };
    // The default lists do not set the excluded mark of the loading matrices, so these two cases
    // need their own test. No loadings can be estimated where a factor is the observed variable
    // itself.
    if (s.xi_is_x && s.given[LISMOD_LAMBDAX]) reject(LISMOD_LAMBDAX);
    if (s.eta_is_y && s.given[LISMOD_LAMBDAY]) reject(LISMOD_LAMBDAY);
    for (int k : {LISMOD_LAMBDAX, LISMOD_LAMBDAY, LISMOD_BETA, LISMOD_GAMMA, LISMOD_THETAX,
                  LISMOD_THETAY, LISMOD_PSI, LISMOD_PHI}) {
        if (s.given[k] && s.excluded[k]) reject(k);
    }
    // The four mean matrices are checked only when the model has a mean structure, so
    // settle_mean_structure has to come first.
    if (m->mean_structure) {
        for (int k : {LISMOD_NUX, LISMOD_NUY, LISMOD_ALPHA, LISMOD_KAPPA}) {
            if (s.given[k] && s.excluded[k]) reject(k);
        }
    }
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
}

void check_duplicates(PROCSTATE* ps, const MODELREC* m, const LISMODSPEC& s) {
    // The mean matrices stand last in the enum, so a shorter range is enough to leave them out.
    const int n = m->mean_structure ? LISMOD_MATRIX_COUNT : kLismodCovarianceMatrices;
    int duplicates = 0;
    for (int k = 0; k < n; ++k) {
        if (!s.given[k]) continue;
        duplicates += check_duplicate_matrix_entries(m, &s.blocks[k], lismod_matrix_name(k),
                                                     text_length(lismod_matrix_name(k)));
    }
    // Duplicates are summed over the matrices first, so messages for several of them appear before
    // the step stops.
    if (duplicates > 0) stop_with(ps, RC_SPECIFICATION);
}

// Free error variances go on the diagonals of _THETAX_, _THETAY_ and _PSI_, and _PHI_ gets its
// whole lower triangle, so the xis covary by default. Four x and two xi without MATRIX statements
// give 4 + 3 = 7 defaults, and a mean structure adds 4 intercepts in _NUX_ for 11.
void add_defaults(PROCSTATE* ps, MODELREC* m, LISMODSPEC* s) {
    s->default_count = 0;
    auto make = [&](int k, int n, bool vector, bool lower) {
        // A skipped matrix keeps the zero count and null entries of the zeroed record.
        if (s->excluded[k] || n <= 0) return;
        s->default_counts[k] =
            add_lismod_defaults(&s->default_entries[k], n, s->blocks[k], vector, lower);
        s->default_count += s->default_counts[k];
    };
    make(LISMOD_THETAX, s->nx, false, false);
    make(LISMOD_THETAY, s->ny, false, false);
    make(LISMOD_PSI, s->neta, false, false);
    make(LISMOD_PHI, s->nxi, false, true);
    if (m->mean_structure) {
        // Intercepts get defaults where the observed variables have separate factors. Otherwise
        // the means sit in _ALPHA_ or _KAPPA_; means of separate latent variables get no default
        // and have to be given.
        if (!s->eta_is_y) make(LISMOD_NUY, s->ny, true, false);
        if (!s->xi_is_x) make(LISMOD_NUX, s->nx, true, false);
        if (s->eta_is_y && s->excluded[LISMOD_NUY] && s->excluded[LISMOD_THETAY])
            make(LISMOD_ALPHA, s->neta, true, false);
        if (s->xi_is_x && s->excluded[LISMOD_NUX] && s->excluded[LISMOD_THETAX])
            make(LISMOD_KAPPA, s->nxi, true, false);
    }
    // The procedure-wide count is added to, not set, so the defaults of several models accumulate.
    ps->default_parm_count += s->default_count;
    s->default_parms = zeroed<NAMEREF>(s->default_count);
    for (int i = 0; i < s->default_count; ++i)
        s->default_parms[i] = NAMEREF{nullptr, 0, PARM_DEFAULT};
}

// The variables whose variance estimates the admissibility checks examine.
void list_examined(LISMODSPEC* s) {
    const int n = s->ny + (s->xi_is_x ? 0 : s->nx) + (s->eta_is_y ? 0 : s->neta);
    s->examined = zeroed<NAMEREF>(n);
    s->examined_count = n;
    NAMEREF* at = s->examined;
    at = std::copy(s->y, s->y + s->ny, at);
    if (!s->xi_is_x) at = std::copy(s->x, s->x + s->nx, at);
    if (!s->eta_is_y) std::copy(s->eta, s->eta + s->neta, at);
}

}  // namespace

// The order matters. The mean structure is settled first because the rejection, duplicate and
// default steps read it; the variable checks need the lists as given; decide_form then sets the
// form and the exclusions; and defaults are added only after given matrices that contradict the
// form have been rejected.
void check_lismod_model(MODELREC* m, int inmodel) {
    PROCSTATE* ps = current_procstate();
    LISMODSPEC* s = spec_of(m);
    settle_mean_structure(m, has_mean_entries(*s));
    check_variables(ps, m, s, inmodel);
    decide_form(ps, m, s);
    reject_excluded(ps, m, *s);
    if (!inmodel) check_duplicates(ps, m, *s);
    require_latent_reach(ps, m);
    add_defaults(ps, m, s);
    list_examined(s);
}

namespace {

// The LISMOD statement's lists (or the referenced model's) and the MATRIX
// statements into a new record.
void read_lismod_statements(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    const bool refmodel = m->language == LANG_REFMODEL;
    if (refmodel)
        check_refmodel_scope(
            ps, m, "LISMOD  ", 6, "LISMOD",
            {"STD     ", "PVAR    ", "COV     ", "MEAN    ", "PCOV    ", "VARIANCE"});
    auto* s = zeroed<LISMODSPEC>(1);
    // The record is attached before it is filled.
    m->language_record = s;
    const STMTNODE* node = statement_in_model_scope(m, "LISMOD  ");
    if (refmodel) {
        if (node != nullptr) reject_lists_in_refmodel(ps, m, node);
        const auto* ref = static_cast<const LISMODSPEC*>(m->referenced_model->language_record);
        // If the referenced model has no LISMOD record, the lists stay empty and the test below
        // stops the step.
        if (ref != nullptr) lists_from_reference(s, *ref);
    } else if (node != nullptr) {
        lists_from_statement(s, node);
    }
    if (s->nx + s->ny == 0) {
        emit_model(m, msg::kNoObservedVariables);
        stop_with(ps, RC_SPECIFICATION);
    }
    // Comes last because the lists set above determine the order of each matrix.
    read_lismod_matrices(ps, m, s);
}

}  // namespace

void parse_lismod_statement(MODELREC* m) {
    run_language_first_phase(m, &read_lismod_statements, &check_lismod_model);
}

// Does nothing unless the model is defined by REFMODEL and both records exist. The model's own
// record stays reachable through own_language_record, while the merged one replaces it as
// language_record and shares its list arrays.
void copy_lismod_from_reference(MODELREC* m) {
    if (m->language != LANG_REFMODEL) return;
    PROCSTATE* ps = current_procstate();
    auto* own = spec_of(m);
    const auto* ref = static_cast<const LISMODSPEC*>(m->referenced_model->language_record);
    if (own == nullptr || ref == nullptr) return;
    m->own_language_record = own;
    auto* s = zeroed<LISMODSPEC>(1);
    s->nx = own->nx;
    s->ny = own->ny;
    s->neta = own->neta;
    s->nxi = own->nxi;
    s->y = own->y;
    s->x = own->x;
    s->eta = own->eta;
    s->xi = own->xi;
    m->language_record = s;
    // Only the referenced model's own entries are merged: its defaults live
    // apart from its blocks, and the merged model makes its own.
    int32_t bytes = 0;
    if (merge_matrix_entries(m, &bytes, lismod_matrix_names(), s->blocks, ref->blocks, own->blocks,
                             LISMOD_MATRIX_COUNT, &s->parms, ref->parms, own->parms, &s->values,
                             ref->values, own->values) != MatrixMergeOutcome::kMerged)
        stop_with(ps, RC_SPECIFICATION);
    // After the merge a matrix counts as given when its block holds entries, whichever model they
    // came from. decide_form reads this mark for _BETA_ to choose between the two forms with y and
    // eta.
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k)
        s->given[k] = block_is_empty(s->blocks[k]) ? 0 : 1;
    ComposedNames(m, bytes, kSite).add(s->parms, s->values, lismod_parameter_count(*s));
    // The merged record is zeroed apart from lists, entries and given marks, so form, exclusions
    // and defaults are worked out anew here, with the duplicate checks on. A model without groups
    // is left unchecked.
    if (m->group_count > 0) check_lismod_model(m, 0);
}

}  // namespace pelox::languages
