// Assembly of a group's implied moments and scatter of moment derivatives.
#include "evaluate/moment_scatter.h"

#include "packed_index.h"

using pelox::packed_size;

namespace pelox::evaluate {

void assemble_implied_moments(const FORMSIZES& s, const double* moments, const double* means,
                              const int32_t* map, bool with_means, double* sigma, double* mu) {
    const int64_t u = s.n_endo, m = s.n_exo, p = s.n_exo_obs;
    const int64_t L = observed_endo_count(s);
    int64_t at = 0;  // position in the map
    auto put = [&](double* target, double value) {
        const int32_t k = map[at++];
        if (k >= 0) target[k] = value;
    };
    // Block 1: the observed endogenous triangle is the leading L(L+1)/2 part.
    for (int64_t k = 0; k < packed_size(L); ++k) put(sigma, moments[k]);
    const double* cross = moments + packed_size(u);
    for (int64_t k = 0; k < p; ++k)
        for (int64_t i = 0; i < L; ++i) put(sigma, cross[k * u + i]);
    const double* exo = cross + m * u;
    for (int64_t k = 0; k < packed_size(p); ++k) put(sigma, exo[k]);
    if (!with_means || means == nullptr) return;
    for (int64_t i = 0; i < L; ++i) put(mu, means[i]);
    for (int64_t k = 0; k < p; ++k) put(mu, means[u + k]);
}

void scatter_moment_derivatives(double* cov_out, double* mean_out, const MOMENTDERIV& d,
                                const int32_t rows[5], const int32_t* map, const FORMSIZES& s,
                                bool with_means) {
    const int64_t L = observed_endo_count(s), p = s.n_exo_obs;
    const int64_t len[5] = {packed_size(L), p * L, packed_size(p), L, p};
    const double* field[5] = {d.d_endo_cov, d.d_cross_cov, d.d_exo_cov, d.d_endo_mean,
                              d.d_exo_mean};
    int64_t at = 0;
    for (int b = 0; b < 5; ++b) {
        if (b == 3 && !with_means) return;
        double* target = b < 3 ? cov_out : mean_out;
        if (rows[b] >= 0 && field[b] != nullptr) {
            const double* row = field[b] + rows[b] * len[b];
            for (int64_t k = 0; k < len[b]; ++k) {
                const int32_t pos = map[at + k];
                if (pos >= 0) target[pos] = row[k];
            }
        }
        at += len[b];
    }
}

}  // namespace pelox::evaluate
