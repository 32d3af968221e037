// The checks that a matrix of correlations is one that data can have.
#include "data/correlation_check.h"

#include <cmath>
#include <vector>

#include "numeric/smallest_eigenvalue.h"
#include "packed_index.h"

namespace pelox::data {

namespace {

// The smallest eigenvalue of the leading k×k block of r; false when none
// is found.
bool leading_smallest_eigenvalue(int k, const double* r, double* lambda) {
    std::vector<double> a(r, r + pelox::packed_size(k));
    return pelox::numeric::smallest_eigenvalue_packed(k, a.data(), lambda);
}

}  // namespace

const char* correlation_verdict_name(int verdict) {
    switch (verdict) {
        case CORRELATIONS_VALID:
            return "valid";
        case CORRELATION_OUT_OF_RANGE:
            return "correlation out of range";
        case CORRELATIONS_INDEFINITE:
            return "indefinite";
        default:
            return "unknown";
    }
}

CorrelationCheck check_correlation_matrix(int n, const double* r, double tol) {
    CorrelationCheck c;
    double worst = 1.0 + tol;
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            const double v = r[pelox::packed_index(i, j)];
            if (!std::isgreater(std::fabs(v), worst)) continue;
            worst = std::fabs(v);
            c = {CORRELATION_OUT_OF_RANGE, i, j, v, 0};
        }
    }
    if (c.verdict != CORRELATIONS_VALID) return c;
    double lambda = 0.0;
    if (n < 2 || !leading_smallest_eigenvalue(n, r, &lambda) || !std::isless(lambda, -tol))
        return c;
    // The block of all n variables is indefinite, that of one never is.
    int low = 1, high = n;
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        double m = 0.0;
        if (leading_smallest_eigenvalue(mid, r, &m) && std::isless(m, -tol))
            high = mid;
        else
            low = mid;
    }
    return {CORRELATIONS_INDEFINITE, 0, 0, lambda, high};
}

}  // namespace pelox::data
