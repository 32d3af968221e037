// The BLAS matrix products against naive sums: both transposes, scaled and
// accumulated outputs, padding beyond the leading dimensions left unread,
// only one triangle of a symmetric matrix read or written, and outputs
// taken with beta = 0 overwritten whatever they held.
#include "numeric/blas_products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "packed_index.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

constexpr double kBlasProductsNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kBlasProductsEps = std::numeric_limits<double>::epsilon();

// rows × cols column-stored with leading dimension ld; the padding rows
// hold NaN, so that reading one shows in the result.
std::vector<double> matrix(int rows, int cols, int ld, double shift) {
    std::vector<double> a(static_cast<size_t>(ld) * cols, kBlasProductsNaN);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) a[i + j * ld] = std::sin(0.7 * i + 1.3 * j + shift);
    return a;
}

// Any summation order, fused or not, is within 2(k+1)ε Σ|terms| of another.
double order_tol(double abs_sum, int k) { return 2.0 * (k + 1) * kBlasProductsEps * abs_sum; }

// Element (i, j) of op(X) for X stored with leading dimension ld.
double op_at(const std::vector<double>& x, int ld, Transpose t, int i, int j) {
    return t == Transpose::kYes ? x[j + i * ld] : x[i + j * ld];
}

// alpha·Σ terms + beta·c0 as the reference, and its tolerance: a sum of
// the terms, and of one more for beta ≠ 0.
struct Expected {
    double value, tol;
};
Expected expected(double alpha, double beta, double c0, const std::vector<double>& terms) {
    double s = 0.0, abs_sum = 0.0;
    for (double t : terms) {
        s += t;
        abs_sum += std::fabs(t);
    }
    const int k = static_cast<int>(terms.size());
    if (beta == 0.0) return {alpha * s, order_tol(std::fabs(alpha) * abs_sum, k)};
    return {alpha * s + beta * c0,
            order_tol(std::fabs(alpha) * abs_sum + std::fabs(beta * c0), k + 1)};
}

// The vectors of the row-major products.
std::vector<double> sample_blas_products(int size, double shift) {
    std::vector<double> v(size > 0 ? size : 1);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(1.3 * i + shift) * (1.0 + 0.01 * i);
    return v;
}

TEST(BlasProducts, GeneralProductsMatchNaiveSumsForEveryTransposeAndScale) {
    const int m = 7, n = 5, k = 9;
    const struct { double alpha, beta; } scales[] = {{1.0, 0.0}, {-1.0, 1.0}, {0.5, 2.0}};
    for (const auto& sc : scales)
        for (const Transpose ta : {Transpose::kNo, Transpose::kYes})
            for (const Transpose tb : {Transpose::kNo, Transpose::kYes}) {
                SCOPED_TRACE(std::string(transpose_name(ta)) + " x " + transpose_name(tb) +
                             ", alpha " + std::to_string(sc.alpha) + ", beta " +
                             std::to_string(sc.beta));
                const bool at = ta == Transpose::kYes, bt = tb == Transpose::kYes;
                const int lda = (at ? k : m) + 2, ldb = (bt ? n : k) + 3, ldc = m + 1;
                const auto a = at ? matrix(k, m, lda, 0.1) : matrix(m, k, lda, 0.1);
                const auto b = bt ? matrix(n, k, ldb, 2.2) : matrix(k, n, ldb, 2.2);
                // With beta = 0, NaN in C must not reach the result.
                std::vector<double> c =
                    sc.beta == 0.0
                        ? std::vector<double>(static_cast<size_t>(ldc) * n, kBlasProductsNaN)
                        : matrix(m, n, ldc, 4.0);
                const std::vector<double> c0 = c;
                matrix_product(ta, tb, m, n, k, sc.alpha, a.data(), lda, b.data(), ldb, sc.beta,
                               c.data(), ldc);
                for (int i = 0; i < m; ++i)
                    for (int j = 0; j < n; ++j) {
                        std::vector<double> terms;
                        for (int l = 0; l < k; ++l)
                            terms.push_back(op_at(a, lda, ta, i, l) * op_at(b, ldb, tb, l, j));
                        const Expected e = expected(sc.alpha, sc.beta, c0[i + j * ldc], terms);
                        EXPECT_NEAR(c[i + j * ldc], e.value, e.tol) << i << "," << j;
                    }
                // The padding row of C is not written.
                EXPECT_TRUE(std::isnan(c[m]));
            }
    // An empty inner dimension gives zeros, not what C held.
    std::vector<double> c(6, kBlasProductsNaN);
    matrix_product(Transpose::kNo, Transpose::kNo, 2, 3, 0, 1.0, nullptr, 2, nullptr, 1, 0.0,
                   c.data(), 2);
    for (double v : c) EXPECT_EQ(v, 0.0);
}

TEST(BlasProducts, MatrixTimesVectorMatchesNaiveSums) {
    const int m = 6, n = 4, lda = m + 2;
    const auto a = matrix(m, n, lda, 0.6);
    for (const Transpose t : {Transpose::kNo, Transpose::kYes}) {
        SCOPED_TRACE(transpose_name(t));
        const int rows = t == Transpose::kYes ? n : m, cols = t == Transpose::kYes ? m : n;
        const auto x = matrix(cols, 1, cols, 1.9);
        const auto y0 = matrix(rows, 1, rows, -0.8);
        auto y = y0;
        matrix_times_vector(t, m, n, -1.5, a.data(), lda, x.data(), 1.0, y.data());
        for (int i = 0; i < rows; ++i) {
            std::vector<double> terms;
            for (int l = 0; l < cols; ++l) terms.push_back(op_at(a, lda, t, i, l) * x[l]);
            const Expected e = expected(-1.5, 1.0, y0[i], terms);
            EXPECT_NEAR(y[i], e.value, e.tol) << i;
        }
    }
}

