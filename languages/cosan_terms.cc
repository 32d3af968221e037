// The COSAN statement read into the terms and the matrix table of a COSAN
// record, and the order, transform and central-matrix checks that keep
// every accepted product conformable.
#include <string_view>

#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/cosan_language.h"
#include "languages/cosan_support.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"

using pelox::core::compare_names;
using pelox::core::host_emit_message;
using pelox::core::host_get_list_name;
using pelox::core::trimmed_length;

namespace pelox::languages {

using namespace cosan;

namespace {

namespace cb = pelox::grammar::cosanblock;

// The default branch answers "ZDI" for whatever is not listed above it, so pass only one of the
// four types named here.
std::string_view type_keyword(int32_t type) {
    switch (type) {
        case COSAN_IDE:
            return "IDE";
        case COSAN_ZID:
            return "ZID";
        case COSAN_DIA:
            return "DIA";
        default:
            return "ZDI";
    }
}

// A value of a double list of the statement, as an int (0 when absent).
int list_int(const STMTNODE* node, int slot, int index) {
    // The list holds doubles and the cast drops any fraction. agree reads the 0 for a missing list
    // or entry as "not written", so an omitted value does not conflict with one already held.
    const OPTSLOT& s = node->values[slot];
    if (s.extra == nullptr || index >= s.value.count) return 0;
    return static_cast<int>(static_cast<const double*>(s.extra)[index]);
}

// Null when the slot was not given; build_cosan_terms tests for that before it indexes the result.
const int32_t* int_list(const STMTNODE* node, int slot) {
    return static_cast<const int32_t*>(node->values[slot].extra);
}

// A written value v (nonzero) against the value held: stored when none is
// held, else a difference is reported with message.
void agree(PROCSTATE* ps, const MODELREC* m, const COSANMATRIX& x, int32_t* held, int32_t v,
           int message) {
    // Zero on either side means "not known". With held 0 and written 3 the value becomes 3; a
    // later 0 changes nothing, and a later 4 is reported while 3 stays held.
    if (v == 0) return;
    if (*held == 0) {
        *held = v;
    } else if (*held != v) {
        host_emit_message(msg::kCatalogue, message, m->display_name_length, m->display_name,
                          x.name_length, x.name);
        // Reading goes on after a conflict so that others can be reported too; build_cosan_terms
        // tests the return code once all terms are read.
        raise_rc(ps, RC_SPECIFICATION);
    }
}

// Adds a new matrix to the table; returns its index.
int append_matrix(COSANSPEC* s, const char* name, int length, int32_t type, int32_t rows,
                  int32_t cols) {
    // The table must have a free slot at nmat, which build_cosan_terms ensures by its capacity.
    // Fields not set here keep the zeros of that allocation.
    COSANMATRIX& x = s->matrices[s->nmat];
    x.name = name;
    x.name_length = length;
    x.type = type;
    x.nrows = rows;
    x.ncols = cols;
    return s->nmat++;
}

// The term's mean matrix of `rows` rows.
void read_mean_matrix(PROCSTATE* ps, MODELREC* m, COSANSPEC* s, const STMTNODE* node, int at,
                      int rows, COSANTERM* term) {
    // One mean name in any term is enough to give the whole model a mean structure.
    m->mean_structure = 1;
    int length = 0;
    const char* name = host_get_list_name(&node->values[cb::kMeanNames], at, &length);
    length = trimmed_length(name, length);
    int k = find_cosan_matrix(s, name, length);
    if (k < 0) {
        k = append_matrix(s, name, length, COSAN_MEANVEC, rows, 1);
    } else {
        // The name may already belong to a factor or to another term's mean. The shared table
        // entry is adapted in place, so a change here holds wherever the matrix is used.
        COSANMATRIX& x = s->matrices[k];
        auto report = [&](int message) {
            host_emit_message(msg::kCatalogue, message, m->display_name_length, m->display_name,
                              x.name_length, x.name);
            raise_rc(ps, RC_SPECIFICATION);
        };
        // A COSAN_GEN matrix turns into a mean vector. Another type passes only if it already has
        // exactly one column, and it then keeps its type.
        if (x.type == COSAN_GEN) {
            x.type = COSAN_MEANVEC;
        } else if (x.type != COSAN_MEANVEC && x.ncols != 1) {
            report(msg::kMeanOtherType);
        }
        // An order of 0 is still open and is filled in. Checking continues after a report, so one
        // matrix can draw the type, column and row messages together.
        if (x.ncols == 0) {
            x.ncols = 1;
        } else if (x.ncols != 1) {
            report(msg::kMeanColumns);
        }
        if (x.nrows == 0) {
            x.nrows = rows;
        } else if (x.nrows != rows) {
            report(msg::kMeanRows);
        }
    }
    term->mean_matrix = k;
}

// Fills nvar and names either from the statement's own variable list or, without one, from the
// variables of the model. It must run before any term is read, because nvar is the row count of
// every term's first factor.
void check_variables_given(PROCSTATE* ps, MODELREC* m, COSANSPEC* s, const STMTNODE* node) {
    const OPTSLOT& var = node->values[cb::kVarNames];
    if (var.extra != nullptr && var.value.count > 0) {
        s->nvar = var.value.count;
        s->names = model_zeroed<NAMEREF>(s->nvar, kSite);
        for (int i = 0; i < s->nvar; ++i) {
            NAMEREF& v = s->names[i];
            v.name = host_get_list_name(&var, i, &v.length);
            v.length = trimmed_length(v.name, v.length);
            v.index = -2;
        }
        return;
    }
    bool var_given = false;
    // A single variable marked -2 restricts the choice to those so marked; otherwise all but the
    // ones marked -4 are taken. Marks -2, 0, -4 select the first variable only, while 0, 1, -4
    // select the first two.
    for (int i = 0; i < m->variable_count; ++i)
        var_given = var_given || m->variables[i].index == -2;
    int n = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        const int32_t state = m->variables[i].index;
        n += (var_given ? state == -2 : state != -4) ? 1 : 0;
    }
    // Stopping here keeps nvar positive. A zero would look like an open row count in the order
    // checks.
    if (n == 0) {
        host_emit_message(msg::kCatalogue, msg::kNoObservedVariables, m->display_name_length,
                          m->display_name);
        stop_with(ps, RC_SPECIFICATION);
    }
    host_emit_message(msg::kCatalogue, msg::kVariablesFromData, m->display_name_length,
                      m->display_name, 5, "COSAN");
    s->nvar = n;
    s->names = model_zeroed<NAMEREF>(n, kSite);
    int at = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        const NAMEREF& v = m->variables[i];
        // This skip test is the exact opposite of the counting test above. Change both together,
        // or the copies no longer fit the n names allocated.
        if (var_given ? v.index != -2 : v.index == -4) continue;
        s->names[at] = v;
        s->names[at].index = -2;
        ++at;
    }
}

