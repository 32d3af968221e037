// Pivoted Householder QR: factor layout, pivot codes, rank deficiency,
// generalized inverses and the sixteen solve kinds.
#include "numeric/qr_pivoted.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// Exercises the factorization and the solver as a pair: factor_qr_pivoted overwrites x with the
// factor and y with Q'y, puts R's diagonal in rdiag and turns pivot codes into a permutation, and
// solve_qr_pivoted takes those results on. Matrices given to the factorization are stored by rows,
// whereas solutions come out one after another. Later tests skip the factorization and use a small
// hand-made triangle, checking solutions by multiplying back instead of comparing with stored
// answers.
constexpr double kTol = 1e-8;

TEST(QrPivoted, IdentityWithoutPivoting) {
    std::vector<double> x = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<double> y = x;
    double rdiag[3];
    EXPECT_EQ(factor_qr_pivoted(3, 3, 3, 3, 3, nullptr, kTol, x.data(), y.data(), rdiag, nullptr),
              0);
    // Each reflector maps a unit column to its negative, so R and Q'I are both -I. The diagonal of
    // x holds the reflector's leading element, 1 + 1 = 2, which is why R's diagonal has to be kept
    // apart in rdiag.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(rdiag[k], -1.0);
        EXPECT_EQ(x[k * 3 + k], 2.0);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(y[k * 3 + j], k == j ? -1.0 : 0.0);
    }
    std::vector<double> out(9);
    EXPECT_EQ(solve_qr_pivoted(kQrSolveColumns, 3, 3, 3, 3, 3, nullptr, x.data(), y.data(),
                               out.data(), rdiag, nullptr),
              0);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[j * 3 + k], j == k ? 1.0 : 0.0);
}

TEST(QrPivoted, GeneralizedInverseOfFullColumnRankMatrix) {
    // G = (X'X)⁻¹X' from Q'I and kind 1, as the matrix library forms it.
    std::vector<double> x = {1, 0, 0, 1, 1, 1};
    std::vector<double> y = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int pv[2] = {0, 0};
    double rdiag[2], work[2];
    ASSERT_EQ(factor_qr_pivoted(3, 2, 3, 2, 3, pv, kTol, x.data(), y.data(), rdiag, work), 0);
    std::vector<double> out(6);
    ASSERT_EQ(solve_qr_pivoted(kQrSolveColumns, 2, 3, 2, 3, 2, pv, x.data(), y.data(), out.data(),
                               rdiag, work),
              0);
    // X'X = {{2, 1}, {1, 2}} has the inverse {{2, -1}, {-1, 2}}/3, and multiplying by X' gives
    // these rows over 3. Column j of G solves for the j-th unit vector, hence out[j * 2 + k].
    const double g[2][3] = {{2, -1, 1}, {-1, 2, 1}};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(out[j * 2 + k], g[k][j] / 3.0, tol::kRounding) << k << j;
}

TEST(QrPivoted, RankDeficientWithAndWithoutPivoting) {
    const std::vector<double> x0 = {1, 2, 2, 4, 3, 6};  // second column twice the first
    {
        auto x = x0;
        std::vector<double> y = {1, 1, 1};
        double rdiag[2];
        EXPECT_EQ(
            factor_qr_pivoted(3, 2, 1, 2, 1, nullptr, kTol, x.data(), y.data(), rdiag, nullptr), 1);
        // The deficient column's diagonal is compared with exact zero, not merely a small number,
        // and the solver then sets that coefficient to zero instead of dividing.
        EXPECT_EQ(rdiag[1], 0.0);
        EXPECT_EQ(x[3], 0.0);
        double out[2];
        EXPECT_EQ(solve_qr_pivoted(kQrSolveColumns, 2, 1, 2, 1, 2, nullptr, x.data(), y.data(), out,
                                   rdiag, nullptr),
                  1);
        EXPECT_EQ(out[1], 0.0);
        // Column 0 is (1, 2, 3): its product with y is 6 and its squared length is 14.
        EXPECT_NEAR_REL(out[0], 6.0 / 14.0, tol::kRounding);  // least squares on column 1 alone
    }
    {
        auto x = x0;
        int pv[2] = {0, 0};
        double rdiag[2], work[2];
        EXPECT_EQ(factor_qr_pivoted(3, 2, 0, 2, 0, pv, kTol, x.data(), nullptr, rdiag, work), 1);
        EXPECT_EQ(pv[0], 1);  // the larger column first
        EXPECT_EQ(pv[1], 0);
    }
}

