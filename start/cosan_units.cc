// Unit propagation through the terms of a COSAN model.
#include "start/cosan_units.h"

#include <cmath>

#include "core/data/missing.h"
#include "languages/matrix_statement.h"
#include "packed_index.h"
#include "procstate.h"
#include "start/entry_units.h"

using pelox::languages::COSAN_IDE;
using pelox::languages::COSAN_ZID;

namespace pelox::start {

namespace {

// Finds a unit for each matrix dimension by repeated propagation, then turns row and column units
// into the expected size of each free entry. cosan_entry_units owns the shared Units record and
// alternates walk_terms, which ties neighbouring dimensions along each term, with
// tie_fixed_elements, which ties dimensions inside a matrix. NaN marks an unknown unit and only
// NaN is ever replaced, so where two paths disagree the first to arrive wins and the order of the
// terms matters.
enum class Role { kNone, kFactor, kCentral, kMean };

// The units of every row and column of every matrix (NaN while unknown),
// and each matrix's first role in the terms.
struct Units {
    std::vector<std::vector<double>> rows, cols;
    std::vector<Role> role;
    std::vector<bool> inverted;  // a central matrix used inverted
    // Set by the ties and cleared at the start of each round; a round that leaves it false ends
    // the propagation.
    bool changed = false;

    // Known units flow into unknown ones, both ways.
    void tie(std::vector<double>& a, std::vector<double>& b) {
        // Vectors of unequal length are tied over their common leading part only.
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            if (std::isnan(a[i]) && !std::isnan(b[i])) a[i] = b[i], changed = true;
            if (std::isnan(b[i]) && !std::isnan(a[i])) b[i] = a[i], changed = true;
        }
    }
    // u(a) u(b) = 1 for a fixed element of a central matrix.
    void tie_product(double& a, double& b, bool diagonal) {
        // On the diagonal both units belong to the same variable, so u * u = 1 gives 1. Only the
        // row side is set here; the next walk carries it to the column through the space both are
        // tied to.
        if (diagonal) {
            if (std::isnan(a)) a = 1.0, changed = true;
            return;
        }
        // A known unit of 4 on one side gives 0.25 on the other; a zero unit is passed over
        // because it has no reciprocal.
        if (std::isnan(a) && !std::isnan(b) && b != 0.0) a = 1.0 / b, changed = true;
        if (std::isnan(b) && !std::isnan(a) && a != 0.0) b = 1.0 / a, changed = true;
    }
    void note(int32_t x, Role r, bool inverse = false) {
        // The first use decides: a matrix met as a factor and later as a central matrix stays a
        // factor, and the repeated walks do not alter it.
        if (role[x] != Role::kNone) return;
        role[x] = r;
        inverted[x] = inverse;
    }
};

// The fixed nonzero elements of a matrix, its implicit ones included:
// calls fn(row, column).
template <class Fn>
void for_each_fixed_nonzero(const COSANMATRIX& x, Fn&& fn) {
    const int32_t r = x.nrows, c = x.ncols, d = std::min(r, c);
    if (x.type == COSAN_IDE)
        for (int32_t i = 0; i < d; ++i) fn(i, i);
    // The identity sits at the far end of the longer dimension: 5 by 3 gives (2,0), (3,1), (4,2),
    // and 3 by 5 gives (0,2), (1,3), (2,4).
    if (x.type == COSAN_ZID)
        for (int32_t i = 0; i < d; ++i) r >= c ? fn(r - c + i, i) : fn(i, c - r + i);
    for (int32_t k = 0; k < x.entries.fixed_count; ++k) {
        const FIXEDENTRY& e = x.entries.fixed_entries[k];
        if (!is_missing(e.value) && e.value != 0.0) fn(e.row, e.column);
    }
}

// One walk over the terms: the chain of spaces from the observed variables
// inwards.
void walk_terms(const COSANSPEC& f, std::vector<double>& observed, Units& u) {
    for (int32_t t = 0; t < f.nterm; ++t) {
        const COSANTERM& term = f.terms[t];
        const int32_t k = term.nfactor;
        const bool central = term.no_central == 0 && k > 0;
        const int32_t chain = central ? k - 1 : k;
        // The last factor never carries the mean, even in a term without a central matrix. With
        // three factors the mean vector lives in the space after the second; with one it lives in
        // the observed space.
        const int32_t carried = k > 0 ? k - 1 : 0;  // factors that carry the mean
        std::vector<double>* space = &observed;
        std::vector<double>* mean_space = &observed;
        for (int32_t s = 0; s < chain; ++s) {
            const int32_t x = term.factors[s];
            u.note(x, Role::kFactor);
            const int32_t transform = term.transforms[s];
            // The rows of an inverse correspond to the columns of the matrix itself, so the outer
            // and inner sides change places.
            std::vector<double>* out = transform == COSAN_INV ? &u.cols[x] : &u.rows[x];
            std::vector<double>* in = transform == COSAN_INV ? &u.rows[x] : &u.cols[x];
            u.tie(*space, *out);
            if (transform == COSAN_IMI) u.tie(*out, *in);
            space = in;
            if (s + 1 == carried) mean_space = in;
        }
        if (central) {
            const int32_t x = term.factors[k - 1];
            u.note(x, Role::kCentral, term.transforms[k - 1] == COSAN_INV);
            u.tie(*space, u.rows[x]);
            // Tying both sides to the same space also passes units between the rows and columns of
            // the central matrix.
            u.tie(*space, u.cols[x]);
        }
        if (term.mean_matrix >= 0) {
            u.note(term.mean_matrix, Role::kMean);
            u.tie(*mean_space, u.rows[term.mean_matrix]);
        }
    }
}

void tie_fixed_elements(const COSANSPEC& f, Units& u) {
    for (int32_t x = 0; x < f.nmat; ++x) {
        // Relies on the roles noted by walk_terms, which therefore runs first in each round.
        const bool central = u.role[x] == Role::kCentral;
        for_each_fixed_nonzero(f.matrices[x], [&](int32_t r, int32_t c) {
            double& a = u.rows[x][r];
            double& b = u.cols[x][c];
            if (central) {
                u.tie_product(a, b, r == c);
            } else {
                // Only the presence of the element counts, not its size: a fixed 0.5 in a row of
                // unit 3 gives its column the unit 3, just as a fixed 1 does.
                if (std::isnan(a) && !std::isnan(b)) a = b, u.changed = true;
                if (std::isnan(b) && !std::isnan(a)) b = a, u.changed = true;
            }
        });
    }
}

double known_or_one(double v) { return std::isnan(v) ? 1.0 : v; }

}  // namespace

