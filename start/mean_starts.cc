// Start values of intercepts and latent means from the mean equations: a
// dependent variable's mean is its intercept plus its paths times the means
// of their sources.  Equations with one unknown are solved in repeated
// passes; an independent mean left open starts at 0, and an intercept
// still unknown after that at its variable's mean less the known terms.
#include <cmath>
#include <vector>

#include "start/start_methods.h"
#include "start/start_support.h"

namespace pelox::start {

using namespace startwork;

namespace {

// The bound on the passes: a pass runs only while its number is at most
// this many times the unresolved count of the pass before.
constexpr int kPassFactor = 5;

enum class Unknown { None, Mean, Intercept };
enum class EquationResult { Deferred, Settled, Solved };

// Latent independent means from their own entries: a parameter's value or
// a fixed value; 0 for a variable no mean entry names.
void latent_means_from_entries(const RAMFORM& f, double* means, const int32_t* positions,
                               const double* working) {
    const int32_t c16 = f.n_endo;
    const SPARSEBLOCK& wi = f.wi;
    for (int32_t k = f.n_exo_obs + c16; k < variable_count(f); ++k) {
        if (!is_missing(means[k])) continue;
        bool mentioned = false, set = false;
        for (int32_t e = 0; e < wi.parm_count && !set; ++e) {
            if (positions[c16 + wi.parm_entries[e].row] != k) continue;
            mentioned = true;
            if (!is_missing(working[wi.parm_entries[e].parm]))
                means[k] = working[wi.parm_entries[e].parm];
            break;
        }
        if (!is_missing(means[k])) continue;
        for (int32_t e = 0; e < wi.fixed_count; ++e) {
            if (positions[c16 + wi.fixed_entries[e].row] != k) continue;
            mentioned = true;
            means[k] = wi.fixed_entries[e].value;
            set = true;
            break;
        }
        if (!mentioned) means[k] = 0.0;
    }
}

// The mean equation of dependent variable j, mean = intercept + sum of the
// path coefficients times their sources' means, with its known terms moved
// to r and at most one unknown: the mean itself, the intercept or a
// source's mean.  A second unknown defers the equation to a later pass; a
// path coefficient without a value gives it up.
struct MeanEquation {
    const RAMFORM& f;
    const int32_t* positions;
    const double* means;
    const double* working;
    int* unresolved;  // the pass's count of deferred equations
    Unknown unknown = Unknown::None;
    double coef = 0.0;
    int32_t unknown_pos = -1;    // a mean
    int32_t unknown_entry = -1;  // an intercept entry
    double r = 0.0;
    bool deferred = false;
    bool given_up = false;

    void defer() {
        ++*unresolved;
        deferred = true;
    }

    void read_mean(int32_t j) {
        r = means[positions[j]];
        if (!is_missing(r)) return;
        r = 0.0;
        unknown = Unknown::Mean;
        coef = -1.0;
        unknown_pos = positions[j];
    }

    void read_intercept(int32_t j) {
        const SPARSEBLOCK& wd = f.wd;
        for (int32_t e = 0; e < wd.parm_count; ++e) {
            if (wd.parm_entries[e].row != j) continue;
            const double alpha = working[wd.parm_entries[e].parm];
            if (!is_missing(alpha)) {
                r += entry_negated(f, RAM_WD, e) ? alpha : -alpha;
            } else if (unknown == Unknown::None) {
                unknown = Unknown::Intercept;
                coef = 1.0;
                unknown_entry = e;
            } else {
                defer();
            }
            break;
        }
        if (deferred) return;
        for (int32_t e = 0; e < wd.fixed_count; ++e) {
            if (wd.fixed_entries[e].row != j) continue;
            r -= wd.fixed_entries[e].value;
            break;
        }
    }

    // One path term: coefficient times the source's mean.
    void term(int32_t block, double bcoef, int32_t column) {
        // A path fixed at 0 adds nothing whatever its source's mean: taken
        // for an unknown it left every equation of a growth model with two,
        // and the slope's mean started at the average observed mean, far
        // from its value under any shift of the origin.
        if (bcoef == 0.0) return;
        const int32_t src = positions[path_source(f, block, column)];
        const double m = means[src];
        if (!is_missing(m)) {
            r -= bcoef * m;
        } else if (unknown == Unknown::None) {
            unknown = Unknown::Mean;
            coef = bcoef;
            unknown_pos = src;
        } else {
            defer();
        }
    }

    void read_paths(int32_t j) {
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int32_t e = 0; e < b.parm_count && !given_up && !deferred; ++e) {
                if (b.parm_entries[e].row != j) continue;
                const double c = working[b.parm_entries[e].parm];
                if (is_missing(c)) {
                    if (unknown == Unknown::None) {
                        ++*unresolved;
                        given_up = true;
                    } else {
                        defer();
                    }
                    break;
                }
                term(block, entry_negated(f, block, e) ? -c : c, b.parm_entries[e].column);
            }
            for (int32_t e = 0; e < b.fixed_count && !given_up && !deferred; ++e) {
                if (b.fixed_entries[e].row != j) continue;
                term(block, b.fixed_entries[e].value, b.fixed_entries[e].column);
            }
            if (given_up || deferred) break;
        }
    }
};

