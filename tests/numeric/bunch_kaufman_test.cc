// Bunch–Kaufman factorization: pivot encoding, determinant and inertia,
// singular steps, and solves against known spectra.
#include "numeric/bunch_kaufman.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numeric/missing_value.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

// The determinant from the pivots against the product of the eigenvalues: rounding over every pivot
// and the power of ten.
constexpr double kDeterminantRel = 1e-11;
// A x - b of an indefinite solve with eigenvalues from 1e-3 to 1e3: condition numbers near 1e6.
constexpr double kIndefiniteResidual = 1e-9;

struct Factored {
    std::vector<double> a;
    std::vector<int> kpvt;
    double info[6];
    int rc;
};

Factored factor(std::vector<double> a, int n, double tol) {
    Factored f{std::move(a), std::vector<int>(n, -99), {}, 0};
    f.rc = factor_bunch_kaufman_packed(n, tol, f.info, f.a.data(), f.kpvt.data());
    return f;
}

// A = Q diag(lambda) Q' with Q a random orthogonal matrix (Gram–Schmidt on
// random columns), packed.
std::vector<double> with_spectrum(const std::vector<double>& lambda, unsigned seed) {
    const int n = static_cast<int>(lambda.size());
    std::mt19937 gen(seed);
    std::normal_distribution<double> z;
    std::vector<double> q(n * n);  // columns q[k*n ..]
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) q[k * n + i] = z(gen);
        for (int pass = 0; pass < 2; ++pass)
            for (int j = 0; j < k; ++j) {
                double d = 0;
                for (int i = 0; i < n; ++i) d += q[j * n + i] * q[k * n + i];
                for (int i = 0; i < n; ++i) q[k * n + i] -= d * q[j * n + i];
            }
        double norm = 0;
        for (int i = 0; i < n; ++i) norm += q[k * n + i] * q[k * n + i];
        for (int i = 0; i < n; ++i) q[k * n + i] /= std::sqrt(norm);
    }
    std::vector<double> a(n * (n + 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += q[k * n + i] * lambda[k] * q[k * n + j];
            a[i * (i + 1) / 2 + j] = s;
        }
    return a;
}

double packed_bunch_kaufman(const std::vector<double>& a, int i, int j) {
    return i >= j ? a[i * (i + 1) / 2 + j] : a[j * (j + 1) / 2 + i];
}

TEST(BunchKaufman, ExchangeMatrixTakesOneTwoByTwoBlock) {
    auto f = factor({0, 1, 0}, 2, 0.0);
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.kpvt, (std::vector<int>{-1, -1}));
    EXPECT_EQ(f.info[kBkDetMantissa], -1.0);
    EXPECT_EQ(f.info[kBkDetExponent], 0.0);
    EXPECT_EQ(f.info[kBkPositive], 1.0);
    EXPECT_EQ(f.info[kBkNegative], 1.0);
    EXPECT_EQ(f.info[kBkZero], 0.0);
    double b[2] = {2, 3};
    EXPECT_EQ(solve_bunch_kaufman_packed(2, 1, 1, f.a.data(), b, f.kpvt.data()), 1);
    EXPECT_EQ(b[0], 3.0);
    EXPECT_EQ(b[1], 2.0);
}

TEST(BunchKaufman, SmallDeterminantsInertiaAndSingularCounts) {
    struct Case {
        std::vector<double> a;
        int n, rc;
        std::vector<int> kpvt;
        double mantissa, exponent, pos, neg, zero;
    };
    const Case cases[] = {
        {{5}, 1, 0, {0}, 5, 0, 1, 0, 0},
        {{0}, 1, 1, {0}, 0, 0, 0, 0, 1},
        {{4, 0, -9}, 2, 0, {0, 1}, -3.6, 1, 1, 1, 0},
        {{0, 0, 0, 0, 0, 0}, 3, 3, {0, 1, 2}, 0, 0, 0, 0, 3},
        {{1, 0, 0, 0, 0, 2}, 3, 1, {0, 1, 2}, 0, 0, 2, 0, 1},  // middle row singular
    };
    for (const auto& c : cases) {
        auto f = factor(c.a, c.n, 0.0);
        EXPECT_EQ(f.rc, c.rc);
        EXPECT_EQ(f.kpvt, c.kpvt);
        EXPECT_NEAR_REL(f.info[kBkDetMantissa], c.mantissa, test::kKernelTol);
        EXPECT_EQ(f.info[kBkDetExponent], c.exponent);
        EXPECT_EQ(f.info[kBkPositive], c.pos);
        EXPECT_EQ(f.info[kBkNegative], c.neg);
        EXPECT_EQ(f.info[kBkZero], c.zero);
    }
    // No record requested.
    std::vector<double> a = {4, 0, -9};
    int kpvt[2];
    EXPECT_EQ(factor_bunch_kaufman_packed(2, 0.0, nullptr, a.data(), kpvt), 0);
}