TEST(QrPivoted, PivotCodesPlaceAndExcludeColumns) {
    struct Case {
        std::vector<int> codes;
        int rc;
        std::vector<int> pv;
    };
    // Column 1 has the larger norm, so a free search would move it first.
    const Case cases[] = {
        {{0, -2}, 0, {0, 1}}, {{2, 1}, 0, {1, 0}}, {{0, 3}, -1, {}},
        {{0, 0}, 0, {1, 0}},  {{-1, 0}, -2, {}},
    };
    for (const auto& c : cases) {
        std::vector<double> x = {1, 0, 0, 3, 1, 1};
        // The codes are overwritten by the permutation, so each case works on a copy.
        std::vector<int> pv = c.codes;
        double rdiag[2], work[2];
        EXPECT_EQ(factor_qr_pivoted(3, 2, 0, 2, 0, pv.data(), kTol, x.data(), nullptr, rdiag, work),
                  c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(pv, c.pv);
        }
    }
    // Equal norms: the later column wins.
    std::vector<double> x = {1, 0, 0, 1};
    int pv[2] = {0, 0};
    double rdiag[2], work[2];
    factor_qr_pivoted(2, 2, 0, 2, 0, pv, kTol, x.data(), nullptr, rdiag, work);
    EXPECT_EQ(pv[0], 1);
}

TEST(QrPivoted, NegligibleInitialColumnRotatesToTheEnd) {
    // Column 0 is fixed first but zero: it moves to the end and the rest
    // shift left.
    std::vector<double> x = {0, 1, 0, 0, 0, 2, 0, 0, 0};
    int pv[3] = {1, 0, 0};
    double rdiag[3], work[3];
    EXPECT_EQ(factor_qr_pivoted(3, 3, 0, 3, 0, pv, kTol, x.data(), nullptr, rdiag, work), 1);
    EXPECT_EQ(pv[0], 1);
    EXPECT_EQ(pv[1], 2);
    EXPECT_EQ(pv[2], 0);
    EXPECT_EQ(rdiag[2], 0.0);
}

TEST(QrPivoted, NegativeToleranceTreatsZeroColumnAsDeficient) {
    // Guard: a zero column must not reach the division by its norm.
    test::FpSignalRecorder recorder;
    std::vector<double> x = {1, 0, 1, 0, 1, 0};
    double rdiag[2];
    // A value the factorization is not expected to return, so the check on rc also shows that the
    // call ran to its end.
    int rc = -7;
    EXPECT_EQ(recorder.run_expecting_trap([&] {
        // With a tolerance of -1 a zero norm is not below the threshold, so the tolerance
        // comparison alone could not catch the column.
        rc = factor_qr_pivoted(3, 2, 0, 2, 0, nullptr, -1.0, x.data(), nullptr, rdiag, nullptr);
    }),
              0);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(rdiag[1], 0.0);
}

