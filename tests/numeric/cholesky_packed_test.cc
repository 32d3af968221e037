// Packed Cholesky factorization, solve, inverse, bordering step and
// correlation conversion.
#include "numeric/cholesky_packed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numeric/inline_dot.h"
#include "numeric/missing_value.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// The triangular solve against the explicit inverse applied to b: the inverse of a random SPD
// matrix carries its condition number into the products.
constexpr double kInverseApplied = 1e-11;

using test::FpSignalRecorder;
using test::random_spd;

// The matrix is symmetric and only its lower triangle is stored, row after row, so row i starts at
// i(i+1)/2. An index pair above the diagonal is swapped first: (2,1) and (1,2) both read element 3
// + 1 = 4.
double packed(const std::vector<double>& a, int i, int j) {
    return i >= j ? a[i * (i + 1) / 2 + j] : a[j * (j + 1) / 2 + i];
}

// By hand for A = [[4, 2], [2, 3]]: the first pivot is √4 = 2, the entry below it 2/2 = 1, the
// second pivot √(3 − 1²) = √2. The determinant is 4·3 − 2·2 = 8, and the log determinant is that
// of A, not of its factor.
TEST(CholeskyPacked, TwoByTwoFactorSolveInverse) {
    std::vector<double> a = {4, 2, 3};
    double logdet;
    ASSERT_EQ(factor_cholesky_packed(2, 1e-12, &logdet, a.data()), 0);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(a[1], 1.0);
    EXPECT_EQ(a[2], std::sqrt(2.0));
    EXPECT_NEAR_REL(logdet, std::log(8.0), test::kKernelTol);

    // The solve reads the factor that the call above left in a, and overwrites b with the
    // solution. A^-1 = [[3, −2], [−2, 4]]/8, so b = (1, 1) gives (1/8, 2/8). The return of 0 says
    // that no zeroed pivot was met.
    double b[2] = {1, 1};
    EXPECT_EQ(solve_lower_packed(2, 1, a.data(), b), 0);
    EXPECT_NEAR_REL(b[0], 0.125, test::kKernelTol);
    EXPECT_NEAR_REL(b[1], 0.25, test::kKernelTol);

    // The inverse starts again from the matrix itself, since a now holds the factor. Its
    // determinant comes back as mantissa and power of ten: 8 is 8·10^0.
    std::vector<double> inv = {4, 2, 3};
    double det[2];
    ASSERT_EQ(invert_packed_spd(2, 1e-16, det, inv.data()), 0);
    EXPECT_NEAR_REL(inv[0], 0.375, test::kKernelTol);
    EXPECT_NEAR_REL(inv[1], -0.25, test::kKernelTol);
    EXPECT_NEAR_REL(inv[2], 0.5, test::kKernelTol);
    EXPECT_NEAR_REL(det[0], 8.0, test::kKernelTol);
    EXPECT_EQ(det[1], 0.0);
}

// The third pivot is 6 − 4.5 − 1.5 = 0 after the first two rows are taken out. The factorization
// goes on past it, stores an exact 0 and returns −1, with a finite log determinant in place of
// minus infinity. The solve recognises the dependent row by that stored 0.
TEST(CholeskyPacked, SingularMatrixZeroesPivotAndSolveCountsIt) {
    std::vector<double> a = {2, 1, 2, 3, 3, 6};  // row 3 = row 1 + row 2
    double logdet;
    EXPECT_EQ(factor_cholesky_packed(3, 1e-12, &logdet, a.data()), -1);
    EXPECT_DIGITS(logdet, "-708.3964185");
    EXPECT_EQ(a[5], 0.0);
    // The right-hand side is consistent (3 = 1 + 2), yet the solution entry at the zeroed pivot is
    // set to 0 and the row is still counted.
    double b[3] = {1, 2, 3};
    EXPECT_EQ(solve_lower_packed(3, 1, a.data(), b), 1);
    EXPECT_EQ(b[2], 0.0);
    // Two right-hand sides: the count is per vector.
    double b2[6] = {1, 2, 3, 3, 2, 1};
    EXPECT_EQ(solve_lower_packed(3, 2, a.data(), b2), 1);
    // With no right-hand side there is nothing to count, even though the factor has a zeroed
    // pivot.
    EXPECT_EQ(solve_lower_packed(3, 0, a.data(), b2), 0);
}

