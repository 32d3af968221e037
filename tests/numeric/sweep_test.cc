// The sweep operator and least-squares coefficients through it.
#include "numeric/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/test_util.h"

using pelox::numeric::sweep_packed_symmetric;
using pelox::numeric::sweep_projected_matrix;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

TEST(Sweep, RejectedPivotLeavesInverseOfTheRest) {
    // Lower triangle packed by rows: A = [[4, 2, 2], [2, 1, 1], [2, 1, 3]]. Sweeping the first
    // pivot leaves 1 - 2 * 2 / 4 = 0 as the second, which is rejected.
    std::vector<double> a = {4, 2, 1, 2, 1, 3};
    double y[3] = {1, 1, 1}, work[3];
    EXPECT_EQ(sweep_packed_symmetric(3, a.data(), work, 1, y, 1e-8), 1);
    // The rejected row and column are zeroed; the rest is the inverse of [[4, 2], [2, 3]], that is
    // [[3, -2], [-2, 4]] / 8. Applied to (1, 1) it gives the 0.125 and 0.25 expected in y.
    const double want[6] = {0.375, 0, 0, -0.25, 0, 0.5};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR_REL(a[k], want[k], test::kKernelTol) << k;
    EXPECT_NEAR_REL(y[0], 0.125, test::kKernelTol);
    EXPECT_EQ(y[1], 0.0);
    EXPECT_NEAR_REL(y[2], 0.25, test::kKernelTol);
}

TEST(Sweep, NegativePivotRejectedWhateverItsSize) {
    std::vector<double> a = {-100, 1, 2};
    double work[2];
    EXPECT_EQ(sweep_packed_symmetric(2, a.data(), work, 0, nullptr, 1e-8), 1);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[1], 0.0);
    // Plain 1 / 2: the rejected row contributes nothing, whereas sweeping on -100 would have given
    // 1 / 2.01.
    EXPECT_EQ(a[2], 0.5);
    // A non-positive tolerance does not admit a zero pivot.
    std::vector<double> z = {0, 0, 1};
    EXPECT_EQ(sweep_packed_symmetric(2, z.data(), work, 0, nullptr, 0.0), 1);
}

TEST(Sweep, SweepingTwiceRestoresAndPartialSweepIsClosedForm) {
    // A full sweep gives A⁻¹; sweeping A⁻¹ again gives A back (the operator
    // is an involution with the sign convention kept positive).
    const int n = 6;
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> b(n * n), a(n * (n + 1) / 2);
    for (auto& v : b) v = u(gen);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = i == j ? 0.5 : 0.0;
            for (int k = 0; k < n; ++k) s += b[k * n + i] * b[k * n + j];
            a[i * (i + 1) / 2 + j] = s;
        }
    auto s = a;
    std::vector<double> work(n), rhs(n);
    for (int i = 0; i < n; ++i) rhs[i] = i + 1.0;
    const auto rhs0 = rhs;
    ASSERT_EQ(sweep_packed_symmetric(n, s.data(), work.data(), 1, rhs.data(), 1e-10), 0);
    auto at = [](const std::vector<double>& m, int i, int j) {
        // Only the lower triangle is stored, so an element above the diagonal is read from its
        // mirror image.
        return i >= j ? m[i * (i + 1) / 2 + j] : m[j * (j + 1) / 2 + i];
    };
    for (int i = 0; i < n; ++i) {
        double r = 0;
        for (int k = 0; k < n; ++k) r += at(a, i, k) * rhs[k];
        EXPECT_NEAR(r, rhs0[i], tol::kMatrixChain);  // rhs now holds A⁻¹ rhs0
    }
    // The right-hand side is swept along with the matrix, so this pass multiplies A⁻¹ rhs0 by A
    // and must return rhs0.
    ASSERT_EQ(sweep_packed_symmetric(n, s.data(), work.data(), 1, rhs.data(), 1e-10), 0);
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR_REL(s[k], a[k], tol::kMatrixChain);
    for (int i = 0; i < n; ++i) EXPECT_NEAR_REL(rhs[i], rhs0[i], tol::kMatrixChain);
}

TEST(SweepProjected, LeastSquaresCoefficients) {
    // X = Y of full rank: B = I.
    const double x[6] = {1, 2, 3, 1, -1, 2};
    double B[4], work[5];
    EXPECT_EQ(sweep_projected_matrix(3, 2, x, x, B, work), 0);
    EXPECT_NEAR(B[0], 1.0, tol::kRounding);
    EXPECT_NEAR(B[1], 0.0, tol::kRounding);
    EXPECT_NEAR(B[2], 0.0, tol::kRounding);
    EXPECT_NEAR(B[3], 1.0, tol::kRounding);
    // Collinear columns: the second pivot is rejected.
    const double c[6] = {1, 2, 3, 1, 2, 3};
    EXPECT_EQ(sweep_projected_matrix(3, 2, c, c, B, work), 1);
    // The first three elements of work hold the swept X'X in packed form: 1 / 14 for the accepted
    // column, zeros for the rejected one.
    EXPECT_NEAR_REL(work[0], 1.0 / 14, test::kKernelTol);
    EXPECT_EQ(work[1], 0.0);
    EXPECT_EQ(work[2], 0.0);
    // B is column-major, one column for each column of Y. Both fit the first column of X with
    // coefficient 14 / 14 = 1 and give the rejected one 0.
    EXPECT_NEAR_REL(B[0], 1.0, test::kKernelTol);
    EXPECT_EQ(B[1], 0.0);
    EXPECT_NEAR_REL(B[2], 1.0, test::kKernelTol);
    EXPECT_EQ(B[3], 0.0);
    // A regression y = 2 + 3t recovered exactly from X = (1, t).
    const double xt[8] = {1, 1, 1, 1, 0, 1, 2, 3};
    // The second response is all zeros and its coefficients go unchecked. For the first, X'X =
    // [[4, 6], [6, 14]] and X'y = (26, 54), hence (40, 60) / 20 = (2, 3).
    const double yt[8] = {2, 5, 8, 11, 0, 0, 0, 0};
    double coef[4], w[5];
    EXPECT_EQ(sweep_projected_matrix(4, 2, xt, yt, coef, w), 0);
    EXPECT_NEAR(coef[0], 2.0, tol::kSummation);
    EXPECT_NEAR(coef[1], 3.0, tol::kSummation);
}

}  // namespace
}  // namespace pelox
