// Exchange of a group's analysed moment set with its other (robust) set.
#include "frame/moment_set_exchange.h"

#include <cstring>
#include <vector>

#include "core/host_rc.h"
#include "data/group_data.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "zma/zma.h"

namespace {

constexpr int kWorkMatrix = 1;
constexpr int kUndoSuballocation = -3;

}  // namespace

int swap_group_moment_sets(GROUPREC* g, int p, double* alt_cov, double* alt_mean, int32_t* alt_flag,
                           double* alt_logdet, int method) {
    const int ncov = pelox::packed_size(p);
    std::vector<double> cov(alt_cov, alt_cov + ncov);
    std::vector<double> mean;
    if (alt_mean != nullptr) mean.assign(alt_mean, alt_mean + p);

    // The moment matrix is packed symmetric of order p + 1, the means in row p.
    const int m = g->moment_matrix;
    const double* held = zmakey(m, 'f') == 0 ? zmaread(m) : nullptr;
    auto element = [&](int k) { return held != nullptr ? held[k] : zma_get_stored_element(m, k); };
    for (int k = 0; k < ncov; ++k) alt_cov[k] = element(k);
    if (alt_mean != nullptr) {
        for (int j = 0; j < p; ++j) alt_mean[j] = element(ncov + j);
    }
    zmakey(m, 'p');

    std::swap(g->log_det_s, *alt_logdet);
    std::swap(g->s_singular, *alt_flag);
    if (load_group_moments(g, cov.data(), mean.empty() ? nullptr : mean.data()) != 0)
        return kAllocFailed;
    current_moment_set(*g) ^= 1;

    if (method == METHOD_GLS && g->weight_matrix > 0) {
        // The GLS weight is the covariance block of the reloaded moments.
        zmasuba(kWorkMatrix, p, p, 's', m, 0);
        const int rc = zmarep(g->weight_matrix, 0, 0, kWorkMatrix);
        zmasuba(kWorkMatrix, p, p, 's', kUndoSuballocation, 0);
        if (rc < 0) host_rc_check(rc);
    }
    return 0;
}

int swap_group_moment_sets(GROUPREC* g, int method) {
    return swap_group_moment_sets(g, g->nvar, g->alt_cov, g->alt_mean, &g->alt_flag,
                                  &g->alt_log_det, method);
}
