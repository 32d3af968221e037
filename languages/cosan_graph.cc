// The COSAN model as a graph of variables: each factor of a term leads
// from the variables of its columns to those of its rows, so that a latent
// variable reaches the observed variables only through the elements of the
// factors between them.  A column that VARNAMES names is the variable of
// that name; one it does not name is a variable of its own, column j of its
// matrix, so that a column no element leads from is found whether or not
// it has a name.  The terms are added in the moments, so a latent variable
// of one term reaches the data only through that term's factors: a name
// given to columns in several terms is a variable of each term apart.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text/text_utils.h"
#include "languages/cosan_support.h"
#include "languages/matrix_statement.h"

using pelox::core::trimmed_length;

namespace pelox::languages {

namespace {

// A position that has no name and no matrix to name it by (an observed
// variable the statement left without a name): taken as reaching the data,
// so that no model is refused for a name it lacks.  No variable name holds
// parentheses.
constexpr char kUnnamedText[] = "(unnamed)";
const NAMEREF kUnnamed{kUnnamedText, static_cast<int32_t>(sizeof kUnnamedText - 1), 0};

bool has_name(const NAMEREF* names, int32_t count, int i) {
    return names != nullptr && i < count && names[i].name != nullptr &&
           trimmed_length(names[i].name, names[i].length) > 0;
}

// The variables of one level of a term: the observed variables, or the
// columns of a factor.
struct Level {
    const NAMEREF* names;
    int32_t count;
    // The keys of the columns without a name, "column j of X" (no variable
    // name holds a blank); empty for the observed level.
    const std::vector<std::string>* keys = nullptr;
    // The keys of the named columns within their term, "NAME in term t",
    // for names given in several terms (empty for the others); null for
    // the observed level.
    const std::vector<std::string>* term_keys = nullptr;

    bool term_named(int i) const {
        return has_name(names, count, i) && term_keys != nullptr &&
               i < static_cast<int>(term_keys->size()) &&
               !(*term_keys)[static_cast<size_t>(i)].empty();
    }
    NAMEREF at(int i) const {
        if (term_named(i)) {
            const std::string& key = (*term_keys)[static_cast<size_t>(i)];
            return NAMEREF{key.data(), static_cast<int32_t>(key.size()), i};
        }
        if (has_name(names, count, i)) return names[i];
        if (keys == nullptr || i >= static_cast<int>(keys->size())) return kUnnamed;
        const std::string& key = (*keys)[static_cast<size_t>(i)];
        return NAMEREF{key.data(), static_cast<int32_t>(key.size()), i};
    }
};

// The keys of matrix x's columns, one per column whether named or not.
std::vector<std::string> column_keys(const COSANMATRIX& x) {
    const std::string matrix(x.name, static_cast<size_t>(x.name_length));
    std::vector<std::string> keys(static_cast<size_t>(std::max(x.ncols, 0)));
    for (int j = 0; j < x.ncols; ++j)
        keys[static_cast<size_t>(j)] = "column " + std::to_string(j + 1) + " of " + matrix;
    return keys;
}

// A name upper-cased without its trailing blanks, for comparing names.
std::string upper_name(const NAMEREF& n) {
    std::string name(n.name, static_cast<size_t>(trimmed_length(n.name, n.length)));
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
}

// The name of column j of x as upper_name gives it; empty for a column
// without a name.
std::string column_name(const COSANMATRIX& x, int j) {
    return has_name(x.col_names, x.ncol_names, j) ? upper_name(x.col_names[j]) : std::string();
}

// The column names that VARNAMES gives in more than one term and that
// are no observed variable's: each term's column of such a name is a
// variable of that term alone.
std::set<std::string> names_in_several_terms(const COSANSPEC& s) {
    std::set<std::string> observed;
    for (int i = 0; i < s.nvar; ++i)
        if (has_name(s.names, s.nvar, i)) observed.insert(upper_name(s.names[i]));
    std::map<std::string, int> terms;  // name -> the count of terms that use it
    for (int t = 0; t < s.nterm; ++t) {
        std::set<std::string> here;
        for (int k = 0; k < s.terms[t].nfactor; ++k) {
            const COSANMATRIX& x = s.matrices[s.terms[t].factors[k]];
            for (int j = 0; j < x.ncols; ++j) {
                std::string name = column_name(x, j);
                if (!name.empty() && observed.count(name) == 0) here.insert(std::move(name));
            }
        }
        for (const std::string& name : here) ++terms[name];
    }
    std::set<std::string> several;
    for (const auto& [name, count] : terms)
        if (count > 1) several.insert(name);
    return several;
}

// The keys of matrix x's named columns within term t (from 0), for the
// names in `several`; empty for the others.
std::vector<std::string> term_column_keys(const COSANMATRIX& x,
                                          const std::set<std::string>& several, int t) {
    std::vector<std::string> keys(static_cast<size_t>(std::max(x.ncols, 0)));
    for (int j = 0; j < x.ncols; ++j) {
        std::string name = column_name(x, j);
        if (!name.empty() && several.count(name) != 0)
            keys[static_cast<size_t>(j)] = name + " in term " + std::to_string(t + 1);
    }
    return keys;
}

// The column j of factor x of term t as a variable: a latent variable of
// its term, named or not, or an observed variable VARNAMES names.
void visit_column(const COSANMATRIX& x, const Level& cols, int j, int t, const char* statement,
                  const ModelGraphVisitor& visit) {
    const NAMEREF matrix{x.name, x.name_length, 0};
    if (cols.term_named(j))
        visit.unnamed(cols.at(j), matrix, j, t, cols.names[j], "VARNAMES", visit.context);
    else if (has_name(cols.names, cols.count, j))
        visit.variable(cols.at(j), true, "VARNAMES", visit.context);
    else
        visit.unnamed(cols.at(j), matrix, j, -1, NAMEREF{}, statement, visit.context);
}

// Calls element(i, j) for each element of x that may be nonzero: an
// element whose parameter a constraint holds at 0 is none.  With
// `fixed_only`, for each element fixed at a value other than 0.
template <typename Element>
void for_each_element(const COSANMATRIX& x, const ModelGraphVisitor& visit, Element element,
                      bool fixed_only = false) {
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
    for (int32_t k = 0; k < x.entries.parm_count && !fixed_only; ++k) {
        if (visit.held_at_zero != nullptr && x.parm_names != nullptr &&
            visit.held_at_zero(x.parm_names[k], visit.context))
            continue;
        place(x.entries.parm_entries[k].row, x.entries.parm_entries[k].column);
    }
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
        for_each_element(x, visit,
                         [&](int i, int j) { visit.path(rows.at(j), rows.at(i), visit.context); });
        return;
    }
    for_each_element(x, visit,
                     [&](int i, int j) { visit.path(cols.at(j), rows.at(i), visit.context); });
}

// A fixed element other than 0 of a factor sets the scale of the variables
// of its column and its row (under IMI the path it is, among the rows).
void factor_scales(const COSANMATRIX& x, int32_t transform, const Level& rows, const Level& cols,
                   const ModelGraphVisitor& visit) {
    const Level& from = transform == COSAN_IMI ? rows : cols;
    for_each_element(
        x, visit,
        [&](int i, int j) {
            visit_scale_set(visit, from.at(j));
            visit_scale_set(visit, rows.at(i));
        },
        true);
}

}  // namespace

