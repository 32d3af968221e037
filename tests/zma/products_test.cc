// Products: every compiled kernel against the element path and against the
// product of the full matrices, in memory and on disk.
#include "zma_fixture.h"

using namespace pelox::zma;

namespace pelox::test {
namespace {

// Sums of a few products of values in (-1, 1): a few roundings each.
constexpr double kProductTol = 1e-13;

// The letters are in the order zmamult takes them: result type first, then the types of the left
// and right operands.
struct Triple {
    char result, left, right;
};

// The type combinations that have a compiled kernel.
const Triple kKernels[] = {
    {'c', 'c', 'd'}, {'c', 'd', 'c'}, {'c', 'l', 'c'}, {'c', 'r', 'r'}, {'c', 's', 'c'},
    {'d', 'd', 'd'}, {'r', 'b', 'r'}, {'r', 'b', 's'}, {'r', 'c', 'c'}, {'r', 'c', 'd'},
    {'r', 'c', 'r'}, {'r', 'c', 's'}, {'r', 'd', 'c'}, {'r', 'd', 'r'}, {'r', 'd', 's'},
    {'r', 'r', 'b'}, {'r', 'r', 'c'}, {'r', 'r', 'd'}, {'r', 'r', 'r'}, {'r', 'r', 's'},
    {'r', 's', 'b'}, {'r', 's', 'c'}, {'r', 's', 'd'}, {'r', 's', 'r'}, {'r', 's', 's'},
    {'s', 'c', 'r'}, {'s', 'r', 'c'}, {'s', 's', 's'}, {'s', 'u', 'l'},
};

// The helpers work on full row-major vectors as full() returns them, so the expected values are
// summed without the library's packed storage or its kernels.
class ZmaProductTest : public ZmaTest {
  protected:
    // Full-matrix product of two row-major matrices.
    static std::vector<double> multiply(const std::vector<double>& a, const std::vector<double>& b,
                                        int m, int k, int n) {
        // The sums below add into c, so it must start at zero; the cast makes the size a size_t
        // product.
        std::vector<double> c(static_cast<size_t>(m) * n, 0.0);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) {
                // a has rows of k and b has rows of n. With k = 3 and n = 5, c(1,2) is element 7
                // and adds a[3 + t] * b[5 * t + 2] for t = 0, 1, 2.
                for (int t = 0; t < k; ++t) c[i * n + j] += a[i * k + t] * b[t * n + j];
            }
        }
        return c;
    }
    static std::vector<double> transpose(const std::vector<double>& a, int m, int n) {
        std::vector<double> t(a.size());
        for (int i = 0; i < m; ++i) {
            // The result has n rows of length m, so the stride changes with the shape: for a 2 x 3
            // input, a(1,0) at index 3 moves to index 1.
            for (int j = 0; j < n; ++j) t[j * m + i] = a[i * n + j];
        }
        return t;
    }
    // The elements of a full m×n result that a result of type t keeps.
    static bool kept(char t, int i, int j) { return t == 'd' ? i == j : t == 's' ? j <= i : true; }
    void expect_close(const std::vector<double>& got, const std::vector<double>& want,
                      const std::string& what) {
        // The size check keeps the loop from reading past the shorter vector. A failed ASSERT
        // returns from this helper only, and the calling test carries on.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t q = 0; q < got.size(); ++q)
            EXPECT_NEAR(got[q], want[q], kProductTol) << what << " at " << q;
    }
};

