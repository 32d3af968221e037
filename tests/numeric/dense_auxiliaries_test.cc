// Dense-matrix auxiliaries: part copies and settings, norms, safe scaling,
// scaled sums of squares, the hypotenuse and the plane rotation.
#include "numeric/dense_auxiliaries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numeric/schur_double_shift.h"
#include "numeric/small_system_solve.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// A square root of a correctly rounded sum of squares: two roundings.
constexpr double kTwoRoundings = 4e-16;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs fn with invalid, zero-divide and overflow trapping: it must not trap.
void expect_no_trap_dense_auxiliaries(const std::string& what, const std::function<void()>& fn) {
    // Each call has its own recorder, so one check cannot affect the next. Expectations placed
    // inside fn are evaluated with the traps on as well.
    test::FpSignalRecorder recorder;
    EXPECT_EQ(recorder.run_expecting_trap(fn), 0) << what;
}

// Multiplying by cto/cfrom in one step would give infinity on the way up and 0 on the way down.
// The test goes both ways on the same array, so the second half starts from the results of the
// first.
TEST(ScaleMatrixSafely, ExtremeRatioInRoundsThatCannotOverflow) {
    // cto/cfrom = 1e600 is no double: first a round by the rescaling bound,
    // then the remaining ratio.
    std::vector<double> a = {1e-300, -2e-300, 0.0, 5e-301};
    expect_no_trap_dense_auxiliaries("1e-300 -> 1e300", [&] {
        EXPECT_EQ(scale_matrix_safely(kScaleGeneral, 2, 2, 0, 0, 1e-300, 1e300, a.data(), 2),
                  kSafeScaleOk);
    });
    // Each entry keeps its proportion to cfrom: 5e-301 is half of 1e-300 and becomes 5e299. The
    // zero must stay 0, which it would not if it met an infinite factor (0 times infinity is NaN).
    const double want[] = {1e300, -2e300, 0.0, 5e299};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR_REL(a[k], want[k], tol::kRounding) << k;
    // And back down, where the ratio 1e-600 would underflow to 0.
    expect_no_trap_dense_auxiliaries("1e300 -> 1e-300", [&] {
        scale_matrix_safely(kScaleGeneral, 2, 2, 0, 0, 1e300, 1e-300, a.data(), 2);
    });
    const double back[] = {1e-300, -2e-300, 0.0, 5e-301};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR_REL(a[k], back[k], tol::kRounding) << k;
    // cto = 0 clears; an ordinary ratio is one round.
    std::vector<double> b = {3.0, -6.0};
    scale_matrix_safely(kScaleGeneral, 1, 2, 0, 0, 3.0, 1.0, b.data(), 2);
    EXPECT_EQ(b, (std::vector<double>{1.0, -2.0}));
    // The same two values are now taken as two rows of one column, so a row stride of 1 is enough.
    scale_matrix_safely(kScaleGeneral, 2, 1, 0, 0, 3.0, 0.0, b.data(), 1);
    EXPECT_EQ(b, (std::vector<double>{0.0, 0.0}));
}

