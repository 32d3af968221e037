// Eigenvectors of quasi-triangular matrices: closed forms, argument codes,
// and residuals A·v − λ·v of random Schur forms, alone and back-transformed.
#include "numeric/quasi_triangular_eigenvectors.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/schur_double_shift.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using pelox::numeric::compute_quasi_triangular_eigenvectors;
using pelox::numeric::compute_schur_form;
using pelox::numeric::quasi_triangular_vectors_status_name;

namespace pelox {
namespace {

// |cos| of the angle between two computations of one eigenvector: the eigenvector condition, up to
// 1/gap, scales the rounding.
constexpr double kDirectionCos = 1e-8;

using Cvec = std::vector<std::complex<double>>;
constexpr double kEps = std::numeric_limits<double>::epsilon();
// Invalid, zero-divide and overflow trapping, as in the procedure.
constexpr uint32_t kTrapsOn = 0x1900;

struct Vectors {
    std::vector<double> vl, vr;
    int code = 0;
    int m = -1;
};

Vectors run(int side, int howmny, int n, const std::vector<double>& t, std::vector<double> vl,
            std::vector<double> vr, int* select = nullptr) {
    Vectors out;
    out.vl = vl.empty() ? std::vector<double>(static_cast<size_t>(n) * n + 1, -7.0) : vl;
    out.vr = vr.empty() ? std::vector<double>(static_cast<size_t>(n) * n + 1, -7.0) : vr;
    std::vector<double> work(3 * static_cast<size_t>(n) + 1);
    test::ControlWordScope traps(kTrapsOn);
    out.code =
        compute_quasi_triangular_eigenvectors(side, howmny, select, n, t.data(), n, out.vl.data(),
                                              n, out.vr.data(), n, n, &out.m, work.data());
    return out;
}

// Eigenvalues of a standardized quasi-triangular matrix, read off its blocks.
Cvec diagonal_eigenvalues(const std::vector<double>& t, int n) {
    Cvec lambda(n);
    for (int j = 0; j < n; ++j) {
        if (j + 1 < n && t[(j + 1) * n + j] != 0.0) {
            const double wi =
                std::sqrt(std::fabs(t[j * n + j + 1])) * std::sqrt(std::fabs(t[(j + 1) * n + j]));
            lambda[j] = {t[j * n + j], wi};
            lambda[j + 1] = {t[j * n + j], -wi};
            ++j;
        } else {
            lambda[j] = t[j * n + j];
        }
    }
    return lambda;
}

// Column k of v as a complex vector: a real column, or the pair re + i·im
// (k the first column of the pair).
Cvec vector_of(const std::vector<double>& v, int n, int k, bool pair) {
    Cvec x(n);
    for (int i = 0; i < n; ++i) x[i] = {v[i * n + k], pair ? v[i * n + k + 1] : 0.0};
    return x;
}

// max_i |(A·x − λ·x)_i| for right vectors, |(xᴴ·A − λ·xᴴ)_i| for left.
double residual(const std::vector<double>& a, int n, const Cvec& x, std::complex<double> lambda,
                bool left) {
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        std::complex<double> r = 0.0;
        for (int k = 0; k < n; ++k)
            r += left ? std::conj(x[k]) * a[k * n + i] : a[i * n + k] * x[k];
        r -= left ? lambda * std::conj(x[i]) : lambda * x[i];
        worst = std::max(worst, std::abs(r));
    }
    return worst;
}

double one_norm(const std::vector<double>& a, int n) {
    double norm = 0.0;
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += std::fabs(a[i * n + j]);
        norm = std::max(norm, s);
    }
    return norm;
}

// Every column of vl and vr is an eigenvector of a, normalised so that its
// largest |re| + |im| is 1.  Backward stability bounds the residual by a
// small multiple of n·ε·‖A‖ (the factor 20 covers the summation orders).
void expect_eigenvectors(const std::vector<double>& a, int n, const Cvec& lambda, const Vectors& v,
                         const std::string& what) {
    const double tol = 20.0 * (n + 1) * kEps * std::max(one_norm(a, n), 1e-300);
    for (int k = 0; k < n; ++k) {
        const bool pair = lambda[k].imag() > 0.0;
        for (int left = 0; left < 2; ++left) {
            const Cvec x = vector_of(left ? v.vl : v.vr, n, k, pair);
            double top = 0.0;
            for (const auto& c : x) top = std::max(top, std::fabs(c.real()) + std::fabs(c.imag()));
            EXPECT_NEAR(top, 1.0, 4 * kEps) << what << " n " << n << " column " << k;
            EXPECT_LE(residual(a, n, x, lambda[k], left), tol)
                << what << " n " << n << (left ? " left" : " right") << " column " << k;
        }
        if (pair) ++k;
    }
}