TEST(QrPivoted, LeastSquaresAgainstNormalEquations) {
    const int n = 7, p = 3;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> x0(n * p), b(n);
    for (auto& v : x0) v = u(gen);
    for (auto& v : b) v = u(gen);
    // The factorization destroys its inputs; x0 and b stay intact for the residual check.
    auto x = x0, y = b;
    int pv[p] = {0, 0, 0};
    double rdiag[p], work[p];
    ASSERT_EQ(factor_qr_pivoted(n, p, 1, p, 1, pv, kTol, x.data(), y.data(), rdiag, work), 0);
    double coef[p];
    ASSERT_EQ(
        solve_qr_pivoted(kQrSolveColumns, p, 1, p, 1, p, pv, x.data(), y.data(), coef, rdiag, work),
        0);
    // X'(b − X coef) = 0.
    for (int k = 0; k < p; ++k) {
        double g = 0;
        for (int i = 0; i < n; ++i) {
            double r = b[i];
            // coef is in the original column order, because the solver has already undone the
            // pivoting; no pv is needed here.
            for (int j = 0; j < p; ++j) r -= x0[i * p + j] * coef[j];
            g += x0[i * p + k] * r;
        }
        EXPECT_NEAR(g, 0.0, tol::kSummation);
    }
}

// R (3×3, factor layout with ld 4), its packed copy and diagonal.
struct Triangle {
    // R is {{2, 2, -1}, {0, -3, 0.5}, {0, 0, 4}}. The 99s fill the diagonal, the part below it and
    // the padding column, so a stray read shows up as a wrong result.
    double full[12] = {99, 2, -1, 99, 99, 99, 0.5, 99, 99, 99, 99, 99};
    double packed[6];
    double diag[3] = {2, -3, 4};
    Triangle() {
        // Packs the upper triangle column by column, column j starting at j(j + 1)/2, which gives
        // {2, 2, -3, -1, 0.5, 4}. Here the diagonal holds its true values.
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i <= j; ++i)
                packed[j * (j + 1) / 2 + i] = i == j ? diag[i] : full[i * 4 + j];
    }
};

TEST(SolveQrPivoted, SolveKindsSatisfyTheirEquationsInEveryLayout) {
    // Odd kinds give x = P R⁻¹ b, so R (P'x) = b; even kinds give
    // x = R'⁻¹ P' b, so R' x = P' b.  R's diagonal comes from rdiag (the 99s
    // in the full layout must not be read).
    const Triangle t;
    const int pv[3] = {2, 0, 1};
    double rows[15], cols[12];  // three right-hand sides, by rows (ld 5) and by columns (ld 4)
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) rows[j * 5 + k] = cols[k * 4 + j] = std::cos(1.0 + j + 3 * k);
    auto r = [&](int i, int j) { return i == j ? t.diag[i] : t.full[i * 4 + j]; };
    for (int kind = 1; kind <= 8; ++kind) {
        // Kinds 3, 4, 7 and 8 read right-hand side j from row j; the others read it from column j.
        // Kinds from 5 up take the packed triangle.
        const bool by_rows = (kind - 1) % 4 >= 2;
        const double* R = kind >= 5 ? t.packed : t.full;
        const double* B = by_rows ? rows : cols;
        const int ldb = by_rows ? 5 : 4;
        auto rhs = [&](int j, int k) { return by_rows ? B[j * ldb + k] : B[k * ldb + j]; };
        for (const int* perm : {static_cast<const int*>(nullptr), pv}) {
            SCOPED_TRACE(testing::Message()
                         << qr_solve_kind_name(kind) << (perm ? ", pivoted" : ""));
            double work[3], x[9];
            ASSERT_EQ(solve_qr_pivoted(kind, 3, 3, 4, ldb, 3, perm, R, B, x, t.diag, work), 0);
            for (int j = 0; j < 3; ++j) {
                // Solutions are contiguous with stride 3 whichever way the right-hand sides were
                // stored.
                const double* xj = x + j * 3;
                for (int k = 0; k < 3; ++k) {
                    const int pk = perm ? perm[k] : k;
                    double s = 0;
                    if (kind % 2 == 1) {
                        // Component i of P'x is x[perm[i]]; with pv = {2, 0, 1} the first one is
                        // x[2].
                        for (int i = k; i < 3; ++i) s += r(k, i) * xj[perm ? perm[i] : i];
                        EXPECT_NEAR(s, rhs(j, k), tol::kSummation);
                    } else {
                        for (int i = 0; i <= k; ++i) s += r(i, k) * xj[i];
                        // For even kinds the permutation acts on the right-hand side, so x itself
                        // is read in natural order.
                        EXPECT_NEAR(s, rhs(j, pk), tol::kSummation);
                    }
                }
            }
        }
    }
}

