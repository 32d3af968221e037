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

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "procstate.h"
#include "start/latent_levels.h"

using pelox::core::host_stop_step;
using pelox::core::memory_request_too_large;
using pelox::core::TASKMEM;
using pelox::core::TEMPMEM;

namespace pelox::start {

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
                            const double* L, double* theta, double tolerance, STARTRESULT* result) {
    for (int32_t i = 0; i < k; ++i) theta[i] = 0.0;
    unique_variance_pattern(form, positions, indicators, k, theta);
    if (unique_variances_kernel(moments, n, k, m, indicators, L, m, 1, theta, tolerance, result) !=
        UniqueVarianceOutcome::kDone)
        for (int32_t i = 0; i < k; ++i) theta[i] = 0.0;
    bound_unique_variances(form, k, theta);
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
            // The variance is in the data's units and the fixed value is
            // not: their ratio may be anything (1e-16 for a variance fixed
            // at 1 with data in units 1e8 times the usual), so only a
            // ratio whose scale double precision cannot hold is left.
            if (!std::isgreater(std::fabs(pff), 0.0)) break;
            const double r = std::fabs(e.value / pff);
            if (std::isnormal(r) && r != 1.0 && std::isnormal(1.0 / std::sqrt(r)))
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
            if (!std::isgreater(std::fabs(l), std::fabs(e.value) * kTinyRatio)) return;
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

// The arrays of one call, in its temporary pool: the factor numbers, the
// indicator and factor counts of the levels, a row of work, and the
// back-substitution's index arrays.
struct CallArrays {
    int32_t* factors = nullptr;
    int32_t* kq = nullptr;
    int32_t* mq = nullptr;
    double* row = nullptr;
    BackSubstitution w{};
};

// Every array or none: false when memory is short.
bool allocate_call_arrays(Pool& call, int32_t n, CallArrays* a) {
    if (memory_request_too_large(40.0 * n)) return false;
    a->factors = call.take<int32_t>(n);
    a->w.map = call.take<int32_t>(n);
    a->kq = call.take<int32_t>(n);
    a->mq = call.take<int32_t>(n);
    a->w.read_indicators = call.take<int32_t>(n);
    a->w.read_factors = call.take<int32_t>(n);
    a->w.upper = call.take<int32_t>(n);
    call.take<int32_t>(n);  // a spare block, sized with the others
    a->row = call.take<double>(n);
    return a->row != nullptr;
}

// The arrays of one level with k indicators and m factors, in its own
// temporary pool: (L'L)^-1, the unique variances, the loadings (sized for
// the first and largest level) and the factor covariances.
struct LevelArrays {
    double* M = nullptr;
    double* theta = nullptr;
    double* L = nullptr;
    double* phi = nullptr;
};

bool allocate_level_arrays(Pool& level, int32_t k, int32_t m, int64_t lsize, LevelArrays* l) {
    const auto pm = static_cast<double>(pelox::packed_size(m));
    if (memory_request_too_large(
            8.0 * (static_cast<double>(m) * m + k + static_cast<double>(lsize) + pm)))
        return false;
    l->M = level.take<double>(static_cast<int64_t>(m) * m);
    l->theta = level.take<double>(k);
    l->L = level.take<double>(lsize);
    l->phi = level.take<double>(static_cast<int64_t>(pm));
    return l->phi != nullptr;
}

// The level's loading pattern into L (k x m): missing at free loadings,
// the fixed values, zeros elsewhere; with the count of free loadings and of
// those whose parameter an earlier free loading already has.  False when
// memory is short.
bool read_loading_pattern(const RAMFORM& form, const int32_t* positions, const int32_t* indicators,
                          const int32_t* factors, int32_t m, double* L, int32_t* free_count,
                          int32_t* repeats) {
    Pool list_pool(TASKMEM);
    int32_t* parms = nullptr;
    const int64_t free_entries = static_cast<int64_t>(form.b.parm_count) + form.gamma.parm_count;
    if (free_entries > 0) {
        parms = list_pool.take<int32_t>(free_entries);
        if (parms == nullptr) return false;
    }
    *free_count = *repeats = 0;
    for_each_path_entry(form, positions, [&](const PathEntry& e) {
        const int32_t i = indicators[e.target], f = factors[e.source];
        if (i <= 0 || f <= 0) return;
        L[static_cast<int64_t>(i - 1) * m + (f - 1)] = e.free ? missing_value() : e.value;
        if (e.free) parms[(*free_count)++] = e.parm;
    });
    for (int32_t a = 0; a < *free_count; ++a)
        for (int32_t b = 0; b < a; ++b)
            if (parms[b] == parms[a]) {
                ++*repeats;
                break;
            }
    return true;
}

// The loadings of the level: with no free loading only (L'L)^-1; one
// instrument regression per indicator while the free loadings have
// parameters of their own, else the pooled system of the shared ones.
LoadingOutcome estimate_level_loadings_primary(const RAMFORM* form, const double* moments,
                                               const int32_t* positions, int32_t n, int32_t k,
                                               int32_t m, const int32_t* indicators,
                                               const int32_t* factors, int32_t free_count,
                                               int32_t repeats, const LevelArrays& l,
                                               double tolerance, STARTRESULT* result) {
    if (free_count == 0)
        return invert_loading_cross_products(k, m, l.L, l.M, tolerance)
                   ? LoadingOutcome::kDone
                   : LoadingOutcome::kSingularCrossProducts;
    if (repeats == 0)
        return estimate_loadings_per_indicator(form, n, k, m, indicators, factors, moments,
                                               positions, l.L, l.M, tolerance, result);
    return estimate_loadings_pooled(form, n, k, m, free_count - repeats, indicators, factors,
                                    moments, positions, l.L, l.M, tolerance, result);
}

// Proposals for the free loadings (L k x m) whose parameter has no value
// yet; false when there was none.
bool propose_loadings(const RAMFORM& form, const double* moments, const int32_t* positions,
                      const int32_t* indicators, const int32_t* factors, int32_t m, const double* L,
                      const double* phi, const double* working) {
    bool proposed = false;
    for_each_path_entry(form, positions, [&](const PathEntry& e) {
        if (!e.free || !is_missing(working[e.parm])) return;
        const int32_t i = indicators[e.target], f = factors[e.source];
        if (i <= 0 || f <= 0) return;
        double* starts = form.entry_starts[e.list];
        if (starts == nullptr) return;
        starts[e.index] = proposed_loading(L[static_cast<int64_t>(i - 1) * m + (f - 1)], e.negated,
                                           moments, e.target, phi, f - 1);
        proposed = true;
    });
    return proposed;
}

// Relates level p's factors to the indicators of every lower level through
// the pass records (in a temporary pool of its own); false when memory is
// short.  An inconsistent record stops the step.
bool carry_down(PassFile& file, int32_t n, int32_t p, int32_t k, int32_t m, int64_t lsize,
                const int32_t* indicators, const int32_t* factors, double* L, double* moments,
                CallArrays& a) {
    Pool carry(TEMPMEM);
    BackSubstitution& w = a.w;
    if (memory_request_too_large(16.0 * static_cast<double>(lsize))) return false;
    w.C = carry.take<double>(lsize);
    w.X = carry.take<double>(lsize);
    if (w.X == nullptr) return false;
    w.Lq = L;  // the level's loadings are on file now
    if (!back_substitute(file, n, p, a.kq, a.mq, indicators, factors, k, m, moments, w))
        stop_inconsistent_record();
    return true;
}

}  // namespace