// A random standardized quasi-triangular matrix: about a third of the
// diagonal in 2 x 2 blocks [[a, b], [c, a]] with b·c < 0.
std::vector<double> random_quasi_triangular(int n, std::mt19937_64& rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> t(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) t[i * n + j] = normal(rng);
    for (int j = 0; j + 1 < n; ++j) {
        if (rng() % 3 != 0) continue;
        const double b = std::fabs(normal(rng)) + 0.1;
        t[(j + 1) * n + j + 1] = t[j * n + j];
        t[j * n + j + 1] = b;
        t[(j + 1) * n + j] = -(std::fabs(normal(rng)) + 0.1);
        ++j;
    }
    return t;
}

struct ClosedCase {
    const char* name;
    int n;
    std::vector<double> t;
    int side;
    std::vector<double> vr;  // expected right vectors (empty: not checked)
    std::vector<double> vl;  // expected left vectors (empty: not checked)
};

TEST(QuasiTriangularEigenvectors, ClosedForms) {
    const ClosedCase cases[] = {
        {"order one", 1, {4.5}, 'b', {1.0}, {1.0}},
        {"upper triangular", 2, {1, 2, 0, 3}, 'b', {1, 1, 0, 1}, {1, 0, -1, 1}},
        {"rotation", 2, {0, 1, -1, 0}, 'b', {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"diagonal",
         3,
         {2, 0, 0, 0, -1, 0, 0, 0, 5},
         'b',
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        const Vectors v = run(c.side, 'a', c.n, c.t, {}, {});
        ASSERT_EQ(v.code, 0) << c.name << " " << quasi_triangular_vectors_status_name(v.code);
        EXPECT_EQ(v.m, c.n) << c.name;
        for (int i = 0; i < c.n * c.n; ++i) {
            EXPECT_EQ(v.vr[i], c.vr[i]) << c.name << " vr at " << i;
            EXPECT_EQ(v.vl[i], c.vl[i]) << c.name << " vl at " << i;
        }
        expect_eigenvectors(c.t, c.n, diagonal_eigenvalues(c.t, c.n), v, c.name);
    }
}

// A Jordan block has one eigenvector: the singular solve is perturbed to
// the pivot floor, and the second column comes out as the first, up to
// sign and a component of order ε.
TEST(QuasiTriangularEigenvectors, DefectiveBlockRepeatsTheEigenvector) {
    const std::vector<double> t = {1, 1, 0, 1};
    const Vectors v = run('r', 'a', 2, t, {}, {});
    ASSERT_EQ(v.code, 0);
    EXPECT_EQ(v.vr[0], 1.0);
    EXPECT_EQ(v.vr[2], 0.0);
    EXPECT_EQ(std::fabs(v.vr[1]), 1.0);
    EXPECT_LE(std::fabs(v.vr[3]), 2 * kEps);
}

TEST(QuasiTriangularEigenvectors, SelectingTheSecondRowOfAPair) {
    // A real eigenvalue 3, then the pair 0 ± i.
    const int n = 3;
    const std::vector<double> t = {3, 1, 2, 0, 0, 1, 0, -1, 0};
    int select[3] = {0, 0, 1};
    std::vector<double> vr(static_cast<size_t>(n) * 2, -7.0);
    std::vector<double> work(3 * n);
    int m = -1;
    int code;
    {
        test::ControlWordScope traps(kTrapsOn);
        code = compute_quasi_triangular_eigenvectors('r', 's', select, n, t.data(), n, nullptr, 0,
                                                     vr.data(), 2, 2, &m, work.data());
    }
    ASSERT_EQ(code, 0) << quasi_triangular_vectors_status_name(code);
    EXPECT_EQ(m, 2);
    EXPECT_NE(select[1], 0);
    EXPECT_EQ(select[2], 0);
    // The pair's vector, embedded in the full matrix.
    Cvec x(n);
    for (int i = 0; i < n; ++i) x[i] = {vr[i * 2], vr[i * 2 + 1]};
    EXPECT_LE(residual(t, n, x, {0.0, 1.0}, false), 20 * kEps * 4);
}

TEST(QuasiTriangularEigenvectors, ArgumentCodes) {
    const std::vector<double> t = {1, 2, 0, 3};
    std::vector<double> v(4), work(6);
    int select[2] = {1, 1};
    struct Case {
        int side, howmny, n, ldt, ldvl, ldvr, mm, code, m;
    };
    const Case cases[] = {
        {'x', 'a', 2, 2, 2, 2, 2, -1, -9},  {'r', 'b', 2, 2, 2, 2, 2, -2, -9},
        {'r', 'a', -1, 2, 2, 2, 2, -3, -9}, {'r', 'a', 2, 1, 2, 2, 2, -7, -9},
        {'l', 'a', 2, 2, 1, 2, 1, -4, 2},   {'l', 'a', 2, 2, 1, 2, 2, -10, -9},
        {'b', 'a', 2, 2, 2, 1, 2, -12, -9}, {'r', 's', 2, 2, 2, 2, 1, -4, 2},
        {'r', 'a', 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int m = -9;
        const int code = compute_quasi_triangular_eigenvectors(
            c.side, c.howmny, select, c.n, t.data(), c.ldt, v.data(), c.ldvl, v.data(), c.ldvr,
            c.mm, &m, work.data());
        EXPECT_EQ(code, c.code) << quasi_triangular_vectors_status_name(code);
        EXPECT_EQ(m, c.m) << "code " << c.code;
    }
}

TEST(QuasiTriangularEigenvectors, RandomSchurFormsHaveSmallResiduals) {
    std::mt19937_64 rng(20261214);
    for (int n = 1; n <= 60; ++n) {
        const std::vector<double> t = random_quasi_triangular(n, rng);
        const Vectors v = run('b', 'a', n, t, {}, {});
        ASSERT_EQ(v.code, 0);
        expect_eigenvectors(t, n, diagonal_eigenvalues(t, n), v, "quasi-triangular");
    }
}

// Back-transformation: the Schur form and vectors of a Hessenberg matrix
// (random, or the companion matrix of a polynomial) give eigenvectors of the
// matrix itself; the right ones agree in direction with an independent
// solver's where the eigenvalue is well separated.
TEST(QuasiTriangularEigenvectors, BackTransformedVectorsOfHessenbergMatrices) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    // The small form takes the orders up to 10 and every eighth trial after,
    // Hessenberg and companion matrices.
    const bool small = test::small_form();
    for (int trial = 0; trial < 80; ++trial) {
        if (small && trial >= 10 && trial % 8 != 0) continue;
        const int n = trial < 50 ? trial + 1 : 2 + trial % 30;
        const bool companion = trial >= 50;
        std::vector<double> h(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - 1); j < n; ++j)
                h[i * n + j] =
                    companion ? (i == 0 ? -normal(rng) : (j == i - 1 ? 1.0 : 0.0)) : normal(rng);
        std::vector<double> t = h, z(static_cast<size_t>(n) * n), wr(n), wi(n);
        int code;
        {
            test::ControlWordScope traps(kTrapsOn);
            code =
                compute_schur_form(1, 1, n, 0, n, t.data(), n, wr.data(), wi.data(), z.data(), n);
        }
        ASSERT_EQ(code, 0) << "n " << n;
        const Vectors v = run('b', 'o', n, t, z, z);
        ASSERT_EQ(v.code, 0);
        Cvec lambda(n);
        for (int k = 0; k < n; ++k) lambda[k] = {wr[k], wi[k]};
        expect_eigenvectors(h, n, lambda, v, companion ? "companion" : "hessenberg");

        Eigen::MatrixXd m(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) m(i, j) = h[i * n + j];
        Eigen::EigenSolver<Eigen::MatrixXd> truth(m);
        const double norm = one_norm(h, n);
        for (int k = 0; k < n; ++k) {
            int best = 0;
            double gap = std::numeric_limits<double>::infinity();
            for (int e = 0; e < n; ++e)
                if (std::abs(truth.eigenvalues()[e] - lambda[k]) <
                    std::abs(truth.eigenvalues()[best] - lambda[k]))
                    best = e;
            for (int e = 0; e < n; ++e)
                if (e != best) gap = std::min(gap, std::abs(truth.eigenvalues()[e] - lambda[k]));
            const bool pair = wi[k] > 0.0;
            if (gap > 1e-3 * norm) {
                const Cvec x = vector_of(v.vr, n, k, pair);
                std::complex<double> dot = 0.0;
                double nx = 0.0, ny = 0.0;
                for (int i = 0; i < n; ++i) {
                    const std::complex<double> y = truth.eigenvectors()(i, best);
                    dot += std::conj(x[i]) * y;
                    nx += std::norm(x[i]);
                    ny += std::norm(y);
                }
                // |cos| of the angle between the two vectors; the
                // eigenvector condition is at most about 1/gap.
                EXPECT_NEAR(std::abs(dot) / std::sqrt(nx * ny), 1.0, kDirectionCos)
                    << "n " << n << " column " << k;
            }
            if (pair) ++k;
        }
    }
}

}  // namespace
}  // namespace pelox
