// Symmetric eigen solver: closed-form spectra, residuals and orthonormality,
// the sign convention, equal eigenvalues and argument checks.
#include "numeric/symmetric_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/missing_value.h"
#include "packed_index.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// Eigenvalues of a tridiagonal matrix with a closed-form spectrum: a few dozen roundings in the QL
// sweeps.
constexpr double kClosedFormSpectrum = 4e-15;

// One solver run. vectors holds m vectors of n elements one after another, so element i of vector
// k is vectors[k * n + i]; values[k] is its eigenvalue, largest first.
struct EigenSystem {
    std::vector<double> values, vectors;
    int code;
};

// The matrix comes by value because the solver overwrites it; callers keep their own copy, which
// check_residuals needs to form A v.
EigenSystem solve_symmetric_eigen(std::vector<double> a, int n, int m) {
    // The extra element keeps the buffer non-empty when m is 0, so data() still points at storage.
    EigenSystem r{std::vector<double>(n), std::vector<double>(static_cast<size_t>(m) * n + 1), 0};
    std::vector<double> work(9 * n);
    r.code = compute_symmetric_eigen_packed(n, a.data(), r.values.data(), m, r.vectors.data(),
                                            work.data());
    return r;
}

// Random orthogonal matrix (columns), by Gram–Schmidt twice.
std::vector<double> random_orthogonal(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> z;
    std::vector<double> q(n * n);
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) q[k * n + i] = z(gen);
        // A single pass leaves components of the order of rounding, magnified when the draw lies
        // close to the span of the earlier columns; the second pass removes them.
        for (int pass = 0; pass < 2; ++pass)
            for (int j = 0; j < k; ++j) {
                double d = 0;
                for (int i = 0; i < n; ++i) d += q[j * n + i] * q[k * n + i];
                for (int i = 0; i < n; ++i) q[k * n + i] -= d * q[j * n + i];
            }
        double s = 0;
        for (int i = 0; i < n; ++i) s += q[k * n + i] * q[k * n + i];
        for (int i = 0; i < n; ++i) q[k * n + i] /= std::sqrt(s);
    }
    return q;
}

