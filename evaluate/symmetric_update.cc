// Symmetric rank-one and rank-two updates that visit only the rows and
// columns of the nonzeros when one vector is sparse.
#include "evaluate/symmetric_update.h"

#include <cstddef>

#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_size;

// A vector with at most this fraction of nonzeros takes the sparse loop.
constexpr int32_t kSparseFraction = 4;

// The positions of the nonzeros of v (n values); false, with `support`
// unspecified, when there are more than n / kSparseFraction of them.
bool sparse_support(const double* v, int32_t n, std::vector<int32_t>& support) {
    support.clear();
    const size_t limit = static_cast<size_t>(n / kSparseFraction);
    for (int32_t i = 0; i < n; ++i) {
        if (v[i] == 0.0) continue;
        if (support.size() == limit) return false;
        support.push_back(i);
    }
    return true;
}

}  // namespace

bool add_symmetric_rank2(double* d, const double* a, const double* b, double s, int32_t n,
                         std::vector<int32_t>& support) {
    // The expression is symmetric in a and b, so either may be the sparse one.
    const double* sparse = a;
    const double* other = b;
    bool use_sparse = sparse_support(a, n, support);
    if (!use_sparse) {
        sparse = b;
        other = a;
        use_sparse = sparse_support(b, n, support);
    }
    if (!use_sparse) {
        for (int32_t i = 0; i < n; ++i) {
            double* row = d + packed_size(i);
            for (int32_t j = 0; j <= i; ++j) row[j] += s * (a[i] * b[j] + a[j] * b[i]);
        }
        return false;
    }
    // Element (i, j) is nonzero only where i or j is in the support.
    for (int32_t i = 0; i < n; ++i) {
        double* row = d + packed_size(i);
        if (sparse[i] != 0.0) {
            for (int32_t j = 0; j <= i; ++j)
                row[j] += s * (sparse[i] * other[j] + sparse[j] * other[i]);
            continue;
        }
        for (const int32_t j : support) {
            if (j > i) break;
            row[j] += s * (sparse[i] * other[j] + sparse[j] * other[i]);
        }
    }
    return true;
}

bool add_symmetric_rank1(double* d, const double* a, double s, int32_t n,
                         std::vector<int32_t>& support) {
    if (!sparse_support(a, n, support)) {
        for (int32_t i = 0; i < n; ++i) {
            double* row = d + packed_size(i);
            for (int32_t j = 0; j <= i; ++j) row[j] += s * a[i] * a[j];
        }
        return false;
    }
    for (const int32_t i : support) {
        double* row = d + packed_size(i);
        for (const int32_t j : support) {
            if (j > i) break;
            row[j] += s * a[i] * a[j];
        }
    }
    return true;
}

}  // namespace pelox::evaluate
