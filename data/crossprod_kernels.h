// Cross-product kernels of the moment computation: blocks of observations
// stored column by column, and the one-observation update.
#pragma once

namespace pelox::data {

// Column k of a block starts at block + k*stride; only rows 0..r-1 are used.
// Cross-products are a packed lower triangle by rows: (k,i), i <= k, at
// k(k+1)/2 + i.

// sums[i] += Σ x[j,i]; sscp(k,i) += Σ x[j,i]·x[j,k] for k >= i.  Each sum
// adds its terms in row order, from zero, then goes into sums or sscp.
// With a shift the block is first centred in place in the same pass: every
// used value x of column k becomes shift[k] - x (the negated centred value;
// squares and cross-products do not depend on the sign).  Without one it is
// only read.
void block_cross_products(const double* block, int n, int r, int stride, double* sums,
                          double* sscp);
void block_cross_products(double* block, int n, int r, int stride, double* sums, double* sscp,
                          const double* shift);
// As block_cross_products with one factor w[j] per row: each pair gets one
// factor, (w·x[j,i])·x[j,k].  The columns are weighted in place, so the
// block is consumed.
void block_weighted_cross_products(double* block, int n, int r, int stride, const double* weights,
                                   double* sums, double* sscp, const double* shift = nullptr);
// sscp(i,l) += (w·x[i])·x[l], l <= i, for every nonzero x[i].  Returns 1,
// or 0 with nothing added when w is 0 or any value is a missing value.
int add_weighted_outer_product(const double* x, int n, double w, double* sscp);
// 1 when any of the n values has its top 16 bits all ones (the form of
// every host missing value).
int has_missing_pattern(const double* values, int n);

}  // namespace pelox::data
