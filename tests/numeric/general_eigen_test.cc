// General eigen solver: closed-form spectra, the balancing and ordering
// rules, random matrices against an independent solver, and rejection of
// non-finite input.
#include "numeric/general_eigen.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "numeric/general_balance.h"
#include "numeric/general_eigen_sort.h"
#include "numeric/schur_double_shift.h"
#include "numeric/schur_multishift.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/tolerances.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

struct Spectrum {
    std::vector<double> wr, wi;
    int code;
};

Spectrum eigenvalues(std::vector<double> a, int n) {
    Spectrum s{std::vector<double>(n), std::vector<double>(n), 0};
    std::vector<double> work(3 * static_cast<size_t>(n) + 1);
    s.code = compute_general_eigenvalues(n, a.data(), n, s.wr.data(), s.wi.data(), work.data());
    return s;
}

TEST(GeneralEigen, ClosedFormSpectra) {
    // Companion matrix of (x - 1)(x - 2)(x - 3) = x^3 - 6x^2 + 11x - 6.
    Spectrum c = eigenvalues({6, -11, 6, 1, 0, 0, 0, 1, 0}, 3);
    ASSERT_EQ(c.code, 0) << general_eigen_code_name(c.code);
    const double expect[] = {3, 2, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(c.wr[k], expect[k], tol::kMatrixChain);
        EXPECT_EQ(c.wi[k], 0.0);
    }
    Spectrum r = eigenvalues({0, 1, -1, 0}, 2);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.wr[0], 0.0);
    EXPECT_EQ(r.wr[1], 0.0);
    EXPECT_EQ(r.wi[0], 1.0);
    EXPECT_EQ(r.wi[1], -1.0);
    // Upper triangular: everything isolated, the diagonal in descending order.
    Spectrum t = eigenvalues({1, 5, 7, 0, 3, 2, 0, 0, -4}, 3);
    ASSERT_EQ(t.code, 0);
    EXPECT_EQ(t.wr, (std::vector<double>{3, 1, -4}));
    // Sub-range scaling: eigenvalues of 1e-140·[[2, 1], [1, 2]] are 3e-140 and 1e-140.
    Spectrum tiny = eigenvalues({2e-140, 1e-140, 1e-140, 2e-140}, 2);
    ASSERT_EQ(tiny.code, 0);
    EXPECT_NEAR(tiny.wr[0] / 3e-140, 1.0, tol::kSummation);
    EXPECT_NEAR(tiny.wr[1] / 1e-140, 1.0, tol::kSummation);
    Spectrum zero = eigenvalues({0, 0, 0, 0}, 2);
    EXPECT_EQ(zero.code, 0);
    EXPECT_EQ(zero.wr, (std::vector<double>{0, 0}));
    Spectrum one = eigenvalues({-2.5}, 1);
    EXPECT_EQ(one.wr[0], -2.5);
    EXPECT_EQ(eigenvalues({}, 0).code, 0);
}

TEST(GeneralEigen, NonFiniteElementIsRejectedUntouched) {
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        std::vector<double> a{1, 2, bad, 4};
        std::vector<double> wr{7, 7}, wi{7, 7}, work(6);
        EXPECT_EQ(compute_general_eigenvalues(2, a.data(), 2, wr.data(), wi.data(), work.data()),
                  kGeneralEigenNonFinite);
        EXPECT_EQ(wr, (std::vector<double>{7, 7}));
        EXPECT_EQ(a[0], 1.0);
    }
    std::vector<double> a(4), w(2), work(6);
    EXPECT_EQ(compute_general_eigenvalues(-1, a.data(), 2, w.data(), w.data(), work.data()),
              kGeneralEigenBadOrder);
    EXPECT_EQ(compute_general_eigenvalues(2, a.data(), 1, w.data(), w.data(), work.data()),
              kGeneralEigenBadStride);
}

