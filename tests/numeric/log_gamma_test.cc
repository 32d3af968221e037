// ln Γ and Stirling's remainder.
#include "numeric/log_gamma.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using pelox::numeric::compute_log_gamma;
using pelox::numeric::compute_stirling_correction;
using pelox::numeric::kLogGammaBadArg;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// ln Gamma through its rational pieces and the recurrence against the C library: a few roundings
// each.
constexpr double kLogGammaRel = 3e-15;
// Stirling's remainder at 15, where its series converges fastest: within a rounding.
constexpr double kCorrectlyRoundedRel = 2e-16;

TEST(LogGamma, ReferenceValuesAndSentinel) {
    EXPECT_DIGITS(compute_log_gamma(0.5), "0.5723649429247001");
    EXPECT_DIGITS(compute_log_gamma(10), "12.80182748008147");
    EXPECT_EQ(compute_log_gamma(0), kLogGammaBadArg);
    EXPECT_EQ(compute_log_gamma(-3.5), kLogGammaBadArg);
    EXPECT_EQ(compute_log_gamma(2.225073858507201e-308), kLogGammaBadArg);
    EXPECT_EQ(compute_log_gamma(1), 0.0);
    EXPECT_EQ(compute_log_gamma(2), 0.0);
    EXPECT_TRUE(std::isnan(compute_log_gamma(std::nan(""))));
}

TEST(LogGamma, AgreesWithLibraryAcrossBranches) {
    // Both rational pieces, the recurrence up and down, half-integers, and
    // the Stirling branch; near the zeros at 1 and 2 the check is absolute.
    for (double x = 1e-6; x < 40; x = x < 3 ? x + 0.0173 : x * 1.07) {
        EXPECT_NEAR_REL(compute_log_gamma(x), std::lgamma(x), kLogGammaRel) << x;
    }
    for (double x : {1e-300, 0.25, 1.4999, 1.5, 1.5001, 2.5, 14.5, 14.999, 15.0, 171.3, 1e6}) {
        EXPECT_NEAR_REL(compute_log_gamma(x), std::lgamma(x), kLogGammaRel) << x;
    }
}

TEST(StirlingCorrection, ReferenceValues) {
    EXPECT_NEAR_REL(compute_stirling_correction(15), 0.005554733551962801, kCorrectlyRoundedRel);
    // Six terms: the truncation error is about 6e-16 relative at x = 10.
    EXPECT_NEAR_REL(compute_stirling_correction(10), 0.00833056343336287, tol::kRounding);
    EXPECT_NEAR_REL(compute_stirling_correction(1e4), 1.0 / 12e4, tol::kMatrixChain);
}

}  // namespace
}  // namespace pelox
