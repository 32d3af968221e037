// The twelve LISMOD matrices: their spellings, types and orders, the model
// forms' names, the default entries a matrix block gets where no entry of
// its own stands, and the numbering of the four lists' variables in the
// model's order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "languages/lismod_language.h"
#include "languages/lismod_numbering.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"
#include "model_forms.h"
#include "packed_index.h"

using pelox::core::compare_names;

namespace pelox::languages {

namespace {

// Answers questions about the LISMOD matrices from the matrix number and the list sizes in a
// LISMODSPEC: name, type, rows and columns, and which positions still need a default parameter.
// Statement reading uses the types and orders to parse entries, and the checks later use
// add_lismod_defaults to fill the gaps. The tables are indexed by enum value, so they must stay in
// the order of LismodMatrix and LismodForm. lismod_variable_numbers depends on the chosen form
// and, for a RAM model, on its form record.
constexpr int kSite = 2155;

constexpr const char* kSpellings[LISMOD_MATRIX_COUNT] = {
    "_LAMBDAX_", "_LAMBDAY_", "_GAMMA_", "_BETA_", "_THETAX_", "_THETAY_",
    "_PSI_",     "_PHI_",     "_NUX_",   "_NUY_",  "_ALPHA_",  "_KAPPA_"};

int text_length(const char* s) { return static_cast<int>(std::strlen(s)); }

}  // namespace

const char* lismod_matrix_name(int32_t matrix) {
    // An out-of-range number yields a printable word instead of a null pointer, so the result can
    // go straight into a message.
    return matrix >= 0 && matrix < LISMOD_MATRIX_COUNT ? kSpellings[matrix] : "unknown";
}

const char* const* lismod_matrix_names() { return kSpellings; }

int32_t lismod_matrix_of(const char* name, int length) {
    for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
        if (compare_names(name, length, kSpellings[k], text_length(kSpellings[k])) == 0) return k;
    }
    // The two alternative spellings are tried after the table; they map to the same numbers, so
    // _THETADELTA_ and _THETAX_ together count as one matrix given twice.
    if (compare_names(name, length, "_THETADELTA_", 12) == 0) return LISMOD_THETAX;
    if (compare_names(name, length, "_THETAEPSILON_", 14) == 0) return LISMOD_THETAY;
    return -1;
}

const char* lismod_form_name(int32_t form) {
    static const char* const kNames[] = {"x, y, eta and xi",
                                         "x, y and eta (xi := x)",
                                         "x, y and xi (eta := y)",
                                         "x and xi",
                                         "x and y (xi := x, eta := y)",
                                         "x (xi := x)",
                                         "y (eta := y)",
                                         "y, eta and xi",
                                         "y and eta with _BETA_",
                                         "y and eta",
                                         "y and xi (eta := y)"};
    // The upper bound is the last form, so a new form needs both a name in the table and a change
    // here.
    return form >= 0 && form <= LISMOD_FORM_Y_XI ? kNames[form] : "unknown";
}

// _BETA_ holds regressions among the etas and has no diagonal, since an eta does not regress on
// itself. The four variance and covariance matrices are symmetric, and the rest, mean vectors
// included, are general.
int32_t lismod_matrix_type(int32_t matrix) {
    switch (matrix) {
        case LISMOD_BETA:
            return MATTYPE_OFFDIAG;
        case LISMOD_THETAX:
        case LISMOD_THETAY:
        case LISMOD_PSI:
        case LISMOD_PHI:
            return COSAN_SYM;
        default:
            return MATTYPE_GENERAL;
    }
}

// Mean vectors come out as n by 1. A matrix whose lists are absent gets an order of 0.
void lismod_matrix_order(const LISMODSPEC& s, int32_t matrix, int* rows, int* columns) {
    // The orders take the lists the missing ones default to.
    const int neta = s.neta > 0 ? s.neta : s.ny, nxi = s.nxi > 0 ? s.nxi : s.nx;
    int r = 0, c = 1;
    switch (matrix) {
        case LISMOD_LAMBDAX:
            r = s.nx, c = nxi;
            break;
        case LISMOD_LAMBDAY:
            r = s.ny, c = neta;
            break;
        case LISMOD_GAMMA:
            r = neta, c = nxi;
            break;
        case LISMOD_BETA:
        case LISMOD_PSI:
            r = c = neta;
            break;
        case LISMOD_THETAX:
            r = c = s.nx;
            break;
        case LISMOD_THETAY:
            r = c = s.ny;
            break;
        case LISMOD_PHI:
            r = c = nxi;
            break;
        case LISMOD_NUX:
            r = s.nx;
            break;
        case LISMOD_NUY:
            r = s.ny;
            break;
        case LISMOD_ALPHA:
            r = neta;
            break;
        default:
            r = nxi;
            break;
    }
    *rows = r;
    *columns = c;
}

