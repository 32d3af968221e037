// The smallest eigenvalue of a row-packed symmetric matrix by tridiagonal
// reduction and bisection.
#include "numeric/smallest_eigenvalue.h"

#include <cmath>
#include <vector>

#include "numeric/symmetric_eigen.h"
#include "numeric/tridiag_eigenvalues.h"

namespace pelox::numeric {

bool smallest_eigenvalue_packed(int n, double* a, double* lambda) {
    if (n < 1) return false;
    const long packed = static_cast<long>(n) * (n + 1) / 2;
    for (long k = 0; k < packed; ++k) {
        if (std::isnan(a[k])) return false;
    }
    std::vector<double> work(static_cast<size_t>(3 * n));
    std::vector<double> scratch(static_cast<size_t>(2 * n));
    // Bisection can return more values than asked for when eigenvalues tie
    // at the cut, so the lists hold all n; the smallest comes first.
    std::vector<double> values(static_cast<size_t>(n));
    std::vector<int> block(static_cast<size_t>(n));
    tridiagonalize_packed(n, a, work.data());
    if (compute_tridiag_eigenvalues_bisect(n, -1, 0.0, work.data(), values.data(), block.data(),
                                           scratch.data()) < 1)
        return false;
    *lambda = values[0];
    return true;
}

}  // namespace pelox::numeric