void cosan_model_graph(const MODELREC* m, const ModelGraphVisitor& visit) {
    const auto* s = static_cast<const COSANSPEC*>(m->language_record);
    const Level observed{s->names, s->nvar};
    for (int i = 0; i < s->nvar; ++i)
        visit.variable(observed.at(i), false, "COSAN   ", visit.context);
    std::vector<std::vector<std::string>> keys(static_cast<size_t>(std::max(s->nmat, 0)));
    for (int k = 0; k < s->nmat; ++k) keys[static_cast<size_t>(k)] = column_keys(s->matrices[k]);
    const std::set<std::string> several = names_in_several_terms(*s);
    for (int t = 0; t < s->nterm; ++t) {
        const COSANTERM& term = s->terms[t];
        // The named columns' keys of this term, one list per factor.
        std::vector<std::vector<std::string>> term_keys(static_cast<size_t>(term.nfactor));
        Level current = observed;
        int size = s->nvar;
        for (int k = 0; k < term.nfactor; ++k) {
            const COSANMATRIX& x = s->matrices[term.factors[k]];
            term_keys[static_cast<size_t>(k)] = term_column_keys(x, several, t);
            const Level cols{x.col_names, x.ncol_names, &keys[static_cast<size_t>(term.factors[k])],
                             &term_keys[static_cast<size_t>(k)]};
            if (k + 1 == term.nfactor && !term.no_central) {
                // The central matrix holds the covariances of the variables
                // of the level before it; names VARNAMES gives its columns
                // are those variables too.
                for (int j = 0; j < std::min(size, x.ncols); ++j) {
                    if (!has_name(cols.names, cols.count, j)) continue;
                    visit_column(x, cols, j, t, "VARNAMES", visit);
                    visit.path(cols.at(j), current.at(j), visit.context);
                }
                // A variance the central matrix fixes sets the scale of the
                // variable of the level before it.
                for_each_element(
                    x, visit,
                    [&](int i, int j) {
                        if (i == j && j < size) visit_scale_set(visit, current.at(j));
                    },
                    true);
                break;
            }
            for (int j = 0; j < x.ncols; ++j) visit_column(x, cols, j, t, "COSAN   ", visit);
            factor_paths(x, term.transforms[k], current, cols, visit);
            factor_scales(x, term.transforms[k], current, cols, visit);
            current = cols;
            size = x.ncols;
        }
    }
}

}  // namespace pelox::languages
