// The full-storage symmetric eigen solver: closed forms, the order of equal
// eigenvalues, agreement with the packed solver on matrices of known
// spectrum, values without vectors, and the failure code.
#include "numeric/symmetric_eigen_full.h"

#include <gtest/gtest.h>

#include <Eigen/QR>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/symmetric_eigen.h"
#include "packed_index.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/tolerances.h"

using pelox::numeric::compute_symmetric_eigen_packed;
using pelox::numeric::tridiagonal_ql_full;
using pelox::numeric::tridiagonalize_full;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr uint32_t kTraps = 0x1900;  // invalid, zero-divide and overflow trapping

struct Full {
    std::vector<double> values, vectors;  // vectors column-major, column k for values[k]
    int code;
};

// a: the full symmetric matrix, column-major; only its lower triangle is
// handed over (the upper one holds NaN, which must not be read).
Full solve_full(const std::vector<double>& a, int n, int vectors = 1) {
    Full r{std::vector<double>(n), std::vector<double>(static_cast<size_t>(n) * n), 0};
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i)
            r.vectors[k * n + i] = i >= k ? a[k * n + i] : std::numeric_limits<double>::quiet_NaN();
    std::vector<double> e(n);
    test::ControlWordScope traps(kTraps);
    tridiagonalize_full(n, r.vectors.data(), r.values.data(), e.data());
    r.code = tridiagonal_ql_full(n, r.vectors.data(), r.values.data(), e.data(), vectors);
    return r;
}

// Q Λ Q' (column-major) for a random orthogonal Q.
std::vector<double> with_spectrum(const std::vector<double>& lambda, unsigned seed) {
    const int n = static_cast<int>(lambda.size());
    std::mt19937 gen(seed);
    std::normal_distribution<double> z;
    Eigen::MatrixXd g(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) g(i, j) = z(gen);
    const Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(g).householderQ();
    const Eigen::MatrixXd a =
        q * Eigen::VectorXd::Map(lambda.data(), n).asDiagonal() * q.transpose();
    std::vector<double> out(static_cast<size_t>(n) * n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) out[k * n + i] = 0.5 * (a(i, k) + a(k, i));
    return out;
}

// Every column a unit eigenvector, the columns orthogonal, to tol.
void expect_eigenvectors(const std::vector<double>& a, int n, const Full& r, double tol,
                         const std::string& what) {
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            double av = 0.0;
            for (int j = 0; j < n; ++j) av += a[j * n + i] * r.vectors[k * n + j];
            EXPECT_NEAR(av, r.values[k] * r.vectors[k * n + i], tol) << what << " column " << k;
        }
        for (int l = 0; l <= k; ++l) {
            double dot = 0.0;
            for (int i = 0; i < n; ++i) dot += r.vectors[k * n + i] * r.vectors[l * n + i];
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 8 * n * kEps) << what << " " << k << "," << l;
        }
    }
}

TEST(SymmetricEigenFull, ClosedForms) {
    const double r2 = std::sqrt(2.0);
    struct Case {
        const char* what;
        int n;
        std::vector<double> a, values;
    };
    const Case cases[] = {
        {"order one", 1, {-2.5}, {-2.5}},
        {"two by two", 2, {2, 1, 1, 2}, {3, 1}},
        // The second-difference matrix: 2 − 2 cos(kπ/4).
        {"second difference", 3, {2, -1, 0, -1, 2, -1, 0, -1, 2}, {2 + r2, 2, 2 - r2}},
        {"rank one", 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}, {14, 0, 0}},
    };
    for (const Case& c : cases) {
        const Full r = solve_full(c.a, c.n);
        ASSERT_EQ(r.code, 0) << c.what;
        for (int k = 0; k < c.n; ++k)
            EXPECT_NEAR(r.values[k], c.values[k], 16 * kEps * (1 + std::fabs(c.values[0])))
                << c.what << " " << k;
        expect_eigenvectors(c.a, c.n, r, 32 * kEps * (1 + std::fabs(c.values[0])), c.what);
    }
    // The vector of order one is 1; that of 3 above is (1, 1)/√2.
    EXPECT_EQ(solve_full({-2.5}, 1).vectors[0], 1.0);
    const Full two = solve_full({2, 1, 1, 2}, 2);
    EXPECT_NEAR(std::fabs(two.vectors[0]), 1 / r2, 4 * kEps);
    EXPECT_NEAR(two.vectors[0], two.vectors[1], 4 * kEps);
}

