/*
 * Turns the fourth-moment sum and the univariate kurtoses into summary values in two independent
 * parts, so that either can be missing without spoiling the other.
 */
#include "output/diagnostics/kurtosis_summary.h"

#include <cmath>

#include "core/data/missing.h"

namespace pelox::output {

namespace {

// N at or below this leaves the normalized kurtosis missing.
constexpr double kSmallestCount = 2.2250738585072014e-308;

}  // namespace

KurtosisSummary summarize_kurtosis(double b, double n, int p, const double* univariate) {
    KurtosisSummary s{};
    const double q = static_cast<double>(p) * (p + 2);
    const double m = missing_value();
    s.warning_bound = -2.0 / (p + 2);
    if (is_missing(b) || is_missing(n) || !(n > 0.0) || p <= 0) {
        s.excess = s.relative = s.normalized = s.kappa = m;
    } else {
        s.excess = b / n - q;
        s.relative = (b / n) / q;
        // So small an N would make 8q / N overflow.
        s.normalized = n <= kSmallestCount ? m : s.excess / std::sqrt(8.0 * q / n);
        s.kappa = s.excess / q;
    }
    // Set before the early returns, so that an absent array or one missing kurtosis leaves both
    // means missing.
    s.mean_scaled = s.adjusted_scaled = m;
    if (univariate == nullptr || p <= 0) return s;
    double sum = 0.0, adjusted = 0.0;
    // For p = 4 the floor is -1: a kurtosis of -1.5 enters sum as it is but adjusted as -1.
    const double floor = -6.0 / (p + 2);
    for (int i = 0; i < p; ++i) {
        if (is_missing(univariate[i])) return s;
        sum += univariate[i];
        adjusted += univariate[i] < floor ? floor : univariate[i];
    }
    s.mean_scaled = sum / (3.0 * p);
    s.adjusted_scaled = adjusted / (3.0 * p);
    return s;
}

}  // namespace pelox::output
