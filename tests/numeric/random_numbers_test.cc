// Lehmer uniform generator and Box–Muller normal deviates.
#include "numeric/random_numbers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/numeric/numeric_test_support.h"
#include "tests/tolerances.h"

using pelox::numeric::draw_random_normal;
using pelox::numeric::draw_random_uniform;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// The mean of the draws: about four standard errors.
constexpr double kMeanTol = 0.02;
// The second moment of the draws: about four standard errors.
constexpr double kVarianceTol = 0.03;

// Each draw replaces the seed by seed * 397204094 mod 2147483647 and returns the new seed over
// 2147483647. From seed 1 the state becomes the multiplier itself, and the draw is 397204094 /
// 2147483647, about 0.18496.
TEST(RandomUniform, SequenceFromSeedOne) {
    int seed = 1;
    EXPECT_EQ(draw_random_uniform(&seed), 0.18496256982207418);
    EXPECT_EQ(seed, 397204094);
    EXPECT_EQ(draw_random_uniform(&seed), 0.9700887156511139);
    EXPECT_EQ(draw_random_uniform(&seed), 0.3998243060893492);
}

TEST(RandomUniform, DegenerateSeedsAndExactModularProduct) {
    // Both starts are 0 modulo 2147483647, and 0 is a fixed point of the product.
    for (int start : {0, 2147483647}) {
        int seed = start;
        EXPECT_EQ(draw_random_uniform(&seed), 0.0);
        EXPECT_EQ(seed, 0);
    }
    // Against plain 64-bit modular arithmetic, including seeds read as
    // unsigned (negative ints).
    for (int start : {2, 12345, 2147483646, -1, -2147483647}) {
        int seed = start;
        // The product stays below 2^61, so 64 bits hold it exactly. Read as unsigned, -1 is
        // 4294967295 = 2 * 2147483647 + 1 and steps like seed 1; -2147483647 steps like seed 2.
        const unsigned long long want =
            (static_cast<unsigned long long>(static_cast<unsigned>(start)) * 397204094ull) %
            2147483647ull;
        const double u = draw_random_uniform(&seed);
        EXPECT_EQ(static_cast<unsigned long long>(seed), want) << start;
        EXPECT_EQ(u, want / 2147483647.0);
    }
}

TEST(RandomNormal, TwoDrawsPerDeviateAndStandardMoments) {
    int seed = 1;
    const double z = draw_random_normal(&seed);
    // The first draw gives the radius and the second the angle, so their order matters; z is about
    // 1.805.
    EXPECT_NEAR(z,
                std::cos(6.283185307179586 * 0.9700887156511139) *
                    std::sqrt(-2 * std::log(0.18496256982207418)),
                tol::kRounding);
    int two = 1;
    // The matching seed shows that one deviate advances the state by exactly two uniform draws.
    draw_random_uniform(&two);
    draw_random_uniform(&two);
    EXPECT_EQ(seed, two);

    const int n = 40000;
    double s = 0, ss = 0;
    seed = 987654;
    for (int i = 0; i < n; ++i) {
        const double v = draw_random_normal(&seed);
        s += v;
        ss += v * v;
    }
    EXPECT_NEAR(s / n, 0.0, kMeanTol);  // ~4 standard errors
    EXPECT_NEAR(ss / n, 1.0, kVarianceTol);
}

TEST(RandomNormal, ZeroSeedGivesZeroWithoutTakingLogOfZero) {
    test::FpSignalRecorder recorder;
    int seed = 0;
    // Starts nonzero so that the 0.0 expected below must come from the call.
    double z = 1;
    EXPECT_EQ(recorder.run_expecting_trap([&] { z = draw_random_normal(&seed); }), 0);
    EXPECT_EQ(z, 0.0);
}

}  // namespace
}  // namespace pelox
