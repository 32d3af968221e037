// Loadings of one level of the fallback latent-variable method: the first F
// principal axes of the indicators' covariance matrix (reduced by start
// values of the unique parts when the indicators carry error terms), with
// their columns matched to the model's loading pattern and rotated towards
// it, obliquely when every factor covariance is free and orthogonally (the
// polar factor closest to the target) otherwise.  Fixed loadings keep
// their values.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "numeric/cholesky_packed.h"
#include "numeric/sweep.h"
#include "numeric/symmetric_eigen.h"
#include "packed_index.h"
#include "start/latent_levels.h"
#include "start/target_rotation.h"

using pelox::core::memory_request_too_large;
using pelox::core::TASKMEM;

namespace pelox::start {

namespace latent {

namespace {

using pelox::get_packed_index;

using pelox::packed_size;

constexpr double kEpsilon = 1.110223024625157e-16;
constexpr double kTinyEigenvalue = 1.491668147e-154;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
// Share of the unique variance taken from the inverse's diagonal, per
// factor-to-indicator ratio, and of the squared variance otherwise.
constexpr double kUniqueShareSlope = 0.5;
constexpr double kFallbackUniqueShare = 0.36;
constexpr double kRidge = 0.001;

struct Level {
    const RAMFORM& form;
    const double* moments;
    const int32_t* positions;
    int32_t n, I, F;
    const int32_t* indicators;
    const int32_t* factors;
    double* lambda;  // I x F, factor by factor
    double tolerance;
    double& at(int32_t k, int32_t f) const { return lambda[static_cast<int64_t>(f) * I + k]; }
};

void extract_s(const Level& v, const int32_t* pos, double* S) {
    for (int32_t i = 0; i < v.I; ++i)
        for (int32_t j = 0; j <= i; ++j)
            S[get_packed_index(i, j)] = v.moments[get_packed_index(pos[i], pos[j])];
}

bool indicators_error_free(const Level& v) {
    const SPARSEBLOCK& e = v.form.pdd;
    for (int32_t x = 0; x < e.parm_count; ++x)
        if (v.indicators[v.positions[e.parm_entries[x].row]] > 0 &&
            v.indicators[v.positions[e.parm_entries[x].column]] > 0)
            return false;
    for (int32_t x = 0; x < e.fixed_count; ++x) {
        const FIXEDENTRY& fe = e.fixed_entries[x];
        if (v.indicators[v.positions[fe.row]] > 0 && v.indicators[v.positions[fe.column]] > 0 &&
            !(fe.value == 0.0))
            return false;
    }
    return true;
}

bool factor_covariances_all_free(const Level& v) {
    const SPARSEBLOCK& e = v.form.pii;
    for (int32_t g = 1; g <= v.F; ++g)
        for (int32_t h = 1; h <= g; ++h) {
            bool found = false;
            for (int32_t x = 0; x < e.parm_count && !found; ++x) {
                int32_t a, b;
                covariance_positions(v.form, RAM_PII, e.parm_entries[x].row,
                                     e.parm_entries[x].column, v.positions, &a, &b);
                found = (v.factors[a] == g && v.factors[b] == h) ||
                        (v.factors[a] == h && v.factors[b] == g);
            }
            if (!found) return false;
        }
    return true;
}

// Start values of the unique standard deviations d.
void unique_deviations(const Level& v, const int32_t* pos, const double* S, double* d) {
    const int32_t nobs = v.form.n_exo_obs + v.form.n_endo_obs;
    bool from_inverse = true;
    for (int32_t k = 0; k < v.I; ++k) from_inverse = from_inverse && pos[k] < nobs;
    if (from_inverse) {
        Pool pool(TASKMEM);
        const int64_t po = packed_size(nobs);
        double* inv = memory_request_too_large(8.0 * static_cast<double>(po))
                          ? nullptr
                          : pool.take<double>(po);
        from_inverse = inv != nullptr;
        for (int64_t x = 0; x < po && from_inverse; ++x) {
            inv[x] = v.moments[x];
            from_inverse = !is_missing(inv[x]);
        }
        double det[2];
        if (from_inverse)
            from_inverse =
                pelox::numeric::invert_packed_spd_scaled(nobs, v.tolerance, det, inv) == 0;
        for (int32_t k = 0; k < v.I && from_inverse; ++k) {
            const double skk = inv[get_packed_index(pos[k], pos[k])];
            // (S^-1)_kk s_kk = 1 / (1 - R_k^2) whatever the variable's units.
            if (std::isless(skk * v.moments[get_packed_index(pos[k], pos[k])], kEpsilon))
                from_inverse = false;
            else
                d[k] = (1.0 - kUniqueShareSlope * v.F / v.I) / skk;
        }
    }
    if (!from_inverse)
        for (int32_t k = 0; k < v.I; ++k) {
            const double s = S[get_packed_index(k, k)];
            d[k] = kFallbackUniqueShare * s * s;
        }
    for (int32_t k = 0; k < v.I; ++k) d[k] = std::sqrt(d[k]);

    // Fixed error variances set the scale of the free ones.
    const SPARSEBLOCK& e = v.form.pdd;
    double product = 1.0;
    int32_t c = 0;
    for (int32_t x = 0; x < e.fixed_count; ++x) {
        const FIXEDENTRY& fe = e.fixed_entries[x];
        const int32_t k = fe.row == fe.column ? v.indicators[v.positions[fe.row]] - 1 : -1;
        if (k < 0 || !std::isgreater(d[k], kEpsilon) || is_missing(fe.value)) continue;
        product *= fe.value / d[k];
        ++c;
    }
    if (c > 0) {
        const double g = std::isless(product, 0.0) ? 1.0 : std::pow(product, 1.0 / c);
        for (int32_t x = 0; x < e.parm_count; ++x) {
            const PARMENTRY& pe = e.parm_entries[x];
            const int32_t k = pe.row == pe.column ? v.indicators[v.positions[pe.row]] - 1 : -1;
            if (k >= 0) d[k] *= g;
        }
    }
    for (int32_t x = 0; x < e.fixed_count; ++x) {
        const FIXEDENTRY& fe = e.fixed_entries[x];
        const int32_t k = fe.row == fe.column ? v.indicators[v.positions[fe.row]] - 1 : -1;
        if (k >= 0) d[k] = fe.value;
    }
    const bool covariances = analyses_covariances(v.form);
    for (int32_t k = 0; k < v.I; ++k) {
        if (is_missing(d[k]) || std::isless(d[k], 0.0)) d[k] = 0.0;
        if (!covariances && std::isgreater(d[k], 1.0)) d[k] = 1.0;
    }
}

// Writes the pattern (free: missing, fixed: value) or, with `from`, the
// target (free: the current loading) into P; returns the free count.
int32_t pattern(const Level& v, double* P, const double* from) {
    for (int64_t x = 0; x < static_cast<int64_t>(v.I) * v.F; ++x) P[x] = 0.0;
    int32_t free_count = 0;
    for_each_path_entry(v.form, v.positions, [&](const PathEntry& e) {
        const int32_t k = v.indicators[e.target], f = v.factors[e.source];
        if (k <= 0 || f <= 0) return;
        const int64_t x = static_cast<int64_t>(f - 1) * v.I + (k - 1);
        if (e.free) {
            P[x] = from != nullptr ? from[x] : missing_value();
            ++free_count;
        } else {
            P[x] = e.value;
        }
    });
    return free_count;
}

bool eigen_accepted(int rc, const double* e, int32_t F, double bound, double* lambda_min) {
    if (rc < 0) return false;
    for (int32_t f = 0; f < F; ++f)
        if (!std::isgreater(e[f], bound)) {
            *lambda_min = e[F - 1];
            return false;
        }
    return true;
}

// Lambda := Lambda T for T F x F column by column (T[j*F + g]).
void multiply_right(const Level& v, const double* T, double* row) {
    for (int32_t k = 0; k < v.I; ++k) {
        for (int32_t j = 0; j < v.F; ++j) {
            double s = 0.0;
            for (int32_t g = 0; g < v.F; ++g)
                s += v.at(k, g) * T[static_cast<int64_t>(j) * v.F + g];
            row[j] = s;
        }
        for (int32_t j = 0; j < v.F; ++j) v.at(k, j) = row[j];
    }
}

// Work areas of the level's loadings in its task pool.
struct LoadingWork {
    int32_t* pos = nullptr;  // matrix position of indicator k
    double* S = nullptr;     // the indicators' moments, packed order I
    double* P = nullptr;     // I x F: the pattern, then the target
    double* d = nullptr;     // I: unique deviations
    double* e = nullptr;     // I: eigenvalues, then a row of work
    double* T = nullptr;     // F x F
    double* X = nullptr;     // F x F
    double* work = nullptr;
};

// Every area or none: false when memory is short.
bool allocate_work(Pool& pool, int32_t I, int32_t F, LoadingWork* w) {
    const int64_t pi = packed_size(I), ff = static_cast<int64_t>(F) * F;
    const int64_t work_size =
        std::max<int64_t>(9 * static_cast<int64_t>(I), ff + 3 * static_cast<int64_t>(F));
    w->pos = pool.take<int32_t>(I);
    w->S = pool.take<double>(pi);
    w->P = pool.take<double>(static_cast<int64_t>(I) * F);
    w->d = pool.take<double>(I);
    w->e = pool.take<double>(I);
    w->T = pool.take<double>(ff);
    w->X = pool.take<double>(ff);
    w->work = pool.take<double>(work_size);
    return w->work != nullptr;
}

// The first F principal axes into lambda, scaled by the roots of their
// eigenvalues: of the reduced matrix S - D^2, then of S itself, then of S
// with a ridge on its diagonal.  False when none has F positive
// eigenvalues.
bool principal_axes(const Level& v, bool error_free, const LoadingWork& w) {
    const int32_t I = v.I, F = v.F;
    double lambda_min = 0.0;
    if (!error_free)
        for (int32_t k = 0; k < I; ++k) w.S[get_packed_index(k, k)] -= w.d[k];
    int rc = pelox::numeric::compute_symmetric_eigen_packed(I, w.S, w.e, F, v.lambda, w.work);
    bool accepted = eigen_accepted(rc, w.e, F, kTinyEigenvalue, &lambda_min);
    if (!accepted && !error_free) {
        extract_s(v, w.pos, w.S);
        rc = pelox::numeric::compute_symmetric_eigen_packed(I, w.S, w.e, F, v.lambda, w.work);
        accepted = eigen_accepted(rc, w.e, F, kSmallestNormal, &lambda_min);
    }
    if (!accepted) {
        extract_s(v, w.pos, w.S);
        const double ridge = std::isless(lambda_min, 0.0) ? kRidge - lambda_min : kRidge;
        for (int32_t k = 0; k < I; ++k) w.S[get_packed_index(k, k)] += ridge;
        rc = pelox::numeric::compute_symmetric_eigen_packed(I, w.S, w.e, F, v.lambda, w.work);
        double ignored = 0.0;
        if (!eigen_accepted(rc, w.e, F, kSmallestNormal, &ignored)) return false;
    }
    for (int32_t f = 0; f < F; ++f) {
        const double s = std::sqrt(w.e[f]);
        for (int32_t k = 0; k < I; ++k) v.at(k, f) *= s;
    }
    return true;
}

// Column matching: the pattern columns (P) with most fixed elements first
// take the axis closest to them; count is F ints of work.
void match_columns(const Level& v, const double* P, int32_t* count) {
    const int32_t I = v.I, F = v.F;
    for (int32_t f = 0; f < F; ++f) {
        count[f] = 0;
        for (int32_t k = 0; k < I; ++k)
            if (!is_missing(P[static_cast<int64_t>(f) * I + k])) ++count[f];
    }
    for (;;) {
        int32_t p = -1;
        for (int32_t f = 0; f < F; ++f)
            if (count[f] > 0 && (p < 0 || count[f] > count[p])) p = f;
        if (p < 0) break;
        int32_t q = -1;
        double best = DBL_MAX;
        for (int32_t c = 0; c < F; ++c) {
            if (count[c] <= 0) continue;
            double sum = 0.0;
            for (int32_t k = 0; k < I; ++k) {
                const double t = P[static_cast<int64_t>(p) * I + k];
                if (is_missing(t)) continue;
                const double diff = t - v.at(k, c);
                sum += diff * diff;
            }
            if (std::isless(sum, best)) best = sum, q = c;
        }
        if (q < 0) break;
        if (q != p)
            for (int32_t k = 0; k < I; ++k) std::swap(v.at(k, p), v.at(k, q));
        count[p] = 0;
    }
}

// Rotation towards the target (free loadings: their current values):
// oblique when every factor covariance is free and the transformation T
// keeps the factors distinct (T T' invertible), else orthogonal.
void rotate_towards_pattern(const Level& v, bool oblique, const LoadingWork& w) {
    const int32_t F = v.F;
    pattern(v, w.P, v.lambda);
    bool rotated = false;
    if (oblique &&
        pelox::numeric::sweep_projected_matrix(v.I, F, v.lambda, w.P, w.T, w.work) == 0) {
        multiply_right(v, w.T, w.e);
        for (int32_t a = 0; a < F; ++a)
            for (int32_t b = 0; b <= a; ++b) {
                double s = 0.0;
                for (int32_t g = 0; g < F; ++g)
                    s +=
                        w.T[static_cast<int64_t>(g) * F + a] * w.T[static_cast<int64_t>(g) * F + b];
                w.X[get_packed_index(a, b)] = s;
            }
        double det[2];
        rotated = pelox::numeric::invert_packed_spd_scaled(F, v.tolerance, det, w.X) == 0;
        if (!rotated) pattern(v, w.P, v.lambda);
    }
    // Orthogonal: the polar factor closest to the target.
    if (!rotated) rotate_towards_target(v.I, F, v.lambda, w.P);
}

}  // namespace

int estimate_level_loadings(const RAMFORM& form, const double* moments, const int32_t* positions,
                            int32_t n, int32_t I, int32_t F, const int32_t* indicators,
                            const int32_t* factors, double* lambda, double tolerance) {
    const Level v{form, moments, positions, n, I, F, indicators, factors, lambda, tolerance};
    Pool pool(TASKMEM);
    LoadingWork w;
    if (!allocate_work(pool, I, F, &w)) return kStartNoMemory;
    for (int32_t i = 0; i < n; ++i)
        if (indicators[i] > 0 && indicators[i] <= I) w.pos[indicators[i] - 1] = i;
    extract_s(v, w.pos, w.S);

    const bool error_free = indicators_error_free(v);
    const bool oblique = factor_covariances_all_free(v);
    for (int32_t k = 0; k < I; ++k) w.d[k] = 0.0;
    if (!error_free) unique_deviations(v, w.pos, w.S, w.d);

    const int32_t free_count = pattern(v, lambda, nullptr);
    for (int64_t x = 0; x < static_cast<int64_t>(I) * F; ++x) w.P[x] = lambda[x];
    if (free_count == 0) return 0;
    if (!principal_axes(v, error_free, w)) return -4;
    int32_t* count = pool.take<int32_t>(F);
    if (count == nullptr) return kStartNoMemory;
    match_columns(v, w.P, count);
    rotate_towards_pattern(v, oblique, w);
    return 0;
}

}  // namespace latent

}  // namespace pelox::start
