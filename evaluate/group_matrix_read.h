// Reading a group's matrix (moments, weights) into a vector for the
// discrepancy kernels, wherever the matrix library keeps it.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::evaluate {

// `count` stored doubles of matrix `matrix` from stored index `first` on.
// A matrix that can be fastened in memory is copied directly; one that lives
// on the utility file is read element by element.  Empty when the range is
// outside the matrix.
std::vector<double> read_group_matrix(int matrix, int64_t first, int64_t count);

}  // namespace pelox::evaluate
