// The primary latent-variable start method of RAM-form models.  The paths
// are read as a hierarchy of factor analyses: a variable whose moments are
// known and whose sources all have unknown moments is an indicator, and its
// sources are the factors of the level.  Per level: loadings by
// instrumental variables, unique variances by least squares, factor
// covariances by the method of moments, scaling to the model's fixed
// variances or loadings; then the factors' moments are written into the
// working moment matrix, and the factors serve as indicators of the next
// level.  Each level's loadings go to a pass record, through which higher
// factors are related to the indicators of every lower level.
#include <cmath>

#include "core/host_bindings.h"
#include "core/memory_pools.h"
#include "core/missing.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "procstate.h"
#include "start/latent_levels.h"

namespace {

using pelox::get_packed_index;
using namespace latent;

// Ends of the level loop other than a proposal.
constexpr int kEndNothing = 0;
constexpr int kEndTooLarge = 2;
constexpr int kEndLoadings = -1;

// An inconsistent pass record stops the step with at least this code.
[[noreturn]] void stop_inconsistent_record() {
    PROCSTATE* ps = current_procstate();
    if (ps == nullptr) host_stop_step(RC_INTERNAL, 0);
    raise_rc(ps, RC_INTERNAL);
    host_stop_step(ps->rc, 0);
}

// Unique variances of the level's indicators: fixed error variances keep
// their values, free ones come from the least-squares fit; not negative,
// and at most 1 when correlations are analysed.
void level_unique_variances(const RAMFORM& form, const double* moments, const int32_t* positions,
                            int32_t n, int32_t k, int32_t m, const int32_t* indicators,
                            const double* L, const double* M, double* theta, double tolerance,
                            STARTRESULT* result) {
    for (int32_t i = 0; i < k; ++i) theta[i] = 0.0;
    const SPARSEBLOCK& e = form.pdd;
    for (int32_t x = 0; x < e.parm_count; ++x) {
        const PARMENTRY& p = e.parm_entries[x];
        if (p.row != p.column) continue;
        const int32_t i = indicators[positions[p.row]];
        if (i > 0) theta[i - 1] = missing_value();
    }
    for (int32_t x = 0; x < e.fixed_count; ++x) {
        const FIXEDENTRY& p = e.fixed_entries[x];
        if (p.row != p.column) continue;
        const int32_t i = indicators[positions[p.row]];
        if (i > 0) theta[i - 1] = p.value;
    }
    if (unique_variances_kernel(moments, n, k, m, indicators, L, m, 1, M, theta, tolerance,
                                result) != 0)
        for (int32_t i = 0; i < k; ++i) theta[i] = 0.0;
    const bool covariances = analyses_covariances(form);
    for (int32_t i = 0; i < k; ++i) {
        if (is_missing(theta[i]) || std::isless(theta[i], 0.0)) theta[i] = 0.0;
        if (!covariances && std::isgreater(theta[i], 1.0)) theta[i] = 1.0;
    }
}

// Column f of L times g, row and column f of phi divided by g (its
// diagonal by g^2): L Phi L' is unchanged.
void rescale_factor(double* L, int32_t k, int32_t m, double* phi, int32_t f, double g) {
    for (int32_t i = 0; i < k; ++i) L[static_cast<int64_t>(i) * m + f] *= g;
    for (int32_t h = 0; h < m; ++h)
        if (h != f) phi[get_packed_index(f, h)] /= g;
    phi[get_packed_index(f, f)] /= g * g;
}

// Scales each factor to its fixed variance, or else to its fixed loadings.
void scale_level(const RAMFORM& form, const int32_t* positions, int32_t k, int32_t m,
                 const int32_t* indicators, const int32_t* factors, double* L, double* phi) {
    for (int32_t f = 0; f < m; ++f) {
        const double pff = phi[get_packed_index(f, f)];
        bool decided = false;
        const SPARSEBLOCK& pii = form.pii;
        for (int32_t x = 0; x < pii.fixed_count && !decided; ++x) {
            const FIXEDENTRY& e = pii.fixed_entries[x];
            int32_t a, b;
            covariance_positions(form, RAM_PII, e.row, e.column, positions, &a, &b);
            if (factors[a] != f + 1 || factors[b] != f + 1 || is_missing(e.value) || e.value == 0.0)
                continue;
            decided = true;
            if (!std::isgreater(std::fabs(pff), kTinyRatio)) break;
            const double r = std::fabs(e.value / pff);
            if (std::isgreater(r, kTinyRatio) && r != 1.0)
                rescale_factor(L, k, m, phi, f, 1.0 / std::sqrt(r));
        }
        if (decided) continue;
        double c = 1.0;
        int32_t count = 0;
        for_each_path_entry(form, positions, [&](const PathEntry& e) {
            if (e.free || factors[e.source] != f + 1) return;
            const int32_t i = indicators[e.target];
            if (i <= 0 || i > k || is_missing(e.value) || e.value == 0.0) return;
            const double l = L[static_cast<int64_t>(i - 1) * m + f];
            if (!std::isgreater(std::fabs(l), kTinyRatio)) return;
            c *= e.value / l;
            ++count;
        });
        if (count == 0 || !std::isgreater(std::fabs(c), kTinyProduct) || c == 1.0) continue;
        double g = std::pow(std::fabs(c), 1.0 / count);
        if (c < 0.0) g = -g;
        if (std::isgreater(std::fabs(g), kTinyRatio) && g != 1.0)
            rescale_factor(L, k, m, phi, f, g);
    }
}

}  // namespace