TEST(GeneralBalance, RadixTenScalingAndIsolation) {
    struct Case {
        std::vector<double> a, balanced, scale;
        int ilo, ihi;
    };
    const Case cases[] = {
        {{1, 100, 0.01, 1}, {1, 1, 1, 1}, {100, 1}, 0, 2},
        {{1, 1e6, 1e-6, 2}, {1, 1, 1, 2}, {1e6, 1}, 0, 2},
        {{2, 0, 3, 4}, {4, 3, 0, 2}, {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> a = c.a, scale(2);
        int ilo = -1, ihi = -1;
        ASSERT_EQ(balance_general_matrix(3, 2, 2, &ilo, &ihi, scale.data(), a.data()), 0);
        EXPECT_EQ(ilo, c.ilo);
        EXPECT_EQ(ihi, c.ihi);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], c.balanced[k], tol::kRounding) << k;
        EXPECT_EQ(scale, c.scale);
    }
    std::vector<double> tri{1, 2, 3, 0, 4, 5, 0, 0, 6}, scale(3);
    int ilo = -1, ihi = -1;
    ASSERT_EQ(balance_general_matrix(3, 3, 3, &ilo, &ihi, scale.data(), tri.data()), 0);
    EXPECT_EQ(scale, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(ilo, 0);
    EXPECT_EQ(ihi, 0);
    EXPECT_EQ(balance_general_matrix(4, 3, 3, &ilo, &ihi, scale.data(), tri.data()), -1);
    EXPECT_EQ(balance_general_matrix(3, -1, 3, &ilo, &ihi, scale.data(), tri.data()), -2);
    EXPECT_EQ(balance_general_matrix(3, 3, 2, &ilo, &ihi, scale.data(), tri.data()), -3);
}

// A row or column whose norm is infinite is left as it is: no power of the
// radix brings it within reach of the other (the scaling loop once ran for
// ever on it).
TEST(GeneralBalance, InfiniteNormsAreLeftUnscaled) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> a = {1, inf, 1e-3, 1}, scale(2);
    int ilo = -1, ihi = -1;
    ASSERT_EQ(balance_general_matrix(3, 2, 2, &ilo, &ihi, scale.data(), a.data()), 0);
    EXPECT_EQ(scale, (std::vector<double>{1, 1}));
    EXPECT_EQ(a[2], 1e-3);
}

TEST(GeneralEigenSort, DescendingRealPartsWithPairsTogether) {
    // From the iterations as 1 ± 1i, 1 ± 2i, then 3 and a real 1.
    std::vector<double> wr{1, 1, 1, 1, 3, 1}, wi{1, -1, 2, -2, 0, 0};
    std::vector<int> tags(6);
    ASSERT_EQ(sort_general_eigenvalues(6, wr.data(), wi.data(), tags.data()), 0);
    EXPECT_EQ(wr, (std::vector<double>{3, 1, 1, 1, 1, 1}));
    EXPECT_EQ(wi, (std::vector<double>{0, 2, -2, 1, -1, 0}));
    // Three tied complex values cannot form pairs.
    std::vector<double> r3{1, 1, 1}, i3{1, -1, 1};
    std::vector<int> t3(3);
    EXPECT_EQ(sort_general_eigenvalues(3, r3.data(), i3.data(), t3.data()), -1);
}

TEST(SchurDoubleShift, ArgumentCodes) {
    std::vector<double> h(4), w(2);
    EXPECT_EQ(compute_schur_form(2, 0, 2, 0, 2, h.data(), 2, w.data(), w.data(), nullptr, 2), -1);
    EXPECT_EQ(compute_schur_form(0, 3, 2, 0, 2, h.data(), 2, w.data(), w.data(), nullptr, 2), -2);
    EXPECT_EQ(compute_schur_form(0, 0, 2, 0, 2, h.data(), 1, w.data(), w.data(), nullptr, 2), -7);
}

// Random matrices of order 1 to 60 against an independent solver: every
// eigenvalue matched within 1e-10·‖A‖, pairs in the documented layout, the
// whole spectrum in descending order of real part, and no trap raised.
TEST(GeneralEigen, RandomMatricesAgreeWithIndependentSolver) {
    std::mt19937_64 rng(20261214);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> order(1, 60);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = trial < 60 ? trial + 1 : order(rng);
        // Some matrices have widely spread magnitudes to exercise balancing.
        const bool graded = trial % 3 == 0;
        Eigen::MatrixXd m(n, n);
        std::vector<double> a(static_cast<size_t>(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double v = normal(rng);
                if (graded) v *= std::pow(10.0, (i - j) % 4);
                m(i, j) = v;
                a[i * n + j] = v;
            }
        const double norm = m.cwiseAbs().rowwise().sum().maxCoeff();
        Spectrum s;
        {
            // The procedure runs with invalid, zero-divide and overflow trapping.
            test::ControlWordScope traps(0x1900);
            s = eigenvalues(a, n);
        }
        ASSERT_EQ(s.code, 0) << "n " << n << " " << general_eigen_code_name(s.code);
        Eigen::EigenSolver<Eigen::MatrixXd> truth(m, false);
        std::vector<std::complex<double>> expected(truth.eigenvalues().data(),
                                                   truth.eigenvalues().data() + n);
        std::vector<bool> used(n, false);
        for (int k = 0; k < n; ++k) {
            if (k > 0) {
                EXPECT_GE(s.wr[k - 1], s.wr[k] - 1e-15) << "order at " << k;
            }
            if (s.wi[k] > 0.0) {
                ASSERT_LT(k + 1, n);
                EXPECT_EQ(s.wr[k + 1], s.wr[k]);
                EXPECT_EQ(s.wi[k + 1], -s.wi[k]);
            }
            const std::complex<double> z(s.wr[k], s.wi[k]);
            int best = -1;
            double dist = 0.0;
            for (int t = 0; t < n; ++t) {
                if (used[t]) continue;
                const double d = std::abs(expected[t] - z);
                if (best < 0 || d < dist) {
                    best = t;
                    dist = d;
                }
            }
            used[best] = true;
            EXPECT_LE(dist, 1e-10 * norm) << "n " << n << " eigenvalue " << k;
        }
    }
}

