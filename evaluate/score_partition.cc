// The latent-score partition of a RAM-form model and the weights on it.
#include "evaluate/score_partition.h"

#include "evaluate/ram_access.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// Form position of endogenous variable k (natural order, observed first).
int endogenous_position(const RAMFORM& f, int k) {
    // A form that is not recursive is taken to be in natural order already. Otherwise the explicit
    // order is used first, then a search of the variable references, and k itself when neither
    // finds a position.
    if (!f.recursive) return k;
    if (f.endo_order != nullptr) return f.endo_order[k];
    if (f.variable_refs != nullptr)
        for (int pos = 0; pos < f.n_endo; ++pos)
            if (f.variable_refs[pos] != nullptr && f.variable_refs[pos]->index == k) return pos;
    return k;
}

// Natural index of the endogenous variable at form position pos.
int natural_index(const RAMFORM& f, int pos) {
    // This goes the opposite way to endogenous_position, and it relies on the variable references
    // alone; without one the position is returned unchanged.
    if (!f.recursive || f.variable_refs == nullptr || f.variable_refs[pos] == nullptr) return pos;
    return f.variable_refs[pos]->index;
}

}  // namespace

int partition_score_weights(SCOREPARTITION* p, const RAMFORM& f, const RamWork& w, const double* pv,
                            int include_latent, int kind, ScoreWeightStore* s) {
    *p = SCOREPARTITION{};
    const int nx = f.n_exo_obs, ny = f.n_endo_obs, u = f.n_endo, m = f.n_exo;
    // Without B the latent endogenous variables are left out even when asked for, and w.t is then
    // never read.
    const bool latent = include_latent != 0 && !f.no_b;
    const int nle = latent ? u - ny : 0;
    // The factors are the latent exogenous variables followed by any latent endogenous ones. With
    // u = 6, ny = 4, m = 3 and nx = 1 that makes 2 + 2 = 4.
    const int e = nle + m - nx;
    p->n_exogenous_observed = nx;
    p->n_endogenous_observed = ny;
    p->n_latent_endogenous = nle;
    p->n_factors = e;
    // Each assign both sizes and clears its array, so a store can be reused and blocks that the
    // form lacks stay at zero.
    s->factor_effects.assign(static_cast<size_t>(e) * ny, 0.0);
    s->error_covariance.assign(static_cast<size_t>(packed_size(ny)), 0.0);
    s->intercepts.assign(static_cast<size_t>(ny), 0.0);
    s->exogenous_effects.assign(static_cast<size_t>(nx) * ny, 0.0);
    const int g = nx + e;
    s->joint_covariance.assign(kind == 2 && g > 0 ? static_cast<size_t>(packed_size(g)) : 0, 0.0);
    std::vector<int> pos(static_cast<size_t>(u));
    // Work arrays are indexed by form position and the partition by natural order; pos translates
    // between them throughout this function.
    for (int k = 0; k < u; ++k) pos[k] = endogenous_position(f, k);

    if (!w.intercept_means.empty())
        for (int j = 0; j < ny; ++j) s->intercepts[j] = w.intercept_means[pos[j]];
    if (!f.no_gamma && !w.t_gamma.empty()) {
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < ny; ++j) {
                // Each exogenous variable has a row of u effects. The first nx rows go to the
                // observed exogenous variables and the rest to the first factors.
                const double v = w.t_gamma[static_cast<size_t>(i) * u + pos[j]];
                if (i < nx)
                    s->exogenous_effects[static_cast<size_t>(i) * ny + j] = v;
                else
                    s->factor_effects[static_cast<size_t>(i - nx) * ny + j] = v;
            }
    }
    // Rows for latent endogenous factors start after the m - nx latent exogenous ones, so k = ny
    // fills row m - nx.
    for (int k = ny; latent && k < u; ++k)
        for (int j = 0; j < ny; ++j)
            s->factor_effects[static_cast<size_t>(m - nx + k - ny) * ny + j] =
                w.t[static_cast<size_t>(pos[k]) * u + pos[j]];
    // The latent exogenous means move the intercepts along their effects.
    if (m > nx) {
        // This needs the factor effects filled in above. Means of observed exogenous variables are
        // skipped, as those variables enter through their own values. A latent mean of 2 with an
        // effect of 0.5 raises the intercept by 1.
        for_each_element(f, RAM_WI, pv, [&](int32_t, int32_t k, int32_t, double v, double) {
            if (k < nx) return;
            for (int j = 0; j < ny; ++j)
                s->intercepts[j] += v * s->factor_effects[static_cast<size_t>(k - nx) * ny + j];
        });
    }
    if (!w.residual_cov.empty())
        for (int i = 0; i < ny; ++i)
            for (int j = 0; j <= i; ++j)
                s->error_covariance[packed_index(i, j)] =
                    w.residual_cov[packed_index(pos[i], pos[j])];
    if (kind == 2 && g > 0) {
        // In packed storage the leading m × m block is a prefix of the larger matrix, so a
        // straight copy puts it in place. The second bound leaves zeros where the work has no
        // exogenous covariances.
        for (int k = 0; k < packed_size(m) && k < static_cast<int>(w.exo_cov.size()); ++k)
            s->joint_covariance[k] = w.exo_cov[k];
        if (latent) {
            // Elements that touch an observed endogenous variable are skipped. The others move
            // behind the m exogenous variables: with m = 3 and ny = 4, natural index 5 lands at
            // row 4.
            for_each_element(f, RAM_PDD, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
                const int nr = natural_index(f, r), nc = natural_index(f, c);
                if (nr < ny || nc < ny) return;
                s->joint_covariance[packed_index(m + nr - ny, m + nc - ny)] = v;
            });
        }
    }
    // The pointers are taken last, once no array will be resized. The partition is valid only
    // while the store lives and is not filled again.
    p->factor_effects = s->factor_effects.data();
    p->error_covariance = s->error_covariance.data();
    p->intercepts = s->intercepts.data();
    p->exogenous_effects = s->exogenous_effects.data();
    p->joint_covariance = s->joint_covariance.empty() ? nullptr : s->joint_covariance.data();
    return 0;
}

