// Weighted sums of outer products, Σ s_r z_r z_r', of many vectors z_r into
// a row-packed symmetric matrix, a block of vectors at a time: a symmetric
// rank-k update (and, for long vectors, matrix products) per block does the
// work of a rank-one update per vector at the speed of the level-3 BLAS.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::numeric {

class PackedGramBlocks {
  public:
    // Vectors of `order` values.  The size of a block and of a panel depend
    // on the order only, so the sums do not depend on anything else.
    explicit PackedGramBlocks(int64_t order);

    int64_t order() const { return order_; }
    // Room for the next vector: write its `order` values, then commit it.
    double* next_vector();
    // Takes in the vector just written with its factor s ≥ 0 (the vector is
    // scaled by √s in place); a full block is added into `packed`
    // (order(order+1)/2 doubles, element (i,j), j ≤ i, at i(i+1)/2 + j).
    void commit(double s, double* packed);
    // Adds the vectors still held into `packed` and empties the block.
    void flush(double* packed);

  private:
    int64_t order_ = 0;
    int32_t capacity_ = 0;  // vectors per block
    int32_t count_ = 0;     // vectors held
    int32_t panel_ = 0;     // columns per panel of the sums
    // The block: the vectors times √s_r, an order × capacity column-stored
    // matrix A, whose A·A' is the block's sums.
    std::vector<double> block_;
    std::vector<double> sums_;  // one column panel of A·A' (rows 0 to its last column)
};

}  // namespace pelox::numeric