// Matrices 1 and 2 hold the operands, 3 the kernel result and 4 the element path result; 5 and 6
// are disk copies of the operands and 7 their product. The numbers are reused for each triple.
TEST_F(ZmaProductTest, EveryKernelEqualsTheElementPathAndTheFullProduct) {
    start();
    for (const Triple& t : kKernels) {
        // A result other than 'r' or 'c' also forces square operands: s = c * r runs as 4 x 4 by 4
        // x 4. Otherwise the shapes are 4 x 3 and 3 x 5, where m, k and n all differ and a
        // mixed-up dimension shows.
        const bool square = letter_in(t.left, kSquareTypes) || letter_in(t.right, kSquareTypes) ||
                            (t.result != 'r' && t.result != 'c');
        const int m = 4, k = square ? 4 : 3, n = square ? 4 : 5;
        const std::string what = std::string(1, t.result) + " = " + t.left + " * " + t.right;
        // The seeds come from the type letters, so a failing combination repeats with the same
        // data. They would be equal only if the left letter's code were twice the right one's,
        // which no pair of lower-case letters allows, so the operands get different sequences.
        make(1, m, k, t.left, pseudo_random(zma_count(m, k, t.left), 3u * t.left + t.right));
        make(2, k, n, t.right, pseudo_random(zma_count(k, n, t.right), 5u * t.right + t.left));
        // With general at 0 zmamult may use its compiled kernel; at 1 it has to take the element
        // path. It goes back to 0 so that the next triple starts from the same setting.
        z().general = 0;
        ASSERT_EQ(zmamult(3, t.result, 1, 2), 0);
        z().general = 1;
        ASSERT_EQ(zmamult(4, t.result, 1, 2), 0);
        z().general = 0;
        expect_close(stored(3), stored(4), what + " kernel vs element path");
        // Against the product of the full matrices, on the kept elements.
        const auto want = multiply(full(1), full(2), m, k, n);
        const auto got = full(3);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) {
                // A typed result does not hold the whole product. With 's' only j <= i is
                // compared, because c * r need not be symmetric and the upper triangle reads back
                // as the mirrored lower one.
                if (kept(t.result, i, j)) {
                    EXPECT_NEAR(got[i * n + j], want[i * n + j], kProductTol)
                        << what << " (" << i << "," << j << ")";
                }
            }
        }
        // The element path reading operands that stay on disk.
        make_on_disk(5, m, k, t.left, stored(1));
        make_on_disk(6, k, n, t.right, stored(2));
        // Room for one double keeps the result out of memory as well, which the null pointer check
        // confirms; without that check an in-memory run would pass unnoticed.
        z().mem.limit = 1.0;
        ASSERT_EQ(zmamult(7, t.result, 5, 6), 0);
        EXPECT_EQ(mat(7).ptr, nullptr) << what;
        expect_close(stored(7), stored(3), what + " on disk");
        // Otherwise the next triple would build its operands and run its kernel under the
        // one-double limit.
        z().mem.limit = 0.0;
    }
}

TEST_F(ZmaProductTest, ResultsOfTheNonKernelShapes) {
    start();
    make(1, 3, 4, 'r', pseudo_random(12, 1u));
    make(2, 4, 4, 'l', pseudo_random(10, 2u));
    ASSERT_EQ(zmamult(3, 'r', 1, 2), 0);  // no kernel: sums over the lower column part only
    expect_close(full(3), multiply(full(1), full(2), 3, 4, 4), "r = r * l");
    make(4, 4, 3, 'c', pseudo_random(12, 3u));
    ASSERT_EQ(zmamult(5, 's', 4, 1), 0);  // not symmetric: the lower triangle mirrored
    const auto want = multiply(full(4), full(1), 4, 3, 4);
    // Row 0, column 3 reads the value stored for row 3, column 0, so the expected number is
    // element 12 of the full product and not element 3.
    EXPECT_NEAR(el(5, 0, 3), want[3 * 4 + 0], kProductTol);
    ASSERT_EQ(zmamult(5, 'b', 4, 1), 0);  // a Toeplitz result keeps c(i, 0)
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(stored(5)[i], want[i * 4], kProductTol);
    // An operand without rows is legal: 0 x 3 times 3 x 4 gives a 0 x 4 result, and 0 * 10 + 4
    // checks both dimensions at once.
    make(6, 0, 3, 'r', {});
    ASSERT_EQ(zmamult(7, 'r', 6, 1), 0);
    EXPECT_EQ(mat(7).nrows * 10 + mat(7).ncols, 4);
}

TEST_F(ZmaProductTest, ProductOntoAnOperandGoesThroughMatrixZero) {
    start();
    make(5, 3, 3, 'c', pseudo_random(9, 4u));
    make(6, 3, 3, 'r', pseudo_random(9, 5u));
    // The expected product is taken before the call, because matrix 5 is both operand and output
    // and its old values are gone afterwards.
    const auto want = multiply(full(5), full(6), 3, 3, 3);
    ASSERT_EQ(zmamult(5, ' ', 5, 6), 0);
    EXPECT_EQ(mat(5).type, 'r');
    EXPECT_EQ(mat(5).lock, 'u');
    expect_close(full(5), want, "5 = 5 * 6");
    // Type '.' shows that the temporary matrix is free again and can serve the next such product.
    EXPECT_EQ(mat(0).type, '.');
    // A bolted output with room enough takes the result in its own block.
    make(7, 3, 3, 'r', pseudo_random(9, 6u));
    zmakey(7, 'b');
    // The address is noted after bolting, so the comparison below proves that the result was put
    // into the same block and that pointers into it still hold.
    const double* block = mat(7).ptr;
    const auto want7 = multiply(full(7), full(6), 3, 3, 3);
    ASSERT_EQ(zmamult(7, ' ', 7, 6), 0);
    EXPECT_EQ(mat(7).ptr, block);
    expect_close(full(7), want7, "bolted 7 = 7 * 6");
}

