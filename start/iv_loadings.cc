// Loadings of one level of the primary latent-variable method by reference
// indicators and instrumental variables: one reference indicator per factor
// fixes the factor's scale; every other indicator is regressed on the
// references by two-stage least squares, with the remaining non-reference
// indicators as instruments (their covariances with the references carry the
// factors' covariances, free of the references' unique parts).
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "numeric/blas_vectors.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "start/group_start_moments.h"
#include "start/latent_levels.h"
#include "start/unit_scale.h"

using pelox::core::memory_request_too_large;
using pelox::core::TASKMEM;

namespace pelox::start {

namespace latent {

namespace {

bool is_zero(double x) { return !is_missing(x) && x == 0.0; }

}  // namespace

void loading_parameter_pattern(const RAMFORM& f, const int32_t* positions, int32_t k, int32_t m,
                               const int32_t* indicators, const int32_t* factors, int32_t* P) {
    for (int64_t c = 0; c < static_cast<int64_t>(k) * m; ++c) P[c] = 0;
    for_each_path_entry(f, positions, [&](const PathEntry& e) {
        const int32_t i = indicators[e.target];
        const int32_t g = factors[e.source];
        if (i <= 0 || i > k || g <= 0 || g > m) return;
        P[static_cast<int64_t>(i - 1) * m + (g - 1)] = e.free ? e.parm + 1 : 0;
    });
}

LoadingOutcome choose_reference_indicators(int32_t k, int32_t m, const double* L,
                                           int32_t* zero_count, int32_t* free_count,
                                           int32_t* reference_number, int32_t* reference_of,
                                           int32_t* z) {
    if (k < 1) return LoadingOutcome::kTooFewIndicators;
    auto at = [&](int32_t i, int32_t f) { return L[static_cast<int64_t>(i) * m + f]; };
    for (int32_t i = 0; i < k; ++i) {
        zero_count[i] = free_count[i] = reference_number[i] = 0;
        for (int32_t f = 0; f < m; ++f) {
            if (is_missing(at(i, f)))
                ++free_count[i];
            else if (at(i, f) == 0.0)
                ++zero_count[i];
        }
    }
    // Preference: more zeros (a simpler row), then fewer free loadings, then
    // the earlier indicator.
    auto better = [&](int32_t a, int32_t b) {
        if (zero_count[a] != zero_count[b]) return zero_count[a] > zero_count[b];
        if (free_count[a] != free_count[b]) return free_count[a] < free_count[b];
        return a < b;
    };
    for (int32_t c = 0; c < m; ++c) {
        int32_t best = -1;
        for (int32_t i = 0; i < k; ++i) {
            if (is_zero(at(i, c)) || reference_number[i] != 0) continue;
            if (c > 0) {
                // New against the references chosen so far: it loads where all
                // of them have a zero, or is zero where none of them is.
                bool is_new = false;
                for (int32_t f = 0; f < m && !is_new; ++f)
                    is_new = is_zero(at(i, f)) ? z[f] == 0 : z[f] == c;
                if (!is_new) continue;
            }
            if (best < 0 || better(i, best)) best = i;
        }
        if (best < 0)
            return c == 0 ? LoadingOutcome::kTooFewIndicators
                          : LoadingOutcome::kNoReferenceOfItsOwn;
        reference_number[best] = c + 1;
        reference_of[c] = best;
        for (int32_t f = 0; f < m; ++f) {
            if (c == 0) z[f] = 0;
            if (is_zero(at(best, f))) ++z[f];
        }
    }
    return LoadingOutcome::kDone;
}

bool allocate_level_references(Pool& pool, int32_t k, int32_t m, LevelReferences* refs) {
    refs->pattern = pool.take<int32_t>(static_cast<int64_t>(k) * m);
    refs->zero_count = pool.take<int32_t>(k);
    refs->free_count = pool.take<int32_t>(k);
    refs->reference_number = pool.take<int32_t>(k);
    refs->reference_of = pool.take<int32_t>(m);
    refs->work = pool.take<int32_t>(m);
    return refs->work != nullptr;
}

LoadingOutcome choose_level_references(const RAMFORM& f, const int32_t* positions, int32_t n,
                                       int32_t k, int32_t m, const int32_t* indicators,
                                       const int32_t* factors, const double* L,
                                       const LevelReferences& refs) {
    for (int32_t i = 0; i < n; ++i)
        if (indicators[i] > 0 && indicators[i] <= k) refs.position[indicators[i] - 1] = i;
    loading_parameter_pattern(f, positions, k, m, indicators, factors, refs.pattern);
    return choose_reference_indicators(k, m, L, refs.zero_count, refs.free_count,
                                       refs.reference_number, refs.reference_of, refs.work);
}

void fix_reference_scales(int32_t m, const LevelReferences& refs, double* L, bool clear_pattern,
                          double* R) {
    for (int32_t r = 0; r < m; ++r) {
        const int64_t row = static_cast<int64_t>(refs.reference_of[r]) * m;
        for (int32_t f = 0; f < m; ++f) {
            if (is_missing(L[row + f])) {
                L[row + f] = 1.0;
                if (clear_pattern) refs.pattern[row + f] = 0;
            }
            R[static_cast<int64_t>(r) * m + f] = L[row + f];
        }
    }
}

bool invert_loading_cross_products(int32_t k, int32_t m, const double* L, double* M,
                                   double tolerance) {
    for (int32_t a = 0; a < m; ++a)
        for (int32_t b = 0; b <= a; ++b)
            M[pelox::get_packed_index(a, b)] =
                pelox::numeric::compute_dot_strided(L + a, m, L + b, m, k);
    double det[2];
    return pelox::numeric::invert_packed_spd_scaled(m, tolerance, det, M) == 0;
}

NonReferenceInverse invert_non_references(Pool& pool, int32_t k, int32_t m, const int32_t* refnum,
                                          const int32_t* refof,
                                          const std::function<double(int32_t, int32_t)>& S,
                                          double tolerance) {
    NonReferenceInverse out;
    const int32_t w = k - m;
    if (w < 1) return out;
    int32_t* position = pool.take<int32_t>(k);
    double* h = position ? pool.take<double>(pelox::packed_size(w)) : nullptr;
    double* y = h ? pool.take<double>(static_cast<int64_t>(w) * m) : nullptr;
    int32_t* members = y ? pool.take<int32_t>(w) : nullptr;
    if (members == nullptr) return out;
    int32_t count = 0;
    for (int32_t j = 0; j < k; ++j) {
        position[j] = refnum[j] == 0 && count < w ? count : -1;
        if (position[j] >= 0) members[count++] = j;
    }
    if (count != w) return out;
    for (int32_t x = 0; x < w; ++x)
        for (int32_t z = 0; z <= x; ++z)
            h[pelox::get_packed_index(x, z)] = S(members[x], members[z]);
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(w, tolerance, det, h) != 0) return out;
    for (int32_t x = 0; x < w; ++x)
        for (int32_t r = 0; r < m; ++r) {
            double s = 0.0;
            for (int32_t z = 0; z < w; ++z)
                s += h[pelox::get_packed_index(x, z)] * S(members[z], refof[r]);
            y[static_cast<int64_t>(x) * m + r] = s;
        }
    out.m_ = m;
    out.position_ = position;
    out.h_ = h;
    out.y_ = y;
    return out;
}

void NonReferenceInverse::weighted_references(int32_t t, const int32_t* instruments, int32_t v,
                                              double* ar) const {
    const int32_t tt = position_[t];
    const double htt = h_[pelox::get_packed_index(tt, tt)];
    const double* yt = y_ + static_cast<int64_t>(tt) * m_;
    for (int32_t x = 0; x < v; ++x) {
        const int32_t ix = position_[instruments[x]];
        const double f = h_[pelox::get_packed_index(ix, tt)] / htt;
        const double* yx = y_ + static_cast<int64_t>(ix) * m_;
        for (int32_t r = 0; r < m_; ++r) ar[static_cast<int64_t>(r) * v + x] = yx[r] - f * yt[r];
    }
}

}  // namespace latent

