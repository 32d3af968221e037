// The LAPACK Cholesky wrappers on either triangle: factor, solve, inverse
// and triangular inverse against the identities they must satisfy, and a
// fault inside a routine trapped or reported as the caller asks.
#include "numeric/lapack_cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/fp_guard.h"
#include "packed_index.h"
#include "tests/numeric/numeric_test_support.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

using test::ControlWordScope;
using test::FpSignalRecorder;

// A well-conditioned SPD matrix (B'B/n + I) has inverse and factors of
// order one: a few hundred ε covers any blocking of the routines.
constexpr double kIdentityTol = 1e-12;

// The packed SPD matrix in full column storage.
std::vector<double> full_of(const std::vector<double>& packed, int n) {
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[i + j * n] = packed[packed_index(i, j)];
    return a;
}

// Element (i, j) of the triangular factor held in `part` of f: L (lower) or
// U (upper), zero outside the triangle.
double factor_at(const std::vector<double>& f, int n, Triangle part, int i, int j) {
    const bool inside = part == Triangle::kLower ? i >= j : i <= j;
    return inside ? f[i + j * n] : 0.0;
}

TEST(LapackCholesky, FactorSolveAndInversesOnEitherTriangle) {
    const int n = 9, nrhs = 3;
    const std::vector<double> packed = test::random_spd(n, 5);
    const std::vector<double> a = full_of(packed, n);
    for (const Triangle part : {Triangle::kLower, Triangle::kUpper}) {
        SCOPED_TRACE(triangle_name(part));
        const bool lower = part == Triangle::kLower;
        std::vector<double> f = a;
        uint32_t flagged = 99;
        ASSERT_EQ(cholesky_factor(part, n, f.data(), n, &flagged), 0);
        EXPECT_EQ(flagged, 0u);
        // The factor reproduces A: L L' (lower) or U'U (upper).
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k)
                    s += lower ? factor_at(f, n, part, i, k) * factor_at(f, n, part, j, k)
                               : factor_at(f, n, part, k, i) * factor_at(f, n, part, k, j);
                EXPECT_NEAR(s, a[i + j * n], kIdentityTol) << i << "," << j;
            }
        // A X = B.
        std::vector<double> b(static_cast<size_t>(n) * nrhs);
        for (size_t i = 0; i < b.size(); ++i) b[i] = std::cos(0.9 * i);
        std::vector<double> x = b;
        ASSERT_EQ(cholesky_solve(part, n, nrhs, f.data(), n, x.data(), n), 0);
        for (int r = 0; r < nrhs; ++r)
            for (int i = 0; i < n; ++i) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += a[i + k * n] * x[k + r * n];
                EXPECT_NEAR(s, b[i + r * n], kIdentityTol) << i << "," << r;
            }
        // The factor times its inverse is I.
        std::vector<double> t = f;
        ASSERT_EQ(triangular_inverse(part, n, t.data(), n), 0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k)
                    s += factor_at(f, n, part, i, k) * factor_at(t, n, part, k, j);
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, kIdentityTol) << i << "," << j;
            }
        // A times A^-1 (its `part` triangle written) is I.
        ASSERT_EQ(cholesky_inverse(part, n, f.data(), n, &flagged), 0);
        EXPECT_EQ(flagged, 0u);
        auto inv = [&](int i, int j) {
            return (lower ? i >= j : i <= j) ? f[i + j * n] : f[j + i * n];
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += a[i + k * n] * inv(k, j);
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, kIdentityTol) << i << "," << j;
            }
    }
    // An indefinite matrix fails at the order of its first bad minor.
    std::vector<double> indefinite = {1, 2, 2, 1};
    EXPECT_EQ(cholesky_factor(Triangle::kLower, 2, indefinite.data(), 2), 2);
}

// The inverse of the 1×1 matrix 10^-320 overflows: raised once as an
// overflow by default, reported through `flagged` without a raise when the
// caller asks for the flags.
TEST(LapackCholesky, FaultInsideARoutineTrapsOrIsReported) {
    FpSignalRecorder recorder;
    ControlWordScope scope(kTrapControlWord);
    for (const bool report : {false, true}) {
        SCOPED_TRACE(report ? "reported" : "trapped");
        double a = 1e-320;
        uint32_t flagged = 99;
        ASSERT_EQ(cholesky_factor(Triangle::kUpper, 1, &a, 1, report ? &flagged : nullptr), 0);
        const int raised_before = recorder.raises();
        cholesky_inverse(Triangle::kUpper, 1, &a, 1, report ? &flagged : nullptr);
        EXPECT_TRUE(std::isinf(a));
        if (report) {
            EXPECT_EQ(flagged, kFloatOverflow);
            EXPECT_EQ(recorder.raises(), raised_before);
        } else {
            EXPECT_EQ(recorder.raises(), raised_before + 1);
            EXPECT_EQ(recorder.last_code(), kFloatOverflow);
        }
        EXPECT_EQ(get_fp_control_word() & kExceptionMaskBits, kTrapControlWord);
    }
}

}  // namespace
}  // namespace pelox