// Stands for result = r * s * r', with r of shape m x k, s of shape k x k and the result m x m.
struct TripleCase {
    char result, r, s;
};
const TripleCase kTripleKernels[] = {{'d', 'c', 's'}, {'d', 'r', 's'}, {'s', 'c', 'd'},
                                     {'s', 'c', 's'}, {'s', 'd', 's'}, {'s', 'r', 'd'},
                                     {'s', 'r', 's'}, {'s', 's', 's'}};

TEST_F(ZmaProductTest, TripleProducts) {
    start();
    for (const TripleCase& t : kTripleKernels) {
        // Where r may be rectangular, m = 5 differs from k = 4, so an exchange of the two
        // dimensions cannot go unnoticed.
        const int m = letter_in(t.r, kSquareTypes) ? 4 : 5;
        const int k = 4;
        const std::string what =
            std::string(1, t.result) + " = " + t.r + " * " + t.s + " * " + t.r + "'";
        make(1, m, k, t.r, pseudo_random(zma_count(m, k, t.r), 11u * t.r + t.s));
        make(2, k, k, t.s, pseudo_random(zma_count(k, k, t.s), 13u * t.s));
        z().general = 0;
        // The last argument chooses between a fresh result (0) and adding to what the output
        // already holds (1).
        ASSERT_EQ(zmatrip(3, t.result, 1, 2, 0), 0);
        z().general = 1;
        ASSERT_EQ(zmatrip(4, t.result, 1, 2, 0), 0);
        z().general = 0;
        expect_close(stored(3), stored(4), what + " kernel vs element loop");
        // The reference is built in two steps: (m x k)(k x k) gives m x k, and that times the k x
        // m transpose gives m x m.
        const auto rs = multiply(full(1), full(2), m, k, k);
        const auto want = multiply(rs, transpose(full(1), m, k), m, k, m);
        const auto got = full(3);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j) {
                if (kept(t.result, i, j)) {
                    EXPECT_NEAR(got[i * m + j], want[i * m + j], kProductTol) << what;
                }
            }
        }
    }
}

TEST_F(ZmaProductTest, TripleProductAccumulates) {
    start();
    make(1, 3, 2, 'r', pseudo_random(6, 21u));
    make(2, 2, 2, 's', {2, 0.5, 1});
    make(3, 3, 3, 's', sequence(6));
    ASSERT_EQ(zmatrip(4, 's', 1, 2, 0), 0);
    // The product alone is kept as the increment; the accumulating call must then give 1, 2, ...,
    // 6 plus these values, element by element.
    const auto product = stored(4);
    ASSERT_EQ(zmatrip(3, 's', 1, 2, 1), 0);
    auto want = sequence(6);
    for (size_t q = 0; q < want.size(); ++q) want[q] += product[q];
    expect_close(stored(3), want, "in memory");
    // An accumulated output that is on disk keeps its values.
    make_on_disk(5, 3, 3, 's', sequence(6));
    ASSERT_EQ(zmatrip(5, 's', 1, 2, 1), 0);
    expect_close(stored(5), want, "output on disk");
}

TEST_F(ZmaProductTest, TripleProductFromDiskByColumns) {
    start("zmacomflow=1");
    // Matrix r takes 30 * 20 = 600 doubles, while the limit set below leaves 465 + 20 + 30 + 10 =
    // 525 beyond leave and memspace, so r cannot be brought in whole.
    const int m = 30, k = 20;
    const auto r = pseudo_random(m * k, 41u);
    const auto d = pseudo_random(k, 43u);
    make(1, m, k, 'c', r);
    make(2, k, k, 'd', d);
    ASSERT_EQ(zmatrip(3, 's', 1, 2, 0), 0);
    const auto kernel = stored(3);
    zmakeyl('r', {1, 3});
    make_on_disk(4, m, k, 'c', r);
    // Room for the output, the diagonal and one column, not for r.
    z().mem.limit = z().leave + z().mem.memspace + m * (m + 1) / 2 + k + m + 10;
    ASSERT_EQ(zmatrip(5, 's', 4, 2, 0), 0);
    // The values alone would not tell which path ran, so the log line is checked too.
    EXPECT_TRUE(log_has("zmatrip: special product from disk column-wise."));
    expect_close(stored(5), kernel, "column-wise");
}

