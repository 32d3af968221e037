// The transformations that carry eigenvectors of a reduced matrix back to
// the original: undoing the balancing, and the explicit Hessenberg factor.
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "numeric/general_balance.h"
#include "numeric/hessenberg_q.h"
#include "numeric/hessenberg_reduction.h"
#include "tests/test_util.h"

using pelox::numeric::back_transform_balancing;
using pelox::numeric::balance_general_matrix;
using pelox::numeric::generate_hessenberg_q;
using pelox::numeric::reduce_to_hessenberg;

namespace pelox {
namespace {

constexpr double kEigenBackTransformEps = std::numeric_limits<double>::epsilon();

// A random matrix with magnitudes spread over several decades, and some
// zero rows and columns so that the balancing isolates eigenvalues too.
std::vector<double> random_matrix(int n, std::mt19937_64& rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i * n + j] = normal(rng) * std::pow(10.0, (i - j) % 4);
    if (n > 3) {
        const int r = static_cast<int>(rng() % n);
        const int c = static_cast<int>(rng() % n);
        for (int j = 0; j < n; ++j)
            if (j != r) a[r * n + j] = 0.0;
        for (int i = 0; i < n; ++i)
            if (i != c) a[i * n + c] = 0.0;
    }
    return a;
}

Eigen::MatrixXd to_eigen(const std::vector<double>& a, int n) {
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m(i, j) = a[i * n + j];
    return m;
}

// Eigenvectors of the balanced matrix, from an independent solver, carried
// back: right ones satisfy A·x = λ·x, left ones yᵀ·A = λ·yᵀ.  The vectors are
// stored as 2n columns (real and imaginary parts), which also exercises
// m ≠ n.  The residual is relative to ‖A‖·‖x‖ (a few hundred ε: the
// solver's own accuracy on the graded matrices).
TEST(BalanceBackTransform, EigenvectorsOfTheBalancedMatrixSolveTheOriginal) {
    std::mt19937_64 rng(31);
    // The small form takes the orders up to 8 and every eighth after.
    const bool small = test::small_form();
    for (int n = 1; n <= 40; ++n) {
        if (small && n > 8 && n % 8 != 0) continue;
        const std::vector<double> a = random_matrix(n, rng);
        std::vector<double> b = a, scale(n);
        int ilo = -1, ihi = -1;
        ASSERT_EQ(balance_general_matrix(3, n, n, &ilo, &ihi, scale.data(), b.data()), 0);
        const Eigen::MatrixXd A = to_eigen(a, n);
        for (int side : {'r', 'l'}) {
            const Eigen::MatrixXd B = side == 'r' ? to_eigen(b, n) : to_eigen(b, n).transpose();
            Eigen::EigenSolver<Eigen::MatrixXd> es(B);
            std::vector<double> v(static_cast<size_t>(n) * 2 * n);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < n; ++k) {
                    v[i * 2 * n + 2 * k] = es.eigenvectors()(i, k).real();
                    v[i * 2 * n + 2 * k + 1] = es.eigenvectors()(i, k).imag();
                }
            ASSERT_EQ(back_transform_balancing(3, side, n, 2 * n, ilo, ihi, 2 * n, scale.data(),
                                               v.data()),
                      0);
            const Eigen::MatrixXd At = side == 'r' ? A : Eigen::MatrixXd(A.transpose());
            const Eigen::MatrixXcd M = At.cast<std::complex<double>>();
            for (int k = 0; k < n; ++k) {
                Eigen::VectorXcd x(n);
                for (int i = 0; i < n; ++i) x(i) = {v[i * 2 * n + 2 * k], v[i * 2 * n + 2 * k + 1]};
                const std::complex<double> lambda = es.eigenvalues()(k);
                const double r = (M * x - lambda * x).norm();
                EXPECT_LE(r, 500 * n * kEigenBackTransformEps * A.norm() * x.norm())
                    << "n " << n << " side " << static_cast<char>(side) << " vector " << k;
            }
        }
    }
}

