// Assembly of a group's implied moments and scatter of moment derivatives.
#include "evaluate/moment_scatter.h"

#include <algorithm>

#include "packed_index.h"

using pelox::packed_index;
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

namespace {

// Calls visit(covariance, position, value) for every element of one
// parameter's derivative rows that the map carries into the group's order.
// With `cover` (ascending variables whose rows and columns hold every
// nonzero of the first block's row) only those elements of the first
// block are visited.
template <class Visit>
void visit_moment_derivatives(const MOMENTDERIV& d, const int32_t rows[5], const int32_t* map,
                              const FORMSIZES& s, bool with_means, Visit visit,
                              const std::vector<int32_t>* cover = nullptr) {
    const int64_t L = observed_endo_count(s), p = s.n_exo_obs;
    const int64_t len[5] = {packed_size(L), p * L, packed_size(p), L, p};
    const double* field[5] = {d.d_endo_cov, d.d_cross_cov, d.d_exo_cov, d.d_endo_mean,
                              d.d_exo_mean};
    int64_t at = 0;
    for (int b = 0; b < 5; ++b) {
        if (b == 3 && !with_means) return;
        if (b == 0 && cover != nullptr && rows[b] >= 0 && field[b] != nullptr) {
            const double* row = field[b] + rows[b] * len[b];
            for (const int32_t c : *cover)
                for (int64_t t = 0; t < L; ++t) {
                    // A pair of two covered variables is visited once, from
                    // the smaller.
                    if (t < c && std::binary_search(cover->begin(), cover->end(), t)) continue;
                    const int64_t k = packed_index(c, t);
                    const int32_t pos = map[k];
                    if (pos >= 0) visit(true, pos, row[k]);
                }
        } else if (rows[b] >= 0 && field[b] != nullptr) {
            const double* row = field[b] + rows[b] * len[b];
            for (int64_t k = 0; k < len[b]; ++k) {
                const int32_t pos = map[at + k];
                if (pos >= 0) visit(b < 3, pos, row[k]);
            }
        }
        at += len[b];
    }
}

}  // namespace

void scatter_moment_derivatives(double* cov_out, double* mean_out, const MOMENTDERIV& d,
                                const int32_t rows[5], const int32_t* map, const FORMSIZES& s,
                                bool with_means) {
    visit_moment_derivatives(d, rows, map, s, with_means,
                             [cov_out, mean_out](bool cov, int32_t pos, double value) {
                                 (cov ? cov_out : mean_out)[pos] = value;
                             });
}

void gather_moment_derivatives(std::vector<MomentEntry>* out, int64_t mean_offset,
                               const MOMENTDERIV& d, const int32_t rows[5], const int32_t* map,
                               const FORMSIZES& s, bool with_means,
                               const std::vector<int32_t>* cover) {
    visit_moment_derivatives(
        d, rows, map, s, with_means,
        [out, mean_offset](bool cov, int32_t pos, double value) {
            if (value != 0.0) out->push_back({(cov ? 0 : mean_offset) + pos, value});
        },
        cover);
}

}  // namespace pelox::evaluate