const char* loading_outcome_name(LoadingOutcome outcome) {
    switch (outcome) {
        case LoadingOutcome::kDone:
            return "done";
        case LoadingOutcome::kTooFewIndicators:
            return "too few indicators";
        case LoadingOutcome::kNoReferenceOfItsOwn:
            return "no reference indicator of its own";
        case LoadingOutcome::kMoreFreeThanInstruments:
            return "more free loadings than instruments";
        case LoadingOutcome::kNotPositiveDefinite:
            return "normal equations not positive definite";
        case LoadingOutcome::kSolveFailed:
            return "solve failed";
        case LoadingOutcome::kNoMemory:
            return "out of memory";
        case LoadingOutcome::kSingularCrossProducts:
            return "singular loading cross products";
    }
    return "unknown";
}

namespace {

using pelox::get_packed_index;

// Cells of one parameter (pattern k x m, parameter index + 1) take the
// mean of their estimates; their pattern cells are negated when done.
void average_shared_loadings(int64_t km, int32_t* P, double* L) {
    for (int64_t x = 0; x < km; ++x) {
        if (P[x] <= 0) continue;
        double sum = 0.0;
        int32_t count = 0;
        for (int64_t y = x; y < km; ++y)
            if (P[y] == P[x]) sum += L[y], ++count;
        if (count > 1) {
            const int32_t id = P[x];
            for (int64_t y = x; y < km; ++y)
                if (P[y] == id) L[y] = sum / count, P[y] = -id;
        }
    }
}

// Work areas of the loadings of one indicator at a time, v instruments
// each.
struct IndicatorWork {
    double* G = nullptr;   // instrument covariances, inverted (packed order v)
    double* Ar = nullptr;  // m x v: G times the instruments' covariances with the references
    double* B = nullptr;   // m x m
    double* N = nullptr;   // normal equations (packed order m)
    double* a = nullptr;   // m
    double* b = nullptr;   // m: the indicator's coefficients on the references
    double* c = nullptr;   // v: the indicator's instrument covariances, then the right side
    double* R = nullptr;   // m x m: the references' loadings
    int32_t* instruments = nullptr;   // v
    int32_t* free_factors = nullptr;  // m
};

// The work areas and the reference arrays, in the order of the pool's
// blocks; false when memory is short.
bool allocate_work(latent::Pool& pool, int32_t n, int32_t k, int32_t m, int32_t v, IndicatorWork* w,
                   latent::LevelReferences* refs) {
    using pelox::packed_size;
    const double A_size = std::max(static_cast<double>(packed_size(m)), static_cast<double>(m) * v);
    const double B_size = std::max(static_cast<double>(packed_size(v)), static_cast<double>(m) * m);
    const double request = (4.0 * m + 24.0) * k + 16.0 * n + 48.0 + 8.0 * (A_size + B_size);
    if (memory_request_too_large(request)) return false;
    w->G = pool.take<double>(packed_size(v));
    w->Ar = pool.take<double>(static_cast<int64_t>(m) * v);
    w->B = pool.take<double>(static_cast<int64_t>(m) * m);
    w->N = pool.take<double>(packed_size(m));
    w->a = pool.take<double>(m);
    w->b = pool.take<double>(m);
    w->c = pool.take<double>(v);
    w->R = pool.take<double>(static_cast<int64_t>(m) * m);
    if (w->R == nullptr || !latent::allocate_level_references(pool, k, m, refs)) return false;
    w->instruments = pool.take<int32_t>(v);
    refs->position = pool.take<int32_t>(k);
    w->free_factors = pool.take<int32_t>(m);
    return w->free_factors != nullptr;
}

// One indicator t regressed on the references through its v instruments
// (the other non-reference indicators), weighted by the inverse of their
// covariance matrix G: B = S_ri G S_ir and a = S_ri G S_it.
class IndicatorRegression {
  public:
    IndicatorRegression(const double* moments, const latent::LevelReferences& refs, int32_t k,
                        int32_t m, int32_t v, const IndicatorWork& w)
        : moments_(moments), refs_(refs), k_(k), m_(m), v_(v), w_(w) {}

