// Loadings of one level of the primary latent-variable method by reference
// indicators and instrumental variables: one reference indicator per factor
// fixes the factor's scale; every other indicator is regressed on the
// references by two-stage least squares, with the remaining non-reference
// indicators as instruments (their covariances with the references carry the
// factors' covariances, free of the references' unique parts).
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/memory_pools.h"
#include "core/missing.h"
#include "numeric/blas_vectors.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "start/latent_levels.h"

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

int choose_reference_indicators(int32_t k, int32_t m, const double* L, int32_t* zero_count,
                                int32_t* free_count, int32_t* reference_number,
                                int32_t* reference_of, int32_t* z) {
    if (k < 1) return -1;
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
        if (best < 0) return c == 0 ? -1 : -2;
        reference_number[best] = c + 1;
        reference_of[c] = best;
        for (int32_t f = 0; f < m; ++f) {
            if (c == 0) z[f] = 0;
            if (is_zero(at(best, f))) ++z[f];
        }
    }
    return 0;
}

bool invert_loading_cross_products(int32_t k, int32_t m, const double* L, double* M,
                                   double tolerance) {
    for (int32_t a = 0; a < m; ++a)
        for (int32_t b = 0; b <= a; ++b)
            M[pelox::get_packed_index(a, b)] = pelox::compute_dot_strided(L + a, m, L + b, m, k);
    double det[2];
    return pelox::invert_packed_spd(m, tolerance, det, M) == 0;
}

