// The sweep operator on a packed symmetric matrix with pivot status bytes.
#include "host/data/sweep_matrix.h"

#include <cmath>
#include <cstdint>

#include "host/data_records.h"
#include "packed_index.h"

namespace pelox::host::data {

namespace {}  // namespace

int sweep_symmetric_packed(double* a, int k, int n, char* status, double* work, double tol) {
    if (a == nullptr || status == nullptr || work == nullptr || n <= 0 || k < 0 || k >= n) {
        return hostdata::kSweepBadArgument;
    }
    const bool reverse = status[k] == hostdata::kSweptByte;
    const double d = a[packed_index(k, k)];
    // Quiet tests: a missing or infinite pivot is never swept, and an ordered
    // comparison of a NaN-coded value would trap.
    const double size = reverse ? std::fabs(d) : d;
    if (!std::isfinite(d) || !std::isgreater(size, tol)) return hostdata::kPivotTooSmall;

    for (int i = 0; i < n; ++i) work[i] = a[packed_index(i, k)];
    auto swept = [&](int i) { return status[i] == hostdata::kSweptByte; };

    // With s = +1 for unswept and -1 for swept pivots, the rest of the matrix
    // loses w_i w_j / d, except that it gains it where both are swept
    // (forward) or where neither is swept (reverse): the pattern that keeps
    // the swept block +A_SS^-1 and the cross block -A_SS^-1 A_SU.
    for (int i = 0; i < n; ++i) {
        if (i == k) continue;
        const double wi = work[i] / d;
        const bool si = swept(i);
        for (int j = 0; j <= i; ++j) {
            if (j == k) continue;
            const bool sj = swept(j);
            const bool gain = reverse ? (!si && !sj) : (si && sj);
            const double t = wi * work[j];
            a[packed_index(i, j)] += gain ? t : -t;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (i == k) continue;
        a[packed_index(i, k)] = swept(i) ? work[i] / d : -work[i] / d;
    }
    a[packed_index(k, k)] = 1.0 / d;
    status[k] = reverse ? hostdata::kUnsweptByte : hostdata::kSweptByte;
    return hostdata::kSwept;
}

}  // namespace pelox::host::data
