// Tridiagonal eigenvalues (QL and bisection), inverse iteration,
// back-transformation, eigenvector clusters and the sign convention.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/eigenvector_clusters.h"
#include "numeric/tridiag_eigenvalues.h"
#include "numeric/tridiag_eigenvectors.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// A zero eigenvalue found by bisection: its final interval is about an ulp of the spectrum wide.
constexpr double kOneUlpAtZero = 3e-16;
// A rank-one 2x2 matrix: the bisection interval of the nonzero eigenvalue at its tolerance.
constexpr double kTwoByTwo = 4e-15;

// t = d, e, e2 for a tridiagonal matrix.
std::vector<double> tridiag(const std::vector<double>& d, const std::vector<double>& off) {
    const int n = static_cast<int>(d.size());
    std::vector<double> t(3 * n, 0.0);
    for (int i = 0; i < n; ++i) t[i] = d[i];
    for (int i = 1; i < n; ++i) {
        t[n + i] = off[i - 1];
        t[2 * n + i] = off[i - 1] * off[i - 1];
    }
    return t;
}

TEST(TridiagQl, UncoupledRowsAreSeparateBlocks) {
    auto t = tridiag({2, -1, 5, 2}, {0, 0, 0});
    std::vector<double> values(4), scratch(4);
    std::vector<int> block(4);
    ASSERT_EQ(
        compute_tridiag_eigenvalues_ql(4, t.data(), values.data(), block.data(), scratch.data()),
        0);
    EXPECT_EQ(values, (std::vector<double>{5, 2, 2, -1}));
    EXPECT_EQ(block, (std::vector<int>{3, 1, 4, 2}));  // the later of equal values goes after
    EXPECT_EQ(t[8], kDescendingMarker);
}

TEST(TridiagQl, TinyCouplingIsNegligibleForQlButNotForBisection) {
    // 1e-160 is below √DBL_MIN; its square 1e-320 is still nonzero in e2.
    auto t = tridiag({0, 0}, {1e-160});
    auto t2 = t;
    std::vector<double> values(2), scratch(4);
    std::vector<int> block(2);
    ASSERT_EQ(
        compute_tridiag_eigenvalues_ql(2, t.data(), values.data(), block.data(), scratch.data()),
        0);
    EXPECT_EQ(values[0], 0.0);
    EXPECT_EQ(values[1], 0.0);
    EXPECT_EQ(block[1], 2);
    ASSERT_EQ(compute_tridiag_eigenvalues_bisect(2, 2, 0.0, t2.data(), values.data(), block.data(),
                                                 scratch.data()),
              2);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 1);  // one block for bisection
}