TEST_F(ZmaProductTest, CrossProducts) {
    start("zmacomflow=1");
    struct Case {
        char type;
        int m, k;
    };
    // Rectangular shapes for 'r' and 'c' tell x'x (3 x 3) from xx' (5 x 5); the packed types have
    // to be square.
    const Case cases[] = {{'r', 5, 3}, {'c', 5, 3}, {'l', 4, 4}, {'s', 4, 4}};
    for (const Case& c : cases) {
        make(1, c.m, c.k, c.type, pseudo_random(zma_count(c.m, c.k, c.type), 51u * c.type));
        const auto want = multiply(transpose(full(1), c.m, c.k), full(1), c.k, c.m, c.k);
        z().general = 0;
        ASSERT_EQ(zmaxpx(2, 1, 0), 0);
        EXPECT_EQ(mat(2).type, 's');
        z().general = 1;
        ASSERT_EQ(zmaxpx(3, 1, 0), 0);
        z().general = 0;
        expect_close(stored(2), stored(3), std::string("x'x of type ") + c.type);
        expect_close(full(2), want,
                     std::string("x'x of type ") + c.type + " against the full product");
    }
    // Row by row from disk into an output in memory, then accumulated.
    const auto x = pseudo_random(40 * 6, 61u);
    make(4, 40, 6, 'r', x);
    ASSERT_EQ(zmaxpx(5, 4, 0), 0);
    const auto once = stored(5);
    zmakeyl('r', {1, 2, 3, 4, 5});
    make_on_disk(6, 40, 6, 'r', x);
    // The room is 21 doubles for the packed 6 x 6 output, 6 for one row and 10 spare: 37 against
    // the 240 of x.
    z().mem.limit = z().leave + z().mem.memspace + 21 + 6 + 10;
    ASSERT_EQ(zmaxpx(7, 6, 0), 0);
    EXPECT_TRUE(log_has("zmaxpx : special xpx from disk row-wise."));
    expect_close(stored(7), once, "row-wise from disk");
    // Matrix 7 still holds the first result, so adding the same product again must double it.
    ASSERT_EQ(zmaxpx(7, 6, 1), 0);
    auto twice = once;
    for (double& v : twice) v *= 2.0;
    expect_close(stored(7), twice, "accumulated");
    z().mem.limit = 0.0;
    make(8, 3, 3, 's', sequence(6));
    ASSERT_EQ(zmaxpx(8, 8, 1), 0);  // accumulated into its own input
    const auto s = full(8);
    // Column 0 of the packed matrix 1..6 is 1, 2, 4, so the element is its old value 1 plus 21,
    // which is 22. This holds only if the input is read with its old values.
    EXPECT_NEAR(s[0], 1 + (1 * 1 + 2 * 2 + 4 * 4), kProductTol);
}

TEST_F(ZmaProductTest, AccumulationShapeErrorAddsNothing) {
    // The raised limit lets the calls return after an invalid use, so the count and the untouched
    // output can be inspected.
    start("zmaabort=5");
    make(1, 3, 2, 'r', pseudo_random(6, 71u));
    make(2, 2, 2, 's', {1, 0, 1});
    make(3, 2, 2, 's', {7, 7, 7});
    zmatrip(3, 's', 1, 2, 1);  // three rows into a 2 x 2 output
    EXPECT_EQ(z().error_count, 1);
    // Exact equality is right here since nothing may have been added. It has to be checked before
    // the next call, which does change matrix 3.
    EXPECT_EQ(stored(3), (std::vector<double>{7, 7, 7}));
    zmaxpx(3, 1, 1);  // x'x is 2 x 2: conforms
    EXPECT_EQ(z().error_count, 1);
    make(4, 3, 3, 's', std::vector<double>(6, 1.0));
    // The 2 x 2 product does not fit a 3 x 3 output either: too large an output is refused just
    // like too small a one.
    zmaxpx(4, 1, 1);
    EXPECT_EQ(z().error_count, 2);
    EXPECT_EQ(stored(4), std::vector<double>(6, 1.0));
}

}  // namespace
}  // namespace pelox::test
