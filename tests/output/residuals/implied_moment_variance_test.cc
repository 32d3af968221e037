// The delta-method quadratic form d' C d over a packed covariance matrix,
// against the same form written out in full.
#include "output/residuals/implied_moment_variance.h"

#include <gtest/gtest.h>

using pelox::output::ImpliedMomentVariance;
using pelox::output::packed_quadratic_form;

namespace {

TEST(ImpliedMomentVariance, PackedQuadraticForm) {
    // C = [[4, 1, 0], [1, 9, -2], [0, -2, 1]], d = (1, -2, 3):
    // d'Cd = 4 + 36 + 9 + 2(1)(1)(-2) + 2(0) + 2(-2)(-2)(3) = 49 - 4 + 24.
    const double c[] = {4.0, 1.0, 9.0, 0.0, -2.0, 1.0};
    const double d[] = {1.0, -2.0, 3.0};
    EXPECT_DOUBLE_EQ(packed_quadratic_form(d, c, 3), 69.0);
    // Only the leading block of a larger packed matrix is read.
    const double c4[] = {4.0, 1.0, 9.0, 0.0, -2.0, 1.0, 100.0, 100.0, 100.0, 100.0};
    EXPECT_DOUBLE_EQ(packed_quadratic_form(d, c4, 3), 69.0);
    EXPECT_EQ(packed_quadratic_form(d, c, 0), 0.0);
}

}  // namespace