// Step 6 of the checks, for one term: the factors' orders and transforms,
// then the mean matrix.
void check_term_orders(PROCSTATE* ps, const MODELREC* m, COSANSPEC* s, int t) {
    // r carries the order along the product: it starts at nvar and becomes the column count of
    // each factor in turn, which the next factor must have as its rows.
    COSANTERM& term = s->terms[t];
    int32_t r = s->nvar;
    const COSANMATRIX* previous = nullptr;
    for (int k = 0; k < term.nfactor; ++k) {
        COSANMATRIX& x = s->matrices[term.factors[k]];
        if (k > 0) {
            // Rows can still be open if the preceding factor had no column count when the
            // statement was read and a later term supplied it. The first factor needs no test, as
            // it was read with nvar rows.
            if (x.nrows == 0) {
                x.nrows = r;
            } else if (x.nrows != r) {
                host_emit_message(msg::kCatalogue, msg::kFactorRows, m->display_name_length,
                                  m->display_name, t + 1, x.name_length, x.name, x.nrows,
                                  previous->name_length, previous->name, previous->ncols);
                raise_rc(ps, RC_SPECIFICATION);
            }
        }
        // By now every term has been read, so a column count still at 0 was written nowhere, and
        // the chain cannot go on without it.
        if (x.ncols == 0) {
            host_emit_message(msg::kCatalogue, msg::kNoColumns, m->display_name_length,
                              m->display_name, x.name_length, x.name, t + 1);
            stop_with(ps, RC_SPECIFICATION);
        }
        // A row mismatch above only raised the return code; the step ends here, before the shape
        // tests use orders that do not fit.
        if (ps->rc > 999) stop_with(ps, ps->rc);
        const bool square = x.nrows == x.ncols;
        if (x.type == COSAN_SYM && !square) {
            host_emit_message(msg::kCatalogue, msg::kSymNotSquare, m->display_name_length,
                              m->display_name, x.name_length, x.name, x.nrows, x.ncols);
            stop_with(ps, RC_SPECIFICATION);
        }
        // Both transforms need a square matrix, so a 4 by 3 factor with either one stops the step.
        const int32_t transform = term.transforms[k];
        if (transform == COSAN_IMI || transform == COSAN_INV) {
            const char* word = transform == COSAN_IMI ? "IMI" : "INV";
            if (!square) {
                host_emit_message(msg::kCatalogue, msg::kTransformNotSquare, m->display_name_length,
                                  m->display_name, t + 1, x.name_length, x.name, x.nrows, x.ncols,
                                  3, word);
                stop_with(ps, RC_SPECIFICATION);
            }
            if (cosan_identity_type(x.type) && transform == COSAN_IMI) {
                host_emit_message(msg::kCatalogue, msg::kImiOfIdentity, m->display_name_length,
                                  m->display_name, t + 1, x.name_length, x.name);
                stop_with(ps, RC_SPECIFICATION);
            }
            // The inverse of an identity is the identity itself, so INV is dropped with a message
            // and the term stays valid, whereas IMI has already stopped the step above.
            if (cosan_identity_type(x.type)) {
                host_emit_message(msg::kCatalogue, msg::kInvOfIdentity, m->display_name_length,
                                  m->display_name, t + 1, x.name_length, x.name);
                term.transforms[k] = COSAN_PLAIN;
            }
        }
        r = x.ncols;
        previous = &x;
    }
    // kNotSet is negative, so this leaves terms without a mean matrix.
    if (term.mean_matrix < 0) return;
    COSANMATRIX& x = s->matrices[term.mean_matrix];
    // r is now the column count of the last factor, or nvar for a term without factors, and the
    // mean vector must have that many rows.
    if (x.nrows == 0) {
        x.nrows = r;
    } else if (x.nrows != r) {
        host_emit_message(msg::kCatalogue, msg::kMeanRowsTerm, m->display_name_length,
                          m->display_name, t + 1, x.name_length, x.name, x.nrows, r);
        stop_with(ps, RC_SPECIFICATION);
    } else if (x.ncols != 1) {
        host_emit_message(msg::kCatalogue, msg::kMeanColumnsTerm, m->display_name_length,
                          m->display_name, t + 1, x.name_length, x.name, x.ncols);
        stop_with(ps, RC_SPECIFICATION);
    }
}

}  // namespace

