// Symmetric updates s (a b' + b a') and s a a' of a packed lower triangle
// of order n, as the RAM form forms its moments and their derivatives.
// The vectors are columns of T = (I - B)^-1 and T Gamma, which in a model
// without paths among the dependent variables are unit vectors: the update
// then touches one row and column, and only those are visited.  Every
// element visited takes the same expression as in the full loop, and the
// elements skipped would only gain a zero, so the result is the same bit for
// bit whichever loop runs.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::evaluate {

// d(i, j) += s (a_i b_j + a_j b_i) for j <= i < n.  True when the sparse
// loop ran: `support` then holds the positions (ascending) of the nonzeros
// of the sparse vector, which cover the update (every element it changes
// has an index among them); false when every element was visited.
bool add_symmetric_rank2(double* d, const double* a, const double* b, double s, int32_t n,
                         std::vector<int32_t>& support);
// d(i, j) += s a_i a_j for j <= i < n; the same result.
bool add_symmetric_rank1(double* d, const double* a, double s, int32_t n,
                         std::vector<int32_t>& support);

}  // namespace pelox::evaluate
