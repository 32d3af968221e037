// Blocked sums of weighted outer products into packed storage.
#include "numeric/packed_gram_blocks.h"

#include <algorithm>
#include <cmath>

#include "numeric/blas_products.h"
#include "packed_index.h"

namespace pelox::numeric {

namespace {

// Vectors per block: enough for the products to run at level-3 speed, few
// enough that the block of very long vectors stays small.
constexpr int64_t kMaxBlockVectors = 512;
constexpr int64_t kMinBlockVectors = 16;
constexpr int64_t kBlockDoubles = int64_t{1} << 20;  // 8 MiB
// The sums of a block are formed a panel of columns at a time, the panel
// at most this large (unless its columns are the narrowest): vectors of up
// to 1,024 values take a single panel, one symmetric rank-k update.
constexpr int64_t kPanelDoubles = int64_t{1} << 20;  // 8 MiB
constexpr int64_t kMinPanelColumns = 64;

}  // namespace

PackedGramBlocks::PackedGramBlocks(int64_t order) : order_(std::max<int64_t>(order, 0)) {
    if (order_ == 0) return;
    capacity_ = static_cast<int32_t>(
        std::clamp(kBlockDoubles / order_, kMinBlockVectors, kMaxBlockVectors));
    panel_ =
        static_cast<int32_t>(std::min(order_, std::max(kPanelDoubles / order_, kMinPanelColumns)));
    block_.assign(static_cast<size_t>(order_ * capacity_), 0.0);
    sums_.assign(static_cast<size_t>(order_ * panel_), 0.0);
}

double* PackedGramBlocks::next_vector() { return block_.data() + count_ * order_; }

void PackedGramBlocks::commit(double s, double* packed) {
    double* z = block_.data() + count_ * order_;
    const double root = std::sqrt(s);
    for (int64_t k = 0; k < order_; ++k) z[k] *= root;
    if (++count_ == capacity_) flush(packed);
}

void PackedGramBlocks::flush(double* packed) {
    if (count_ == 0) return;
    const int n = static_cast<int>(order_);
    const double* a = block_.data();
    for (int j0 = 0; j0 < n; j0 += panel_) {
        const int j1 = std::min(n, j0 + panel_), width = j1 - j0;
        // Columns j0..j1-1 of the upper triangle of A·A', which are the packed
        // rows j0..j1-1: the rows above the panel's diagonal block by a
        // general product, the block itself by a rank-k update.
        matrix_product(Transpose::kNo, Transpose::kYes, j0, width, count_, 1.0, a, n, a + j0, n,
                       0.0, sums_.data(), j1);
        symmetric_rank_k(Triangle::kUpper, Transpose::kNo, width, count_, 1.0, a + j0, n, 0.0,
                         sums_.data() + j0, j1);
        for (int i = j0; i < j1; ++i) {
            double* row = packed + packed_size(i);
            const double* column = sums_.data() + static_cast<int64_t>(i - j0) * j1;
            for (int k = 0; k <= i; ++k) row[k] += column[k];
        }
    }
    count_ = 0;
}

}  // namespace pelox::numeric