// Unreduced Hessenberg blocks above the multishift threshold (and one at it):
// T = Zᵀ·H·Z with Z orthogonal, T quasi-triangular in standard form, and
// its diagonal blocks giving the spectrum of an independent solver.
TEST(SchurForm, LargeHessenbergBlocksReachTheSchurForm) {
    std::mt19937_64 rng(51);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double eps = std::numeric_limits<double>::epsilon();
    for (int n : {50, 51, 60, 60, 75}) {
        std::vector<double> h(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - 1); j < n; ++j) h[i * n + j] = normal(rng);
        std::vector<double> t = h, z(h.size()), wr(n), wi(n);
        int code;
        {
            test::ControlWordScope traps(0x1900);
            code =
                compute_schur_form(1, 1, n, 0, n, t.data(), n, wr.data(), wi.data(), z.data(), n);
        }
        ASSERT_EQ(code, 0) << "n " << n;
        Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> H(
            h.data(), n, n),
            T(t.data(), n, n), Z(z.data(), n, n);
        const double norm = H.norm();
        EXPECT_LE((Z.transpose() * Z - Eigen::MatrixXd::Identity(n, n)).norm(), 20 * n * eps);
        EXPECT_LE((Z * T * Z.transpose() - H).norm(), 20 * n * eps * norm) << "n " << n;
        std::vector<std::complex<double>> mine;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i - 1; ++j) EXPECT_EQ(T(i, j), 0.0) << i << "," << j;
            if (i > 0 && T(i, i - 1) != 0.0) {
                // A 2 x 2 block in standard form, never two in a row.
                EXPECT_EQ(T(i, i), T(i - 1, i - 1));
                EXPECT_LT(T(i, i - 1) * T(i - 1, i), 0.0);
                if (i > 1) {
                    EXPECT_EQ(T(i - 1, i - 2), 0.0);
                }
                EXPECT_EQ(wi[i - 1], -wi[i]);
                EXPECT_GT(wi[i - 1], 0.0);
            }
            mine.emplace_back(wr[i], wi[i]);
        }
        Eigen::EigenSolver<Eigen::MatrixXd> truth(Eigen::MatrixXd(H), false);
        std::vector<bool> used(n, false);
        for (const auto& z0 : mine) {
            int best = -1;
            for (int e = 0; e < n; ++e)
                if (!used[e] && (best < 0 || std::abs(truth.eigenvalues()[e] - z0) <
                                                 std::abs(truth.eigenvalues()[best] - z0)))
                    best = e;
            used[best] = true;
            EXPECT_LE(std::abs(truth.eigenvalues()[best] - z0), 1e-10 * norm) << "n " << n;
        }
    }
}

// The start of a multishift sweep: the first column of the product of the
// shifted matrices, formed directly in complex arithmetic, equals the
// routine's vector up to a positive factor.
TEST(SchurForm, ShiftPolynomialFirstColumn) {
    std::mt19937_64 rng(6);
    std::normal_distribution<double> normal(0.0, 1.0);
    const int n = 12, l = 2, ns = 6;
    std::vector<double> h(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - 1); j < n; ++j) h[i * n + j] = normal(rng);
    // A real shift, two pairs, another real shift.
    const double wr[ns] = {0.7, -0.4, -0.4, 1.3, 1.3, -2.1};
    const double wi[ns] = {0.0, 0.9, -0.9, 0.25, -0.25, 0.0};
    double v[ns + 1], vv[ns + 1];
    form_shift_column(h.data(), n, l, ns, wr, wi, 1e-290, v, vv);
    Eigen::MatrixXcd g(n - l, n - l);
    for (int i = 0; i < n - l; ++i)
        for (int j = 0; j < n - l; ++j) g(i, j) = h[(l + i) * n + l + j];
    Eigen::VectorXcd p = Eigen::VectorXcd::Zero(n - l);
    p(0) = 1.0;
    for (int j = 0; j < ns; ++j) p = g * p - std::complex<double>(wr[j], wi[j]) * p;
    double top = 0.0;
    for (int k = 0; k < n - l; ++k) top = std::max(top, std::abs(p(k)));
    for (int k = 0; k < n - l; ++k) {
        EXPECT_LE(std::fabs(p(k).imag()), 1e-12 * top);
        // Beyond the sixth subdiagonal the column is zero.
        if (k > ns) {
            EXPECT_LE(std::abs(p(k)), 1e-12 * top);
        }
    }
    double vmax = 0.0;
    for (int k = 0; k <= ns; ++k) vmax = std::max(vmax, std::fabs(v[k]));
    // Scaling by the reciprocal of the largest element leaves it within an ulp
    // or so of 1, not exactly 1.
    EXPECT_DOUBLE_EQ(vmax, 1.0);
    for (int k = 0; k <= ns; ++k) EXPECT_NEAR(v[k], p(k).real() / top, tol::kMatrixChain) << k;
}

}  // namespace
}  // namespace pelox