// Builds A = Σ λ_k q_k q_k' from the columns of q, storing only the lower triangle: n(n + 1)/2
// elements, 15 for n = 5. The length of lambda sets n, so q must hold n² elements.
std::vector<double> packed_from(const std::vector<double>& q, const std::vector<double>& lambda) {
    const int n = static_cast<int>(lambda.size());
    std::vector<double> a(n * (n + 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += q[k * n + i] * lambda[k] * q[k * n + j];
            a[get_packed_index(i, j)] = s;
        }
    return a;
}

// max over k of ‖A v_k − λ_k v_k‖∞ and max |V'V − I|.
void check_residuals(const std::vector<double>& a, int n, const EigenSystem& r, int m, double tol) {
    // The largest absolute element of A scales the residual tolerance, so tol is relative to the
    // size of the matrix.
    double anorm = 0;
    for (double v : a) anorm = std::max(anorm, std::fabs(v));
    for (int k = 0; k < m; ++k) {
        const double* v = r.vectors.data() + k * n;
        for (int i = 0; i < n; ++i) {
            double s = 0;
            // j runs over the whole row, so get_packed_index is called with j > i too and must
            // give the same element for either order.
            for (int j = 0; j < n; ++j) s += a[get_packed_index(i, j)] * v[j];
            EXPECT_NEAR(s, r.values[k] * v[i], tol * anorm) << k << "," << i;
        }
        for (int l = 0; l <= k; ++l) {
            double s = 0;
            for (int i = 0; i < n; ++i) s += v[i] * r.vectors[l * n + i];
            // Before :: the compiler looks only for namespaces and types, so tol here is the alias
            // and not the parameter of the same name.
            EXPECT_NEAR(s, k == l ? 1.0 : 0.0, tol::kSmallMatrix) << k << "," << l;
        }
    }
}

TEST(SymmetricEigen, ToeplitzTridiagonalClosedForm) {
    // tridiag(−1, 2, −1) of order 5: λ_k = 2 − 2cos(kπ/6), v_k(j) = sin(jkπ/6)/√3,
    // each already in the sign convention (positive sum, or a positive leading
    // largest element when the sum is 0).
    const int n = 5;
    std::vector<double> a(15, 0.0);
    for (int i = 0; i < n; ++i) {
        a[get_packed_index(i, i)] = 2;
        if (i > 0) a[get_packed_index(i, i - 1)] = -1;
    }
    const auto r = solve_symmetric_eigen(a, n, n);
    ASSERT_EQ(r.code, kEigenOk) << symmetric_eigen_code_name(r.code);
    // λ_k grows with k while the solver lists the largest first: 2 + √3 for k = 5 down to 2 − √3
    // for k = 1.
    const double want[5] = {3.7320508075688773, 3, 2, 1, 0.2679491924311227};
    for (int k = 0; k < n; ++k) EXPECT_NEAR(r.values[k], want[k], kClosedFormSpectrum) << k;
    for (int rank = 0; rank < n; ++rank) {
        const int k = n - rank;
        for (int j = 0; j < n; ++j) {
            // j counts from 0 and the formula from 1, hence j + 1. No absolute value is taken, so
            // a vector of the wrong sign fails.
            EXPECT_NEAR(r.vectors[rank * n + j], std::sin((j + 1) * k * M_PI / 6) / std::sqrt(3.0),
                        tol::kSummation)
                << k << "," << j;
        }
    }
}

TEST(SymmetricEigen, HilbertMatrix) {
    const std::vector<double> h = {1, 0.5, 1.0 / 3, 1.0 / 3, 0.25, 0.2};
    const auto r = solve_symmetric_eigen(h, 3, 0);
    ASSERT_EQ(r.code, kEigenOk);
    EXPECT_NEAR_REL(r.values[0], 1.408318927123654, tol::kSummation);
    EXPECT_NEAR(r.values[1] / 0.12232706585390585, 1.0, tol::kSmallMatrix);
    // Dividing by the expected value makes the error relative: an absolute slip of 1e-10 would
    // count as about 4e-8 in this smallest eigenvalue.
    EXPECT_NEAR(r.values[2] / 0.0026873403557735292, 1.0, tol::kMatrixChain);
}

TEST(SymmetricEigen, RandomSpdResidualAndOrthonormality) {
    const int n = 30;
    std::vector<double> lambda(n);
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> u(0.01, 10);
    for (auto& l : lambda) l = u(gen);
    const auto a = packed_from(random_orthogonal(n, 17), lambda);
    const auto r = solve_symmetric_eigen(a, n, n);
    ASSERT_EQ(r.code, kEigenOk);
    std::sort(lambda.rbegin(), lambda.rend());
    for (int k = 0; k < n; ++k) EXPECT_NEAR(r.values[k], lambda[k], tol::kSmallMatrix);
    check_residuals(a, n, r, n, 1e-12);
    // Only the leading vectors when m < n.
    const auto top = solve_symmetric_eigen(a, n, 4);
    for (int k = 0; k < 4 * n; ++k) EXPECT_NEAR(top.vectors[k], r.vectors[k], tol::kMatrixChain);
}

TEST(SymmetricEigen, OneByOneAndDiagonal) {
    auto one = solve_symmetric_eigen({-2.5}, 1, 1);
    EXPECT_EQ(one.code, kEigenOk);
    EXPECT_EQ(one.values[0], -2.5);
    EXPECT_EQ(one.vectors[0], 1.0);
    // Distinct diagonal: sorted values, +1 coordinate vectors.
    const std::vector<double> diag = {1, 0, 7, 0, 0, -3, 0, 0, 0, 4};
    const auto r = solve_symmetric_eigen(diag, 4, 4);
    ASSERT_EQ(r.code, kEigenOk);
    const double want[4] = {7, 4, 1, -3};
    // The row of the diagonal where each sorted value stood: 7 in row 1, 4 in row 3, 1 in row 0
    // and −3 in row 2.
    const int pos[4] = {1, 3, 0, 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.values[k], want[k]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.vectors[k * 4 + i], i == pos[k] ? 1.0 : 0.0);
    }
    // m = 0 needs no vectors.
    std::vector<double> a = {2, 1, 2}, values(2), work(8 * 2);
    EXPECT_EQ(compute_symmetric_eigen_packed(2, a.data(), values.data(), 0, nullptr, work.data()),
              kEigenOk);
    EXPECT_NEAR(values[0], 3.0, tol::kRounding);
}