// Each row breaks one rule, and the return code names the argument at fault. Bandwidths may be at
// most the dimension less one, so a matrix with no rows refuses even kl = 0 (0 > −1), and one with
// no columns refuses ku = 0. The symmetric band forms need a square matrix and kl equal to ku. The
// row stride must reach the column count.
TEST(ScaleMatrixSafely, ArgumentCodesLeaveTheMatrixAlone) {
    struct Case {
        int form, m, n, kl, ku;
        double cfrom, cto;
        int lda, want;
    };
    const Case cases[] = {
        {'x', 2, 2, 0, 0, 1, 2, 2, kSafeScaleBadForm},
        {kScaleGeneral, -1, 2, 0, 0, 1, 2, 2, kSafeScaleBadRows},
        {kScaleGeneral, 2, -1, 0, 0, 1, 2, 2, kSafeScaleBadColumns},
        {kScaleBandLower, 2, 3, 0, 0, 1, 2, 3, kSafeScaleBadColumns},
        {kScaleGeneral, 0, 2, 0, 0, 1, 2, 2, kSafeScaleBadLower},  // empty: refused
        {kScaleGeneral, 2, 2, 2, 0, 1, 2, 2, kSafeScaleBadLower},
        {kScaleGeneral, 2, 0, 0, 0, 1, 2, 2, kSafeScaleBadUpper},
        {kScaleBandUpper, 2, 2, 1, 0, 1, 2, 2, kSafeScaleBadUpper},
        {kScaleGeneral, 2, 2, 0, 0, 1, 2, 1, kSafeScaleBadStride},
        {kScaleGeneral, 2, 2, 0, 0, 0.0, 2, 2, kSafeScaleBadRatio},
        // Non-finite ratios would scale for ever.
        {kScaleGeneral, 2, 2, 0, 0, kInf, 2, 2, kSafeScaleBadRatio},
        {kScaleGeneral, 2, 2, 0, 0, 1, kInf, 2, kSafeScaleBadRatio},
        {kScaleGeneral, 2, 2, 0, 0, kNan, 2, 2, kSafeScaleBadRatio},
    };
    for (const Case& c : cases) {
        std::vector<double> a = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(
            scale_matrix_safely(c.form, c.m, c.n, c.kl, c.ku, c.cfrom, c.cto, a.data(), c.lda),
            c.want)
            << safe_scale_code_name(c.want);
        // Arguments are checked before any entry is written, so a refused call leaves every value
        // as it was.
        EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    }
}

// All entries start at 1 and are scaled by 2, so a 2 marks an entry the form covers. In row i,
// counted from 0, the lower form covers columns up to i, the upper one columns from i, the
// Hessenberg one columns from i − 1, and the band columns i − kl to i + ku. With kl = 1 and ku =
// 2, row 0 covers columns 0 to 2 and row 2 columns 1 to 3.
TEST(ScaleMatrixSafely, EachFormScalesItsEntries) {
    struct Case {
        int form, kl, ku;
        const char* pattern;  // 3 x 4, row by row: x scaled
    };
    const Case cases[] = {
        {kScaleGeneral, 0, 0,
         "xxxx"
         "xxxx"
         "xxxx"},
        {kScaleLower, 0, 0,
         "x..."
         "xx.."
         "xxx."},
        {kScaleUpper, 0, 0,
         "xxxx"
         ".xxx"
         "..xx"},
        {kScaleHessenberg, 0, 0,
         "xxxx"
         "xxxx"
         ".xxx"},
        {kScaleBand, 1, 2,
         "xxx."
         "xxxx"
         ".xxx"},
    };
    for (const Case& c : cases) {
        std::vector<double> a(12, 1.0);
        ASSERT_EQ(scale_matrix_safely(c.form, 3, 4, c.kl, c.ku, 1.0, 2.0, a.data(), 4), 0);
        std::string got;
        for (double v : a) got += v == 2.0 ? 'x' : '.';
        EXPECT_EQ(got, c.pattern) << static_cast<char>(c.form);
    }
    // Symmetric bands of a square matrix.
    std::vector<double> b(9, 1.0), q(9, 1.0);
    // The bands are addressed at their places in the full square, not in compact band storage. The
    // lower form scales the diagonal and the entry to its left, the upper form the diagonal and
    // the entry to its right.
    scale_matrix_safely(kScaleBandLower, 3, 3, 1, 1, 1.0, 2.0, b.data(), 3);
    scale_matrix_safely(kScaleBandUpper, 3, 3, 1, 1, 1.0, 2.0, q.data(), 3);
    EXPECT_EQ(b, (std::vector<double>{2, 1, 1, 2, 2, 1, 1, 2, 2}));
    EXPECT_EQ(q, (std::vector<double>{2, 2, 1, 1, 2, 2, 1, 1, 2}));
}

