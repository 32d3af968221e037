// The orthogonal rotation towards a target: loadings that are the target
// turned by an orthogonal matrix come back as the target.
#include "start/target_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using pelox::start::rotate_towards_target;

namespace {

constexpr double kRoundingTol = 1e-12;

// Column-by-column p x k product A Q' of a p x k A and a k x k Q (row by row).
std::vector<double> times_transpose(const std::vector<double>& a, const std::vector<double>& q,
                                    int p, int k) {
    std::vector<double> out(static_cast<size_t>(p) * k, 0.0);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < k; ++j)
            for (int c = 0; c < k; ++c) out[j * p + i] += a[c * p + i] * q[j * k + c];
    return out;
}

TEST(TargetRotation, UndoesAnOrthogonalTurnOfTheTarget) {
    const int p = 5, k = 2;
    const std::vector<double> target = {0.9, 0.8, 0.1, 0.2, 0.0,   // factor 1
                                        0.1, 0.0, 0.7, 0.6, 0.8};  // factor 2
    const double angle = 0.7;
    // A rotation and a reflection: both are undone.
    for (const double sign : {1.0, -1.0}) {
        const std::vector<double> q = {std::cos(angle), -std::sin(angle), sign * std::sin(angle),
                                       sign * std::cos(angle)};
        std::vector<double> loadings = times_transpose(target, q, p, k);
        rotate_towards_target(p, k, loadings.data(), target.data());
        for (size_t x = 0; x < target.size(); ++x)
            EXPECT_NEAR(loadings[x], target[x], kRoundingTol) << sign << " " << x;
    }
}

TEST(TargetRotation, LoadingsOrthogonalToTheTargetStayAsTheyAre) {
    // L'T = 0: no eigenvalue of C'C above the floor, nothing to turn by.
    const int p = 2, k = 1;
    std::vector<double> loadings = {1.0, 0.0};
    const std::vector<double> target = {0.0, 1.0};
    rotate_towards_target(p, k, loadings.data(), target.data());
    EXPECT_EQ(loadings[0], 1.0);
    EXPECT_EQ(loadings[1], 0.0);
}

}  // namespace