std::vector<std::vector<double>> cosan_entry_units(const COSANSPEC& f,
                                                   const std::vector<double>& sd) {
    Units u;
    u.rows.resize(f.nmat);
    u.cols.resize(f.nmat);
    u.role.assign(f.nmat, Role::kNone);
    u.inverted.assign(f.nmat, false);
    size_t dims = 0;
    for (int32_t x = 0; x < f.nmat; ++x) {
        u.rows[x].assign(std::max(f.matrices[x].nrows, 0), NAN);
        u.cols[x].assign(std::max(f.matrices[x].ncols, 0), NAN);
        dims += u.rows[x].size() + u.cols[x].size();
    }
    std::vector<double> observed = sd;
    // A short sd is padded with 1 and a long one cut to nvar.
    observed.resize(std::max(f.nvar, 0), 1.0);
    // Each round settles at least one more dimension, or nothing changes.
    for (size_t round = 0; round <= dims; ++round) {
        u.changed = false;
        walk_terms(f, observed, u);
        tie_fixed_elements(f, u);
        if (!u.changed) break;
    }
    std::vector<std::vector<double>> units(f.nmat);
    for (int32_t x = 0; x < f.nmat; ++x) {
        const SPARSEBLOCK& b = f.matrices[x].entries;
        units[x].resize(std::max(b.parm_count, 0));
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const PARMENTRY& p = b.parm_entries[e];
            // An entry positioned outside its matrix falls back to units of 1 instead of reading
            // past the vectors.
            const bool inside = p.row >= 0 && p.column >= 0 &&
                                p.row < static_cast<int32_t>(u.rows[x].size()) &&
                                p.column < static_cast<int32_t>(u.cols[x].size());
            const double r = inside ? known_or_one(u.rows[x][p.row]) : 1.0;
            const double c = inside ? known_or_one(u.cols[x][p.column]) : 1.0;
            // With r = 2 and c = 3 a central entry gets 6, or 1/6 when the matrix is used
            // inverted, a mean entry 2 and a factor entry 2/3.
            switch (u.role[x]) {
                case Role::kCentral:
                    units[x][e] = u.inverted[x] ? 1.0 / (r * c) : r * c;
                    break;
                case Role::kMean:
                    units[x][e] = r;
                    break;
                default:
                    units[x][e] = r / c;
                    break;
            }
        }
    }
    return units;
}

std::vector<double> cosan_observed_sd(const MODELREC& model, const COSANSPEC& f) {
    std::vector<double> sd = observed_deviations(model, f.nvar, nullptr);
    // A NaN left here would count as an unknown unit in the propagation and could be filled from
    // another dimension.
    for (double& s : sd)
        if (std::isnan(s)) s = 1.0;
    return sd;
}

}  // namespace pelox::start
