// The pre-check of the stepwise Wald test: which parameters can be tested
// and when one of them makes the test necessary.
#include "output/lmtest/lm_wald_check.h"

#include <gtest/gtest.h>

#include "core/data/missing.h"

namespace {

// A critical value whose square root is exact.
constexpr double kCritical = 4.0;

struct Case {
    const char* name;
    double estimate;
    double stderr_;
    bool needed;
};

TEST(WaldTestNeeded, OneParameterCases) {
    const double tiny = kWaldScaleGuard / 2.0;
    const Case cases[] = {
        {"significant", 1.0, 0.1, false},
        {"not significant", 0.1, 0.1, true},
        {"exactly at the critical value counts as not significant", 2.0, 1.0, true},
        {"missing standard error is skipped", 0.0, missing_value(), false},
        {"missing estimate is skipped", missing_value(), 1.0, false},
        {"standard error about zero is skipped", 0.0, tiny, false},
        {"standard error negligible beside the estimate is skipped", 1e300, 1e140, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wald_test_needed(&c.estimate, &c.stderr_, 1, kCritical), c.needed) << c.name;
    }
}

TEST(WaldTestNeeded, AnyParameterOfTheListDecides) {
    const double est[] = {5.0, 4.0, 0.2};
    const double se[] = {1.0, 1.0, 1.0};
    EXPECT_FALSE(wald_test_needed(est, se, 2, kCritical));
    EXPECT_TRUE(wald_test_needed(est, se, 3, kCritical));
    EXPECT_FALSE(wald_test_needed(est, se, 0, kCritical));
}

}  // namespace
