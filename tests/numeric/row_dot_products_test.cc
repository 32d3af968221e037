// The blocked products by a transpose against dot_unrolled element by
// element, bit for bit, over shapes that take every block and every tail.
#include "numeric/row_dot_products.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "numeric/inline_dot.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

constexpr double kRowDotProductsInf = std::numeric_limits<double>::infinity();
constexpr double kRowDotProductsNaN = std::numeric_limits<double>::quiet_NaN();

// Values over many binades, so that summing the products in another order
// or combining the partial sums another way changes the last bits.
std::vector<double> spread_sample(int size, double shift) {
    std::vector<double> v(size > 0 ? size : 1);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = std::sin(1.7 * i + shift) * std::ldexp(1.0, static_cast<int>((i * 7) % 23) - 11);
    return v;
}

// Σ x[i] y[i] from left to right: another order than dot_unrolled's.
double sequential_dot(const double* x, const double* y, int k) {
    double s = 0.0;
    for (int i = 0; i < k; ++i) s += x[i] * y[i];
    return s;
}

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Every element is the reference dot product, sign of zero and NaN
// included; returns whether some element also differs from the sum taken
// in plain order (the data can tell the orders apart).
bool expect_reference_products(int m, int n, int k, const std::vector<double>& a,
                               const std::vector<double>& b) {
    std::vector<double> c(static_cast<size_t>(m) * n, 99.0);
    row_dot_products(m, n, k, a.data(), b.data(), c.data());
    bool order_shows = false;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            const double* x = a.data() + static_cast<size_t>(i) * k;
            const double* y = b.data() + static_cast<size_t>(j) * k;
            const double want = dot_unrolled(x, y, k);
            const double got = c[static_cast<size_t>(i) * n + j];
            EXPECT_EQ(bits(got), bits(want))
                << "(" << i << ", " << j << "): " << got << " vs " << want;
            if (bits(sequential_dot(x, y, k)) != bits(want)) order_shows = true;
        }
    return order_shows;
}

TEST(RowDotProducts, EveryElementIsTheUnrolledDotProductBitForBit) {
    struct Shape {
        int m, n, k;
    };
    // Few rows and many, every width of the last block of columns, inner
    // dimensions with every remainder modulo 4 and shorter than 4.
    std::vector<Shape> shapes = {
        {1, 1, 1},   {1, 1, 4},  {1, 9, 9},   {9, 1, 9},  {1, 2, 3},   {2, 1, 5},
        {2, 2, 4},   {2, 2, 7},  {3, 3, 2},   {3, 5, 9},  {5, 3, 6},   {4, 6, 8},
        {7, 7, 13},  {9, 9, 9},  {42, 42, 9}, {41, 9, 9}, {9, 40, 10}, {6, 11, 17},
        {13, 4, 31}, {8, 8, 64}, {6, 5, 1},   {4, 4, 3},  {5, 13, 2},  {39, 39, 9},
    };
    for (int n = 1; n <= 26; ++n) shapes.push_back({5, n, 7});
    for (const auto& sh : shapes) {
        SCOPED_TRACE(testing::Message() << sh.m << "x" << sh.n << "x" << sh.k);
        const auto a = spread_sample(sh.m * sh.k, 0.4);
        const auto b = spread_sample(sh.n * sh.k, -0.9);
        const bool order_shows = expect_reference_products(sh.m, sh.n, sh.k, a, b);
        if (sh.k >= 8 && sh.m * sh.n >= 16) {
            EXPECT_TRUE(order_shows);
        }
    }
}

// Negative zeros, infinities and NaN take the reference's path: a product
// of -0 adds to +0, an infinity against a zero or one of the other sign
// makes NaN in its own element only.  Three rows and five, the two ways
// the products are formed.
TEST(RowDotProducts, SpecialValuesStayInTheirElements) {
    const int k = 5;
    const std::vector<double> a = {-0.0,
                                   -0.0,
                                   -0.0,
                                   -0.0,
                                   -0.0,  //
                                   kRowDotProductsInf,
                                   1.0,
                                   2.0,
                                   3.0,
                                   4.0,  //
                                   1.0,
                                   -2.0,
                                   0.5,
                                   0.0,
                                   kRowDotProductsInf,  //
                                   kRowDotProductsNaN,
                                   1.0,
                                   1.0,
                                   1.0,
                                   1.0,  //
                                   2.0,
                                   -0.0,
                                   3.0,
                                   -1.0,
                                   0.25};
    const std::vector<double> b = {1.0,  1.0, 1.0, 1.0,  1.0,   //
                                   -0.0, 0.0, 0.0, 0.0,  -0.0,  //
                                   1.0,  1.0, 1.0, 1.0,  -1.0,  //
                                   -1.0, 2.0, 0.0, -0.0, 8.0,   //
                                   0.5,  0.5, 0.5, 0.5,  0.5};
    for (const int m : {3, 5})
        for (const int n : {3, 5}) {
            SCOPED_TRACE(testing::Message() << m << "x" << n);
            expect_reference_products(m, n, k, a, b);
        }
}

TEST(RowDotProducts, EmptyShapes) {
    // No inner dimension: zeros; no rows or columns: C is not written.
    for (const int m : {2, 5}) {
        std::vector<double> a(10, 1.0), b(10, 1.0), c(15, 99.0);
        row_dot_products(m, 3, 0, a.data(), b.data(), c.data());
        for (int e = 0; e < m * 3; ++e) EXPECT_EQ(bits(c[e]), bits(0.0));
    }
    std::vector<double> a(4, 1.0), b(4, 1.0), c(6, 99.0);
    row_dot_products(0, 3, 2, a.data(), b.data(), c.data());
    row_dot_products(2, 0, 2, a.data(), b.data(), c.data());
    for (const double v : c) EXPECT_EQ(v, 99.0);
}

}  // namespace
}  // namespace pelox
