// Log-determinants, inverses of every storage type, and the eigen
// decomposition of symmetric numbered matrices.
#include <cmath>

#include "numeric/symmetric_eigen.h"
#include "tests/tolerances.h"
#include "zma_fixture.h"

using namespace pelox::zma;
using pelox::numeric::compute_symmetric_eigen_packed;

namespace pelox::test {
namespace {

// A log-determinant from the pivots, relative: a rounding in the product and
// one in the logarithm (times |ln det| near 4 below).
constexpr double kTwoRoundingsRel = 4e-16;

// Identities checked through products of inverses: a few roundings of
// values of order one.
constexpr double kAlgebraTol = 1e-12;

class ZmaAlgebraTest : public ZmaTest {
  protected:
    void expect_close_matrices(int a, int b) {
        const auto x = full(a);
        const auto y = full(b);
        ASSERT_EQ(x.size(), y.size());
        for (size_t q = 0; q < x.size(); ++q)
            EXPECT_NEAR(x[q], y[q], kAlgebraTol) << "matrices " << a << ", " << b;
    }
    void expect_identity(int m, const std::string& what) {
        const int n = mat(m).nrows;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < mat(m).ncols; ++j) {
                EXPECT_NEAR(el(m, i, j), i == j ? 1.0 : 0.0, kAlgebraTol)
                    << what << " (" << i << "," << j << ")";
            }
        }
    }
};

TEST_F(ZmaAlgebraTest, LogDeterminants) {
    start("zmaabort=5");
    make(1, 3, 3, 's', {4, 1, 3, 2, 0, 5});  // [[4,1,2],[1,3,0],[2,0,5]]
    double ld = 0;
    EXPECT_EQ(zmaldet(1, &ld), 0);
    EXPECT_NEAR(ld, 3.7612001156935624, kTwoRoundingsRel * 4);
    EXPECT_EQ(stored(1), (std::vector<double>{4, 1, 3, 2, 0, 5}));  // the input is not factored
    make(2, 2, 2, 'd', {1, 1});
    EXPECT_EQ(zmaldet(2, &ld), 0);
    EXPECT_EQ(ld, 0.0);
    make(3, 2, 2, 'd', {std::exp(1.0), std::exp(1.0)});
    zmaldet(3, &ld);
    EXPECT_NEAR(ld, 2.0, tol::kRounding);
    make(4, 2, 2, 'l', {2, 7, 3});
    zmaldet(4, &ld);
    EXPECT_NEAR(ld, std::log(6.0), tol::kRounding);
    make(5, 3, 3, 'b', {2, 1, 0});
    zmaldet(5, &ld);
    EXPECT_NEAR(ld, std::log(4.0), tol::kSummation);  // det [[2,1,0],[1,2,1],[0,1,2]] = 4
    make(6, 2, 2, 's', {1, 1, 1});                    // singular: the second pivot is zero
    EXPECT_EQ(zmaldet(6, &ld), 1);
    EXPECT_EQ(ld, -1.0);
    make(7, 2, 2, 'u', {-1, 0, 2});  // a negative diagonal element
    EXPECT_EQ(zmaldet(7, &ld), 1);
    EXPECT_EQ(z().error_count, 0);
    make(8, 2, 2, 'r', {1, 0, 0, 1});
    EXPECT_EQ(zmaldet(8, &ld), 0);
    EXPECT_EQ(ld, 0.0);
    EXPECT_EQ(z().error_count, 1);
}

