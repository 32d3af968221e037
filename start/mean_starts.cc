// Start values of intercepts and latent means from the mean equations: a
// dependent variable's mean is its intercept plus its paths times the means
// of their sources.  Equations with one unknown are solved in repeated
// passes; what stays unknown is taken from the observed means or set to 0.
#include <cmath>
#include <vector>

#include "start/start_methods.h"
#include "start/start_support.h"

using namespace startwork;

namespace {

// The bound on the passes: a pass runs only while its number is at most
// this many times the unresolved count of the pass before.
constexpr int kPassFactor = 5;

enum class Unknown { None, Mean, Intercept };

}  // namespace

int estimate_mean_starts(RAMFORM* form, double* means, const int32_t* positions, double* working,
                         STARTRESULT*) {
    const RAMFORM& f = *form;
    const int32_t c8 = f.n_exo_obs, c16 = f.n_endo;
    const int32_t n = variable_count(f), n_obs = observed_count(f);
    const SPARSEBLOCK& wd = f.wd;
    const SPARSEBLOCK& wi = f.wi;
    auto negated = [&](int32_t block, int32_t e) { return entry_negated(f, block, e); };

    // Latent independent means from their own entries.
    for (int32_t k = c8 + c16; k < n; ++k) {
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
            Unknown unknown = Unknown::None;
            double coef = 0.0;
            int32_t unknown_pos = -1;    // a mean
            int32_t unknown_entry = -1;  // an intercept entry
            double r = means[positions[j]];
            if (is_missing(r)) {
                r = 0.0;
                unknown = Unknown::Mean;
                coef = -1.0;
                unknown_pos = positions[j];
            }
            bool deferred = false;
            // Intercept.
            for (int32_t e = 0; e < wd.parm_count; ++e) {
                if (wd.parm_entries[e].row != j) continue;
                const double alpha = working[wd.parm_entries[e].parm];
                if (!is_missing(alpha)) {
                    r += negated(RAM_WD, e) ? alpha : -alpha;
                } else if (unknown == Unknown::None) {
                    unknown = Unknown::Intercept;
                    coef = 1.0;
                    unknown_entry = e;
                } else {
                    ++unresolved;
                    deferred = true;
                }
                break;
            }
            if (deferred) continue;
            for (int32_t e = 0; e < wd.fixed_count; ++e) {
                if (wd.fixed_entries[e].row != j) continue;
                r -= wd.fixed_entries[e].value;
                break;
            }
            // Paths.
            bool given_up = false;
            for (int32_t block : {RAM_B, RAM_GAMMA}) {
                const SPARSEBLOCK& b = ram_block(f, block);
                auto term = [&](double bcoef, int32_t column) {
                    const int32_t src = positions[path_source(f, block, column)];
                    const double m = means[src];
                    if (!is_missing(m)) {
                        r -= bcoef * m;
                    } else if (unknown == Unknown::None) {
                        unknown = Unknown::Mean;
                        coef = bcoef;
                        unknown_pos = src;
                    } else {
                        ++unresolved;
                        deferred = true;
                    }
                };
                for (int32_t e = 0; e < b.parm_count && !given_up && !deferred; ++e) {
                    if (b.parm_entries[e].row != j) continue;
                    const double c = working[b.parm_entries[e].parm];
                    if (is_missing(c)) {
                        ++unresolved;
                        if (unknown == Unknown::None)
                            given_up = true;
                        else
                            deferred = true;
                        break;
                    }
                    term(negated(block, e) ? -c : c, b.parm_entries[e].column);
                }
                for (int32_t e = 0; e < b.fixed_count && !given_up && !deferred; ++e) {
                    if (b.fixed_entries[e].row != j) continue;
                    term(b.fixed_entries[e].value, b.fixed_entries[e].column);
                }
                if (given_up || deferred) break;
            }
            if (given_up) {
                done[j] = 1;
                continue;
            }
            if (deferred) continue;
            if (unknown == Unknown::None) {
                done[j] = 1;
                continue;
            }
            if (unknown == Unknown::Intercept) {
                working[wd.parm_entries[unknown_entry].parm] =
                    negated(RAM_WD, unknown_entry) ? -r : r;
            } else {
                const double v =
                    std::fabs(coef) <= std::fabs(r) * kTinyNormal ? r / 0.01 : r / coef;
                means[unknown_pos] = v;
                for (int32_t e = 0; e < wi.parm_count; ++e) {
                    const PARMENTRY& pe = wi.parm_entries[e];
                    if (positions[c16 + pe.row] == unknown_pos && is_missing(working[pe.parm]))
                        working[pe.parm] = v;
                }
            }
            done[j] = 1;
            if (unresolved > 0) again = true;
        }
        bound = unresolved;
        if (!again) break;
    }

    // Independent means still unknown: the average observed mean, then the
    // average known mean of the variables this one points to.
    bool any = false;
    for (int32_t e = 0; e < wi.parm_count; ++e)
        any = any || is_missing(working[wi.parm_entries[e].parm]);
    if (any) {
        double g = 0.0;
        int counted = 0;
        for (int32_t i = 0; i < n_obs; ++i) {
            if (is_missing(means[i])) continue;
            g += means[i];
            ++counted;
        }
        g = counted > 0 ? g / counted : 0.0;
        for (int32_t e = 0; e < wi.parm_count; ++e) {
            const PARMENTRY& pe = wi.parm_entries[e];
            if (!is_missing(working[pe.parm])) continue;
            working[pe.parm] = g;
            double sum = 0.0;
            int known = 0;
            for (int32_t k = 0; k < f.gamma.parm_count; ++k) {
                const PARMENTRY& ge = f.gamma.parm_entries[k];
                if (ge.column != pe.row) continue;
                const double m = means[positions[ge.row]];
                if (is_missing(m)) continue;
                sum += m;
                ++known;
            }
            if (known > 0) working[pe.parm] = sum / known;
        }
    }
    for (int32_t e = 0; e < wd.parm_count; ++e) {
        if (is_missing(working[wd.parm_entries[e].parm])) working[wd.parm_entries[e].parm] = 0.0;
    }
    return 0;
}