TEST(BunchKaufman, ColumnMaximumTieChoosesUpperRow) {
    // Column 2 holds (5, −5) above a zero diagonal; rows 0 and 1 tie and row
    // 0 is chosen, exchanged with row 2 as a 1×1 pivot.
    auto f = factor({10, 0, 10, 5, -5, 0}, 3, 0.0);
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.kpvt[2], 0);
}

TEST(BunchKaufman, IndefiniteMatricesSolveWithKnownSpectrum) {
    const std::vector<std::vector<double>> spectra = {
        {3, -2, 0.5, -0.25, 7, -7, 1e-3, 2},
        {-1, -2, -3, -4, -5},
        {1e3, -1e-3, 2, -2, 0.1, 5, -5, 3, -3, 1, 1, -1},
    };
    unsigned seed = 3;
    for (const auto& lambda : spectra) {
        const int n = static_cast<int>(lambda.size());
        const auto a = with_spectrum(lambda, seed++);
        auto f = factor(a, n, 1e-10);
        ASSERT_EQ(f.rc, 0);
        double det = 1;
        int pos = 0, neg = 0;
        for (double l : lambda) {
            det *= l;
            (l > 0 ? pos : neg)++;
        }
        EXPECT_NEAR_REL(f.info[kBkDetMantissa] * std::pow(10.0, f.info[kBkDetExponent]), det,
                        kDeterminantRel);
        EXPECT_EQ(f.info[kBkPositive], pos);
        EXPECT_EQ(f.info[kBkNegative], neg);

        // Two right-hand sides as the columns of an n×3 row-major array.
        const int ld = 3;
        std::vector<double> b(n * ld), x;
        for (int i = 0; i < n; ++i) {
            b[i * ld] = std::sin(i + 1.0);
            b[i * ld + 1] = 1.0;
            b[i * ld + 2] = -123.0;  // a third column the solve must not touch
        }
        x = b;
        EXPECT_EQ(solve_bunch_kaufman_packed(n, 2, ld, f.a.data(), x.data(), f.kpvt.data()), 2);
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < n; ++i) {
                double s = 0;
                for (int k = 0; k < n; ++k) s += packed_bunch_kaufman(a, i, k) * x[k * ld + r];
                EXPECT_NEAR(s, b[i * ld + r], kIndefiniteResidual);
            }
        for (int i = 0; i < n; ++i) EXPECT_EQ(x[i * ld + 2], -123.0);
    }
}

TEST(BunchKaufman, BadToleranceAndMissingValuesFailCleanly) {
    // A negative tolerance is taken as 0, so a zero column is still singular
    // instead of a division by zero; a missing value makes every row
    // singular.  Both with traps on.
    test::FpSignalRecorder recorder;
    Factored zero, missing;
    EXPECT_EQ(recorder.run_expecting_trap([&] {
        zero = factor({0, 0, 0}, 2, -1.0);
        missing = factor({1, ordinary_missing(), 2}, 2, 1e-8);
    }),
              0);
    EXPECT_EQ(zero.rc, 2);
    EXPECT_EQ(missing.rc, 2);
    EXPECT_EQ(missing.info[kBkDetMantissa], 0.0);
    EXPECT_EQ(missing.info[kBkZero], 2.0);
}

}  // namespace
}  // namespace pelox
