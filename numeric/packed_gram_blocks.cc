// Blocked sums of weighted outer products into packed storage.
#include "numeric/packed_gram_blocks.h"

#include <algorithm>

#include "numeric/blas_products.h"
#include "packed_index.h"

namespace pelox {

namespace {

// Vectors per block: enough for the products to run at level-3 speed, few
// enough that the block of very long vectors stays small.
constexpr int64_t kMaxBlockVectors = 256;
constexpr int64_t kMinBlockVectors = 16;
constexpr int64_t kBlockDoubles = int64_t{1} << 20;  // per block matrix: 8 MiB
// Columns per panel.  A panel's product also forms the square block under
// its diagonal, half of it not wanted: narrower panels waste less, wider
// ones run closer to the BLAS's peak.
constexpr int64_t kPanelColumns = 64;

}  // namespace

PackedGramBlocks::PackedGramBlocks(int64_t order) : order_(std::max<int64_t>(order, 0)) {
    if (order_ == 0) return;
    capacity_ = static_cast<int32_t>(
        std::clamp(kBlockDoubles / order_, kMinBlockVectors, kMaxBlockVectors));
    plain_.assign(static_cast<size_t>(order_ * capacity_), 0.0);
    scaled_.assign(plain_.size(), 0.0);
    panel_.assign(static_cast<size_t>(order_ * std::min(order_, kPanelColumns)), 0.0);
}

double* PackedGramBlocks::next_vector() { return plain_.data() + count_ * order_; }

void PackedGramBlocks::commit(double s, double* packed) {
    const double* z = plain_.data() + count_ * order_;
    double* y = scaled_.data() + count_ * order_;
    for (int64_t k = 0; k < order_; ++k) y[k] = s * z[k];
    if (++count_ == capacity_) flush(packed);
}

void PackedGramBlocks::flush(double* packed) {
    if (count_ == 0) return;
    const int n = static_cast<int>(order_);
    for (int j0 = 0; j0 < n; j0 += static_cast<int>(kPanelColumns)) {
        const int j1 = std::min(n, j0 + static_cast<int>(kPanelColumns));
        // Rows 0..j1-1 of the columns j0..j1-1 of Σ z s z': the columns of the
        // upper triangle, which are the packed rows j0..j1-1.
        multiply_matrices(Transpose::kNo, Transpose::kYes, j1, j1 - j0, count_, plain_.data(), n,
                          scaled_.data() + j0, n, panel_.data(), j1);
        for (int i = j0; i < j1; ++i) {
            double* row = packed + packed_size(i);
            const double* column = panel_.data() + static_cast<int64_t>(i - j0) * j1;
            for (int k = 0; k <= i; ++k) row[k] += column[k];
        }
    }
    count_ = 0;
}

}  // namespace pelox
