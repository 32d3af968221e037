// Ranking of case distances.
#include "output/diagnostics/case_ranking.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/data/missing.h"

using pelox::core::work_memory;
using pelox::core::work_vector;
using pelox::core::WorkVector;

namespace pelox::output {

int keep_largest_by_magnitude(int* count, int capacity, double* values, double* second,
                              int32_t* cases, double new_value, double new_second, double* third,
                              double new_third, int32_t new_case) {
    int i = *count;
    while (i > 0 && std::fabs(values[i - 1]) < std::fabs(new_value)) --i;
    // A value that ranks below a full list stops here with nothing changed; a tie with the last
    // entry does too.
    if (i >= capacity) return 0;
    if (*count < capacity) ++*count;
    // Shifting runs from the end so no entry is overwritten before it is copied. With capacity 3
    // and values 5, -4, 2, a new 4 lands at index 2 and the 2 is lost.
    for (int k = *count - 1; k > i; --k) {
        values[k] = values[k - 1];
        cases[k] = cases[k - 1];
        if (second != nullptr) second[k] = second[k - 1];
        if (third != nullptr) third[k] = third[k - 1];
    }
    values[i] = new_value;
    cases[i] = new_case;
    if (second != nullptr) second[i] = new_second;
    if (third != nullptr) third[i] = new_third;
    return 0;
}

WorkVector<int32_t> rank_distances(const double* d, int64_t n) {
    WorkVector<int32_t> ranks = work_vector<int32_t>(static_cast<size_t>(n), -1);
    WorkVector<int64_t> order(work_memory());
    order.reserve(static_cast<size_t>(n));
    // Later cases first, so that the stable sort puts the later of two
    // equal distances lower.
    for (int64_t i = n - 1; i >= 0; --i)
        if (!is_missing(d[i])) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [d](int64_t a, int64_t b) { return d[a] < d[b]; });
    // Missing cases never enter the order, so they keep the -1 fill. Distances 3, missing, 1, 3
    // get ranks 3, -1, 1, 2.
    for (size_t k = 0; k < order.size(); ++k) ranks[order[k]] = static_cast<int32_t>(k + 1);
    return ranks;
}

int departure_count(double n) {
    // Halves round up: 24 cases give 2, 25 give 3, fewer than 5 give 0. The cap applies before the
    // cast, so a large n cannot overflow the int.
    return static_cast<int>(std::min(std::floor(0.1 * n + 0.5), 10.0));
}

int percentile_region(double p) {
    static constexpr double kCuts[] = {0.05, 0.1, 0.35, 0.65, 0.9, 0.95};
    int region = 1;
    for (double c : kCuts) {
        // The comparison is strict, so a percentile equal to a cut belongs to the region above it:
        // 0.05 gives 2, 0.95 gives 7.
        if (p < c) return region;
        ++region;
    }
    return region;
}

}  // namespace pelox::output