TEST(SolveQrPivoted, ProductThenSolveRoundTripsWithoutPivots) {
    const Triangle t;
    double b[9];
    for (int i = 0; i < 9; ++i) b[i] = i - 3.5;
    // These kinds read right-hand sides in the same contiguous layout in which results are
    // written, so prod can be passed straight back in.
    for (int kind : {3, 4, 7, 8}) {
        const double* R = kind >= 5 ? t.packed : t.full;
        double prod[9], back[9];
        ASSERT_EQ(solve_qr_pivoted(kind + kQrProductOffset, 3, 3, 4, 3, 3, nullptr, R, b, prod,
                                   t.diag, nullptr),
                  0);
        ASSERT_EQ(solve_qr_pivoted(kind, 3, 3, 4, 3, 3, nullptr, R, prod, back, t.diag, nullptr),
                  0);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(back[i], b[i], tol::kSummation) << qr_solve_kind_name(kind);
    }
}

TEST(SolveQrPivoted, PivotedProductsScatterAndGather) {
    const Triangle t;
    const int pv[3] = {2, 0, 1};
    const double b[3] = {1.5, -2, 0.25};
    auto r = [&](int i, int j) { return i == j ? t.diag[i] : t.full[i * 4 + j]; };
    double work[3], x[3];
    // Kind 11: x = P (R b), component k of R b at position pv[k].
    ASSERT_EQ(solve_qr_pivoted(11, 3, 1, 4, 1, 3, pv, t.full, b, x, t.diag, work), 0);
    for (int k = 0; k < 3; ++k) {
        double s = 0;
        for (int i = k; i < 3; ++i) s += r(k, i) * b[i];
        EXPECT_NEAR(x[pv[k]], s, tol::kRounding);
    }
    // Kind 16 (packed R): x = R' (P' b), (P' b)(k) = b(pv[k]).
    ASSERT_EQ(solve_qr_pivoted(16, 3, 1, 4, 1, 3, pv, t.packed, b, x, t.diag, work), 0);
    for (int k = 0; k < 3; ++k) {
        double s = 0;
        for (int i = 0; i <= k; ++i) s += r(i, k) * b[pv[i]];
        EXPECT_NEAR(x[k], s, tol::kRounding);
    }
}

TEST(SolveQrPivoted, BadKindsEmptyAndZeroDiagonal) {
    const Triangle t;
    double b[3] = {1, 1, 1}, out[3] = {7, 7, 7};
    // Kind 9 falls in the gap between the solve and the product kinds, and 0 and 19 lie outside
    // both; the 7s in out show that a rejected call writes nothing to its first element.
    EXPECT_EQ(solve_qr_pivoted(9, 3, 1, 4, 1, 3, nullptr, t.full, b, out, t.diag, nullptr), -1);
    EXPECT_EQ(solve_qr_pivoted(19, 3, 1, 4, 1, 3, nullptr, t.full, b, out, t.diag, nullptr), -1);
    EXPECT_EQ(solve_qr_pivoted(0, 3, 1, 4, 1, 3, nullptr, t.full, b, out, t.diag, nullptr), -1);
    EXPECT_EQ(out[0], 7.0);
    // No right-hand sides is a valid request and returns 0, unlike a bad kind.
    EXPECT_EQ(solve_qr_pivoted(1, 3, 0, 4, 1, 3, nullptr, t.full, b, out, t.diag, nullptr), 0);
    const double zero_diag[3] = {2, 0, 4};
    // The zero pivot is reported through the return value, and its component becomes 0 where a
    // division would give an infinity or NaN.
    EXPECT_EQ(solve_qr_pivoted(2, 3, 1, 4, 1, 3, nullptr, t.full, b, out, zero_diag, nullptr), 1);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_STREQ(qr_solve_kind_name(19), "unknown");
}

}  // namespace
}  // namespace pelox
