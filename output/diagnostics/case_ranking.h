// Ranking of case distances: the bounded lists of the largest distances or
// departures, the ranks of all residual distances, and the counts and
// regions the case tables use.
#pragma once

#include <cstdint>

#include "core/memory/work_memory.h"

namespace pelox::output {

// Keeps the largest values by absolute value in a list of `capacity`
// entries, in descending order: a new value goes after every entry whose
// absolute value is not smaller (earlier cases win ties); a full list drops
// its last entry.  `second` and `third` (parallel arrays) may be null.
// Returns 0.
int keep_largest_by_magnitude(int* count, int capacity, double* values, double* second,
                              int32_t* cases, double new_value, double new_second, double* third,
                              double new_third, int32_t new_case);

// Ascending ranks of the non-missing distances (rank 1 the smallest; among
// equal distances the later case has the lower rank); -1 for a missing
// distance.  Formed by one stable sort, in work memory: std::bad_alloc when
// it cannot be had.
pelox::core::WorkVector<int32_t> rank_distances(const double* distances, int64_t n);

// Length of the two departure lists for N complete cases: min(floor(0.1 N +
// 0.5), 10).
int departure_count(double n);

// Region 1 .. 7 of an expected percentile (cuts 0.05, 0.1, 0.35, 0.65,
// 0.9, 0.95).
int percentile_region(double p);

}  // namespace pelox::output