TEST(BalanceBackTransform, ClosedFormsAndArgumentCodes) {
    // [[2, 0], [3, 4]] is permuted to [[4, 3], [0, 2]] with scale (0, 0):
    // the eigenvector (1, 0) of the balanced matrix is (0, 1) of the input.
    // One column (m = 1) of a 2 x 2 array; the second column is not touched.
    std::vector<double> v = {1, 9, 0, 9};
    const double swapped[2] = {0, 0};
    EXPECT_EQ(back_transform_balancing(3, 'r', 2, 1, 0, 0, 2, swapped, v.data()), 0);
    EXPECT_EQ(v, (std::vector<double>{0, 9, 1, 9}));
    // Scaling only: rows multiplied by scale (right) or divided (left).
    const double d[2] = {100, 1};
    std::vector<double> r = {1, 9, 1, 9}, l = {1, 9, 1, 9};
    EXPECT_EQ(back_transform_balancing(3, 'r', 2, 1, 0, 2, 2, d, r.data()), 0);
    EXPECT_EQ(back_transform_balancing(3, 'l', 2, 1, 0, 2, 2, d, l.data()), 0);
    EXPECT_EQ(r, (std::vector<double>{100, 9, 1, 9}));
    EXPECT_EQ(l, (std::vector<double>{0.01, 9, 1, 9}));
    struct Case {
        int job, side, n, m, ilo, ihi, ldv, code;
    };
    const Case cases[] = {
        {4, 'r', 2, 1, 0, 2, 2, -1},  {3, 'x', 2, 1, 0, 2, 2, -2}, {3, 'r', -1, 1, 0, 0, 2, -3},
        {3, 'r', 2, -1, 0, 2, 2, -4}, {3, 'r', 2, 1, 3, 3, 2, -5}, {3, 'r', 2, 1, 1, 0, 2, -6},
        {3, 'r', 2, 1, 0, 2, 1, -7},  {0, 'r', 2, 1, 0, 2, 2, 0},
    };
    for (const auto& c : cases) {
        std::vector<double> w = {5, 6, 7, 8};
        EXPECT_EQ(
            back_transform_balancing(c.job, c.side, c.n, c.m, c.ilo, c.ihi, c.ldv, d, w.data()),
            c.code);
        EXPECT_EQ(w, (std::vector<double>{5, 6, 7, 8})) << "code " << c.code;
    }
}

// Q from the reflectors is orthogonal and Qᵀ·A·Q is the Hessenberg matrix
// the reduction left in the upper part, to a few ε·n·‖A‖.
TEST(HessenbergQ, OrthogonalAndReducesTheBalancedMatrix) {
    std::mt19937_64 rng(5);
    for (int n = 1; n <= 40; ++n) {
        std::vector<double> a = random_matrix(n, rng), scale(n), tau(n, 0.0), work(n);
        int ilo = 0, ihi = 0;
        balance_general_matrix(3, n, n, &ilo, &ihi, scale.data(), a.data());
        const Eigen::MatrixXd A = to_eigen(a, n);
        ASSERT_EQ(reduce_to_hessenberg(n, ilo, ihi, n, a.data(), tau.data(), work.data()), 0);
        Eigen::MatrixXd H = to_eigen(a, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j + 1 < i; ++j) H(i, j) = 0.0;
        ASSERT_EQ(generate_hessenberg_q(n, ilo, ihi, n, tau.data(), a.data(), work.data()), 0);
        const Eigen::MatrixXd Q = to_eigen(a, n);
        const double tol = 20 * n * kEigenBackTransformEps;
        EXPECT_LE((Q.transpose() * Q - Eigen::MatrixXd::Identity(n, n)).norm(), tol) << "n " << n;
        EXPECT_LE((Q.transpose() * A * Q - H).norm(), tol * A.norm()) << "n " << n;
    }
}

TEST(HessenbergQ, EdgeCasesAndArgumentCodes) {
    double one = 7.0, work = 0.0;
    const double tau = 0.0;
    EXPECT_EQ(generate_hessenberg_q(1, 0, 1, 1, &tau, &one, &work), 0);
    EXPECT_EQ(one, 1.0);
    struct Case {
        int n, ilo, ihi, lda, code;
    };
    const Case cases[] = {{-1, 0, 0, 1, -1}, {2, -1, 2, 2, -2}, {2, 1, 0, 2, -2},
                          {2, 0, 3, 2, -3},  {2, 0, 2, 1, -4},  {0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        double a[4] = {5, 6, 7, 8};
        double w[2];
        const double t[2] = {0, 0};
        EXPECT_EQ(generate_hessenberg_q(c.n, c.ilo, c.ihi, c.lda, t, a, w), c.code);
        EXPECT_EQ(a[0], 5.0);
    }
}

}  // namespace
}  // namespace pelox
