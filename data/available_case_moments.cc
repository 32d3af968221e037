// The available-case accumulator and the pairwise-covariance finish.
#include "data/available_case_moments.h"

#include <cmath>

#include "core/data/missing.h"
#include "packed_index.h"

namespace pelox::data {

namespace {

// Counts and variances not above this are treated as zero.
constexpr double kSmallestNormal = 2.2250738585072014e-308;
// Standard deviation of a pair whose variance is zero: keeps the rescaling
// finite; the pair's covariance sum is then zero as well.
constexpr double kZeroVarianceSd = 0.01;

using pelox::packed_index;

}  // namespace

const char* case_sum_mode_name(int mode) {
    switch (mode) {
        case CASESUM_COUNTS:
            return "counts";
        case CASESUM_MEANS:
            return "means";
        case CASESUM_CROSS:
            return "cross-products";
        case CASESUM_CONSTANCY:
            return "constancy";
        default:
            return "unknown";
    }
}

void accumulate_observation(double* c, double* b, double* pm, double* q, double f, const double* x,
                            const uint8_t* present, int p, int mode) {
    switch (mode) {
        case CASESUM_COUNTS:
            for (int i = 0; i < p; ++i) {
                if (!present[i]) continue;
                for (int j = 0; j <= i; ++j)
                    if (present[j]) c[packed_index(i, j)] += f;
            }
            break;
        case CASESUM_MEANS:
            for (int i = 0; i < p; ++i)
                if (present[i]) b[i] += c[packed_index(i, i)] * f * x[i];
            break;
        case CASESUM_CROSS:
            for (int i = 0; i < p; ++i) {
                if (!present[i]) continue;
                const double di = x[i] - b[i];
                for (int j = 0; j < i; ++j) {
                    if (!present[j]) continue;
                    const double dj = x[j] - b[j];
                    const double w = c[packed_index(i, j)] * f;
                    q[packed_index(i, j)] += w * di * dj;
                    pm[i * p + j] += w * di * di;
                    pm[j * p + i] += w * dj * dj;
                }
                const double w = c[packed_index(i, i)] * f;
                q[packed_index(i, i)] += w * di * di;
                pm[i * p + i] += w * di * di;
            }
            break;
        case CASESUM_CONSTANCY:
            // b(i) missing means "not seen yet": test it before any comparison.
            for (int i = 0; i < p; ++i) {
                if (!present[i]) continue;
                if (is_missing(b[i])) {
                    b[i] = x[i];
                    pm[i] = 0.0;
                } else if (std::fabs(x[i] - b[i]) >
                           kConstancyTolerance * std::fmax(std::fabs(x[i]), std::fabs(b[i]))) {
                    pm[i] = 1.0;
                }
            }
            break;
        default:
            break;
    }
}

void reciprocal_counts(const double* counts, double* reciprocal, int n) {
    for (int k = 0; k < n; ++k)
        reciprocal[k] =
            std::isgreater(counts[k], kSmallestNormal) ? 1.0 / counts[k] : missing_value();
}

void finish_pairwise_covariances(double* pm, double* q, int p) {
    for (int k = 0; k < p * p; ++k)
        pm[k] = std::isgreater(pm[k], kSmallestNormal) ? std::sqrt(pm[k]) : kZeroVarianceSd;
    for (int i = 0; i < p; ++i) {
        const double si = pm[i * p + i];
        for (int j = 0; j < i; ++j) {
            const double sj = pm[j * p + j];
            q[packed_index(i, j)] =
                q[packed_index(i, j)] * (si / pm[i * p + j]) * (sj / pm[j * p + i]);
        }
        q[packed_index(i, i)] = si * si;
    }
}

}  // namespace pelox::data
