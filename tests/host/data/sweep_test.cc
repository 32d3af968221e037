// The host's sweep of a packed symmetric matrix: undone by a second sweep,
// the partitioned result after several pivots in any order, minus the
// regression coefficients in a swept row, and pivots it must not sweep.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/data/missing.h"
#include "host/step/fp_traps.h"
#include "tests/host/data/data_fixture.h"
#include "tests/test_util.h"

using pelox::core::host_sweep_matrix;

namespace pelox::test {
namespace {

using SweepTest = DataTest;

// Sweeps are O(n) roundings per element of well-conditioned matrices.
constexpr double kSweepTol = 1e-14;
// Each sweep here gets this as its pivot bound. The bound is strict: the last test expects a pivot
// equal to it to be refused.
constexpr double kSingularity = 1.053671212772351e-08;

// Rows of the lower triangle lie end to end, so row i starts at i(i+1)/2: at(2, 1) is 3 + 1 = 4.
// Swapping the indices when i < j makes at(1, 2) the same element.
size_t at(int i, int j) {
    return i >= j ? size_t(i) * (i + 1) / 2 + j : size_t(j) * (j + 1) / 2 + i;
}

// Reads only the lower triangle, in the order at() indexes: kSigma becomes {4, 2, 3, 0, 1, 2}. The
// upper half of m is taken to mirror it.
std::vector<double> packed_of(const std::vector<std::vector<double>>& m) {
    std::vector<double> p;
    for (size_t i = 0; i < m.size(); ++i)
        for (size_t j = 0; j <= i; ++j) p.push_back(m[i][j]);
    return p;
}

// Gauss-Jordan inverse of a small full matrix: the independent truth.
std::vector<std::vector<double>> inverse(std::vector<std::vector<double>> a) {
    const size_t n = a.size();
    std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
    for (size_t c = 0; c < n; ++c) {
        // Takes the largest remaining element of the column as pivot, which limits rounding and
        // avoids a zero on the diagonal. The matrix must be nonsingular, as the pivot is divided
        // by unchecked.
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        std::swap(inv[c], inv[p]);
        // Copied first, because the loop sets a[c][c] itself to 1 at j == c and later columns
        // still need the old divisor. The factor f below is copied for the same reason.
        const double d = a[c][c];
        for (size_t j = 0; j < n; ++j) {
            a[c][j] /= d;
            inv[c][j] /= d;
        }
        for (size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (size_t j = 0; j < n; ++j) {
                a[r][j] -= f * a[c][j];
                inv[r][j] -= f * inv[c][j];
            }
        }
    }
    return inv;
}

// Changes a and status in place. The status must hold n characters and carry over between calls on
// one matrix, while work is fresh each time.
int sweep(std::vector<double>& a, int k, int n, std::string& status) {
    std::vector<double> work(static_cast<size_t>(n));
    return host_sweep_matrix(a.data(), k, n, status.data(), work.data(), kSingularity);
}

// Positive definite, with leading minors 4, 8 and 12, so each diagonal element can serve as the
// first pivot.
const std::vector<std::vector<double>> kSigma = {{4, 2, 0}, {2, 3, 1}, {0, 1, 2}};

TEST_F(SweepTest, ASecondSweepOnThePivotRestoresTheMatrix) {
    const std::vector<double> original = packed_of(kSigma);
    for (int k = 0; k < 3; ++k) {
        std::vector<double> a = original;
        std::string status = "000";
        ASSERT_EQ(sweep(a, k, 3, status), hostdata::kSwept);
        EXPECT_EQ(status[k], '1');
        // Undoing needs the opposite sign off the pivot: for k = 0, element (1,1) went 3 - 2*2/4 =
        // 2 and returns as 2 + 0.5*0.5/0.25 = 3. The '1' left in status is what marks this pivot
        // as already swept.
        ASSERT_EQ(sweep(a, k, 3, status), hostdata::kSwept);
        EXPECT_EQ(status, "000");
        for (size_t e = 0; e < a.size(); ++e) EXPECT_NEAR_REL(a[e], original[e], kSweepTol);
    }
}

TEST_F(SweepTest, SweepingTheInverseLeavesTheInverseOfTheRest) {
    // The status starts at "000" although the matrix is an inverse, so this is a forward sweep:
    // element (0,0) goes from 5/12 to 5/12 - (1/6)(1/6)/(2/3) = 0.375.
    std::vector<double> a = packed_of(inverse(kSigma));
    std::string status = "000";
    EXPECT_NEAR_REL(a[at(2, 2)], 8.0 / 12.0, kSweepTol);  // the pivot
    ASSERT_EQ(sweep(a, 2, 3, status), hostdata::kSwept);
    // inv([[4,2],[2,3]]) = [[3,-2],[-2,4]] / 8.
    EXPECT_NEAR_REL(a[at(0, 0)], 0.375, kSweepTol);
    EXPECT_NEAR_REL(a[at(1, 0)], -0.25, kSweepTol);
    EXPECT_NEAR_REL(a[at(1, 1)], 0.5, kSweepTol);
    EXPECT_NEAR_REL(a[at(2, 2)], 12.0 / 8.0, kSweepTol);
}

TEST_F(SweepTest, ASweptRowHoldsMinusTheRegressionCoefficients) {
    std::vector<double> a = packed_of(kSigma);
    std::string status = "000";
    ASSERT_EQ(sweep(a, 0, 3, status), hostdata::kSwept);
    // Regression of variables 1 and 2 on variable 0: b = (2/4, 0/4).
    EXPECT_NEAR_REL(a[at(0, 1)], -0.5, kSweepTol);
    EXPECT_NEAR_REL(a[at(0, 2)], 0.0, kSweepTol);
    EXPECT_NEAR_REL(a[at(0, 0)], 0.25, kSweepTol);
    // The rest is the partial covariance matrix given variable 0.
    EXPECT_NEAR_REL(a[at(1, 1)], 2.0, kSweepTol);
    EXPECT_NEAR_REL(a[at(2, 1)], 1.0, kSweepTol);
    EXPECT_NEAR_REL(a[at(2, 2)], 2.0, kSweepTol);
}

TEST_F(SweepTest, SeveralPivotsInAnyOrderGiveThePartitionedResult) {
    const int n = 5;
    std::mt19937 rng(7);
    std::normal_distribution<double> z;
    // Eight columns for five rows make the product of x with its transpose positive definite,
    // barring a degenerate draw, so the pivots stay positive in either order.
    std::vector<std::vector<double>> x(n, std::vector<double>(n + 3));
    for (auto& row : x)
        for (double& v : row) v = z(rng);
    std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (size_t t = 0; t < x[0].size(); ++t) m[i][j] += x[i][t] * x[j][t];
    // S and U split the indices 0 to 4 between them. The formulas below write out two pivots by
    // hand, so a longer S needs them changed too.
    const std::vector<int> S = {1, 3};
    const std::vector<int> U = {0, 2, 4};
    // Truth: A_SS^-1, -A_SS^-1 A_SU and A_UU - A_US A_SS^-1 A_SU.
    const auto inv_ss = inverse({{m[1][1], m[1][3]}, {m[3][1], m[3][3]}});
    auto expect = [&](const std::vector<double>& a) {
        for (size_t p = 0; p < 2; ++p)
            for (size_t q = 0; q < 2; ++q)
                EXPECT_NEAR_REL(a[at(S[p], S[q])], inv_ss[p][q], kSweepTol);
        for (size_t p = 0; p < 2; ++p) {
            for (int u : U) {
                const double b = inv_ss[p][0] * m[1][u] + inv_ss[p][1] * m[3][u];
                EXPECT_NEAR_REL(a[at(S[p], u)], -b, kSweepTol);
            }
        }
        for (int u : U) {
            for (int v : U) {
                double r = m[u][v];
                for (size_t p = 0; p < 2; ++p)
                    for (size_t q = 0; q < 2; ++q) r -= m[u][S[p]] * inv_ss[p][q] * m[S[q]][v];
                EXPECT_NEAR_REL(a[at(u, v)], r, kSweepTol);
            }
        }
    };
    const std::vector<double> original = packed_of(m);
    for (const std::vector<int>& order : {std::vector<int>{1, 3}, std::vector<int>{3, 1}}) {
        std::vector<double> a = original;
        std::string status(n, '0');
        double log_pivots = 0;
        for (int k : order) {
            // Read before the sweep, which replaces the pivot by its reciprocal.
            log_pivots += std::log(a[at(k, k)]);
            ASSERT_EQ(sweep(a, k, n, status), hostdata::kSwept);
        }
        expect(a);
        // The pivots multiply to |A_SS|.
        EXPECT_NEAR_REL(log_pivots, std::log(m[1][1] * m[3][3] - m[1][3] * m[1][3]), kSweepTol);
        // Sweeping back in either order restores the matrix; each pivot met
        // on the way back is the reciprocal of one met on the way in.
        for (int k : {order[0], order[1]}) {
            log_pivots += std::log(a[at(k, k)]);
            ASSERT_EQ(sweep(a, k, n, status), hostdata::kSwept);
        }
        // The logarithms cancel to zero, so the tolerance is absolute, and wider because four
        // sweeps have added their rounding.
        EXPECT_NEAR(log_pivots, 0.0, kSweepTol * 10);
        for (size_t e = 0; e < a.size(); ++e) EXPECT_NEAR_REL(a[e], original[e], kSweepTol * 10);
    }
}

TEST_F(SweepTest, PivotsAtOrBelowTheToleranceOrMissingAreNotSwept) {
    // Traps on: a missing pivot must be recognised without an ordered compare.
    host::TrapScope traps(true);
    // The -1.0 shows that the sign counts and not just the size; infinity is refused although it
    // exceeds the bound.
    for (double pivot :
         {0.0, kSingularity, -1.0, missing_value(), std::numeric_limits<double>::infinity()}) {
        std::vector<double> a = {pivot, 1.0, 2.0};
        const std::vector<double> before = a;
        std::string status = "00";
        EXPECT_EQ(sweep(a, 0, 2, status), hostdata::kPivotTooSmall) << pivot;
        EXPECT_EQ(status, "00");
        // Bytes are compared because a NaN would not equal itself; a refused sweep must leave the
        // matrix untouched.
        EXPECT_EQ(std::memcmp(a.data(), before.data(), sizeof(double) * 3), 0);
    }
    // Both pivots of this identity matrix are usable, so the refusal comes from k = 2 alone: with
    // n = 2, k may be 0 or 1.
    std::vector<double> a = {1.0, 0.0, 1.0};
    std::string status = "00";
    std::vector<double> work(2);
    EXPECT_EQ(host_sweep_matrix(a.data(), 2, 2, status.data(), work.data(), kSingularity),
              hostdata::kSweepBadArgument);
    EXPECT_EQ(host_sweep_matrix(nullptr, 0, 2, status.data(), work.data(), kSingularity),
              hostdata::kSweepBadArgument);
}

}  // namespace
}  // namespace pelox::test