// An unlisted code yields a readable text instead of null, so the result can go straight into a
// message.
const char* cosan_transform_name(int32_t transform) {
    switch (transform) {
        case COSAN_PLAIN:
            return "plain";
        case COSAN_INV:
            return "INV";
        case COSAN_IMI:
            return "IMI";
        default:
            return "unknown transform";
    }
}

// Three passes in a fixed order: the first settles all rows and columns, the second uses them to
// retype square matrices, and the third judges the last factors by those final types. It changes
// the matrix table and the terms in place.
void check_cosan_terms(COSANSPEC* s, MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    for (int t = 0; t < s->nterm; ++t) check_term_orders(ps, m, s, t);
    for (int k = 0; k < s->nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        // A 3 by 3 COSAN_ZID becomes COSAN_IDE, while a 3 by 5 one stays as it is. Without this
        // step a square COSAN_ZDI in last place would be refused as a central matrix below.
        if (x.nrows != x.ncols || (x.type != COSAN_ZID && x.type != COSAN_ZDI)) continue;
        x.type = x.type == COSAN_ZID ? COSAN_IDE : COSAN_DIA;
        const std::string_view word = type_keyword(x.type);
        host_emit_message(msg::kCatalogue, msg::kSquareZeroType, m->display_name_length,
                          m->display_name, x.name_length, x.name, word);
    }
    for (int t = 0; t < s->nterm; ++t) {
        COSANTERM& term = s->terms[t];
        // A term of only a mean vector has no last factor to look at; leaving here also avoids the
        // index -1.
        if (term.nfactor == 0) {
            term.no_central = 1;
            continue;
        }
        COSANMATRIX& last = s->matrices[term.factors[term.nfactor - 1]];
        const bool square = last.nrows == last.ncols;
        term.no_central = 0;
        if (last.type == COSAN_IDE || last.type == COSAN_SYM ||
            (last.type == COSAN_DIA && square)) {
            continue;
        }
        // The new type is written to the shared table, so the matrix counts as COSAN_SYM in every
        // term that names it, not just in this one.
        if (last.type == COSAN_GEN && square) {
            host_emit_message(msg::kCatalogue, msg::kGenTakenSymmetric, m->display_name_length,
                              m->display_name, last.name_length, last.name);
            last.type = COSAN_SYM;
            continue;
        }
        // What remains, such as a 4 by 2 COSAN_GEN matrix, cannot be central. The term is kept and
        // flagged, with a message but no error.
        term.no_central = 1;
        host_emit_message(msg::kCatalogue, msg::kNoCentral, m->display_name_length, m->display_name,
                          t + 1);
    }
}

