// The fourth-order sums of the ADF data pass against their definition, over
// more observations and moments than one block of the blocked sums holds.
#include "data/adf_moments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "packed_index.h"

using pelox::data::AdfSums;
using pelox::data::AdfSumsRequest;

namespace {

using pelox::packed_index;
using pelox::packed_size;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// p = 12 with the means: 78 covariance moments and 12 means; 700
// observations with weights of several sizes.  M((ij),(kl)) = Σ w x_i x_j
// x_k x_l / d and M(n+k,(ij)) = Σ w x_i x_j x_k / d, each within the
// rounding of any order of its terms.
TEST(AdfMoments, FullFormEqualsItsDefinition) {
    const int p = 12, rows = 700;
    const double divisor = 650.0;
    AdfSumsRequest req;
    req.p = p;
    req.full = true;
    req.mean_part = true;
    req.divisor = divisor;
    AdfSums sums(req);
    const int64_t n = sums.covariance_moments(), c = sums.order();
    ASSERT_EQ(c, n + p);
    // The vector of each observation: x_i x_j in moment order, then x_k.
    std::vector<double> want(packed_size(c), 0.0), bound(want.size(), 0.0), z(c);
    for (int r = 0; r < rows; ++r) {
        std::vector<double> x(p);
        for (int i = 0; i < p; ++i) x[i] = std::sin(1.7 * r + 0.9 * i) * (1.0 + 0.1 * i);
        const double w = 0.5 + (r % 4);
        for (int i = 0, ij = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j, ++ij) z[ij] = x[i] * x[j];
        for (int k = 0; k < p; ++k) z[n + k] = x[k];
        for (int64_t a = 0; a < c; ++a)
            for (int64_t b = 0; b <= a; ++b) {
                want[packed_index(a, b)] += w * z[a] * z[b] / divisor;
                bound[packed_index(a, b)] += std::fabs(w * z[a] * z[b] / divisor);
            }
        sums.add(x.data(), w, 1.0);
    }
    sums.finish();
    EXPECT_EQ(sums.used, rows);
    // The block of the means against each other is the caller's.
    for (int64_t a = 0; a < c; ++a)
        for (int64_t b = 0; b <= std::min(a, n - 1); ++b) {
            const int64_t e = packed_index(a, b);
            EXPECT_NEAR(sums.fourth[e], want[e], 4.0 * (rows + 2) * kEps * bound[e])
                << a << "," << b;
        }
}

}  // namespace
