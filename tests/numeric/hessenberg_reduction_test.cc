// Householder reflectors against their closed forms, and the argument
// codes and the range handling of the Hessenberg reduction.
#include "numeric/hessenberg_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/tolerances.h"

using namespace pelox::numeric;
namespace tol = pelox::test::tol;

namespace {

TEST(Reflector, ClosedFormsAndTheRescaledTinyVector) {
    struct Case {
        const char* what;
        double scale;  // alpha and x are scaled by it
        double alpha, x, beta, tau, v;
    };
    const Case cases[] = {
        {"3, 4", 1.0, 3.0, 4.0, -5.0, 1.6, 0.5},
        {"0, 2", 1.0, 0.0, 2.0, -2.0, 1.0, 1.0},
        {"-3, 4", 1.0, -3.0, 4.0, 5.0, 1.6, -0.5},
        // A norm near 1e-305 is scaled up once and beta scaled back.
        {"tiny 3, 4", 1e-306, 3.0, 4.0, -5.0, 1.6, 0.5},
    };
    for (const Case& c : cases) {
        double alpha = c.alpha * c.scale, x = c.x * c.scale;
        const double tau = generate_reflector(2, &alpha, &x, 1);
        EXPECT_NEAR(tau, c.tau, tol::kSmallMatrix) << c.what;
        EXPECT_NEAR(x, c.v, tol::kSmallMatrix) << c.what;
        EXPECT_NEAR(alpha / c.scale, c.beta, tol::kSmallMatrix * 5.0) << c.what;
    }
    // n = 1, or x = 0: H = I and nothing moves.
    double alpha = 2.0, x = 0.0;
    EXPECT_EQ(generate_reflector(1, &alpha, &x, 1), 0.0);
    EXPECT_EQ(generate_reflector(2, &alpha, &x, 1), 0.0);
    EXPECT_EQ(alpha, 2.0);
}

// H C and C H against the explicit H = I - tau v v'.
TEST(Reflector, AppliedFromEitherSideEqualsTheExplicitProduct) {
    const int m = 3, n = 2;
    const std::vector<double> v3 = {1.0, 0.5, -2.0}, v2 = {1.0, 0.75};
    const double tau = 0.4;
    const std::vector<double> c = {1.0, 2.0, -1.0, 0.5, 3.0, 4.0};  // 3 x 2 by rows
    auto h = [&](const std::vector<double>& v, int i, int j) {
        return (i == j ? 1.0 : 0.0) - tau * v[i] * v[j];
    };
    std::vector<double> left = c, right = c, work(3);
    apply_reflector(kReflectLeft, m, n, v3.data(), 1, tau, left.data(), n, work.data());
    apply_reflector(kReflectRight, m, n, v2.data(), 1, tau, right.data(), n, work.data());
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double hl = 0.0, hr = 0.0;
            for (int k = 0; k < m; ++k) hl += h(v3, i, k) * c[k * n + j];
            for (int k = 0; k < n; ++k) hr += c[i * n + k] * h(v2, k, j);
            EXPECT_NEAR(left[i * n + j], hl, tol::kSmallMatrix) << i << "," << j;
            EXPECT_NEAR(right[i * n + j], hr, tol::kSmallMatrix) << i << "," << j;
        }
    // tau = 0 or a side that is neither leaves C as it is.
    std::vector<double> same = c;
    apply_reflector(kReflectLeft, m, n, v3.data(), 1, 0.0, same.data(), n, work.data());
    apply_reflector('x', m, n, v3.data(), 1, tau, same.data(), n, work.data());
    EXPECT_EQ(same, c);
}

TEST(HessenbergReduction, ArgumentCodesComeBeforeAnyWrite) {
    struct Case {
        const char* what;
        int n, ilo, ihi, lda, code;
    };
    const Case cases[] = {
        {"n = 0, bad lda", 0, 0, 0, -1, kHessenbergOk}, {"n < 0", -1, 0, 0, 3, kHessenbergBadOrder},
        {"ilo < 0", 3, -1, 3, 3, kHessenbergBadLow},    {"ilo > n", 3, 4, 4, 3, kHessenbergBadLow},
        {"ihi < ilo", 3, 2, 1, 3, kHessenbergBadHigh},  {"ihi > n", 3, 0, 4, 3, kHessenbergBadHigh},
        {"lda < n", 3, 0, 3, 2, kHessenbergBadStride},
    };
    for (const Case& c : cases) {
        std::vector<double> a(9, 7.0), tau(3, 7.0), work(3);
        EXPECT_EQ(reduce_to_hessenberg(c.n, c.ilo, c.ihi, c.lda, a.data(), tau.data(), work.data()),
                  c.code)
            << c.what;
        EXPECT_EQ(a, std::vector<double>(9, 7.0)) << c.what;
        EXPECT_EQ(tau, std::vector<double>(3, 7.0)) << c.what;
    }
}

TEST(HessenbergReduction, RangeOfOneRowAndAThreeByThree) {
    // ihi = ilo + 1: nothing to reduce, tau 0 outside the range.
    std::vector<double> a = {1, 2, 3, 0, 4, 5, 0, 0, 6}, tau(3, 7.0), work(3);
    const std::vector<double> a0 = a;
    EXPECT_EQ(reduce_to_hessenberg(3, 1, 2, 3, a.data(), tau.data(), work.data()), 0);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(tau[0], 0.0);
    EXPECT_EQ(tau[1], 0.0);
    // 3 x 3: the first reflector annihilates A(2, 0) and keeps its v there;
    // the second has order 1 (tau 0).  H = Q'AQ keeps A's trace and norm.
    std::vector<double> b = {4, 1, 2, 3, 5, 1, 4, 2, 6};
    const std::vector<double> b0 = b;
    ASSERT_EQ(reduce_to_hessenberg(3, 0, 3, 3, b.data(), tau.data(), work.data()), 0);
    EXPECT_NEAR(b[3], -5.0, tol::kSmallMatrix);  // beta of (3, 4)
    EXPECT_NEAR(b[6], 0.5, tol::kSmallMatrix);   // v[1]
    EXPECT_NEAR(tau[0], 1.6, tol::kSmallMatrix);
    EXPECT_EQ(tau[1], 0.0);
    EXPECT_NEAR(b[0] + b[4] + b[8], b0[0] + b0[4] + b0[8], tol::kSmallMatrix * 15.0);
}

}  // namespace