// The column sums of absolute values are 5, 7 and 9, the row sums 6 and 15, and the squares add up
// to 91. The 99s in the fourth column would show up in these results if the stride were mistaken
// for the column count.
TEST(MatrixNorms, KindsOfAGeneralAndAHessenbergBlock) {
    // [[1, -2, 3], [-4, 5, -6]], row stride 4 (the fourth column is not part).
    const double a[] = {1, -2, 3, 99, -4, 5, -6, 99};
    EXPECT_EQ(compute_matrix_norm(kNormOne, 2, 3, 4, a, nullptr), 9.0);
    EXPECT_NEAR_REL(compute_matrix_norm(kNormFrobenius, 2, 3, 4, a, nullptr), std::sqrt(91.0),
                    kTwoRoundings);
    // The infinity norm leaves its row sums in the caller's buffer, one for each of the two rows.
    // The third element keeps its mark, so nothing is written past the row count.
    std::vector<double> sums(3, -1.0);
    EXPECT_EQ(compute_matrix_norm(kNormInfinity, 2, 3, 4, a, sums.data()), 15.0);
    EXPECT_EQ(sums, (std::vector<double>{6, 15, -1}));
    EXPECT_EQ(compute_matrix_norm(kNormMaxAbs, 2, 3, 4, a, nullptr), 6.0);
    // An unknown kind returns −1, a value no norm can take.
    EXPECT_EQ(compute_matrix_norm(7, 2, 3, 4, a, nullptr), -1.0);
    std::vector<double> untouched(2, -1.0);
    // An empty matrix has norm 0 and the call returns without touching the buffer.
    EXPECT_EQ(compute_matrix_norm(kNormInfinity, 0, 3, 4, a, untouched.data()), 0.0);
    EXPECT_EQ(untouched, (std::vector<double>{-1, -1}));
    // A comparison with NaN is false, so a plain running maximum would step over the NaN and
    // return 3. The norm has to let it through.
    const double with_nan[] = {1, kNan, 3};
    EXPECT_TRUE(std::isnan(compute_matrix_norm(kNormMaxAbs, 1, 3, 3, with_nan, nullptr)));

    // Rows (1, 2) and (7, 3): the subdiagonal 7 does not count.
    const double h[] = {1, 2, 7, 3};
    // The entries that count are 1, 2 and 3: column sums 1 and 5, squares 1 + 4 + 9 = 14, row sums
    // 3 and 3, largest entry 3.
    EXPECT_EQ(compute_hessenberg_norm(kNormOne, 2, 2, h, nullptr), 5.0);
    EXPECT_NEAR_REL(compute_hessenberg_norm(kNormFrobenius, 2, 2, h, nullptr), std::sqrt(14.0),
                    kTwoRoundings);
    EXPECT_EQ(compute_hessenberg_norm(kNormInfinity, 2, 2, h, nullptr), 3.0);
    EXPECT_EQ(compute_hessenberg_norm(kNormMaxAbs, 2, 2, h, nullptr), 3.0);
    EXPECT_EQ(compute_hessenberg_norm(0, 2, 2, h, nullptr), -1.0);
    EXPECT_EQ(compute_hessenberg_norm(kNormOne, 0, 2, h, nullptr), 0.0);
}

// The sum of squares is held as scale²·sumsq, where scale is the largest magnitude so far, so only
// ratios of at most 1 are squared. Starting from (0, 1), the 3 gives (3, 1) and the 4 gives sumsq
// = 1 + (3/4)² = 1.5625 with scale 4, whose norm is 4·1.25 = 5.
TEST(UpdateScaledSumSquares, AccumulatesWithoutOverflow) {
    double scale = 0.0, sumsq = 1.0;
    const double x[] = {3, 0, 4};
    update_scaled_sum_squares(3, x, 1, &scale, &sumsq);
    EXPECT_EQ(scale, 4.0);
    EXPECT_NEAR_REL(scale * std::sqrt(sumsq), 5.0, kTwoRoundings);
    // A second call adds to the sum; stride 2 takes 12 and 0 (skipped).
    const double y[] = {12, -1, 0};
    // The pair carries over: 12 becomes the scale and sumsq = 1 + 1.5625·(4/12)², so the norm is
    // √(5² + 12²) = 13. Had the stride been ignored, the −1 would have entered the sum.
    update_scaled_sum_squares(2, y, 2, &scale, &sumsq);
    EXPECT_EQ(scale, 12.0);
    EXPECT_NEAR_REL(scale * std::sqrt(sumsq), 13.0, kTwoRoundings);
    double big_scale = 0.0, big_sum = 1.0;
    const double big[] = {3e300, -4e300};
    expect_no_trap_dense_auxiliaries("squares beyond the range", [&] {
        update_scaled_sum_squares(2, big, 1, &big_scale, &big_sum);
    });
    EXPECT_NEAR_REL(big_scale * std::sqrt(big_sum), 5e300, kTwoRoundings);
    // With a count of 0 the pair must stay (0, 1), the starting state of an empty sum.
    double none_scale = 0.0, none_sum = 1.0;
    update_scaled_sum_squares(0, big, 1, &none_scale, &none_sum);
    EXPECT_EQ(none_scale, 0.0);
    EXPECT_EQ(none_sum, 1.0);
}