// A diagonal matrix needs no iteration: the values are sorted by selection
// of the first largest, the unit vectors exchanged with them.
TEST(SymmetricEigenFull, DiagonalMatricesAndTheTieRule) {
    struct Case {
        std::vector<double> diagonal, values;
        std::vector<int> unit;  // column k is the unit vector e_unit[k]
    };
    const Case cases[] = {
        {{1, 5, 3}, {5, 3, 1}, {1, 2, 0}},
        // 7 at 1 then 3 keep their order; the exchange of d[0] and d[1]
        // moves the 2 of e_0 behind that of e_2.
        {{2, 7, 2, 7}, {7, 7, 2, 2}, {1, 3, 2, 0}},
        {{4, 4, 4}, {4, 4, 4}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.diagonal.size());
        std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i) a[i * n + i] = c.diagonal[i];
        const Full r = solve_full(a, n);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.values, c.values);
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(r.vectors[k * n + i], i == c.unit[k] ? 1.0 : 0.0) << k << " " << i;
    }
}

// Matrices of known spectrum, equal eigenvalues among them: the same values
// as the packed solver, and for a simple eigenvalue the same vector up to
// its sign.
TEST(SymmetricEigenFull, AgreesWithThePackedSolver) {
    const std::vector<std::vector<double>> spectra = {
        {3, -1},
        {5, 2, 2, 0.5},
        {9, 4, 1, 0.25, 1e-3},
        {6, 6, 6, 2, 1, -3, -3},
        {1e3, 10, 1, 0.1, 1e-2, 1e-3, 1e-4, 1e-5, 0},
    };
    unsigned seed = 11;
    for (const auto& lambda : spectra) {
        const int n = static_cast<int>(lambda.size());
        const std::vector<double> a = with_spectrum(lambda, seed++);
        const Full r = solve_full(a, n);
        ASSERT_EQ(r.code, 0) << n;
        std::vector<double> packed(packed_size(n)), values(n), vectors(n * n), work(9 * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) packed[packed_index(i, j)] = a[j * n + i];
        ASSERT_GE(compute_symmetric_eigen_packed(n, packed.data(), values.data(), n, vectors.data(),
                                                 work.data()),
                  0);
        const double scale = std::fabs(lambda[0]);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(r.values[k], values[k], 64 * n * kEps * scale) << n << " " << k;
            EXPECT_NEAR(r.values[k], lambda[k], 64 * n * kEps * scale) << n << " " << k;
            const bool simple = (k == 0 || lambda[k - 1] != lambda[k]) &&
                                (k + 1 == n || lambda[k + 1] != lambda[k]);
            if (!simple) continue;
            double dot = 0.0;
            for (int i = 0; i < n; ++i) dot += r.vectors[k * n + i] * vectors[k * n + i];
            EXPECT_NEAR(std::fabs(dot), 1.0, tol::kIterative) << n << " " << k;
        }
        expect_eigenvectors(a, n, r, 64 * n * kEps * scale, "n " + std::to_string(n));
    }
}

TEST(SymmetricEigenFull, ValuesAloneLeaveTheTransformationAlone) {
    const int n = 5;
    const std::vector<double> a = with_spectrum({4, 3, 2, 1, 0.5}, 3);
    std::vector<double> q = a, d(n), e(n);
    tridiagonalize_full(n, q.data(), d.data(), e.data());
    const std::vector<double> q0 = q;
    EXPECT_EQ(tridiagonal_ql_full(n, q.data(), d.data(), e.data(), 0), 0);
    EXPECT_EQ(q, q0);
    EXPECT_EQ(d, solve_full(a, n).values);
}

// An eigenvalue that never converges (a NaN keeps every sweep from it)
// ends the routine with the complement of its index, the traps quiet.
TEST(SymmetricEigenFull, NonConvergenceGivesTheComplementOfTheIndex) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    test::FpSignalRecorder recorder;
    std::vector<double> d = {1, 2, nan}, e = {0, 0, 5}, q(9, 0.0);
    int code = 0;
    EXPECT_EQ(recorder.run_expecting_trap(
                  [&] { code = tridiagonal_ql_full(3, q.data(), d.data(), e.data(), 1); }),
              0);
    EXPECT_EQ(code, ~1);
    EXPECT_EQ(d[0], 1.0);  // as reached: the first eigenvalue was found
    Full r;
    EXPECT_EQ(recorder.run_expecting_trap([&] { r = solve_full({1, nan, nan, 1}, 2); }), 0);
    EXPECT_EQ(r.code, ~0);
}

}  // namespace
}  // namespace pelox