    // The covariances among all non-reference indicators inverted once, so
    // that each indicator's instrument block follows by a downdate; when
    // they cannot be inverted, each indicator inverts its own block.
    void invert_non_references(latent::Pool& pool, double tolerance) {
        whole_ = latent::invert_non_references(
            pool, k_, m_, refs_.reference_number, refs_.reference_of,
            [this](int32_t x, int32_t y) { return S(x, y); }, tolerance);
    }

    // From here on an indicator's instruments are those that load on none
    // but its factors, where they are at least as many as its free
    // loadings (indicators load where their row of L, k x m before any
    // estimate, is free or a nonzero value).
    void restrict_to_own_factors(const double* L) {
        loads_.assign(static_cast<size_t>(k_) * m_, 0);
        for (int64_t c = 0; c < static_cast<int64_t>(k_) * m_; ++c)
            loads_[c] = is_missing(L[c]) || L[c] != 0.0 ? 1 : 0;
    }

    // Whether the instruments are restricted to the indicators of each
    // indicator's own factors.
    bool restricted() const { return !loads_.empty(); }

    // The instruments of indicator t with `free` free loadings into
    // w.instruments (with own, restricted as above); returns their count.
    int32_t choose_instruments(int32_t t, int32_t free, bool own) const {
        int32_t nv = 0;
        if (own && restricted()) {
            for (int32_t j = 0; j < k_; ++j)
                if (j != t && refs_.reference_number[j] == 0 && only_factors_of(j, t))
                    w_.instruments[nv++] = j;
            if (nv >= free && nv > 0) return nv;
            nv = 0;
        }
        for (int32_t j = 0; j < k_; ++j)
            if (j != t && refs_.reference_number[j] == 0) w_.instruments[nv++] = j;
        return nv;
    }

