// The univariate LM statistic through the Schur complement of the
// information matrix.
#include "output/lmtest/lm_statistic.h"

#include <cmath>

#include "output/lmtest/lm_records.h"
#include "packed_index.h"

namespace pelox::output {

LmValue univariate_lm(double g, const double* b, double icc, const double* h_inverse, int32_t n,
                      double total_n, double tol) {
    LmValue out;
    double d = icc;
    double t = tol;
    if (n >= 1) {
        double quad = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            if (b[i] == 0.0) continue;
            double row = 0.0;
            for (int32_t j = 0; j < n; ++j) row += h_inverse[pelox::packed_index(i, j)] * b[j];
            quad += b[i] * row;
        }
        d = icc - quad;
        t = tol * std::fabs(icc);
    }
    // D is the variance of the candidate's score after the free parameters
    // are partialled out: a non-positive value is a candidate that the free
    // parameters already determine.
    if (!(std::fabs(d) > t) || !(d > 0.0)) {
        out.singular = true;
        return out;
    }
    out.change = -g / d;
    out.lm = 0.5 * total_n * (g * g / d);
    // The change over its standard error is the root of the statistic:
    // the change is negligible against it (lm_change_or_zero) where the
    // statistic is below the bound's square.
    if (std::isless(out.lm, kLmNegligible * kLmNegligible)) out.change = 0.0;
    if (std::fabs(out.lm) < kLmNegligible) out.lm = 0.0;
    return out;
}

}  // namespace pelox::output