// The caller must have set nterm. Conflicts between repeated uses of a name are collected while
// reading; the checks that need complete orders wait until the end.
void build_cosan_terms(MODELREC* m, const STMTNODE* node, COSANSPEC* s) {
    PROCSTATE* ps = current_procstate();
    check_variables_given(ps, m, s, node);
    const OPTSLOT& factor_names = node->values[cb::kFactorNames];
    const OPTSLOT& mean_names = node->values[cb::kMeanNames];
    const int nfactor_all = factor_names.extra != nullptr ? factor_names.value.count : 0;
    const int nmean_all = mean_names.extra != nullptr ? mean_names.value.count : 0;
    if (nfactor_all + nmean_all == 0) {
        host_emit_message(msg::kCatalogue, msg::kNoMatrix, m->display_name_length, m->display_name);
        stop_with(ps, RC_SPECIFICATION);
    }
    // Each entry is the running end of a term's share of the flat name list. Factor ends 2 and 5
    // give the first term names 0 and 1 and the second term names 2 to 4.
    const int32_t* factor_ends = int_list(node, cb::kTermFactorEnds);
    const int32_t* mean_ends = int_list(node, cb::kTermMeanEnds);
    s->terms = model_zeroed<COSANTERM>(s->nterm, kSite);
    // Each listed name adds at most one matrix, so the table never has to grow and references into
    // it stay valid. Five factor names, one mean name and two terms give 8 slots.
    const int capacity = nfactor_all + nmean_all + s->nterm;
    s->matrices = model_zeroed<COSANMATRIX>(capacity, kSite);
    int f = 0, mean_at = 0;
    for (int t = 0; t < s->nterm; ++t) {
        COSANTERM& term = s->terms[t];
        const int end = factor_ends != nullptr ? factor_ends[t] : 0;
        term.nfactor = end - f;
        term.factors = model_zeroed<int32_t>(term.nfactor, kSite);
        term.transforms = model_zeroed<int32_t>(term.nfactor, kSite);
        int32_t r = s->nvar;
        // The rows given to the term's last factor (nvar without one): the
        // rows of its mean matrix.
        int32_t last_rows = s->nvar;
        // With nvar 9 and two factors of 3 columns each, r runs 9, 3, 3 and last_rows ends at 3. A
        // factor without a known column count sets r to 0, which leaves the next factor's rows
        // open.
        for (int k = 0; k < term.nfactor; ++k, ++f) {
            last_rows = r;
            int length = 0;
            const char* name = host_get_list_name(&factor_names, f, &length);
            length = trimmed_length(name, length);
            const int32_t cols = list_int(node, cb::kColumns, f);
            const int32_t type = list_int(node, cb::kTypes, f);
            term.transforms[k] = list_int(node, cb::kTransforms, f);
            int x = find_cosan_matrix(s, name, length);
            if (x < 0) {
                x = append_matrix(s, name, length, type, r, cols);
            } else {
                COSANMATRIX& mx = s->matrices[x];
                agree(ps, m, mx, &mx.type, type, msg::kTwoTypes);
                agree(ps, m, mx, &mx.ncols, cols, msg::kTwoColumnCounts);
                agree(ps, m, mx, &mx.nrows, r, msg::kTwoRowCounts);
            }
            term.factors[k] = x;
            r = s->matrices[x].ncols;
        }
        term.mean_matrix = kNotSet;
        const int mean_end = mean_ends != nullptr ? mean_ends[t] : 0;
        // An end that has not moved means the term has no mean matrix. Mean ends 0 and 1 give the
        // only name to the second term.
        if (mean_end > mean_at) {
            read_mean_matrix(ps, m, s, node, mean_at, last_rows, &term);
            mean_at = mean_end;
        }
    }
    if (ps->rc > 999) stop_with(ps, ps->rc);
    check_cosan_terms(s, m);
}

// Pass a trimmed length, since lengths must match before the texts are compared. Names stay unique
// because the readers append only after this search has failed.
int find_cosan_matrix(const COSANSPEC* s, const char* name, int length) {
    for (int k = 0; k < s->nmat; ++k) {
        const COSANMATRIX& x = s->matrices[k];
        if (x.name_length == length && compare_names(x.name, x.name_length, name, length) == 0)
            return k;
    }
    return -1;
}

}  // namespace pelox::languages