// Works in two passes: mark what the block's entries occupy, then emit the unmarked positions row
// by row. For a diagonal of order 3 with an entry at (1,1) the defaults are (0,0) and (2,2); for a
// lower triangle of order 2 with an entry at (1,0) they are (0,0) and (1,1).
int add_lismod_defaults(PARMENTRY** entries, int n, const SPARSEBLOCK& block, bool vector,
                        bool lower_triangle) {
    *entries = nullptr;
    if (n <= 0) return 0;
    // Marks of the taken positions: a vector's rows, a triangle's packed
    // elements, a diagonal's rows.
    const int64_t positions = lower_triangle ? pelox::packed_size(n) : n;
    std::vector<char> taken(static_cast<size_t>(positions), 0);
    // Free and fixed entries both count as taken. In the diagonal case an off-diagonal entry marks
    // nothing, so a covariance in _PSI_ leaves both default variances in place. Negative indices
    // and rows beyond n are ignored.
    auto mark = [&](int32_t row, int32_t column) {
        if (row < 0 || column < 0 || row >= n) return;
        int64_t at = -1;
        if (vector) {
            at = row;
        } else if (lower_triangle) {
            at = pelox::packed_index(row, column);
        } else if (row == column) {
            at = row;
        }
        if (at >= 0 && at < positions) taken[static_cast<size_t>(at)] = 1;
    };
    for (int i = 0; i < block.parm_count; ++i)
        mark(block.parm_entries[i].row, block.parm_entries[i].column);
    for (int i = 0; i < block.fixed_count; ++i)
        mark(block.fixed_entries[i].row, block.fixed_entries[i].column);
    // Counting first gives the array its exact size; the loops below must visit the same positions
    // that were counted.
    const auto free_count = static_cast<int>(std::count(taken.begin(), taken.end(), 0));
    if (free_count == 0) return 0;
    PARMENTRY* out = model_zeroed<PARMENTRY>(free_count, kSite);
    int made = 0;
    for (int i = 0; i < n; ++i) {
        if (vector || !lower_triangle) {
            if (!taken[static_cast<size_t>(i)])
                out[made++] = PARMENTRY{PARM_DEFAULT, i, vector ? 0 : i};
            continue;
        }
        for (int j = 0; j <= i; ++j) {
            if (!taken[static_cast<size_t>(pelox::packed_index(i, j))])
                out[made++] = PARMENTRY{PARM_DEFAULT, i, j};
        }
    }
    *entries = out;
    return made;
}

// Fixed entries are left out, because parms and values have slots for parameter entries only.
int lismod_parameter_count(const LISMODSPEC& s) {
    int n = 0;
    for (const SPARSEBLOCK& b : s.blocks) n += b.parm_count;
    return n;
}

// Dependents are numbered from 0 and the independent side from n_endo. With ny 2, nx 3 and one
// eta, each list given, y is 0 and 1, x is 2 to 4, eta is 5, and xi starts at n_endo. When xi is x
// both share the numbers from n_endo; when eta is y both share those from 0; the etas of the form
// without _BETA_ move to the independent side. Without a RAM form record n_endo counts as 0.
LismodNumbers lismod_variable_numbers(const MODELREC& m, const LISMODSPEC& s) {
    const auto* form =
        m.internal_form == FORM_RAM ? static_cast<const RAMFORM*>(m.form_record) : nullptr;
    const int32_t n_endo = form != nullptr ? form->n_endo : 0;
    const bool fx = s.xi_is_x != 0, fy = s.eta_is_y != 0;
    const bool eta_independent = s.form == LISMOD_FORM_Y_ETA;
    LismodNumbers n;
    for (int32_t i = 0; i < s.ny; ++i) n.y.push_back(i);
    for (int32_t i = 0; i < s.nx; ++i) n.x.push_back(fx ? n_endo + i : s.ny + i);
    const int32_t first_eta = s.ny + (fx ? 0 : s.nx);
    for (int32_t k = 0; k < s.neta; ++k)
        n.eta.push_back(eta_independent ? n_endo + k : fy ? k : first_eta + k);
    for (int32_t k = 0; k < s.nxi; ++k) n.xi.push_back(n_endo + k);
    return n;
}

}  // namespace pelox::languages
