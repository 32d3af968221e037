// The orthonormal basis grown one vector at a time: a vector in the span
// (up to the dependence asked for) adds nothing, one outside it adds its
// part outside at unit length, whatever its own length.
#include "numeric/orthonormal_basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/tolerances.h"

using pelox::numeric::OrthonormalBasis;
namespace tol = pelox::test::tol;

namespace {

TEST(OrthonormalBasis, KeepsWhatEachVectorAddsToTheSpan) {
    OrthonormalBasis basis(1e-10);
    EXPECT_FALSE(basis.add({0.0, 0.0, 0.0}));
    EXPECT_TRUE(basis.add({3e-9, 4e-9, 0.0}));
    EXPECT_FALSE(basis.add({6e9, 8e9, 0.0}));
    // Outside the span by less than the dependence: inside it.
    EXPECT_FALSE(basis.add({3.0, 4.0, 1e-11}));
    EXPECT_TRUE(basis.add({1.0, 0.0, 0.0}));
    EXPECT_FALSE(basis.add({0.0, 2.0, 0.0}));
    EXPECT_TRUE(basis.add({1.0, 1.0, 1e-6}));
    const std::vector<std::vector<double>>& v = basis.vectors();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0][0], 0.6, tol::kRounding);
    EXPECT_NEAR(v[0][1], 0.8, tol::kRounding);
    for (size_t a = 0; a < v.size(); ++a)
        for (size_t b = 0; b <= a; ++b) {
            double d = 0.0;
            for (int e = 0; e < 3; ++e) d += v[a][e] * v[b][e];
            EXPECT_NEAR(d, a == b ? 1.0 : 0.0, tol::kSummation) << a << " " << b;
        }
    EXPECT_NEAR(std::fabs(v[2][2]), 1.0, tol::kSummation);
}

}  // namespace