int estimate_latent_starts_primary(RAMFORM* form, double* moments, const int32_t* positions,
                                   int32_t* row_flags, double* working, STARTRESULT* result) {
    const int32_t n = form->n_endo + form->n_exo;
    if (form->n_exo_obs + form->n_endo_obs == n) return 1;
    const double tolerance = singularity_tolerance();
    PassFile file;
    Pool call(TEMPMEM);
    CallArrays a;
    auto no_memory = [&] {
        result->slot[START_NO_MEMORY] = 1;
        call.release();
        file.close();
        return kStartNoMemory;
    };
    if (!allocate_call_arrays(call, n, &a)) return no_memory();

    bool proposed = false;
    int end = kEndNothing;
    int32_t k0 = 0, m0 = 0;
    for (int32_t p = 0; p < n; ++p) {
        const int32_t k = select_indicators(*form, positions, n, row_flags);
        if (k == 0) break;
        const int32_t m = number_factors(*form, positions, n, row_flags, a.factors);
        if (p == 0) k0 = k, m0 = m;
        if (k < m || k > k0 || m > m0) {
            end = kEndTooLarge;
            break;
        }
        Pool level(TEMPMEM);
        const int64_t lsize = static_cast<int64_t>(k0) * m0;
        LevelArrays l;
        int32_t free_count = 0, repeats = 0;
        if (!allocate_level_arrays(level, k, m, lsize, &l) ||
            !read_loading_pattern(*form, positions, row_flags, a.factors, m, l.L, &free_count,
                                  &repeats)) {
            level.release();
            return no_memory();
        }
        if (estimate_level_loadings_primary(form, moments, positions, n, k, m, row_flags, a.factors,
                                            free_count, repeats, l, tolerance,
                                            result) != LoadingOutcome::kDone) {
            end = kEndLoadings;
            break;
        }
        // M is row-packed in its buffer from here on.
        level_unique_variances(*form, moments, positions, n, k, m, row_flags, l.L, l.theta,
                               tolerance, result);
        factor_covariances_by_moments(moments, n, k, m, row_flags, l.L, m, 1, l.theta, tolerance,
                                      l.phi, result);
        scale_level(*form, positions, k, m, row_flags, a.factors, l.L, l.phi);
        if (propose_loadings(*form, moments, positions, row_flags, a.factors, m, l.L, l.phi,
                             working))
            proposed = true;

        a.kq[p] = k;
        a.mq[p] = m;
        write_pass_record(file, pass_record_offset(n, a.kq, a.mq, p), n, row_flags, a.factors, l.L,
                          k, m, m, 1, a.row);
        fill_level_moments(n, row_flags, a.factors, l.L, m, 1, m, l.phi, moments);
        if (p >= 1 && !carry_down(file, n, p, k, m, lsize, row_flags, a.factors, l.L, moments, a)) {
            level.release();
            return no_memory();
        }
        for (int32_t i = 0; i < n; ++i)
            if (row_flags[i] != 0 || a.factors[i] != 0) row_flags[i] = 1;
    }
    call.release();
    file.close();
    if (proposed) return 0;
    return end != kEndNothing ? end : 1;
}

}  // namespace pelox::start
