// The BLAS matrix products against naive sums: both transposes, padding
// beyond the leading dimensions left unread, only the upper triangle of a
// symmetric matrix read, and outputs overwritten whatever they held.
#include "numeric/blas_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "packed_index.h"

namespace pelox {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = std::numeric_limits<double>::epsilon();

// rows × cols column-stored with leading dimension ld; the padding rows
// hold NaN, so that reading one shows in the result.
std::vector<double> matrix(int rows, int cols, int ld, double shift) {
    std::vector<double> a(static_cast<size_t>(ld) * cols, kNaN);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) a[i + j * ld] = std::sin(0.7 * i + 1.3 * j + shift);
    return a;
}

// Any summation order, fused or not, is within 2(k+1)ε Σ|terms| of another.
double order_tol(double abs_sum, int k) { return 2.0 * (k + 1) * kEps * abs_sum; }

TEST(BlasProducts, GeneralProductsMatchNaiveSumsForEveryTranspose) {
    const int m = 7, n = 5, k = 9;
    for (const Transpose ta : {Transpose::kNo, Transpose::kYes})
        for (const Transpose tb : {Transpose::kNo, Transpose::kYes}) {
            SCOPED_TRACE(std::string(transpose_name(ta)) + " x " + transpose_name(tb));
            const bool at = ta == Transpose::kYes, bt = tb == Transpose::kYes;
            const int lda = (at ? k : m) + 2, ldb = (bt ? n : k) + 3, ldc = m + 1;
            const auto a = at ? matrix(k, m, lda, 0.1) : matrix(m, k, lda, 0.1);
            const auto b = bt ? matrix(n, k, ldb, 2.2) : matrix(k, n, ldb, 2.2);
            std::vector<double> c(static_cast<size_t>(ldc) * n, kNaN);
            multiply_matrices(ta, tb, m, n, k, a.data(), lda, b.data(), ldb, c.data(), ldc);
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) {
                    double s = 0.0, abs_sum = 0.0;
                    for (int l = 0; l < k; ++l) {
                        const double t = (at ? a[l + i * lda] : a[i + l * lda]) *
                                         (bt ? b[j + l * ldb] : b[l + j * ldb]);
                        s += t;
                        abs_sum += std::fabs(t);
                    }
                    EXPECT_NEAR(c[i + j * ldc], s, order_tol(abs_sum, k)) << i << "," << j;
                }
            // The padding row of C is not written.
            EXPECT_TRUE(std::isnan(c[m]));
        }
    // An empty inner dimension gives zeros, not what C held.
    std::vector<double> c(6, kNaN);
    multiply_matrices(Transpose::kNo, Transpose::kNo, 2, 3, 0, nullptr, 2, nullptr, 1, c.data(), 2);
    for (double v : c) EXPECT_EQ(v, 0.0);
}

// C = A·A' on the upper triangle only: the strict lower one keeps what it
// held, and the upper one does not.
TEST(BlasProducts, RankKUpdateWritesTheUpperTriangle) {
    const int n = 6, k = 4, lda = n + 1;
    const auto a = matrix(n, k, lda, 0.3);
    std::vector<double> c(static_cast<size_t>(n) * n, kNaN);
    rank_k_update(n, k, a.data(), lda, c.data(), n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if (i > j) {
                EXPECT_TRUE(std::isnan(c[i + j * n])) << i << "," << j;
                continue;
            }
            double s = 0.0, abs_sum = 0.0;
            for (int l = 0; l < k; ++l) {
                s += a[i + l * lda] * a[j + l * lda];
                abs_sum += std::fabs(a[i + l * lda] * a[j + l * lda]);
            }
            EXPECT_NEAR(c[i + j * n], s, order_tol(abs_sum, k)) << i << "," << j;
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
    std::vector<double> upper(static_cast<size_t>(m) * m, kNaN);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i <= j; ++i) upper[i + j * m] = packed[packed_index(i, j)];
    const auto b = matrix(m, n, m, 0.5);
    std::vector<double> c(static_cast<size_t>(m) * n, kNaN), y(m, kNaN);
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
}

}  // namespace
}  // namespace pelox