TEST_F(ZmaAlgebraTest, InverseOfDiagonalAndTriangularMatrices) {
    start();
    make(1, 3, 3, 'd', {2, 0, -4});
    EXPECT_EQ(zmainv(2, 1), 0);
    EXPECT_EQ(stored(2), (std::vector<double>{0.5, 0, -0.25}));  // a zero stays zero
    const double a = 2, b = -3, c = 0.5;
    make(3, 3, 3, 'l', {1, a, 1, b, c, 1});
    EXPECT_EQ(zmainv(4, 3), 0);
    EXPECT_EQ(full(4), (std::vector<double>{1, 0, 0, -a, 1, 0, a * c - b, -c, 1}));
    for (char type : {'l', 'u'}) {
        make(5, 4, 4, type, {3, 1, 2, -1, 0.5, 4, 2, 1, -2, 5});
        EXPECT_EQ(zmainv(6, 5), 0);
        zmamult(7, 'r', 5, 6);
        expect_identity(7, std::string("triangular ") + type);
        EXPECT_EQ(zmainv(5, 5), 0);  // in place
        expect_close_matrices(5, 6);
    }
    make(8, 3, 3, 'l', {1, 2, 1e-12, 3, 4, 1});
    EXPECT_EQ(zmainv(9, 8), -1);
}

TEST_F(ZmaAlgebraTest, InverseOfSymmetricMatrices) {
    start();
    make(1, 3, 3, 's', {4, 1, 3, 2, 0, 5});
    EXPECT_EQ(zmainv(2, 1), 0);
    EXPECT_EQ(mat(2).type, 's');
    zmamult(3, 'r', 1, 2);
    expect_identity(3, "symmetric");
    EXPECT_EQ(zmainv(1, 1), 0);  // in place: the input is replaced
    EXPECT_EQ(stored(1), stored(2));
    make(4, 3, 3, 's', {1, 2, 1, 0, 0, -2});  // indefinite but regular
    EXPECT_EQ(zmainv(5, 4), 0);
    zmamult(6, 'r', 4, 5);
    expect_identity(6, "indefinite");
    make(7, 3, 3, 'b', {2, 1, 0});
    EXPECT_EQ(zmainv(8, 7), 0);
    zmamult(9, 'r', 7, 8);
    expect_identity(9, "Toeplitz");
    make(10, 3, 3, 's', {1, 1, 1, 0, 0, 1});  // rank 2: the second pivot fails
    EXPECT_EQ(zmainv(11, 10), -2);
}

TEST_F(ZmaAlgebraTest, GeneralisedInverseOfFullMatrices) {
    start();
    make(1, 2, 5, 'r', pseudo_random(10, 3u));
    EXPECT_EQ(zmainv(2, 1), 0);
    EXPECT_EQ(mat(2).type, 'r');
    EXPECT_EQ(mat(2).nrows * 10 + mat(2).ncols, 52);
    zmamult(3, 'r', 1, 2);  // a wide matrix of full rank: A A+ = I
    expect_identity(3, "2 x 5");
    make(4, 5, 2, 'r', pseudo_random(10, 4u));
    EXPECT_EQ(zmainv(5, 4), 0);
    EXPECT_EQ(mat(5).type, 'c');
    EXPECT_EQ(mat(5).nrows * 10 + mat(5).ncols, 25);
    zmamult(6, 'r', 5, 4);  // tall: A+ A = I
    expect_identity(6, "5 x 2");
    make(7, 3, 3, 'c', {2, 1, 0, 1, 3, 1, 0, 1, 4});
    EXPECT_EQ(zmainv(7, 7), 0);
    make(8, 3, 3, 'c', {2, 1, 0, 1, 3, 1, 0, 1, 4});
    zmamult(9, 'r', 8, 7);
    expect_identity(9, "square in place");
    make(10, 4, 3, 'r', {1, 2, 3, 0, 1, 1, 2, 0, 2, 1, 1, 2});  // column 3 = column 1 + column 2
    EXPECT_EQ(zmainv(11, 10), -1);
}