NonReferenceInverse invert_non_references(Pool& pool, int32_t k, int32_t m, const int32_t* refnum,
                                          const int32_t* refof,
                                          const std::function<double(int32_t, int32_t)>& S,
                                          double tolerance) {
    NonReferenceInverse out;
    const int32_t w = k - m;
    if (w < 1) return out;
    int32_t* position = pool.ints(k);
    double* h = position ? pool.doubles(pelox::packed_size(w)) : nullptr;
    double* y = h ? pool.doubles(static_cast<int64_t>(w) * m) : nullptr;
    int32_t* members = y ? pool.ints(w) : nullptr;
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
    if (pelox::invert_packed_spd(w, tolerance, det, h) != 0) return out;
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

int estimate_loadings_per_indicator(const RAMFORM* form, int32_t n, int32_t k, int32_t m,
                                    const int32_t* indicators, const int32_t* factors,
                                    const double* moments, const int32_t* positions, double* L,
                                    double* M, double tolerance, STARTRESULT* result) {
    using pelox::get_packed_index;
    using pelox::packed_size;
    const int32_t v = k - m - 1;  // instruments per indicator
    if (v <= 0) return -1;
    const double A_size = std::max(m * (m + 1) / 2.0, static_cast<double>(m) * v);
    const double B_size = std::max(v * (v + 1) / 2.0, static_cast<double>(m) * m);
    const double request = (4.0 * m + 24.0) * k + 16.0 * n + 48.0 + 8.0 * (A_size + B_size);
    latent::Pool pool(TASKMEM);
    const int64_t km = static_cast<int64_t>(k) * m;
    double *G = nullptr, *Ar = nullptr, *B = nullptr, *N = nullptr, *a = nullptr, *b = nullptr,
           *c = nullptr, *R = nullptr;
    int32_t *P = nullptr, *zeros = nullptr, *frees = nullptr, *refnum = nullptr, *refof = nullptr,
            *z = nullptr, *instr = nullptr, *ipos = nullptr, *freef = nullptr;
    if (!memory_request_too_large(request)) {
        G = pool.doubles(packed_size(v));
        Ar = G ? pool.doubles(static_cast<int64_t>(m) * v) : nullptr;
        B = Ar ? pool.doubles(static_cast<int64_t>(m) * m) : nullptr;
        N = B ? pool.doubles(packed_size(m)) : nullptr;
        a = N ? pool.doubles(m) : nullptr;
        b = a ? pool.doubles(m) : nullptr;
        c = b ? pool.doubles(v) : nullptr;
        R = c ? pool.doubles(static_cast<int64_t>(m) * m) : nullptr;
        P = R ? pool.ints(km) : nullptr;
        zeros = P ? pool.ints(k) : nullptr;
        frees = zeros ? pool.ints(k) : nullptr;
        refnum = frees ? pool.ints(k) : nullptr;
        refof = refnum ? pool.ints(m) : nullptr;
        z = refof ? pool.ints(m) : nullptr;
        instr = z ? pool.ints(v) : nullptr;
        ipos = instr ? pool.ints(k) : nullptr;
        freef = ipos ? pool.ints(m) : nullptr;
    }
    if (freef == nullptr) {
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    for (int32_t i = 0; i < n; ++i)
        if (indicators[i] > 0 && indicators[i] <= k) ipos[indicators[i] - 1] = i;
    auto S = [&](int32_t x, int32_t y) { return moments[get_packed_index(ipos[x], ipos[y])]; };
    auto Lc = [&](int32_t i, int32_t f) -> double& { return L[static_cast<int64_t>(i) * m + f]; };

    latent::loading_parameter_pattern(*form, positions, k, m, indicators, factors, P);
    const int rc = latent::choose_reference_indicators(k, m, L, zeros, frees, refnum, refof, z);
    if (rc != 0) return rc;

    // The references fix the scale of their factors.
    for (int32_t r = 0; r < m; ++r) {
        const int32_t i = refof[r];
        for (int32_t f = 0; f < m; ++f) {
            if (is_missing(Lc(i, f))) Lc(i, f) = 1.0;
            R[static_cast<int64_t>(r) * m + f] = Lc(i, f);
        }
    }

    const latent::NonReferenceInverse whole =
        latent::invert_non_references(pool, k, m, refnum, refof, S, tolerance);
    for (int32_t t = 0; t < k; ++t) {
        if (refnum[t] != 0 || frees[t] <= 0) continue;
        int32_t nv = 0;
        for (int32_t j = 0; j < k; ++j)
            if (j != t && refnum[j] == 0) instr[nv++] = j;
        for (int32_t x = 0; x < v; ++x) c[x] = S(t, instr[x]);
        if (whole.valid()) {
            whole.weighted_references(t, instr, v, Ar);
        } else {
            for (int32_t x = 0; x < v; ++x)
                for (int32_t y = 0; y <= x; ++y) G[get_packed_index(x, y)] = S(instr[x], instr[y]);
            double det[2];
            if (pelox::invert_packed_spd(v, tolerance, det, G) != 0) {
                // A singular instrument block: the instruments enter unweighted.
                for (int32_t x = 0; x < v; ++x)
                    for (int32_t y = 0; y <= x; ++y) G[get_packed_index(x, y)] = x == y ? 1.0 : 0.0;
            }
            for (int32_t r = 0; r < m; ++r)
                for (int32_t x = 0; x < v; ++x) {
                    double s = 0.0;
                    for (int32_t y = 0; y < v; ++y)
                        s += G[get_packed_index(x, y)] * S(instr[y], refof[r]);
                    Ar[static_cast<int64_t>(r) * v + x] = s;
                }
        }
        for (int32_t r = 0; r < m; ++r) {
            for (int32_t q = 0; q < m; ++q) {
                double s = 0.0;
                for (int32_t x = 0; x < v; ++x)
                    s += S(refof[r], instr[x]) * Ar[static_cast<int64_t>(q) * v + x];
                B[static_cast<int64_t>(r) * m + q] = s;
            }
            a[r] = pelox::compute_dot(c, Ar + static_cast<int64_t>(r) * v, v);
        }
        // Fixed loadings of t leave the unknowns.
        int32_t V = 0;
        for (int32_t r = 0; r < m; ++r) {
            const double w = Lc(t, r);
            if (is_missing(w)) {
                freef[V++] = r;
                continue;
            }
            b[r] = w;
            if (w != 0.0)
                for (int32_t j = 0; j < m; ++j) a[j] -= B[static_cast<int64_t>(j) * m + r] * w;
        }
        if (V > v) return -3;
        // Normal equations of the free coefficients: B itself when all are
        // free, else the least-squares system of B's free columns.
        double* rhs = c;  // the instrument covariances are no longer needed
        for (int32_t p = 0; p < V; ++p) {
            for (int32_t q = 0; q <= p; ++q) {
                double s;
                if (V == m) {
                    s = B[static_cast<int64_t>(freef[p]) * m + freef[q]];
                } else {
                    s = 0.0;
                    for (int32_t j = 0; j < m; ++j)
                        s += B[static_cast<int64_t>(j) * m + freef[p]] *
                             B[static_cast<int64_t>(j) * m + freef[q]];
                }
                N[get_packed_index(p, q)] = s;
            }
            if (V == m) {
                rhs[p] = a[freef[p]];
            } else {
                double s = 0.0;
                for (int32_t j = 0; j < m; ++j)
                    s += B[static_cast<int64_t>(j) * m + freef[p]] * a[j];
                rhs[p] = s;
            }
        }
        double logdet = 0.0;
        if (pelox::factor_cholesky_packed(V, tolerance, &logdet, N) != 0) return -4;
        if (pelox::solve_lower_packed(V, 1, N, rhs) != 0) return -5;
        for (int32_t p = 0; p < V; ++p) b[freef[p]] = rhs[p];
        for (int32_t col = 0; col < m; ++col) {
            double s = 0.0;
            for (int32_t r = 0; r < m; ++r) s += b[r] * R[static_cast<int64_t>(r) * m + col];
            Lc(t, col) = s;
        }
    }

    // Cells of one parameter take the mean of their estimates.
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

    return latent::invert_loading_cross_products(k, m, L, M, tolerance) ? 0 : 99;
}
