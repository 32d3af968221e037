// The row-major product C = A B' formed inline, every element exactly the
// dot_unrolled (inline_dot.h) of a row of A and a row of B.
#pragma once

namespace pelox::numeric {

// c[i n + j] = dot_unrolled(a + i k, b + j k, k) for i < m, j < n, bit for
// bit: each element keeps its own four partial sums, takes its products in
// the same order and combines them the same way; only the elements are
// formed several at a time, sharing the loads of their rows.  Zeros for
// k < 1; nothing for m or n < 1.
void row_dot_products(int m, int n, int k, const double* a, const double* b, double* c);

}  // namespace pelox::numeric
