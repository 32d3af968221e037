// A COSAN model's mean matrices from the mean equations: each term's mean
// chain built at the other entries' start values, the free mean entries as
// the unknowns of mean_equation_starts.
#include "start/cosan_mean_starts.h"

#include <vector>

#include "core/data/missing.h"
#include "evaluate/cosan_matrices.h"
#include "start/cosan_units.h"
#include "start/entry_units.h"
#include "start/mean_equations.h"

using pelox::evaluate::cosan_eval::build_cosan_matrix;
using pelox::evaluate::cosan_eval::Dense;
using pelox::evaluate::cosan_eval::Factor;
using pelox::evaluate::cosan_eval::identity;
using pelox::evaluate::cosan_eval::multiply;

namespace pelox::start {

namespace {

bool in_range(int32_t p, size_t count) { return p >= 0 && static_cast<size_t>(p) < count; }

// Every parameter's value: its value in working, else the mean of its
// entries' proposals (as their transfer will give it), else missing.
std::vector<double> proposed_values(const COSANSPEC& f, const double* working, int32_t parm_count) {
    std::vector<double> values(working, working + parm_count);
    std::vector<double> sums(values.size(), 0.0);
    std::vector<int> counts(values.size(), 0);
    for (int k = 0; k < f.nmat; ++k) {
        const double* starts = f.entry_starts[k];
        if (starts == nullptr) continue;
        const SPARSEBLOCK& b = f.matrices[k].entries;
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const int32_t p = b.parm_entries[e].parm;
            if (!in_range(p, values.size()) || !is_missing(working[p]) || is_missing(starts[e]))
                continue;
            sums[p] += starts[e];
            counts[p] += 1;
        }
    }
    for (size_t p = 0; p < values.size(); ++p)
        if (counts[p] > 0) values[p] = sums[p] / counts[p];
    return values;
}

// Whether every free element of matrix k has a value.
bool matrix_has_values(const COSANMATRIX& x, const std::vector<double>& values) {
    for (int32_t e = 0; e < x.entries.parm_count; ++e) {
        const int32_t p = x.entries.parm_entries[e].parm;
        if (!in_range(p, values.size()) || is_missing(values[p])) return false;
    }
    return true;
}

// F_t1 ... F_t(k-1), the matrix that carries the term's mean vector into
// the observed means (the last factor, the central matrix or the one that
// appears on both sides of the covariances, does not); false where an
// element has no value or an inverse does not exist.
bool mean_chain(const COSANSPEC& f, const COSANTERM& term, const std::vector<double>& values,
                Dense* chain) {
    *chain = identity(f.nvar);
    for (int s = 0; s + 1 < term.nfactor; ++s) {
        const COSANMATRIX& x = f.matrices[term.factors[s]];
        Factor built;
        if (!matrix_has_values(x, values) ||
            !build_cosan_matrix(x, term.transforms[s], values.data(), &built) ||
            built.m.rows != chain->cols)
            return false;
        *chain = multiply(*chain, built.m);
    }
    return true;
}

}  // namespace

void set_cosan_mean_starts(COSANSPEC& f, const MODELREC& model, const double* working,
                           int32_t parm_count, int32_t free_count) {
    if (!model.mean_structure || f.entry_starts == nullptr || f.nvar <= 0 || parm_count <= 0)
        return;
    const std::vector<double> values = proposed_values(f, working, parm_count);
    // The unknowns: free parameters without a value that enter a mean
    // vector and no factor (a parameter shared with a factor keeps its
    // default, as the means are not linear in it).
    std::vector<int> unknown(static_cast<size_t>(parm_count), -1);
    std::vector<uint8_t> in_factor(unknown.size(), 0);
    for (int t = 0; t < f.nterm; ++t)
        for (int s = 0; s < f.terms[t].nfactor; ++s) {
            const SPARSEBLOCK& b = f.matrices[f.terms[t].factors[s]].entries;
            for (int32_t e = 0; e < b.parm_count; ++e)
                if (in_range(b.parm_entries[e].parm, unknown.size()))
                    in_factor[b.parm_entries[e].parm] = 1;
        }
    MeanEquations eq;
    eq.n = f.nvar;
    for (int t = 0; t < f.nterm; ++t) {
        if (f.terms[t].mean_matrix < 0) continue;
        const SPARSEBLOCK& b = f.matrices[f.terms[t].mean_matrix].entries;
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const int32_t p = b.parm_entries[e].parm;
            if (in_range(p, unknown.size()) && p < free_count && is_missing(working[p]) &&
                !in_factor[p] && unknown[p] < 0)
                unknown[p] = eq.q++;
        }
    }
    if (eq.q == 0) return;
    const std::vector<double> observed = observed_means(model, f.nvar, nullptr);
    eq.r = observed;
    eq.sizes = cosan_observed_sd(model, f);
    eq.d.assign(static_cast<size_t>(eq.n) * eq.q, 0.0);
    std::vector<double> known = values;
    for (size_t p = 0; p < unknown.size(); ++p)
        if (unknown[p] >= 0) known[p] = 0.0;
    for (int t = 0; t < f.nterm; ++t) {
        const COSANTERM& term = f.terms[t];
        if (term.mean_matrix < 0) continue;
        const COSANMATRIX& mean = f.matrices[term.mean_matrix];
        Dense chain;
        Factor vector;
        if (!mean_chain(f, term, values, &chain) || !matrix_has_values(mean, known) ||
            !build_cosan_matrix(mean, COSAN_PLAIN, known.data(), &vector) ||
            vector.m.rows != chain.cols)
            return;
        const Dense known_part = multiply(chain, vector.m);
        for (int j = 0; j < eq.n; ++j)
            if (!is_missing(eq.r[j])) eq.r[j] -= known_part.at(j, 0);
        for (int32_t e = 0; e < mean.entries.parm_count; ++e) {
            const PARMENTRY& pe = mean.entries.parm_entries[e];
            if (!in_range(pe.parm, unknown.size()) || unknown[pe.parm] < 0 || pe.column != 0)
                continue;
            double* column = eq.d.data() + static_cast<size_t>(unknown[pe.parm]) * eq.n;
            for (int j = 0; j < eq.n; ++j) column[j] += chain.at(j, pe.row);
        }
    }
    const std::vector<double> theta = mean_equation_starts(eq);
    for (int t = 0; t < f.nterm; ++t) {
        const int32_t k = f.terms[t].mean_matrix;
        if (k < 0 || f.entry_starts[k] == nullptr) continue;
        const SPARSEBLOCK& b = f.matrices[k].entries;
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const int32_t p = b.parm_entries[e].parm;
            if (in_range(p, unknown.size()) && unknown[p] >= 0 && !is_missing(theta[unknown[p]]))
                f.entry_starts[k][e] = theta[unknown[p]];
        }
    }
}

}  // namespace pelox::start