// Solves equation j for its one unknown, when it has one: an intercept goes
// to its parameter; a mean to the mean vector and to each parameter of a
// mean entry of that variable still without a value.
EquationResult solve_mean_equation(const RAMFORM& f, int32_t j, const int32_t* positions,
                                   double* means, double* working, int* unresolved) {
    MeanEquation eq{f, positions, means, working, unresolved};
    eq.read_mean(j);
    eq.read_intercept(j);
    if (eq.deferred) return EquationResult::Deferred;
    eq.read_paths(j);
    if (eq.given_up) return EquationResult::Settled;
    if (eq.deferred) return EquationResult::Deferred;
    if (eq.unknown == Unknown::None) return EquationResult::Settled;
    const double r = eq.r;
    if (eq.unknown == Unknown::Intercept) {
        working[f.wd.parm_entries[eq.unknown_entry].parm] =
            entry_negated(f, RAM_WD, eq.unknown_entry) ? -r : r;
        return EquationResult::Solved;
    }
    const double v = std::fabs(eq.coef) <= std::fabs(r) * kTinyNormal ? r / 0.01 : r / eq.coef;
    means[eq.unknown_pos] = v;
    const SPARSEBLOCK& wi = f.wi;
    for (int32_t e = 0; e < wi.parm_count; ++e) {
        const PARMENTRY& pe = wi.parm_entries[e];
        if (positions[f.n_endo + pe.row] == eq.unknown_pos && is_missing(working[pe.parm]))
            working[pe.parm] = v;
    }
    return EquationResult::Solved;
}

// Repeated passes over the mean equations of the dependent variables while
// a pass solves one with others still open, within the bound on passes.
void solve_mean_equations(const RAMFORM& f, double* means, const int32_t* positions,
                          double* working) {
    const int32_t c16 = f.n_endo;
    std::vector<uint8_t> done(static_cast<size_t>(c16 > 0 ? c16 : 1), 0);
    int passes = 0;
    int bound = 1;
    for (;;) {
        ++passes;
        if (passes > kPassFactor * bound) break;
        int unresolved = 0;
        bool again = false;
        for (int32_t j = 0; j < c16; ++j) {
            if (done[j]) continue;
            const EquationResult result =
                solve_mean_equation(f, j, positions, means, working, &unresolved);
            if (result == EquationResult::Deferred) continue;
            done[j] = 1;
            if (result == EquationResult::Solved && unresolved > 0) again = true;
        }
        bound = unresolved;
        if (!again) break;
    }
}

// Independent means the equations leave open: the observed mean where the
// variable is observed, else 0; the equations are then solved again, so that
// the intercepts take the observed means less the paths' share.  Such a
// latent mean shares every equation with an intercept or another open mean,
// and nothing in its group fixes its origin.  It took the average observed
// mean before, with its intercepts at 0: a start that carried the origins
// and units of other variables into it, far from the data once one
// variable's origin was shifted or the variables' units differed, and where
// another group determines the intercepts (held equal across the groups)
// the groups' proposals averaged to values that fitted neither.  At 0 the
// start follows any change of origin or units, in every group alike.
void settle_open_means(const RAMFORM& f, double* means, const int32_t* positions, double* working) {
    const SPARSEBLOCK& wi = f.wi;
    bool any = false;
    for (int32_t e = 0; e < wi.parm_count; ++e) {
        const PARMENTRY& pe = wi.parm_entries[e];
        if (!is_missing(working[pe.parm])) continue;
        double& m = means[positions[f.n_endo + pe.row]];
        if (is_missing(m)) m = 0.0;
        working[pe.parm] = m;
        any = true;
    }
    if (any) solve_mean_equations(f, means, positions, working);
}

// The share of dependent variable j's mean that its known terms give: its
// fixed intercept and each path whose coefficient and source mean have
// values; a term without one adds nothing.
double known_share(const RAMFORM& f, int32_t j, const int32_t* positions, const double* means,
                   const double* working) {
    double share = 0.0;
    for (int32_t e = 0; e < f.wd.fixed_count; ++e)
        if (f.wd.fixed_entries[e].row == j) share += f.wd.fixed_entries[e].value;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        auto add = [&](double c, int32_t column) {
            const double m = means[positions[path_source(f, block, column)]];
            if (!is_missing(c) && !is_missing(m)) share += c * m;
        };
        for (int32_t e = 0; e < b.parm_count; ++e) {
            if (b.parm_entries[e].row != j) continue;
            const double c = working[b.parm_entries[e].parm];
            add(is_missing(c) || !entry_negated(f, block, e) ? c : -c, b.parm_entries[e].column);
        }
        for (int32_t e = 0; e < b.fixed_count; ++e)
            if (b.fixed_entries[e].row == j)
                add(b.fixed_entries[e].value, b.fixed_entries[e].column);
    }
    return share;
}

// An intercept whose equation the passes left open (a path or a source
// mean without a value) starts at its variable's observed mean less the
// share of the terms that are known, the others taken as 0; 0 where the
// variable's mean is not known.  At 0 it stood a deviation's size from any
// origin: where a factor's paths had no value yet its indicators'
// intercepts started at 0 on data 1e4 from it, and FIML's objective there
// was 3e11 where it is some -36.
void settle_open_intercepts(const RAMFORM& f, const double* means, const int32_t* positions,
                            double* working) {
    const SPARSEBLOCK& wd = f.wd;
    for (int32_t e = 0; e < wd.parm_count; ++e) {
        double& alpha = working[wd.parm_entries[e].parm];
        if (!is_missing(alpha)) continue;
        const int32_t j = wd.parm_entries[e].row;
        const double m = means[positions[j]];
        const double r = is_missing(m) ? 0.0 : m - known_share(f, j, positions, means, working);
        alpha = entry_negated(f, RAM_WD, e) ? -r : r;
    }
}

}  // namespace

StartOutcome estimate_mean_starts(RAMFORM* form, double* means, const int32_t* positions,
                                  double* working, STARTRESULT*) {
    const RAMFORM& f = *form;
    latent_means_from_entries(f, means, positions, working);
    solve_mean_equations(f, means, positions, working);
    settle_open_means(f, means, positions, working);
    settle_open_intercepts(f, means, positions, working);
    return StartOutcome::kProposed;
}

}  // namespace pelox::start