    void weigh_instruments(int32_t t, int32_t free, bool own, double tolerance) {
        nv_ = choose_instruments(t, free, own);
        for (int32_t x = 0; x < nv_; ++x) w_.c[x] = S(t, w_.instruments[x]);
        if (whole_.valid() && nv_ == v_)
            whole_.weighted_references(t, w_.instruments, nv_, w_.Ar);
        else
            weigh_by_own_block(tolerance);
        for (int32_t r = 0; r < m_; ++r) {
            for (int32_t q = 0; q < m_; ++q) {
                double s = 0.0;
                for (int32_t x = 0; x < nv_; ++x)
                    s += S(refs_.reference_of[r], w_.instruments[x]) *
                         w_.Ar[static_cast<int64_t>(q) * nv_ + x];
                w_.B[static_cast<int64_t>(r) * m_ + q] = s;
            }
            w_.a[r] = pelox::numeric::compute_dot(w_.c, w_.Ar + static_cast<int64_t>(r) * nv_, nv_);
        }
    }

    // Fixed loadings of row t (L k x m) move to the right side; the free
    // ones are listed in w.free_factors.  Returns their count.
    int32_t move_fixed_loadings(const double* L, int32_t t) const {
        int32_t V = 0;
        for (int32_t r = 0; r < m_; ++r) {
            const double w = L[static_cast<int64_t>(t) * m_ + r];
            if (is_missing(w)) {
                w_.free_factors[V++] = r;
                continue;
            }
            w_.b[r] = w;
            if (w != 0.0)
                for (int32_t j = 0; j < m_; ++j)
                    w_.a[j] -= w_.B[static_cast<int64_t>(j) * m_ + r] * w;
        }
        return V;
    }

    // The V free coefficients: B itself when all are free, else the
    // least-squares system of B's free columns; into w.b.  Row j of B and a
    // is in the units of reference j times those of the column (or of the
    // indicator): each row enters over its reference's standard deviation,
    // so that the fit does not depend on the references' units.
    LoadingOutcome solve_free_coefficients(int32_t V, double tolerance) const {
        const int32_t* freef = w_.free_factors;
        auto Bat = [&](int32_t r, int32_t q) { return w_.B[static_cast<int64_t>(r) * m_ + q]; };
        auto weight = [&](int32_t j) {
            const double v = S(refs_.reference_of[j], refs_.reference_of[j]);
            return !is_missing(v) && std::isgreater(v, 0.0) ? 1.0 / v : 1.0;
        };
        double* rhs = w_.c;  // the instrument covariances are no longer needed
        for (int32_t p = 0; p < V; ++p) {
            for (int32_t q = 0; q <= p; ++q) {
                double s;
                if (V == m_) {
                    s = Bat(freef[p], freef[q]);
                } else {
                    s = 0.0;
                    for (int32_t j = 0; j < m_; ++j)
                        s += weight(j) * Bat(j, freef[p]) * Bat(j, freef[q]);
                }
                w_.N[get_packed_index(p, q)] = s;
            }
            if (V == m_) {
                rhs[p] = w_.a[freef[p]];
            } else {
                double s = 0.0;
                for (int32_t j = 0; j < m_; ++j) s += weight(j) * Bat(j, freef[p]) * w_.a[j];
                rhs[p] = s;
            }
        }
        const startwork::SpdSolve solved =
            startwork::solve_spd_equilibrated(V, tolerance, w_.N, rhs);
        if (solved == startwork::SpdSolve::kNotPositiveDefinite)
            return LoadingOutcome::kNotPositiveDefinite;
        if (solved == startwork::SpdSolve::kSolveFailed) return LoadingOutcome::kSolveFailed;
        for (int32_t p = 0; p < V; ++p) w_.b[freef[p]] = rhs[p];
        return LoadingOutcome::kDone;
    }

  private:
    double S(int32_t x, int32_t y) const {
        return moments_[get_packed_index(refs_.position[x], refs_.position[y])];
    }

