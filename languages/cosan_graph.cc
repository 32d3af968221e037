// The COSAN model as a graph of named variables: each factor of a term
// leads from the variables of its columns to those of its rows, so that a
// latent variable named by VARNAMES reaches the observed variables only
// through the elements of the factors between them.
#include <algorithm>
#include <cstring>

#include "core/text/text_utils.h"
#include "languages/cosan_support.h"
#include "languages/matrix_statement.h"

using pelox::core::trimmed_length;

namespace pelox::languages {

namespace {

// The node of every position that has no name: taken as reaching the data,
// so that no model is refused for a position it could not name.  No
// variable name holds parentheses.
constexpr char kUnnamedText[] = "(unnamed)";
const NAMEREF kUnnamed{kUnnamedText, static_cast<int32_t>(sizeof kUnnamedText - 1), 0};

struct Level {
    const NAMEREF* names;
    int32_t count;

    const NAMEREF& at(int i) const {
        if (names == nullptr || i >= count || names[i].name == nullptr ||
            trimmed_length(names[i].name, names[i].length) == 0)
            return kUnnamed;
        return names[i];
    }
};

void visit_level(const Level& level, int size, const ModelGraphVisitor& visit) {
    for (int i = 0; i < size; ++i) {
        const NAMEREF& v = level.at(i);
        const bool named = &v != &kUnnamed;
        visit.variable(v, named, named ? "VARNAMES" : "COSAN   ", visit.context);
    }
}

// Calls element(i, j) for each element of x that may be nonzero.
template <typename Element>
void for_each_element(const COSANMATRIX& x, Element element) {
    const int r = x.nrows, c = x.ncols;
    if (x.type == COSAN_IDE) {
        for (int i = 0; i < std::min(r, c); ++i) element(i, i);
        return;
    }
    if (x.type == COSAN_ZID) {
        for (int i = 0; i < std::min(r, c); ++i) {
            if (r >= c)
                element(r - c + i, i);
            else
                element(i, c - r + i);
        }
        return;
    }
    auto place = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= r || j >= c) return;
        element(i, j);
        if (x.type == COSAN_SYM && i != j && j < r && i < c) element(j, i);
    };
    for (int32_t k = 0; k < x.entries.fixed_count; ++k) {
        const FIXEDENTRY& f = x.entries.fixed_entries[k];
        if (f.value != 0.0) place(f.row, f.column);
    }
    for (int32_t k = 0; k < x.entries.parm_count; ++k)
        place(x.entries.parm_entries[k].row, x.entries.parm_entries[k].column);
}

// The paths of one factor from the variables of its columns to those of
// its rows.  (I - X)^-1 = I + X + X^2 + ... leads from column j to row j
// and on along the paths of X among the rows; an inverse may lead from
// every column to every row.
void factor_paths(const COSANMATRIX& x, int32_t transform, const Level& rows, const Level& cols,
                  const ModelGraphVisitor& visit) {
    const int r = x.nrows, c = x.ncols;
    if (transform == COSAN_INV) {
        for (int j = 0; j < c; ++j)
            for (int i = 0; i < r; ++i) visit.path(cols.at(j), rows.at(i), visit.context);
        return;
    }
    if (transform == COSAN_IMI) {
        for (int j = 0; j < std::min(r, c); ++j) visit.path(cols.at(j), rows.at(j), visit.context);
        for_each_element(x,
                         [&](int i, int j) { visit.path(rows.at(j), rows.at(i), visit.context); });
        return;
    }
    for_each_element(x, [&](int i, int j) { visit.path(cols.at(j), rows.at(i), visit.context); });
}

}  // namespace

void cosan_model_graph(const MODELREC* m, const ModelGraphVisitor& visit) {
    const auto* s = static_cast<const COSANSPEC*>(m->language_record);
    const Level observed{s->names, s->nvar};
    for (int i = 0; i < s->nvar; ++i)
        visit.variable(observed.at(i), false, "COSAN   ", visit.context);
    for (int t = 0; t < s->nterm; ++t) {
        const COSANTERM& term = s->terms[t];
        Level current = observed;
        int size = s->nvar;
        for (int k = 0; k < term.nfactor; ++k) {
            const COSANMATRIX& x = s->matrices[term.factors[k]];
            const Level cols{x.col_names, x.ncol_names};
            visit_level(cols, x.ncols, visit);
            if (k + 1 == term.nfactor && !term.no_central) {
                // The central matrix holds the covariances of the variables
                // of the level before it, whatever names it gives them.
                for (int j = 0; j < std::min(size, x.ncols); ++j)
                    visit.path(cols.at(j), current.at(j), visit.context);
                break;
            }
            factor_paths(x, term.transforms[k], current, cols, visit);
            current = cols;
            size = x.ncols;
        }
    }
}

}  // namespace pelox::languages