// With a zero off-diagonal the second pivot is the last entry itself. Exactly at the default
// tolerance it is zeroed, at twice the default it stays, so a pivot must exceed the tolerance to
// be kept. A NaN tolerance also selects the default.
TEST(CholeskyPacked, NonPositiveToleranceUsesDefaultAndEqualityZeroes) {
    for (double tol : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<double> a = {1, 0, kCholeskyDefaultTol};
        double logdet;
        EXPECT_EQ(factor_cholesky_packed(2, tol, &logdet, a.data()), -1) << tol;
        std::vector<double> b = {1, 0, 2 * kCholeskyDefaultTol};
        EXPECT_EQ(factor_cholesky_packed(2, tol, &logdet, b.data()), 0) << tol;
    }
    // A matrix of order 0 has determinant 1, hence log determinant 0. The old value 5 must be
    // overwritten, and the null matrix pointer must not be read.
    double logdet = 5;
    EXPECT_EQ(factor_cholesky_packed(0, 0, &logdet, nullptr), 0);
    EXPECT_EQ(logdet, 0.0);
}

TEST(CholeskyPacked, RandomSpdInverseAndDeterminantsAgree) {
    const int n = 50;
    const auto a = random_spd(n, 7);
    auto inv = a;
    double det[2];
    ASSERT_EQ(invert_packed_spd(n, 1e-16, det, inv.data()), 0);
    // The largest row sum of |A·A^-1 − I|, the infinity norm of the residual. It bounds the error
    // of every entry at once.
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        double row = 0;
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += packed(a, i, k) * packed(inv, k, j);
            row += std::fabs(s - (i == j ? 1.0 : 0.0));
        }
        worst = std::max(worst, row);
    }
    EXPECT_LT(worst, 1e-10);

    // The factor gives ln|A| and the inverse a decimal determinant, so the latter is brought to
    // the same form: ln(mantissa) + exponent·ln 10.
    auto l = a;
    double logdet;
    ASSERT_EQ(factor_cholesky_packed(n, 0, &logdet, l.data()), 0);
    EXPECT_NEAR_REL(logdet, std::log(det[0]) + kLn10 * det[1], tol::kMatrixChain);
    EXPECT_GE(det[0], 1.0);
    EXPECT_LT(det[0], 10.0);

    // The solve agrees with the inverse applied to b.
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = std::cos(i);
    auto x = b;
    ASSERT_EQ(solve_lower_packed(n, 1, l.data(), x.data()), 0);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += packed(inv, i, k) * b[k];
        EXPECT_NEAR(x[i], s, kInverseApplied);
    }

    // The bordering step, row by row, reproduces the factor.
    auto bordered = a;
    // Each call turns row i into a row of the factor using the rows above it, which must already
    // be factored. The loop therefore has to run upwards from row 0.
    for (int i = 0; i < n; ++i) factor_cholesky_zero_pivots(i, bordered.data(), 1e-12);
    for (size_t k = 0; k < l.size(); ++k) EXPECT_NEAR_REL(bordered[k], l[k], tol::kSmallMatrix);
}

// A failing return is minus the 1-based row of the pivot, with the determinant set to 0 in both
// parts. The mantissa is brought into [1, 10): 1000 · 0.002 ends as 2 and exponent 0. A zero
// diagonal fails even when the tolerance is 0.
TEST(InvertPackedSpd, SmallCasesAndFailures) {
    struct Case {
        std::vector<double> a;
        int n;
        double tol;
        int rc;
        double mantissa, exponent;
    };
    const Case cases[] = {
        {{1, 0, 1, 0, 0, 1}, 3, 1e-16, 0, 1, 0},
        {{1000, 0, 0.002}, 2, 1e-16, 0, 2, 0},
        {{1, 0, 0}, 2, 0, -2, 0, 0},
        {{4}, 1, 1e-16, 0, 4, 0},
        {{1, 2, 1}, 2, 1e-16, -2, 0, 0},  // indefinite
    };
    for (const auto& c : cases) {
        auto a = c.a;
        double det[2];
        EXPECT_EQ(invert_packed_spd(c.n, c.tol, det, a.data()), c.rc);
        EXPECT_NEAR_REL(det[0], c.mantissa, test::kKernelTol);
        EXPECT_EQ(det[1], c.exponent);
    }
    std::vector<double> one = {4};
    double det[2];
    invert_packed_spd(1, 1e-16, det, one.data());
    EXPECT_EQ(one[0], 0.25);
}