    // Whether indicator j loads on none but the factors of indicator t.
    bool only_factors_of(int32_t j, int32_t t) const {
        for (int32_t f = 0; f < m_; ++f)
            if (loads_[static_cast<size_t>(j) * m_ + f] != 0 &&
                loads_[static_cast<size_t>(t) * m_ + f] == 0)
                return false;
        return true;
    }

    // Ar from the inverse of the listed instruments' own covariance block.
    void weigh_by_own_block(double tolerance) const {
        for (int32_t x = 0; x < nv_; ++x)
            for (int32_t y = 0; y <= x; ++y)
                w_.G[get_packed_index(x, y)] = S(w_.instruments[x], w_.instruments[y]);
        double det[2];
        if (pelox::numeric::invert_packed_spd_scaled(nv_, tolerance, det, w_.G) != 0) {
            // A singular instrument block: the instruments enter unweighted.
            for (int32_t x = 0; x < nv_; ++x)
                for (int32_t y = 0; y <= x; ++y) w_.G[get_packed_index(x, y)] = x == y ? 1.0 : 0.0;
        }
        for (int32_t r = 0; r < m_; ++r)
            for (int32_t x = 0; x < nv_; ++x) {
                double s = 0.0;
                for (int32_t y = 0; y < nv_; ++y)
                    s += w_.G[get_packed_index(x, y)] * S(w_.instruments[y], refs_.reference_of[r]);
                w_.Ar[static_cast<int64_t>(r) * nv_ + x] = s;
            }
    }

    const double* moments_;
    const latent::LevelReferences& refs_;
    int32_t k_, m_, v_;
    const IndicatorWork& w_;
    latent::NonReferenceInverse whole_;
    int32_t nv_ = 0;              // instruments of the current indicator
    std::vector<uint8_t> loads_;  // k x m, with own-factor instruments only
};

}  // namespace

LoadingOutcome estimate_loadings_per_indicator(const RAMFORM* form, int32_t n, int32_t k, int32_t m,
                                               const int32_t* indicators, const int32_t* factors,
                                               const double* moments, const int32_t* positions,
                                               double* L, double* M, double tolerance,
                                               STARTRESULT* result) {
    const int32_t v = k - m - 1;  // instruments per indicator
    if (v <= 0) return LoadingOutcome::kTooFewIndicators;
    latent::Pool pool(TASKMEM);
    IndicatorWork w;
    latent::LevelReferences refs;
    if (!allocate_work(pool, n, k, m, v, &w, &refs)) {
        result->slot[START_NO_MEMORY] = 1;
        return LoadingOutcome::kNoMemory;
    }
    auto Lc = [&](int32_t i, int32_t f) -> double& { return L[static_cast<int64_t>(i) * m + f]; };
    const LoadingOutcome chosen =
        latent::choose_level_references(*form, positions, n, k, m, indicators, factors, L, refs);
    if (chosen != LoadingOutcome::kDone) return chosen;

    latent::fix_reference_scales(m, refs, L, false, w.R);

    IndicatorRegression regression(moments, refs, k, m, v, w);
    regression.invert_non_references(pool, tolerance);
    if (available_case_start_moments()) regression.restrict_to_own_factors(L);
    for (int32_t t = 0; t < k; ++t) {
        if (refs.reference_number[t] != 0 || refs.free_count[t] <= 0) continue;
        auto solve = [&](bool own) {
            regression.weigh_instruments(t, refs.free_count[t], own, tolerance);
            const int32_t V = regression.move_fixed_loadings(L, t);
            return V > v ? LoadingOutcome::kMoreFreeThanInstruments
                         : regression.solve_free_coefficients(V, tolerance);
        };
        LoadingOutcome solved = solve(true);
        // Where the own factors' indicators cannot carry the loadings (their
        // system is singular), every other indicator serves.
        if (solved != LoadingOutcome::kDone && regression.restricted()) solved = solve(false);
        if (solved != LoadingOutcome::kDone) return solved;
        // The loadings of t: its coefficients times the references' loadings.
        for (int32_t col = 0; col < m; ++col) {
            double s = 0.0;
            for (int32_t r = 0; r < m; ++r) s += w.b[r] * w.R[static_cast<int64_t>(r) * m + col];
            Lc(t, col) = s;
        }
    }
    // Cells of one parameter take the mean of their estimates.
    average_shared_loadings(static_cast<int64_t>(k) * m, refs.pattern, L);
    return latent::invert_loading_cross_products(k, m, L, M, tolerance)
               ? LoadingOutcome::kDone
               : LoadingOutcome::kSingularCrossProducts;
}

}  // namespace pelox::start
