// Latent moments of the rotated factors: M = T^-1 applied to the factor
// side of the moments.
#include "output/derived/rotated_latent_moments.h"

#include <cstddef>

#include "core/memory/work_memory.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"

using pelox::core::work_vector;
using pelox::core::WorkVector;

namespace pelox::output {

namespace {

// An oblique rotation matrix whose T'T has a pivot this small is treated as
// singular: its factors would be perfectly correlated.
constexpr double kSingularRotation = 1e-12;

}  // namespace

bool rotate_latent_moments(int k, int p, const double* T, bool oblique, double* cov_lat,
                           double* cov_lm) {
    using pelox::packed_index;
    auto t = [T, k](int r, int c) { return T[static_cast<std::size_t>(c) * k + r]; };
    WorkVector<double> column = work_vector<double>(static_cast<std::size_t>(k));
    if (!oblique) {
        // M = T': every manifest column c of cov_lm becomes T'·c.
        for (int j = 0; j < p; ++j) {
            for (int i = 0; i < k; ++i) {
                double s = 0.0;
                for (int l = 0; l < k; ++l)
                    s += t(l, i) * cov_lm[static_cast<std::size_t>(l) * p + j];
                column[static_cast<std::size_t>(i)] = s;
            }
            for (int i = 0; i < k; ++i)
                cov_lm[static_cast<std::size_t>(i) * p + j] = column[static_cast<std::size_t>(i)];
        }
        return true;
    }
    // T^-1 = (T'T)^-1 T', so M M' = (T'T)^-1 and M·c = (T'T)^-1 (T'·c).
    WorkVector<double> g = work_vector<double>(static_cast<std::size_t>(pelox::packed_size(k)));
    for (int i = 0; i < k; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0.0;
            for (int l = 0; l < k; ++l) s += t(l, i) * t(l, j);
            g[packed_index(i, j)] = s;
        }
    double det[2] = {0.0, 0.0};
    if (pelox::numeric::invert_packed_spd_scaled(k, kSingularRotation, det, g.data()) != 0)
        return false;
    auto gi = [&g](int a, int b) { return g[packed_index(a, b)]; };
    WorkVector<double> tc = work_vector<double>(static_cast<std::size_t>(k));
    for (int j = 0; j < p; ++j) {
        for (int i = 0; i < k; ++i) {
            double s = 0.0;
            for (int l = 0; l < k; ++l) s += t(l, i) * cov_lm[static_cast<std::size_t>(l) * p + j];
            tc[static_cast<std::size_t>(i)] = s;
        }
        for (int i = 0; i < k; ++i) {
            double s = 0.0;
            for (int l = 0; l < k; ++l) s += gi(i, l) * tc[static_cast<std::size_t>(l)];
            column[static_cast<std::size_t>(i)] = s;
        }
        for (int i = 0; i < k; ++i)
            cov_lm[static_cast<std::size_t>(i) * p + j] = column[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < k; ++i)
        for (int j = 0; j <= i; ++j) cov_lat[packed_index(i, j)] = i == j ? 1.0 : gi(i, j);
    return true;
}

}  // namespace pelox::output
