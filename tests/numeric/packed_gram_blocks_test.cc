// Blocked sums of weighted outer products against one rank-one update per
// vector, over several blocks of vectors and column panels.
#include "numeric/packed_gram_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "packed_index.h"

using pelox::numeric::PackedGramBlocks;

namespace pelox {
namespace {

constexpr double kPackedGramBlocksEps = std::numeric_limits<double>::epsilon();

// Counts across one and several blocks with a part-filled last one, orders
// across one and two panels; factors of several sizes and zero.  The sums
// are added to what the packed matrix held.
TEST(PackedGramBlocks, SumsEqualRankOneUpdates) {
    const struct { int order, vectors; } cases[] = {{1, 3}, {5, 1200}, {150, 600}, {1100, 30}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.order);
        const int n = tc.order;
        std::vector<double> packed(packed_size(n), 0.5), want(packed.size(), 0.5),
            abs_sum(packed.size(), 0.5);
        PackedGramBlocks gram(n);
        ASSERT_EQ(gram.order(), n);
        for (int r = 0; r < tc.vectors; ++r) {
            double* z = gram.next_vector();
            for (int i = 0; i < n; ++i) z[i] = std::sin(0.37 * r + 1.9 * i) * (1.0 + 0.01 * i);
            const double s = (r % 7) * 0.375;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j) {
                    want[packed_index(i, j)] += s * z[i] * z[j];
                    abs_sum[packed_index(i, j)] += std::fabs(s * z[i] * z[j]);
                }
            gram.commit(s, packed.data());
        }
        gram.flush(packed.data());
        gram.flush(packed.data());  // an empty block adds nothing
        for (size_t k = 0; k < packed.size(); ++k)
            EXPECT_NEAR(packed[k], want[k],
                        4.0 * (tc.vectors + 2) * kPackedGramBlocksEps * abs_sum[k])
                << k;
    }
}

}  // namespace
}  // namespace pelox
