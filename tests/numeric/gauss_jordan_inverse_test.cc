// Gauss-Jordan inversion: A·A^-1 = I where a zero leading element forces a
// row exchange, and singular or missing pivots reported rather than trapped.
#include "numeric/gauss_jordan_inverse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/missing_value.h"
#include "tests/numeric/numeric_test_support.h"

using pelox::numeric::invert_diagonal_pivoting;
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

// I - B of three variables, row major, from paths b(effect, cause).
std::vector<double> gauss_jordan_i_minus_b(double b10, double b21, double b02, double b12) {
    return {1.0, 0.0, -b02, -b10, 1.0, -b12, 0.0, -b21, 1.0};
}

// The product with the inverse is I within a few epsilon of the size of the
// terms each of its elements sums (a path of 1e12 gives terms of 1e12).
TEST(GaussJordanInverse, DiagonalPivotingInvertsIMinusBOfAnyScale) {
    const struct {
        const char* what;
        std::vector<double> a;
    } cases[] = {
        {"chain, path 1", gauss_jordan_i_minus_b(0.5, 1.0, 0.0, 0.0)},
        {"chain, path 1e5 between dependents", gauss_jordan_i_minus_b(0.5, 1e5, 0.0, 0.0)},
        {"chain, path 1e7", gauss_jordan_i_minus_b(0.5, 1e7, 0.0, 0.0)},
        {"chain, paths 1e-9 and 1e12", gauss_jordan_i_minus_b(1e-9, 1e12, 0.0, 0.0)},
        // A loop of gain 0.5 in units 1e6 apart (b10 b21 b02 = 0.5).
        {"loop of gain 0.5, mixed units", gauss_jordan_i_minus_b(1e6, 1e-6, 0.5, 0.0)},
        // Exchange symmetric, zero diagonal: no diagonal pivot at all.
        {"zero diagonal", {0.0, 1.0, 1.0, 0.0}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const int n = tc.a.size() == 4 ? 2 : 3;
        std::vector<double> inv = tc.a;
        ASSERT_TRUE(invert_diagonal_pivoting(n, inv.data(), 1.5e-8));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0, size = 0.0;
                for (int k = 0; k < n; ++k) {
                    s += tc.a[i * n + k] * inv[k * n + j];
                    size += std::fabs(tc.a[i * n + k] * inv[k * n + j]);
                }
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, kIdentityTol * std::max(1.0, size))
                    << i << "," << j;
            }
    }
}

TEST(GaussJordanInverse, DiagonalPivotingRefusesALoopOfGainOne) {
    const double nan = ordinary_missing();
    const struct {
        const char* what;
        std::vector<double> a;
    } cases[] = {
        {"two variables, gain 1", {1.0, -2.0, -0.5, 1.0}},
        {"three variables, gain 1 in units 1e6 apart", gauss_jordan_i_minus_b(1e6, 1e-6, 1.0, 0.0)},
        {"gain 1 - 1e-12", {1.0, -1.0, -(1.0 - 1e-12), 1.0}},
        {"missing diagonal element", {nan, 1.0, 1.0, 2.0}},
    };
    test::FpSignalRecorder recorder;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const int n = tc.a.size() == 4 ? 2 : 3;
        std::vector<double> a = tc.a;
        bool ok = true;
        EXPECT_EQ(recorder.run_expecting_trap(
                      [&] { ok = invert_diagonal_pivoting(n, a.data(), 1.5e-8); }),
                  0);
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(recorder.raises(), 0);
}

}  // namespace
}  // namespace pelox
