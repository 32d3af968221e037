// Eigenvectors of general matrices: residuals on random matrices with the
// traps on, directions against an independent solver, closed forms.
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/general_eigen.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using pelox::numeric::compute_general_eigen;
using pelox::numeric::compute_general_eigenvalues;
using pelox::numeric::general_eigen_code_name;

namespace pelox {
namespace {

// |cos| of the angle between our eigenvector and the independent solver's: the eigenvector
// condition of random matrices, up to 1/gap, scales the rounding.
constexpr double kGeneralEigenVectorsDirectionCos = 1e-8;
// A defective eigenvalue's second vector equals the first only up to the square root of the
// rounding.
constexpr double kDefectiveVector = 1e-7;

using Cvec = std::vector<std::complex<double>>;
constexpr double kGeneralEigenVectorsEps = std::numeric_limits<double>::epsilon();

struct Eigensystem {
    std::vector<double> wr, wi, vl, vr;
    int code;
};

// The vector matrices start out holding `stale` everywhere.
Eigensystem solve(std::vector<double> a, int n, double stale = 0.0) {
    const size_t nn = static_cast<size_t>(n) * n + 1;
    Eigensystem s{std::vector<double>(n), std::vector<double>(n), std::vector<double>(nn, stale),
                  std::vector<double>(nn, stale), 0};
    std::vector<double> work(4 * static_cast<size_t>(n) + 1);
    // The procedure runs with invalid, zero-divide and overflow trapping.
    test::ControlWordScope traps(0x1900);
    s.code = compute_general_eigen(1, 1, n, a.data(), n, s.wr.data(), s.wi.data(), s.vl.data(), n,
                                   s.vr.data(), n, work.data());
    return s;
}

Cvec column(const std::vector<double>& v, int n, int k, double wi) {
    Cvec x(n);
    for (int i = 0; i < n; ++i) {
        if (wi > 0.0)
            x[i] = {v[i * n + k], v[i * n + k + 1]};
        else if (wi < 0.0)
            x[i] = {v[i * n + k - 1], -v[i * n + k]};
        else
            x[i] = v[i * n + k];
    }
    return x;
}

// Every column is a unit eigenvector (right: A·x = λ·x; left: xᴴ·A = λ·xᴴ)
// to a residual of 50·n·ε·‖A‖₁ (backward stability with room for the
// summation orders), and a complex one has a real largest component.
void expect_eigensystem(const std::vector<double>& a, int n, const Eigensystem& s,
                        const std::string& what) {
    double norm = 0.0;
    for (int j = 0; j < n; ++j) {
        double c = 0.0;
        for (int i = 0; i < n; ++i) c += std::fabs(a[i * n + j]);
        norm = std::max(norm, c);
    }
    const double tol = 50.0 * (n + 1) * kGeneralEigenVectorsEps * std::max(norm, 1e-300);
    for (int k = 0; k < n; ++k) {
        const std::complex<double> lambda(s.wr[k], s.wi[k]);
        for (int left = 0; left < 2; ++left) {
            const Cvec x = column(left ? s.vl : s.vr, n, k, s.wi[k]);
            double len = 0.0, worst = 0.0, top = -1.0, top_im = 0.0;
            for (int i = 0; i < n; ++i) {
                len += std::norm(x[i]);
                if (std::abs(x[i]) > top) {
                    top = std::abs(x[i]);
                    top_im = x[i].imag();
                }
                std::complex<double> r = 0.0;
                for (int j = 0; j < n; ++j)
                    r += left ? std::conj(x[j]) * a[j * n + i] : a[i * n + j] * x[j];
                r -= left ? lambda * std::conj(x[i]) : lambda * x[i];
                worst = std::max(worst, std::abs(r));
            }
            const char* side = left ? " left" : " right";
            EXPECT_NEAR(std::sqrt(len), 1.0, 8 * n * kGeneralEigenVectorsEps)
                << what << side << " column " << k;
            EXPECT_LE(worst, tol) << what << " n " << n << side << " column " << k;
            EXPECT_LE(std::fabs(top_im), 4 * kGeneralEigenVectorsEps)
                << what << side << " column " << k;
        }
    }
}

TEST(GeneralEigenVectors, RandomMatricesWithTrapsOn) {
    std::mt19937_64 rng(60);
    std::normal_distribution<double> normal(0.0, 1.0);
    // The small form takes the orders up to 12 and every eighth trial after,
    // graded and plain, up to the largest orders.
    const bool small = pelox::test::small_form();
    for (int trial = 0; trial < 90; ++trial) {
        const int n = trial < 60 ? trial + 1 : 2 + static_cast<int>(rng() % 59);
        if (small && trial >= 12 && trial % 8 != 0) continue;
        const bool graded = trial % 3 == 0;
        std::vector<double> a(static_cast<size_t>(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                a[i * n + j] = normal(rng) * (graded ? std::pow(10.0, (i - j) % 4) : 1.0);
        const Eigensystem s = solve(a, n);
        ASSERT_EQ(s.code, 0) << general_eigen_code_name(s.code);
        // The eigenvalues are those of the eigenvalue-only driver, bit for bit.
        std::vector<double> b = a, wr(n), wi(n), work(3 * n);
        ASSERT_EQ(compute_general_eigenvalues(n, b.data(), n, wr.data(), wi.data(), work.data()),
                  0);
        EXPECT_EQ(s.wr, wr) << "n " << n;
        EXPECT_EQ(s.wi, wi) << "n " << n;
        expect_eigensystem(a, n, s, graded ? "graded" : "random");

        // Directions against an independent solver where λ is well apart.
        Eigen::MatrixXd m(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) m(i, j) = a[i * n + j];
        Eigen::EigenSolver<Eigen::MatrixXd> truth(m);
        const double scale = m.norm();
        for (int k = 0; k < n && !graded; ++k) {
            const std::complex<double> lambda(s.wr[k], s.wi[k]);
            int best = 0;
            double gap = std::numeric_limits<double>::infinity();
            for (int e = 1; e < n; ++e)
                if (std::abs(truth.eigenvalues()[e] - lambda) <
                    std::abs(truth.eigenvalues()[best] - lambda))
                    best = e;
            for (int e = 0; e < n; ++e)
                if (e != best) gap = std::min(gap, std::abs(truth.eigenvalues()[e] - lambda));
            if (gap < 1e-2 * scale) continue;
            const Cvec x = column(s.vr, n, k, s.wi[k]);
            std::complex<double> dot = 0.0;
            for (int i = 0; i < n; ++i) dot += std::conj(x[i]) * truth.eigenvectors()(i, best);
            EXPECT_NEAR(std::abs(dot) / truth.eigenvectors().col(best).norm(), 1.0,
                        kGeneralEigenVectorsDirectionCos)
                << "n " << n << " column " << k;
        }
    }
}

struct GeneralEigenVectorsClosedCase {
    const char* name;
    int n;
    std::vector<double> a, wr, wi;
    std::vector<double> vr;  // expected |vr| element-wise (signs are free); empty: unchecked
};

TEST(GeneralEigenVectors, ClosedForms) {
    const double r3 = 1.0 / std::sqrt(3.0);
    const double r2 = 1.0 / std::sqrt(2.0);
    const GeneralEigenVectorsClosedCase cases[] = {
        {"order one", 1, {-2.5}, {-2.5}, {0}, {1}},
        {"rotation", 2, {0, 1, -1, 0}, {0, 0}, {1, -1}, {r2, 0, 0, r2}},
        // Companion matrix of (x − 1)(x − 2)(x − 3): vectors ∝ (λ², λ, 1).
        {"companion",
         3,
         {6, -11, 6, 1, 0, 0, 0, 1, 0},
         {3, 2, 1},
         {0, 0, 0},
         {9 / std::sqrt(91.0), 4 / std::sqrt(21.0), r3, 3 / std::sqrt(91.0), 2 / std::sqrt(21.0),
          r3, 1 / std::sqrt(91.0), 1 / std::sqrt(21.0), r3}},
        {"triangular", 3, {1, 2, 3, 0, 4, 5, 0, 0, 6}, {6, 4, 1}, {0, 0, 0}, {}},
        // A Jordan block has one eigenvector: both columns come out as it.
        {"defective", 2, {1, 1, 0, 1}, {1, 1}, {0, 0}, {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Eigensystem s = solve(c.a, c.n);
        ASSERT_EQ(s.code, 0) << c.name;
        for (int k = 0; k < c.n; ++k) {
            EXPECT_NEAR(s.wr[k], c.wr[k], 64 * kGeneralEigenVectorsEps) << c.name << " " << k;
            EXPECT_EQ(s.wi[k], c.wi[k]) << c.name << " " << k;
        }
        // The defective case's second column is the first up to O(ε); the
        // others are simple eigenvalues, accurate to a few ε.
        for (size_t i = 0; i < c.vr.size(); ++i)
            EXPECT_NEAR(std::fabs(s.vr[i]), c.vr[i], kDefectiveVector) << c.name << " at " << i;
        if (std::string(c.name) != "defective") expect_eigensystem(c.a, c.n, s, c.name);
    }
}

// Matrices outside the safe range are scaled in and their eigenvalues
// scaled back; the vector matrices' old contents (NaN here) play no part.
TEST(GeneralEigenVectors, ScaledRangeAndStaleVectorStorage) {
    for (double f : {1e200, 1e-200}) {
        // f·[[1, 2, 0], [-2, 1, 0], [0, 1, 3]]: 3f and the pair f·(1 ± 2i).
        const std::vector<double> a = {f, 2 * f, 0, -2 * f, f, 0, 0, f, 3 * f};
        const Eigensystem s = solve(a, 3, std::numeric_limits<double>::quiet_NaN());
        ASSERT_EQ(s.code, 0) << f;
        // The order is the ordering step's business (its tie tolerance is
        // absolute): each eigenvalue is looked up.
        const double wr[] = {3 * f, f, f}, wi[] = {0, 2 * f, -2 * f};
        for (int k = 0; k < 3; ++k) {
            bool found = false;
            for (int j = 0; j < 3; ++j)
                found = found || (std::fabs(s.wr[j] - wr[k]) <= 16 * kGeneralEigenVectorsEps * f &&
                                  std::fabs(s.wi[j] - wi[k]) <= 16 * kGeneralEigenVectorsEps * f);
            EXPECT_TRUE(found) << f << " " << k;
        }
        expect_eigensystem(a, 3, s, f > 1 ? "large" : "small");
    }
}

// One side alone takes the same path through the Schur vectors: the same
// columns bit for bit, and the other matrix is never written.
TEST(GeneralEigenVectors, OneSideAloneGivesTheSameVectors) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    const int n = 17;
    std::vector<double> a(n * n);
    for (double& x : a) x = normal(rng);
    const Eigensystem both = solve(a, n);
    ASSERT_EQ(both.code, 0);
    for (int left = 0; left < 2; ++left) {
        std::vector<double> b = a, wr(n), wi(n), v(n * n), untouched(n * n, 9.0), work(4 * n);
        test::ControlWordScope traps(0x1900);
        const int code = left
                             ? compute_general_eigen(1, 0, n, b.data(), n, wr.data(), wi.data(),
                                                     v.data(), n, untouched.data(), n, work.data())
                             : compute_general_eigen(0, 1, n, b.data(), n, wr.data(), wi.data(),
                                                     untouched.data(), n, v.data(), n, work.data());
        ASSERT_EQ(code, 0);
        EXPECT_EQ(wr, both.wr);
        const std::vector<double>& expected = left ? both.vl : both.vr;
        EXPECT_EQ(v, std::vector<double>(expected.begin(), expected.begin() + n * n));
        EXPECT_EQ(untouched, std::vector<double>(n * n, 9.0));
    }
}

TEST(GeneralEigenVectors, ArgumentCodesWriteNothing) {
    struct Case {
        int jobvl, jobvr, n, lda, ldvl, ldvr, code;
    };
    const Case cases[] = {
        {2, 0, 2, 2, 2, 2, -1}, {0, 3, 2, 2, 2, 2, -2}, {0, 0, -1, 2, 2, 2, -3},
        {0, 0, 2, 1, 2, 2, -5}, {1, 0, 2, 2, 1, 2, -9}, {0, 1, 2, 2, 2, 1, -11},
        {0, 1, 2, 2, 0, 2, 0},  {0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        double a[4] = {1, 2, 3, 4}, wr[2] = {9, 9}, wi[2] = {9, 9}, vl[4] = {9, 9, 9, 9};
        double vr[4] = {9, 9, 9, 9}, work[8];
        EXPECT_EQ(compute_general_eigen(c.jobvl, c.jobvr, c.n, a, c.lda, wr, wi, vl, c.ldvl, vr,
                                        c.ldvr, work),
                  c.code);
        EXPECT_EQ(vl[0], 9.0) << "code " << c.code;
        if (c.code != 0) {
            EXPECT_EQ(wr[0], 9.0) << "code " << c.code;
        }
    }
}

}  // namespace
}  // namespace pelox