TEST(InvertPackedSpd, NegativeToleranceCannotReachSqrtOrDivision) {
    // Guard: against a negative tolerance a zero or negative pivot would pass
    // the test and reach 1/√s; it fails like any pivot at or below 0.
    FpSignalRecorder recorder;
    int rc_zero = 0, rc_neg = 0, rc_nan = 0;
    double s_neg = 0;
    // The second pivots are 1 − 1 = 0, 1 − 4 = −3 and NaN. The first two lie above the tolerances
    // −1 and −10 used below, so comparing with the tolerance alone would let them through.
    std::vector<double> zero = {1, 1, 1}, neg = {1, 2, 1}, nan = {1, ordinary_missing(), 1};
    std::vector<double> border = {-4};
    EXPECT_EQ(recorder.run_expecting_trap([&] {
        double det[2];
        rc_zero = invert_packed_spd(2, -1.0, det, zero.data());
        rc_neg = invert_packed_spd(2, -10.0, det, neg.data());
        rc_nan = invert_packed_spd(2, 1e-16, det, nan.data());
        s_neg = factor_cholesky_zero_pivots(0, border.data(), -10.0);
    }),
              0);
    EXPECT_EQ(rc_zero, -2);
    EXPECT_EQ(rc_neg, -2);
    EXPECT_EQ(rc_nan, -2);
    // The bordering step returns the pivot as computed, −4, while it stores 0, so a caller can
    // tell a negative pivot from a merely small one.
    EXPECT_EQ(s_neg, -4.0);
    EXPECT_EQ(border[0], 0.0);
}

// A decimal determinant is renormalised in a bounded number of steps:
// a mantissa of 0, or one that is not finite, is left as it is (no power
// of ten brings it into [1, 10)); the smallest and largest doubles take
// their some 320 steps.
TEST(DecimalDeterminant, RenormalisingEnds) {
    // Scaling the mantissa up lowers the exponent by one per factor of ten, and the sign stays:
    // −0.25·10^1 becomes −2.5·10^0.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double mantissa, exponent;
        double want_mantissa, want_exponent;
    } cases[] = {
        {0.0, 3.0, 0.0, 3.0},
        {inf, 3.0, inf, 3.0},
        {-inf, 3.0, -inf, 3.0},
        {4.9406564584124654e-324, 0.0, 4.9406564584124654, -324.0},
        {1.7976931348623157e308, 0.0, 1.7976931348623157, 308.0},
        {-0.25, 1.0, -2.5, 0.0},
    };
    for (const auto& c : cases) {
        double mantissa = c.mantissa, exponent = c.exponent;
        renormalize_decimal(&mantissa, &exponent);
        // Hundreds of steps gather rounding error in the mantissa, hence the relative tolerance,
        // while the exponent must be exact. Infinities need equality, because the difference of
        // two equal infinities is NaN.
        if (std::isfinite(c.want_mantissa))
            EXPECT_NEAR(mantissa, c.want_mantissa, 1e-9 * std::fabs(c.want_mantissa));
        else
            EXPECT_EQ(mantissa, c.want_mantissa);
        EXPECT_EQ(exponent, c.want_exponent) << c.mantissa;
    }
    double nan = ordinary_missing(), exponent = 2.0;
    renormalize_decimal(&nan, &exponent);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(exponent, 2.0);
}

// The missing value sits at row 2, column 1, so it makes the second pivot NaN. The factorization
// must report this through a negative return and the singular log determinant, not as a NaN
// result.
TEST(CholeskyPacked, MissingValuesFailCleanlyWithTrapsOn) {
    FpSignalRecorder recorder;
    std::vector<double> a = {4, ordinary_missing(), 3, 1, 1, 5};
    int rc = 0;
    double logdet = 0;
    EXPECT_EQ(
        recorder.run_expecting_trap([&] { rc = factor_cholesky_packed(3, 0, &logdet, a.data()); }),
        0);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(logdet, kSingularLogDet);
}

// The variances are 4, 1, 0 and 9, so the standard deviations are 2, 1, 0 and 3. Dividing by the
// third would trap or give infinities; its row and its diagonal become 0 instead, even where the
// input holds a covariance of 3.
TEST(ConvertCovToCorr, ZeroVarianceAndNegligibleCovariance) {
    // 4×4 packed; variable 2 has variance 0.
    std::vector<double> a = {4, 1e-20, 1, 3, 0.5, 0, 2, 1, 0, 9};
    double sd[4];
    convert_cov_to_corr_packed(4, a.data(), sd);
    EXPECT_EQ(sd[0], 2.0);
    EXPECT_EQ(sd[2], 0.0);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], 0.0);  // 1e-20/(2·1) is negligible
    EXPECT_EQ(a[3], 0.0);  // row and diagonal of the zero-variance variable
    EXPECT_EQ(a[5], 0.0);
    EXPECT_EQ(a[6], 2.0 / (2.0 * 3.0));
    EXPECT_EQ(a[9], 1.0);
}

}  // namespace
}  // namespace pelox
