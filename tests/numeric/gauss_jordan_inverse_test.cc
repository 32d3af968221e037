// Gauss-Jordan inversion: A·A^-1 = I where a zero leading element forces a
// row exchange, and singular or missing pivots reported rather than trapped.
#include "numeric/gauss_jordan_inverse.h"

#include <gtest/gtest.h>

#include <vector>

#include "numeric/missing_value.h"
#include "tests/numeric/numeric_test_support.h"

using pelox::numeric::invert_gauss_jordan;
using pelox::numeric::ordinary_missing;

namespace pelox {
namespace {

// A 4×4 matrix of elements of order one with a condition number near ten:
// the product with its inverse is I within a few dozen ε.
constexpr double kIdentityTol = 1e-14;

TEST(GaussJordanInverse, ProductWithTheInverseIsTheIdentity) {
    const int n = 4;
    // Zero at (0, 0): the first pivot is found below.
    const std::vector<double> a = {0.0, 2.0, 1.0, -1.0, 3.0, 1.0,  0.5, 2.0,
                                   1.0, 0.0, 4.0, 1.0,  2.0, -1.0, 1.0, 3.0};
    std::vector<double> inv = a;
    ASSERT_TRUE(invert_gauss_jordan(n, inv.data(), 1e-12));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += a[i * n + k] * inv[k * n + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, kIdentityTol) << i << "," << j;
        }
}

TEST(GaussJordanInverse, SingularAndMissingPivotsFailWithoutATrap) {
    const double nan = ordinary_missing();
    const struct {
        const char* what;
        std::vector<double> a;
        int n;
        double tol;
    } cases[] = {
        {"rank one", {1, 2, 2, 4}, 2, 1e-12},
        {"zero matrix", {0, 0, 0, 0}, 2, 1e-12},
        {"pivot below the tolerance", {1, 0, 0, 1e-9}, 2, 1e-8},
        {"missing pivot", {nan, 1, 1, 2}, 2, 1e-12},
        {"missing column", {1, nan, 2, nan}, 2, 1e-12},
    };
    test::FpSignalRecorder recorder;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        std::vector<double> a = tc.a;
        bool ok = true;
        EXPECT_EQ(
            recorder.run_expecting_trap([&] { ok = invert_gauss_jordan(tc.n, a.data(), tc.tol); }),
            0);
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(recorder.raises(), 0);
}

}  // namespace
}  // namespace pelox
