// The pre-check of the stepwise Wald test.
#include "output/lmtest/lm_wald_check.h"

#include <cmath>

#include "core/data/missing.h"

bool wald_test_needed(const double* estimates, const double* stderrs, int32_t n, double critical) {
    for (int32_t i = 0; i < n; ++i) {
        const double s = stderrs[i];
        const double e = estimates[i];
        if (is_missing(s) || is_missing(e)) continue;
        // Ordered comparisons only after the missing test: a NaN-coded
        // value traps under the step's floating-point mode.
        if (std::fabs(e * kWaldScaleGuard) > s || std::fabs(s) < kWaldScaleGuard) continue;
        if (e * e / (s * s) <= critical) return true;
    }
    return false;
}