// Squaring 1e300 overflows, and squaring 3e-300 underflows to 0. Underflow is not among the
// trapped exceptions, so the small case is caught by its value instead. Two infinities need
// separate handling, because their ratio is an invalid operation. A NaN with a finite partner
// gives NaN.
TEST(ComputeHypot, ClosedFormsAndExtremes) {
    EXPECT_EQ(compute_hypot(3, -4), 5.0);
    EXPECT_EQ(compute_hypot(0, -2), 2.0);
    EXPECT_EQ(compute_hypot(0, 0), 0.0);
    expect_no_trap_dense_auxiliaries("hypot extremes", [&] {
        EXPECT_NEAR_REL(compute_hypot(1e300, 1e300), 1e300 * std::sqrt(2.0), kTwoRoundings);
        EXPECT_NEAR_REL(compute_hypot(3e-300, 4e-300), 5e-300, kTwoRoundings);
        EXPECT_EQ(compute_hypot(kInf, kInf), kInf);
        EXPECT_EQ(compute_hypot(2, -kInf), kInf);
        EXPECT_TRUE(std::isnan(compute_hypot(kNan, 1)));
    });
}

// The rotation satisfies cs·f + sn·g = r and −sn·f + cs·g = 0, which leaves a common sign open.
// The table fixes it: r takes the sign of whichever of f and g is larger in magnitude, so (−4, 3)
// gives −5 and (3, −4) also gives −5. With g = 0 the rotation is the identity and r = f, which
// covers f = g = 0 too.
TEST(GeneratePlaneRotation, ZeroesTheSecondComponent) {
    struct Case {
        double f, g, cs, sn, r;
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {0, -3, 0, 1, -3},      {4, 3, 0.8, 0.6, 5},
        {-4, 3, 0.8, -0.6, -5}, {5, 0, 1, 0, 5},
        {3, 4, 0.6, 0.8, 5},    {3, -4, -0.6, 0.8, -5},
        {0, 0, 1, 0, 0},        {1e300, 1e300, h, h, 1e300 / h},  // no square overflows
    };
    for (const Case& c : cases) {
        double cs = 0, sn = 0, r = 0;
        expect_no_trap_dense_auxiliaries("rotation",
                                         [&] { generate_plane_rotation(c.f, c.g, &cs, &sn, &r); });
        EXPECT_NEAR(cs, c.cs, tol::kRounding) << c.f << " " << c.g;
        EXPECT_NEAR(sn, c.sn, tol::kRounding) << c.f << " " << c.g;
        EXPECT_NEAR_REL(r, c.r, tol::kRounding) << c.f << " " << c.g;
        // The residual is judged relative to |r|, since at 1e300 an absolute bound could not be
        // met. For f = g = 0 the bound is 0 and the residual must vanish exactly.
        EXPECT_NEAR(-sn * c.f + cs * c.g, 0.0, tol::kRounding * std::fabs(r)) << c.f << " " << c.g;
    }
}