TEST(TridiagBisect, AgreesWithQlAndSelectsRanges) {
    const int n = 12;
    std::mt19937 gen(2);
    std::uniform_real_distribution<double> u(-3, 3);
    std::vector<double> d(n), off(n - 1);
    for (auto& v : d) v = u(gen);
    for (auto& v : off) v = u(gen);
    auto tq = tridiag(d, off);
    std::vector<double> ql(n), scratch(2 * n);
    std::vector<int> block(n);
    ASSERT_EQ(compute_tridiag_eigenvalues_ql(n, tq.data(), ql.data(), block.data(), scratch.data()),
              0);

    auto tb = tridiag(d, off);
    std::vector<double> bis(n);
    ASSERT_EQ(compute_tridiag_eigenvalues_bisect(n, n, 0.0, tb.data(), bis.data(), block.data(),
                                                 scratch.data()),
              n);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(bis[k], ql[k], tol::kSmallMatrix) << k;
    EXPECT_EQ(tb[2 * n], kDescendingMarker);

    auto ts = tridiag(d, off);
    std::vector<double> smallest(n, 99);
    ASSERT_EQ(compute_tridiag_eigenvalues_bisect(n, -1, 0.0, ts.data(), smallest.data(),
                                                 block.data(), scratch.data()),
              1);
    EXPECT_NEAR(smallest[0], ql[n - 1], tol::kSmallMatrix);
    EXPECT_EQ(smallest[1], 99.0);
    EXPECT_EQ(ts[2 * n], 0.0);  // ascending list

    auto t3 = tridiag(d, off);
    std::vector<double> top(3);
    ASSERT_EQ(compute_tridiag_eigenvalues_bisect(n, 3, 0.0, t3.data(), top.data(), block.data(),
                                                 scratch.data()),
              3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(top[k], ql[k], tol::kSmallMatrix);
    EXPECT_EQ(compute_tridiag_eigenvalues_bisect(n, 0, 0.0, t3.data(), top.data(), block.data(),
                                                 scratch.data()),
              0);
}

TEST(TridiagBisect, ZeroEigenvalues) {
    auto t = tridiag({-1, 0, 1}, {0, 0});
    auto t2 = tridiag({1, 1}, {1});  // eigenvalues 2 and 0
    std::vector<double> values(3), scratch(6);
    std::vector<int> block(3);
    ASSERT_EQ(compute_tridiag_eigenvalues_bisect(2, 2, 0.0, t2.data(), values.data(), block.data(),
                                                 scratch.data()),
              2);
    EXPECT_NEAR(values[0], 2.0, tol::kRounding);
    EXPECT_NEAR(values[1], 0.0, kOneUlpAtZero);
    // [[6, 3], [3, 1.5]]: the final interval of the zero eigenvalue straddles
    // 0 and the value is returned as exactly 0.
    auto t3 = tridiag({6, 1.5}, {3});
    ASSERT_EQ(compute_tridiag_eigenvalues_bisect(2, 2, 0.0, t3.data(), values.data(), block.data(),
                                                 scratch.data()),
              2);
    EXPECT_NEAR(values[0], 7.5, kTwoByTwo);
    EXPECT_EQ(values[1], 0.0);
    ASSERT_EQ(compute_tridiag_eigenvalues_bisect(3, 3, 0.0, t.data(), values.data(), block.data(),
                                                 scratch.data()),
              3);
    EXPECT_EQ(values, (std::vector<double>{1, 0, -1}));
}

// A matrix so small that its tolerances underflow to 0: bisection stops
// where the ends of its interval cannot be halved, and inverse iteration
// takes a unit vector after a bounded number of iterations when the
// vector never grows (both once ran for ever).
TEST(TridiagBisect, TolerancesThatUnderflowStillEnd) {
    auto t = tridiag({0, 0}, {1e-310});
    std::vector<double> values(2), scratch(4);
    std::vector<int> block(2);
    ASSERT_EQ(compute_tridiag_eigenvalues_bisect(2, 2, 0.0, t.data(), values.data(), block.data(),
                                                 scratch.data()),
              2);
    for (const double v : values) EXPECT_LE(std::fabs(v), 1e-309);

    // One block of two rows (its split marker set by hand, the square of
    // the coupling underflowing) whose size, 3e-310, makes every tolerance
    // of the iteration 0.
    auto tiny = tridiag({1e-310, 1e-310}, {1e-310});
    tiny[2 * 2 + 1] = 1.0;
    tiny[2 * 2] = kDescendingMarker;
    const std::vector<double> value = {2e-310};
    std::vector<int> one_block = {1};
    std::vector<double> vector(2), work(10);
    EXPECT_GE(compute_tridiag_eigenvectors(2, 1, tiny.data(), value.data(), one_block.data(),
                                           vector.data(), work.data()),
              kVectorsGrowthTiny);
    EXPECT_NEAR(vector[0] * vector[0] + vector[1] * vector[1], 1.0, tol::kSummation);
}

TEST(InverseIteration, EqualEigenvaluesInOneBlockGiveOrthogonalVectors) {
    // [[1,1,0],[1,1,0],[0,0,2]] coupled weakly: eigenvalues 2, 2, 0 where the
    // two 2's are exactly equal as listed.
    auto t = tridiag({1, 1, 2}, {1, 0});
    t[2 * 3 + 2] = 1e-30;  // keep one block of three rows for the test
    t[3 + 2] = 1e-15;
    const std::vector<double> values = {2, 2};
    std::vector<int> block = {1, 1};
    t[2 * 3] = kDescendingMarker;
    std::vector<double> vectors(6), scratch(15);
    compute_tridiag_eigenvectors(3, 2, t.data(), values.data(), block.data(), vectors.data(),
                                 scratch.data());
    double dot = 0, n0 = 0, n1 = 0;
    for (int i = 0; i < 3; ++i) {
        dot += vectors[i] * vectors[3 + i];
        n0 += vectors[i] * vectors[i];
        n1 += vectors[3 + i] * vectors[3 + i];
    }
    EXPECT_NEAR(dot, 0.0, tol::kMatrixChain);
    EXPECT_NEAR(n0, 1.0, tol::kSummation);
    EXPECT_NEAR(n1, 1.0, tol::kSummation);
}

TEST(InverseIteration, SingleRowsUnknownBlocksAndNoVectors) {
    auto t = tridiag({3, 4}, {0});
    t[4] = kDescendingMarker;
    const std::vector<double> values = {4, 3, 7};
    std::vector<int> block = {2, 1, 5};  // block 5 does not exist
    std::vector<double> vectors(6, 9.0), scratch(10);
    EXPECT_EQ(compute_tridiag_eigenvectors(2, 3, t.data(), values.data(), block.data(),
                                           vectors.data(), scratch.data()),
              0);
    EXPECT_EQ(vectors, (std::vector<double>{0, 1, 1, 0, 0, 0}));
    std::vector<double> untouched(2, 9.0);
    EXPECT_EQ(compute_tridiag_eigenvectors(2, 0, t.data(), values.data(), block.data(),
                                           untouched.data(), scratch.data()),
              0);
    EXPECT_EQ(untouched[0], 9.0);
    EXPECT_STREQ(eigenvector_acceptance_name(-20), "growth at least 0.0001 after ten iterations");
}

TEST(BackTransform, SkipsUntransformedRowsAndActsVectorByVector) {
    // Row 1 with diagonal 0 is skipped; row 2 reflects.
    const std::vector<double> a = {0, 5, 0, 1, 2, 3};
    std::vector<double> z = {1, 2, 3, -1, 0, 4};
    auto one = z;
    back_transform_eigenvectors(3, 2, a.data(), z.data());
    back_transform_eigenvectors(3, 1, a.data(), one.data());
    back_transform_eigenvectors(3, 1, a.data(), one.data() + 3);
    EXPECT_EQ(z, one);
    // w = (1, 2), h = 3: z[0..2) += (w·z)/(−h)/h · w.
    EXPECT_NEAR(z[0], 1 - 5.0 / 9, tol::kRounding);
    EXPECT_NEAR(z[1], 2 - 10.0 / 9, tol::kRounding);
    EXPECT_EQ(z[2], 3.0);
    std::vector<double> single = {7};
    back_transform_eigenvectors(1, 1, a.data(), single.data());
    EXPECT_EQ(single[0], 7.0);
}

TEST(EigenvectorClusters, ChainedGroupGetsCanonicalBasis) {
    // Three orthonormal vectors with eigenvalues 5, 5 + 0.6 tol, 5 + 1.2 tol
    // form one group; R of an orthogonal 3×3 is ± the identity, so each
    // vector becomes a signed coordinate vector.
    const double d[3] = {5, 5, 5};
    std::vector<double> t = {d[0], d[1], d[2], 0, 0, 0, 0, 0, 0};
    const double tol = 15 * 1.110223024625157e-13;
    const std::vector<double> values = {5 + 1.2 * tol, 5 + 0.6 * tol, 5};
    std::vector<double> v = {0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1};
    std::vector<double> scratch(12);
    EXPECT_EQ(
        canonicalize_eigenvector_clusters(3, 3, t.data(), values.data(), v.data(), scratch.data()),
        0);
    for (int r = 0; r < 3; ++r) {
        int nonzero = 0;
        for (int i = 0; i < 3; ++i) {
            if (std::fabs(v[r * 3 + i]) > 1e-15) {
                ++nonzero;
                EXPECT_NEAR(std::fabs(v[r * 3 + i]), 1.0, tol::kRounding);
            }
        }
        EXPECT_EQ(nonzero, 1) << r;
    }
}

TEST(EigenvectorClusters, DependentGroupReportsOne) {
    std::vector<double> t = {1, 1, 0, 0, 0, 0};
    std::vector<double> scratch(8);
    for (bool zero_first : {false, true}) {
        std::vector<double> v =
            zero_first ? std::vector<double>{0, 0, 0.6, 0.8} : std::vector<double>{0.6, 0.8, 0, 0};
        const std::vector<double> values = {1, 1};
        EXPECT_EQ(canonicalize_eigenvector_clusters(2, 2, t.data(), values.data(), v.data(),
                                                    scratch.data()),
                  1);
    }
    // Distinct values: nothing happens.
    std::vector<double> v = {0.6, 0.8, -0.8, 0.6};
    const auto v0 = v;
    const std::vector<double> values = {2, 1};
    EXPECT_EQ(
        canonicalize_eigenvector_clusters(2, 2, t.data(), values.data(), v.data(), scratch.data()),
        0);
    EXPECT_EQ(v, v0);
}

TEST(EigenvectorClusters, TwoOrthonormalVectorsStayOrthonormal) {
    const double s = std::sqrt(0.5);
    std::vector<double> v = {0.5, 0.5, s, 0.5, 0.5, -s};  // orthonormal pair in R³
    std::vector<int> members = {0, 1}, pivots(2);
    std::vector<double> qraux(3), norms(3), row(3);
    EXPECT_EQ(factor_cluster_qr_pivoted(2, 3, members.data(), pivots.data(), kClusterPivotTol,
                                        v.data(), qraux.data(), norms.data(), row.data()),
              0);
    double dot = 0, n0 = 0, n1 = 0;
    for (int i = 0; i < 3; ++i) {
        dot += v[i] * v[3 + i];
        n0 += v[i] * v[i];
        n1 += v[3 + i] * v[3 + i];
    }
    EXPECT_NEAR(dot, 0.0, tol::kRounding);
    EXPECT_NEAR(n0, 1.0, tol::kRounding);
    EXPECT_NEAR(n1, 1.0, tol::kRounding);
    EXPECT_EQ(v[3 + pivots[0]], 0.0);  // zero where the first vector has its pivot
}

TEST(ZeroTinyElements, SignConventionAndCleanUp) {
    const double h = 0.7071067811865476;
    struct Case {
        std::vector<double> in, out;
    };
    const Case cases[] = {
        {{0.6, -0.8}, {-0.6, 0.8}},
        {{h, -h}, {h, -h}},
        {{-h, h}, {h, -h}},
        {{0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        auto v = c.in;
        zero_tiny_elements(2, 1, v.data());
        EXPECT_EQ(v, c.out);
    }
    std::vector<double> ten(10, 0.0);
    ten[0] = 1e-13;
    ten[1] = 2e-13;
    ten[2] = 1.0;
    zero_tiny_elements(10, 1, ten.data());
    EXPECT_EQ(ten[0], 0.0);
    EXPECT_EQ(ten[1], 2e-13);
}

}  // namespace
}  // namespace pelox