TEST(SymmetricEigen, EqualEigenvaluesGetABasisIndependentOfTheRest) {
    // Two matrices share the eigenspace of the double eigenvalue 5 but differ
    // elsewhere, so inverse iteration meets different bases of that space;
    // the standardised vectors must agree.
    const int n = 5;
    const auto q = random_orthogonal(n, 23);
    const auto a1 = packed_from(q, {5, 5, 1, 0.5, -2});
    // 5 is the largest value in both lists, so the pair takes ranks 0 and 1 and fills the first 2n
    // elements compared below.
    const auto a2 = packed_from(q, {5, 5, 3, -1, 2.5});
    const auto r1 = solve_symmetric_eigen(a1, n, n);
    const auto r2 = solve_symmetric_eigen(a2, n, n);
    ASSERT_EQ(r1.code, kEigenOk);
    ASSERT_EQ(r2.code, kEigenOk);
    check_residuals(a1, n, r1, n, 1e-12);
    for (int k = 0; k < 2 * n; ++k)
        EXPECT_NEAR(r1.vectors[k], r2.vectors[k], tol::kMatrixChain) << k;
}

TEST(SymmetricEigen, BadArgumentsLeaveArraysUntouched) {
    // values, vectors and work start at 9, so that a write made before the arguments are rejected
    // can show in the elements checked at the end.
    std::vector<double> a = {1, 2, 3}, values = {9, 9}, vectors(4, 9), work(18, 9);
    const auto a0 = a;
    EXPECT_EQ(compute_symmetric_eigen_packed(0, a.data(), values.data(), 0, nullptr, work.data()),
              99);
    EXPECT_EQ(
        compute_symmetric_eigen_packed(2, a.data(), values.data(), 3, vectors.data(), work.data()),
        99);
    EXPECT_EQ(
        compute_symmetric_eigen_packed(2, a.data(), values.data(), -1, vectors.data(), work.data()),
        99);
    // The same null pointer is accepted when m is 0; it is refused here because one vector is
    // wanted.
    EXPECT_EQ(compute_symmetric_eigen_packed(2, a.data(), values.data(), 1, nullptr, work.data()),
              99);
    EXPECT_EQ(compute_symmetric_eigen_packed(2, nullptr, values.data(), 0, nullptr, work.data()),
              99);
    EXPECT_EQ(compute_symmetric_eigen_packed(2, a.data(), values.data(), 0, nullptr, nullptr), 99);
    a[1] = ordinary_missing();
    EXPECT_EQ(
        compute_symmetric_eigen_packed(2, a.data(), values.data(), 2, vectors.data(), work.data()),
        99);
    a[1] = 2;
    EXPECT_EQ(a, a0);
    EXPECT_EQ(values[0], 9.0);
    EXPECT_EQ(work[0], 9.0);
    EXPECT_STREQ(symmetric_eigen_code_name(99), "bad arguments");
}

TEST(SymmetricEigen, TridiagonalReductionPreservesSpectrumAndLeavesHouseholderData) {
    const int n = 6;
    const auto a0 = packed_from(random_orthogonal(n, 31), {6, 5, 4, 3, 2, 1});
    auto a = a0;
    // Three runs of n elements: the diagonal d, the couplings e and their squares. e[i] joins rows
    // i − 1 and i, so e[0] has nothing to join and must be 0.
    std::vector<double> work(3 * n);
    tridiagonalize_packed(n, a.data(), work.data());
    EXPECT_EQ(work[n], 0.0);  // e[0]
    double trace = 0, frob = 0;
    for (int i = 0; i < n; ++i) {
        trace += work[i];
        // Each coupling stands on both sides of the diagonal, so its square counts twice in the
        // squared Frobenius norm.
        frob += work[i] * work[i] + 2 * work[2 * n + i];
        EXPECT_NEAR(work[2 * n + i], work[n + i] * work[n + i], tol::kSmallMatrix);
    }
    // 6 + 5 + 4 + 3 + 2 + 1 = 21 and 36 + 25 + 16 + 9 + 4 + 1 = 91; an orthogonal similarity keeps
    // both sums.
    EXPECT_NEAR(trace, 21.0, tol::kSmallMatrix);
    EXPECT_NEAR(frob, 91.0, tol::kMatrixChain);  // Σλ² is invariant
    EXPECT_NE(a, a0);
}

}  // namespace
}  // namespace pelox
