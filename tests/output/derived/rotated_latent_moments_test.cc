// Latent moments carried to rotated factors, against closed forms of a
// two-factor rotation.
#include "output/derived/rotated_latent_moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/tolerances.h"

using pelox::output::rotate_latent_moments;

namespace tol = pelox::test::tol;

namespace {

// T (column-major) and X (2 rows of 3): with cov_lm = T·X the rotated
// moments are X itself, and an oblique rotation gives (T'T)^-1 with unit
// diagonal as the factor correlations.
TEST(RotatedLatentMoments, TwoFactorClosedForms) {
    const std::vector<double> x = {0.7, -0.2, 0.4, 0.1, 0.9, -0.5};
    const double c = std::cos(0.3), s = std::sin(0.3);
    struct Case {
        bool oblique;
        std::vector<double> t;  // column-major
    };
    const Case cases[] = {{false, {c, s, -s, c}}, {true, {0.9, 0.3, 0.2, 0.8}}};
    for (const Case& k : cases) {
        auto t = [&](int r, int col) { return k.t[static_cast<size_t>(col) * 2 + r]; };
        std::vector<double> lm(6);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) lm[i * 3 + j] = t(i, 0) * x[j] + t(i, 1) * x[3 + j];
        std::vector<double> lat = {1.0, 0.0, 1.0};
        ASSERT_TRUE(rotate_latent_moments(2, 3, k.t.data(), k.oblique, lat.data(), lm.data()));
        for (int e = 0; e < 6; ++e)
            EXPECT_NEAR(lm[e], x[e], tol::kSummation) << "oblique " << k.oblique;
        // T'T = [[a, b], [b, d]]; its inverse has off-diagonal -b / (ad - b²).
        const double a = t(0, 0) * t(0, 0) + t(1, 0) * t(1, 0);
        const double b = t(0, 0) * t(0, 1) + t(1, 0) * t(1, 1);
        const double d = t(0, 1) * t(0, 1) + t(1, 1) * t(1, 1);
        EXPECT_EQ(lat[0], 1.0);
        EXPECT_EQ(lat[2], 1.0);
        EXPECT_NEAR(lat[1], k.oblique ? -b / (a * d - b * b) : 0.0, tol::kSummation);
    }
}

TEST(RotatedLatentMoments, SingularObliqueRotationChangesNothing) {
    const std::vector<double> t = {1.0, 2.0, 2.0, 4.0};
    std::vector<double> lat = {1.0, 0.5, 1.0}, lm = {1, 2, 3, 4};
    EXPECT_FALSE(rotate_latent_moments(2, 2, t.data(), true, lat.data(), lm.data()));
    EXPECT_EQ(lat, (std::vector<double>{1.0, 0.5, 1.0}));
    EXPECT_EQ(lm, (std::vector<double>{1, 2, 3, 4}));
}

}  // namespace