// The caller must set the record's partition, kind and latent flag beforehand; the partition is
// filled before anything else is derived from it.
int compute_latent_score_weights(SCOREWEIGHTS* r, const RAMFORM& f, const RamWork& w,
                                 const double* pv, ScoreWeightStore* s) {
    partition_score_weights(r->partition, f, w, pv, r->include_latent_endogenous, r->kind, s);
    const SCOREPARTITION& p = *r->partition;
    const int nx = p.n_exogenous_observed, ny = p.n_endogenous_observed, e = p.n_factors;
    // On this return the partition is filled, but the record's matrix pointers have not been set.
    if (ny - e < 1) return kScoreWeightsNoDf;
    s->residual_weight.assign(static_cast<size_t>(packed_size(ny)), 0.0);
    r->residual_weight = s->residual_weight.data();
    // Clearing these keeps pointers from an earlier use out of the record; for kind 1 they stay
    // null.
    r->joint_buffer = r->score_coefficients = r->residual_projector = nullptr;
    if (r->kind == 2) {
        // One allocation holds three pieces in turn: the packed joint matrix, ny × e score
        // coefficients and the ny × ny projector. With nx = 1, ny = 4 and e = 2 that is 15 + 8 +
        // 16 = 39 doubles. Without factors only a packed matrix of order nx is needed.
        const size_t n =
            e > 0 ? static_cast<size_t>(packed_size(nx + ny)) + static_cast<size_t>(ny) * (ny + e)
                  : static_cast<size_t>(packed_size(nx));
        s->joint_buffer.assign(n, 0.0);
        r->joint_buffer = s->joint_buffer.data();
        if (e > 0) {
            r->score_coefficients = r->joint_buffer + packed_size(nx + ny);
            r->residual_projector = r->score_coefficients + static_cast<size_t>(ny) * e;
        }
    }
    return build_score_weight_matrices(r->residual_weight, r->joint_buffer, r->score_coefficients,
                                       r->residual_projector, r->partition, 0, r->kind);
}

}  // namespace pelox::evaluate