TEST_F(ZmaAlgebraTest, EigenDecompositionOfTheTridiagonalMatrix) {
    start();
    // The 5 x 5 tridiagonal (2, -1): eigenvalues 2 - 2 cos(k pi / 6).
    const std::vector<double> packed = {2, -1, 2, 0, -1, 2, 0, 0, -1, 2, 0, 0, 0, -1, 2};
    make(1, 5, 5, 's', packed);
    ASSERT_EQ(zmaeig(2, 3, 1, -1, "sr"), 0);
    EXPECT_EQ(stored(1), packed);  // option s keeps the input
    const std::vector<double> expected = {3.7320508075688773, 3, 2, 1, 0.2679491924311227};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(stored(2)[k], expected[k], tol::kSummation);
    // The stand-alone solver gives the same values and vectors.
    std::vector<double> a = packed, values(5), vectors(25), work(45);
    ASSERT_EQ(
        compute_symmetric_eigen_packed(5, a.data(), values.data(), 5, vectors.data(), work.data()),
        0);
    EXPECT_EQ(stored(2), values);
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(el(3, i, k), vectors[k * 5 + i], tol::kSummation) << "vector " << k;
    }
    // A v = lambda v for every vector.
    zmamult(4, 'r', 1, 3);
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(el(4, i, k), stored(2)[k] * el(3, i, k), tol::kSmallMatrix);
    }
    ASSERT_EQ(zmaeig(5, 6, 1, 0, nullptr), 0);  // eigenvalues only: the input is reduced in place
    EXPECT_EQ(stored(5), stored(2));
    EXPECT_NE(stored(1), packed);
    EXPECT_EQ(mat(6).type, '.');
}

TEST_F(ZmaAlgebraTest, EigenOptionsForTiesAndSmallValues) {
    start();
    make(1, 3, 3, 'd', {2, 2, 1});
    ASSERT_EQ(zmaeig(2, 3, 1, 1, "u"), 0);  // two equal largest values: both vectors, one kept
    EXPECT_EQ(mat(3).nrows * 10 + mat(3).ncols, 31);
    // Rank 2: x x' + y y' with orthogonal x and y.
    make(4, 3, 3, 's', {1, 0, 1, 1, 0, 1});  // [[1,0,1],[0,1,0],[1,0,1]]
    ASSERT_EQ(zmaeig(5, 6, 4, 3, "sz"), 0);
    EXPECT_EQ(stored(5)[2], 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(el(6, i, 2), 0.0);
    EXPECT_NEAR(stored(5)[0], 2.0, tol::kSummation);
}

TEST_F(ZmaAlgebraTest, EigenvectorsOneAtATimeMatchTheWholeSet) {
    start();
    const auto values = pseudo_random(21, 91u);
    make(1, 6, 6, 's', values);
    ASSERT_EQ(zmaeig(2, 3, 1, 4, "s"), 0);
    const auto whole = stored(3);
    // No main pool: the vector matrix cannot be fastened in memory.
    z().mem.limit = 1.0;
    ASSERT_EQ(zmaeig(4, 5, 1, 4, "s"), 0);
    EXPECT_EQ(stored(4), stored(2));
    const auto one_by_one = stored(5);
    ASSERT_EQ(one_by_one.size(), whole.size());
    for (size_t q = 0; q < whole.size(); ++q) EXPECT_NEAR(one_by_one[q], whole[q], tol::kSummation);
}

// --- notes and their stops ----------------------------------------------------------------

void eigen_note_worst(PROCSTATE*) { zma_eigen_note(-131, nullptr); }
void eigen_note_mild(PROCSTATE*) { zma_eigen_note(-11, nullptr); }
void eigen_same_outputs(PROCSTATE*) {
    zmainit(20, 512, 4096, 2, 90);
    zmaj(2, 3, 3, 's', 'e', 0.5);
    zmaeig(4, 4, 2, 1, "");
}

TEST_F(ZmaAlgebraTest, EigenNotesAndTheirStop) {
    host::StepResult r = run_step(&eigen_note_worst);
    EXPECT_EQ(r.rc, RC_INTERNAL);
    EXPECT_EQ(logged(271, 100), 1);
    EXPECT_EQ(logged(271, 1), 1);
    EXPECT_EQ(logged(271, 6), 1);
    r = run_step(&eigen_note_mild);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(logged(271, 1), 2);
    EXPECT_EQ(logged(271, 4), 1);
    EXPECT_EQ(host_.log().missing_texts(), 0);
    r = run_step(&eigen_same_outputs);
    EXPECT_EQ(r.rc, RC_MATRIX_ERRORS);
    EXPECT_TRUE(log_has("zmaeig: output matrices must be different."));
}

}  // namespace
}  // namespace pelox::test