// The two small auxiliaries that live with their users: a block that is
// already triangular stays; one with b = 0 has its diagonal exchanged by a
// quarter turn; complex division by i.
TEST(SmallAuxiliaries, SchurBlockShortcutsAndComplexDivision) {
    // With c = 0 the block is already triangular: the rotation is the identity (cs = 1, sn = 0)
    // and the eigenvalues are the diagonal, 2 and −1, with zero imaginary parts.
    double a = 2, b = 5, c = 0, d = -1, rt1r, rt1i, rt2r, rt2i, cs, sn;
    standardize_schur_block(&a, &b, &c, &d, &rt1r, &rt1i, &rt2r, &rt2i, &cs, &sn);
    EXPECT_EQ(std::vector<double>({a, b, c, d, cs, sn}), std::vector<double>({2, 5, 0, -1, 1, 0}));
    EXPECT_EQ(std::vector<double>({rt1r, rt1i, rt2r, rt2i}), std::vector<double>({2, 0, -1, 0}));
    // The quarter turn (cs = 0, sn = 1) swaps the diagonal and moves c to the upper corner with
    // its sign changed, so 3 becomes −3. Trace 1 and determinant −2 are kept.
    a = 2, b = 0, c = 3, d = -1;
    standardize_schur_block(&a, &b, &c, &d, &rt1r, &rt1i, &rt2r, &rt2i, &cs, &sn);
    EXPECT_EQ(std::vector<double>({a, b, c, d, cs, sn}), std::vector<double>({-1, -3, 0, 2, 0, 1}));
    // 1/i = −i. The outputs start at 9 so that one left unset would be noticed.
    double p = 9, q = 9;
    divide_complex(1, 0, 0, 1, &p, &q);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(q, -1.0);
}

// The target has one column more than the copy, and its marks of −1 must survive there and in the
// triangle left out. For two rows the lower part is 1, 4 and 5, the upper part 1, 2, 3, 5 and 6.
TEST(MatrixParts, CopiesAndSettingsTouchOnlyTheirPart) {
    // A 2 x 3 source (row stride 3) into a 2 x 3 target of marks (stride 4).
    const double a[] = {1, 2, 3, 4, 5, 6};
    struct Case {
        int uplo;
        std::vector<double> want;
    };
    const Case cases[] = {
        {kPartFull, {1, 2, 3, -1, 4, 5, 6, -1}},
        {kPartLower, {1, -1, -1, -1, 4, 5, -1, -1}},
        {kPartUpper, {1, 2, 3, -1, -1, 5, 6, -1}},
    };
    for (const Case& c : cases) {
        std::vector<double> b(8, -1.0);
        copy_matrix_part(c.uplo, 2, 3, a, 3, b.data(), 4);
        EXPECT_EQ(b, c.want) << static_cast<char>(c.uplo);
    }
    // Bit patterns travel unchanged (a NaN's payload included).
    const uint64_t payload = 0x7ff8000000000a5bULL;
    // The pattern goes in and out by memcpy, and the integers are compared, because a NaN is
    // unequal even to itself.
    double src, dst = 0.0;
    std::memcpy(&src, &payload, 8);
    copy_matrix_part(kPartFull, 1, 1, &src, 1, &dst, 1);
    uint64_t bits = 0;
    std::memcpy(&bits, &dst, 8);
    EXPECT_EQ(bits, payload);

    // The first value fills the entries off the diagonal, the second the diagonal. With no rows
    // nothing is set, so the 5s must not appear.
    std::vector<double> z(6, 7.0);
    set_matrix_part(kPartFull, 2, 3, 0.0, 1.0, z.data(), 3);
    EXPECT_EQ(z, (std::vector<double>{1, 0, 0, 0, 1, 0}));
    set_matrix_part(kPartFull, 0, 3, 5.0, 5.0, z.data(), 3);
    EXPECT_EQ(z, (std::vector<double>{1, 0, 0, 0, 1, 0}));
    // Setting the lower part writes the diagonal and the entry below it; the 7 above the diagonal
    // stays.
    std::vector<double> l(4, 7.0);
    set_matrix_part(kPartLower, 2, 2, 0.0, 2.0, l.data(), 2);
    EXPECT_EQ(l, (std::vector<double>{2, 7, 0, 2}));
}

}  // namespace
}  // namespace pelox
