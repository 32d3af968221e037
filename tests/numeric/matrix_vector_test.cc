// General matrix-vector product and packed quadratic forms.
#include "numeric/matrix_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/test_util.h"

using pelox::numeric::compute_packed_row_dot;
using pelox::numeric::compute_quadratic_form_packed;
using pelox::numeric::gemv_status_name;
using pelox::numeric::multiply_matrix_vector;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// Marks output that must be either overwritten or left alone. NaN never compares equal, so
// untouched entries are checked with isnan.
constexpr double kMatrixVectorNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MultiplyMatrixVector, BothOrientationsAgainstHandProducts) {
    // The 99s are padding between the row length 3 and the stride 4; reading one would spoil the
    // sums.
    const double A[2 * 4] = {1, 2, 3, 99, 4, 5, 6, 99};  // 2×3 with lda 4
    const double x3[3] = {1, -1, 2};
    double y2[2] = {10, 20};
    ASSERT_EQ(multiply_matrix_vector(0, 2, 3, 2.0, A, 4, x3, 1, 0.5, y2, 1), 0);
    // 5 + 2·5 = 15. Small integers and halves are exact in double, so equality is a fair check.
    EXPECT_EQ(y2[0], 0.5 * 10 + 2.0 * (1 - 2 + 6));
    EXPECT_EQ(y2[1], 0.5 * 20 + 2.0 * (4 - 5 + 12));

    const double x2[2] = {1, 3};
    // The result is A'x, for example 1·1 + 4·3 = 13. With beta = 0 the output must be assigned,
    // not scaled, because 0·NaN is still NaN. The -1 entries sit in the stride gaps and must
    // survive.
    double y3[6] = {kMatrixVectorNaN, -1, kMatrixVectorNaN, -1,
                    kMatrixVectorNaN, -1};  // stride 2; beta = 0 clears the NaNs
    ASSERT_EQ(multiply_matrix_vector(1, 2, 3, 1.0, A, 4, x2, 1, 0.0, y3, 2), 0);
    EXPECT_EQ(y3[0], 13.0);
    EXPECT_EQ(y3[2], 17.0);
    EXPECT_EQ(y3[4], 21.0);
    EXPECT_EQ(y3[1], -1.0);
}

TEST(MultiplyMatrixVector, ArgumentCodesAndQuickReturns) {
    const double A[4] = {1, 2, 3, 4};
    const double x[2] = {1, 1};
    double y[2] = {kMatrixVectorNaN, kMatrixVectorNaN};
    struct Case {
        int m, n, lda, incx, incy, code;
    };
    // Every row breaks one argument and keeps the others valid, so the code can only refer to that
    // one: the third has lda 1 below n = 2.
    const Case cases[] = {{-1, 2, 2, 1, 1, -1},
                          {2, -1, 2, 1, 1, -2},
                          {2, 2, 1, 1, 1, -6},
                          {2, 2, 2, -1, 1, -8},
                          {2, 2, 2, 1, -1, -11}};
    for (const auto& c : cases) {
        EXPECT_EQ(multiply_matrix_vector(0, c.m, c.n, 1.0, A, c.lda, x, c.incx, 0.0, y, c.incy),
                  c.code)
            << gemv_status_name(c.code);
        EXPECT_TRUE(std::isnan(y[0]));  // y untouched
    }
    // m = 0 returns before beta = 0 could clear y.
    EXPECT_EQ(multiply_matrix_vector(0, 0, 2, 1.0, A, 2, x, 1, 0.0, y, 1), 0);
    EXPECT_TRUE(std::isnan(y[0]));
    EXPECT_STREQ(gemv_status_name(-6), "leading dimension below column count");
}

// In the transposed product x[0] = 0 scales the row holding infinity and NaN. Multiplying it out
// would give NaN, so the row has to be skipped, leaving 1 + 3·1 = 4 and 1 + 3·2 = 7.
TEST(MultiplyMatrixVector, ZeroCoefficientSkipsRowHoldingInfinity) {
    const double A[4] = {kInf, kMatrixVectorNaN, 1, 2};
    const double x[2] = {0.0, 3.0};
    double y[2] = {1, 1};
    ASSERT_EQ(multiply_matrix_vector(1, 2, 2, 1.0, A, 2, x, 1, 1.0, y, 1), 0);
    EXPECT_EQ(y[0], 4.0);
    EXPECT_EQ(y[1], 7.0);
}

// Packed [[2, 1, 0], [1, 3, -1], [0, -1, 4]].
const double kPacked[6] = {2, 1, 3, 0, -1, 4};
// Dense twin of kPacked, used for the expected values; change the two together.
const double kFull[3][3] = {{2, 1, 0}, {1, 3, -1}, {0, -1, 4}};

double full_form(const double* u, const double* v) {
    double s = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += u[i] * kFull[i][j] * v[j];
    return s;
}

TEST(QuadraticFormPacked, SingleVectorAndPackedBlock) {
    const double X[6] = {1, 2, -1, 0.5, -3, 2};
    double q = 100;
    // The last argument selects overwrite (0) or accumulate (1): q drops its 100 and becomes 26,
    // then 52 after the second call. A single vector needs no work array.
    compute_quadratic_form_packed(kPacked, 3, X, 1, &q, nullptr, 0);
    EXPECT_EQ(q, full_form(X, X));
    compute_quadratic_form_packed(kPacked, 3, X, 1, &q, nullptr, 1);
    EXPECT_EQ(q, 2 * full_form(X, X));

    double out[3] = {1, 1, 1}, work[3];
    // X holds two vectors by rows, and out receives the packed lower triangle of X A X', added to
    // the ones already there: 1 + 26, 1 - 34 and 1 + 52.5.
    compute_quadratic_form_packed(kPacked, 3, X, 2, out, work, 1);
    EXPECT_NEAR_REL(out[0], 1 + full_form(X, X), tol::kRounding);
    EXPECT_NEAR_REL(out[1], 1 + full_form(X, X + 3), tol::kRounding);
    EXPECT_NEAR_REL(out[2], 1 + full_form(X + 3, X + 3), tol::kRounding);
}

TEST(PackedRowDot, RowsOfTheFullMatrix) {
    const double x[3] = {1, -2, 5};
    // Packed row i starts at i(i + 1)/2. Entries right of the diagonal come from later rows by
    // symmetry: row 1 takes 1 and 3 from its own storage and -1 from row 2, giving 1 - 6 - 5 =
    // -10.
    const int starts[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        double want = 0;
        for (int j = 0; j < 3; ++j) want += kFull[i][j] * x[j];
        EXPECT_EQ(compute_packed_row_dot(kPacked + starts[i], i, x, 3), want) << i;
    }
    // Row 2 with n = 2 uses only its first two entries.
    EXPECT_EQ(compute_packed_row_dot(kPacked + 3, 2, x, 2), 0 * 1 + -1 * -2);
    EXPECT_EQ(compute_packed_row_dot(kPacked, 0, x, 0), 0.0);
}

}  // namespace
}  // namespace pelox