// C = op(A)·op(A)' on one triangle only: the other one keeps what it held,
// and the written one does not.
TEST(BlasProducts, RankKUpdateWritesOneTriangle) {
    const int n = 6, k = 4;
    for (const Triangle part : {Triangle::kUpper, Triangle::kLower})
        for (const Transpose t : {Transpose::kNo, Transpose::kYes}) {
            SCOPED_TRACE(std::string(triangle_name(part)) + ", " + transpose_name(t));
            const bool at = t == Transpose::kYes;
            const int lda = (at ? k : n) + 1;
            const auto a = at ? matrix(k, n, lda, 0.3) : matrix(n, k, lda, 0.3);
            std::vector<double> c(static_cast<size_t>(n) * n, kBlasProductsNaN);
            symmetric_rank_k(part, t, n, k, 1.0, a.data(), lda, 0.0, c.data(), n);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    if (part == Triangle::kUpper ? i > j : i < j) {
                        EXPECT_TRUE(std::isnan(c[i + j * n])) << i << "," << j;
                        continue;
                    }
                    std::vector<double> terms;
                    for (int l = 0; l < k; ++l)
                        terms.push_back(op_at(a, lda, t, i, l) * op_at(a, lda, t, j, l));
                    const Expected e = expected(1.0, 0.0, 0.0, terms);
                    EXPECT_NEAR(c[i + j * n], e.value, e.tol) << i << "," << j;
                }
        }
}

TEST(BlasProducts, SymmetricProductsReadOnlyTheUpperTriangle) {
    const int m = 11, n = 4;
    // The symmetric matrix as row-packed lower storage, and in full storage
    // with its strict lower triangle NaN.
    std::vector<double> packed(packed_size(m));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j)
            packed[packed_index(i, j)] = i == j ? 3.0 + i : std::cos(1.1 * i - 0.4 * j);
    std::vector<double> upper(static_cast<size_t>(m) * m, kBlasProductsNaN);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i <= j; ++i) upper[i + j * m] = packed[packed_index(i, j)];
    const auto b = matrix(m, n, m, 0.5);
    std::vector<double> c(static_cast<size_t>(m) * n, kBlasProductsNaN), y(m, kBlasProductsNaN);
    multiply_symmetric(m, n, upper.data(), m, b.data(), m, c.data(), m);
    for (int j = 0; j < n; ++j) {
        multiply_packed_symmetric(m, packed.data(), b.data() + j * m, y.data());
        for (int i = 0; i < m; ++i) {
            double s = 0.0, abs_sum = 0.0;
            for (int l = 0; l < m; ++l) {
                const double t = packed[packed_index(i, l)] * b[l + j * m];
                s += t;
                abs_sum += std::fabs(t);
            }
            EXPECT_NEAR(c[i + j * m], s, order_tol(abs_sum, m)) << i << "," << j;
            EXPECT_NEAR(y[i], s, order_tol(abs_sum, m)) << i << "," << j;
        }
    }
    // The full matrix the packed one unpacks to is the same matrix.
    std::vector<double> full(static_cast<size_t>(m) * m, kBlasProductsNaN);
    unpack_symmetric(m, packed.data(), full.data());
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) EXPECT_EQ(full[i + j * m], packed[packed_index(i, j)]);
}

// C = A B' by rows of A and B, against the dot products one by one (the
// BLAS may sum in another order): inline for the small shapes, DGEMM for
// the large one.  Sizes without rows or columns leave C alone, a zero inner
// dimension gives zeros.
TEST(BlasProducts, ProductByTransposeMatchesTheDotProducts) {
    const struct {
        int m, n, k;
    } shapes[] = {{1, 1, 1}, {3, 5, 7}, {40, 33, 65}, {70, 64, 61},
                  {2, 0, 4}, {0, 2, 4}, {3, 2, 0}};
    for (const auto& sh : shapes) {
        SCOPED_TRACE(testing::Message() << sh.m << "x" << sh.n << "x" << sh.k);
        const auto a = sample_blas_products(std::max(sh.m * sh.k, 1), 0.4);
        const auto b = sample_blas_products(std::max(sh.n * sh.k, 1), -0.9);
        std::vector<double> c(std::max(sh.m * sh.n, 1), 99.0);
        multiply_by_transpose(sh.m, sh.n, sh.k, a.data(), b.data(), c.data());
        if (sh.m < 1 || sh.n < 1) {
            EXPECT_EQ(c[0], 99.0);
            continue;
        }
        for (int i = 0; i < sh.m; ++i)
            for (int j = 0; j < sh.n; ++j) {
                std::vector<double> terms;
                for (int l = 0; l < sh.k; ++l) terms.push_back(a[i * sh.k + l] * b[j * sh.k + l]);
                const Expected e = expected(1.0, 0.0, 0.0, terms);
                EXPECT_NEAR(c[i * sh.n + j], e.value, e.tol) << i << "," << j;
            }
    }
}

}  // namespace
}  // namespace pelox
