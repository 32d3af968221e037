// Root-free Cholesky factorization and the inverse formed from it.
#include "numeric/ldlt_packed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/missing_value.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using pelox::numeric::factor_ldlt_packed;
using pelox::numeric::invert_from_ldlt_packed;
using pelox::numeric::ordinary_missing;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// A holds the lower triangle by rows, so {1, 2, 1} is [[1, 2], [2, 1]]. The factors overwrite it:
// the multiplier 2 lands at index 1, and the pivots on the diagonal are 1 and 1 - 2·2·1 = -3. A
// negative pivot is accepted, since no square root is taken.
TEST(LdltPacked, IndefiniteTwoByTwoAndItsInverse) {
    std::vector<double> a = {1, 2, 1};
    ASSERT_EQ(factor_ldlt_packed(a.data(), 2, 1e-8), 0);
    EXPECT_EQ(a[1], 2.0);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[2], -3.0);
    double z[3];
    // Takes the factored a, not the matrix, and writes a separate packed z. Here that is [[1, -2],
    // [-2, 1]] / (1 - 4).
    invert_from_ldlt_packed(a.data(), z, 2);
    EXPECT_NEAR_REL(z[0], -1.0 / 3, test::kKernelTol);
    EXPECT_NEAR_REL(z[1], 2.0 / 3, test::kKernelTol);
    EXPECT_NEAR_REL(z[2], -1.0 / 3, test::kKernelTol);
}

TEST(LdltPacked, FailuresReportTheirRow) {
    struct Case {
        std::vector<double> a;
        int n;
        double tol;
        int rc;
        // True where the failure must precede any write to a. False only skips the comparison; it
        // does not demand a change.
        bool unchanged;
    };
    const Case cases[] = {
        {{0, 0, 0}, 2, 1e-8, 1, true},   // zero matrix
        {{2, 1, 3}, 2, 0.0, 1, true},    // tol = 0
        {{2, 1, 3}, 2, -1e-8, 1, true},  // negative tol (guard: no zero pivot accepted)
        {{1, 1, 1}, 2, 1e-8, 2, false},  // d(1) = 0 below 1e-8·1
        {{0, 1, 5}, 2, 1e-8, 1, false},  // d(0) = 0
    };
    for (const auto& c : cases) {
        auto a = c.a;
        EXPECT_EQ(factor_ldlt_packed(a.data(), c.n, c.tol), c.rc);
        if (c.unchanged) {
            EXPECT_EQ(a, c.a);
        }
    }
}

TEST(LdltPacked, RandomIndefiniteInverse) {
    const int n = 12;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(n * (n + 1) / 2);
    // Diagonal entries lie within 1 of -4 on even rows and of 4 on odd ones, so both signs occur
    // and the matrix is indefinite.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            a[i * (i + 1) / 2 + j] = i == j ? (i % 2 ? 4.0 : -4.0) + u(gen) : u(gen);
    auto f = a;
    ASSERT_EQ(factor_ldlt_packed(f.data(), n, 1e-10), 0);
    std::vector<double> z(a.size());
    invert_from_ldlt_packed(f.data(), z.data(), n);
    // Reads either triangle by swapping the indices: (1, 3) and (3, 1) both give element 3·4/2 + 1
    // = 7.
    auto at = [](const std::vector<double>& m, int i, int j) {
        return i >= j ? m[i * (i + 1) / 2 + j] : m[j * (j + 1) / 2 + i];
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += at(a, i, k) * at(z, k, j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, tol::kSmallMatrix);
        }
}

TEST(LdltPacked, MissingValueFailsWithoutTrapping) {
    test::FpSignalRecorder recorder;
    std::vector<double> a = {2, ordinary_missing(), 3};
    int rc = 0;
    // The missing value is A(1, 0), first met in the second row, hence rc 2.
    EXPECT_EQ(recorder.run_expecting_trap([&] { rc = factor_ldlt_packed(a.data(), 2, 1e-8); }), 0);
    EXPECT_EQ(rc, 2);
}

}  // namespace
}  // namespace pelox