int estimate_latent_starts_primary(RAMFORM* form, double* moments, const int32_t* positions,
                                   int32_t* row_flags, double* working, STARTRESULT* result) {
    const int32_t n = form->n_endo + form->n_exo;
    if (form->n_exo_obs + form->n_endo_obs == n) return 1;
    const double tolerance = singularity_tolerance();
    PassFile file;
    Pool call(TEMPMEM);
    int32_t *factors = nullptr, *kq = nullptr, *mq = nullptr;
    BackSubstitution w{};
    double* row = nullptr;
    if (!memory_request_too_large(40.0 * n)) {
        factors = call.ints(n);
        w.map = factors ? call.ints(n) : nullptr;
        kq = w.map ? call.ints(n) : nullptr;
        mq = kq ? call.ints(n) : nullptr;
        w.read_indicators = mq ? call.ints(n) : nullptr;
        w.read_factors = w.read_indicators ? call.ints(n) : nullptr;
        w.upper = w.read_factors ? call.ints(n) : nullptr;
        int32_t* spare = w.upper ? call.ints(n) : nullptr;
        row = spare ? call.doubles(n) : nullptr;
    }
    auto no_memory = [&] {
        result->slot[START_NO_MEMORY] = 1;
        call.release();
        file.close();
        return kStartNoMemory;
    };
    if (row == nullptr) return no_memory();

    bool proposed = false;
    int end = kEndNothing;
    int32_t k0 = 0, m0 = 0;
    for (int32_t p = 0; p < n; ++p) {
        const int32_t k = select_indicators(*form, positions, n, row_flags);
        if (k == 0) break;
        const int32_t m = number_factors(*form, positions, n, row_flags, factors);
        if (p == 0) k0 = k, m0 = m;
        if (k < m || k > k0 || m > m0) {
            end = kEndTooLarge;
            break;
        }
        Pool level(TEMPMEM);
        const int64_t lsize = static_cast<int64_t>(k0) * m0;
        double *M = nullptr, *theta = nullptr, *L = nullptr, *phi = nullptr;
        const auto pm = static_cast<double>(pelox::packed_size(m));
        if (!memory_request_too_large(
                8.0 * (static_cast<double>(m) * m + k + static_cast<double>(lsize) + pm))) {
            M = level.doubles(static_cast<int64_t>(m) * m);
            theta = M ? level.doubles(k) : nullptr;
            L = theta ? level.doubles(lsize) : nullptr;
            phi = L ? level.doubles(static_cast<int64_t>(pm)) : nullptr;
        }
        if (phi == nullptr) {
            level.release();
            return no_memory();
        }

        // Loading pattern: missing at free loadings, fixed values, zeros.
        int32_t free_count = 0, repeats = 0;
        {
            Pool list_pool(TASKMEM);
            int32_t* parms = nullptr;
            const int64_t free_entries =
                static_cast<int64_t>(form->b.parm_count) + form->gamma.parm_count;
            if (free_entries > 0) {
                parms = list_pool.ints(free_entries);
                if (parms == nullptr) {
                    list_pool.release();
                    level.release();
                    return no_memory();
                }
            }
            for_each_path_entry(*form, positions, [&](const PathEntry& e) {
                const int32_t i = row_flags[e.target], f = factors[e.source];
                if (i <= 0 || f <= 0) return;
                L[static_cast<int64_t>(i - 1) * m + (f - 1)] = e.free ? missing_value() : e.value;
                if (e.free) parms[free_count++] = e.parm;
            });
            for (int32_t a = 0; a < free_count; ++a)
                for (int32_t b = 0; b < a; ++b)
                    if (parms[b] == parms[a]) {
                        ++repeats;
                        break;
                    }
        }

        LoadingOutcome rc;
        if (free_count == 0)
            rc = invert_loading_cross_products(k, m, L, M, tolerance)
                     ? LoadingOutcome::kDone
                     : LoadingOutcome::kSingularCrossProducts;
        else if (repeats == 0)
            rc = estimate_loadings_per_indicator(form, n, k, m, row_flags, factors, moments,
                                                 positions, L, M, tolerance, result);
        else
            rc = estimate_loadings_pooled(form, n, k, m, free_count - repeats, row_flags, factors,
                                          moments, positions, L, M, tolerance, result);
        if (rc != LoadingOutcome::kDone) {
            end = kEndLoadings;
            break;
        }
        // M is row-packed in its buffer from here on.
        level_unique_variances(*form, moments, positions, n, k, m, row_flags, L, M, theta,
                               tolerance, result);
        factor_covariances_by_moments(moments, n, k, m, row_flags, L, m, 1, M, theta, phi, result);
        scale_level(*form, positions, k, m, row_flags, factors, L, phi);

        // Proposals for free loadings whose parameter has no value yet.
        for_each_path_entry(*form, positions, [&](const PathEntry& e) {
            if (!e.free || !is_missing(working[e.parm])) return;
            const int32_t i = row_flags[e.target], f = factors[e.source];
            if (i <= 0 || f <= 0) return;
            double* starts = form->entry_starts[e.list];
            if (starts == nullptr) return;
            starts[e.index] =
                proposed_loading(L[static_cast<int64_t>(i - 1) * m + (f - 1)], e.negated);
            proposed = true;
        });

        kq[p] = k;
        mq[p] = m;
        write_pass_record(file, pass_record_offset(n, kq, mq, p), n, row_flags, factors, L, k, m, m,
                          1, row);
        fill_level_moments(n, row_flags, factors, L, m, 1, m, phi, moments);

        if (p >= 1) {
            Pool carry(TEMPMEM);
            w.C = memory_request_too_large(16.0 * static_cast<double>(lsize))
                      ? nullptr
                      : carry.doubles(lsize);
            w.X = w.C ? carry.doubles(lsize) : nullptr;
            if (w.X == nullptr) {
                carry.release();
                level.release();
                return no_memory();
            }
            w.Lq = L;  // the level's loadings are on file now
            if (!back_substitute(file, n, p, kq, mq, row_flags, factors, k, m, moments, w))
                stop_inconsistent_record();
        }
        for (int32_t i = 0; i < n; ++i)
            if (row_flags[i] != 0 || factors[i] != 0) row_flags[i] = 1;
    }
    call.release();
    file.close();
    if (proposed) return 0;
    return end != kEndNothing ? end : 1;
}
