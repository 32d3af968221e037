// The LAPACK inverse of a symmetric positive-definite matrix: agreement
// with the packed inverse, the scaled pivot test, and failures reported
// rather than trapped.
#include "numeric/cholesky_blocked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "numeric/cholesky_packed.h"
#include "numeric/fp_guard.h"
#include "numeric/missing_value.h"
#include "packed_index.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

using test::FpSignalRecorder;

// random_spd with variable k in units of 10^(k mod 7 − 3).
std::vector<double> badly_scaled_spd(int n, unsigned seed) {
    std::vector<double> a = test::random_spd(n, seed);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[packed_index(i, j)] *= std::pow(10.0, i % 7 + j % 7 - 6);
    return a;
}

// Full column-stored storage of a packed matrix: the upper triangle, the
// strict lower one NaN (never read).
std::vector<double> upper_of(const std::vector<double>& packed, int n) {
    std::vector<double> a(static_cast<size_t>(n) * n, ordinary_missing());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) a[i + j * n] = packed[packed_index(i, j)];
    return a;
}

// A badly scaled matrix of order n with its inverse and ln|A| from the
// packed routine: what the full-storage inverses are held to.
struct PackedReference {
    std::vector<double> packed, inverse;
    double log_det = 0.0;
};

void packed_reference(int n, unsigned seed, PackedReference* r) {
    r->packed = badly_scaled_spd(n, seed);
    r->inverse = r->packed;
    double det[2];
    ASSERT_EQ(invert_packed_spd_scaled(n, 1e-12, det, r->inverse.data()), 0);
    r->log_det = std::log(det[0]) + kLn10 * det[1];
}

double upper_at(const std::vector<double>& a, int n, int i, int j) {
    return i <= j ? a[i + j * n] : a[j + i * n];
}

// Of an order beyond LAPACK's block size, with variables in units six
// decades apart: the same inverse and determinant as the packed routine.
TEST(CholeskyBlocked, AgreesWithThePackedScaledInverse) {
    const int n = 150;
    PackedReference want;
    ASSERT_NO_FATAL_FAILURE(packed_reference(n, 11, &want));
    std::vector<double> a = upper_of(want.packed, n);
    double det[2];
    ASSERT_EQ(invert_spd_full_scaled(n, 1e-12, det, a.data()), 0);
    EXPECT_GE(det[0], 1.0);
    EXPECT_LT(det[0], 10.0);
    EXPECT_NEAR(std::log(det[0]) + kLn10 * det[1], want.log_det, 1e-10);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            EXPECT_NEAR_REL(upper_at(a, n, i, j), want.inverse[packed_index(i, j)], 1e-9)
                << i << "," << j;
    std::vector<double> factored = upper_of(want.packed, n);
    double det_only[2];
    ASSERT_EQ(invert_spd_full_scaled(n, 1e-12, det_only, factored.data(), true), 0);
    EXPECT_EQ(det_only[0], det[0]);
    EXPECT_EQ(det_only[1], det[1]);
}

// Failures at their row, with traps on and nothing raised: a diagonal that
// is not positive, an indefinite and a singular matrix, a missing value, a
// pivot below the tolerance whatever the units, and an inverse that
// overflows past pivots that pass the tolerance.
TEST(CholeskyBlocked, FailuresAreReportedNotTrapped) {
    const double nan = ordinary_missing();
    // A = LL' with L's rows of unit length in halves: rows 0-2 unit vectors,
    // row i ≥ 3 holding 0.5 on the diagonal and -0.5 on the three entries
    // before it.  Every step of the factorization is exact and each pivot
    // is 1/4, but L^-1 grows like the tribonacci numbers: over 600 rows A^-1
    // is beyond the range of doubles.
    const int chain = 600;
    std::vector<double> overflowing(packed_size(chain), 0.0);
    auto l = [](int i, int k) {
        if (i < 3) return i == k ? 1.0 : 0.0;
        return i == k ? 0.5 : (k < i && k >= i - 3 ? -0.5 : 0.0);
    };
    for (int i = 0; i < chain; ++i)
        for (int j = std::max(0, i - 6); j <= i; ++j)
            for (int k = std::max(0, i - 3); k <= j; ++k)
                overflowing[packed_index(i, j)] += l(i, k) * l(j, k);
    const struct {
        const char* what;
        std::vector<double> a;
        int n;
        double tol;
        int rc;
    } cases[] = {
        {"zero diagonal", {1, 0, 0, 0, 0, 1}, 3, 1e-12, -2},
        {"indefinite", {1, 2, 1}, 2, 1e-12, -2},
        {"singular", {2, 1, 2, 3, 3, 6}, 3, 1e-12, -3},
        {"missing", {4, nan, 3}, 2, 1e-12, -2},
        {"pivot below the tolerance", {1, 0.6, 1}, 2, 0.7, -2},
        {"pivot below the tolerance, rescaled", {1e-8, 0.6e-2, 1e4}, 2, 0.7, -2},
        {"pivot above the tolerance, rescaled", {1e-8, 0.6e-2, 1e4}, 2, 0.6, 0},
        {"overflowing inverse", overflowing, chain, 0.2, -chain},
    };
    FpSignalRecorder recorder;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        std::vector<double> a = upper_of(tc.a, tc.n);
        double det[2] = {5.0, 5.0};
        int rc = 0;
        EXPECT_EQ(recorder.run_expecting_trap(
                      [&] { rc = invert_spd_full_scaled(tc.n, tc.tol, det, a.data()); }),
                  0);
        EXPECT_EQ(rc, tc.rc);
        if (tc.rc != 0) {
            EXPECT_EQ(det[0], 0.0);
            EXPECT_EQ(det[1], 0.0);
        }
    }
    EXPECT_EQ(recorder.raises(), 0);
    // The overflowing matrix itself factors, exactly: det A = 4^-(chain-3).
    std::vector<double> a = upper_of(overflowing, chain);
    double det[2];
    ASSERT_EQ(invert_spd_full_scaled(chain, 0.2, det, a.data(), true), 0);
    EXPECT_NEAR(std::log(det[0]) + kLn10 * det[1], -(chain - 3) * std::log(4.0), 1e-9);
}

// A variance so small that its reciprocal overflows (below the smallest
// normal double; a start value mistyped by hundreds of orders) leaves no
// inverse to form: each inverse fails at its row, where the scaled ones once
// ran for ever (a determinant's mantissa of 0 renormalised without end).
// With traps on no operation traps; the scaled inverses raise the overflow
// of the reciprocal scale in software, once, which a step reports as data
// of a tiny scale.  1e-300 still inverts, its determinant 1e-300 in
// decimal form.
TEST(CholeskyBlocked, EveryInverseFailsAtADiagonalWhoseReciprocalOverflows) {
    using Invert = std::function<int(double d)>;
    // diag(d, 1) in each routine's storage; the return code, 0 on success.
    const struct {
        const char* what;
        bool scaled;
        Invert invert;
    } routines[] = {
        {"packed", false,
         [](double d) {
             std::vector<double> a = {d, 0.0, 1.0};
             double det[2];
             const int rc = invert_packed_spd(2, 0.0, det, a.data());
             if (rc == 0) EXPECT_NEAR(det[0] * std::pow(10.0, det[1] + 300), 1.0, 1e-12);
             return rc;
         }},
        {"packed, scaled", true,
         [](double d) {
             std::vector<double> a = {d, 0.0, 1.0};
             double det[2], det_r[2];
             const int rc = invert_packed_spd_scaled(2, 0.0, det, a.data(), det_r);
             if (rc == 0) EXPECT_NEAR(det[0] * std::pow(10.0, det[1] + 300), 1.0, 1e-12);
             return rc;
         }},
        {"full, scaled", true,
         [](double d) {
             std::vector<double> a = {d, ordinary_missing(), 0.0, 1.0};
             double det[2];
             return invert_spd_full_scaled(2, 0.0, det, a.data());
         }},
        {"lower", false,
         [](double d) {
             std::vector<double> a = {d, 0.0, ordinary_missing(), 1.0}, work(4);
             double log_det = 0.0;
             return invert_spd_lower(2, a.data(), 1e-12, &log_det, work.data()) ? 0 : -1;
         }},
    };
    FpSignalRecorder recorder;
    for (const auto& r : routines) {
        for (const double d : {1e-320, 5e-309, 6e-309, 1e-308, 1e-300}) {
            SCOPED_TRACE(std::string(r.what) + ", " + std::to_string(std::log10(d)));
            int rc = 1;
            const int raised = recorder.raises_of(kFloatOverflow);
            EXPECT_EQ(recorder.run_expecting_trap([&] { rc = r.invert(d); }), 0);
            const bool tiny = d < kTinyPivot;
            if (tiny)
                EXPECT_LT(rc, 0);
            else
                EXPECT_EQ(rc, 0);
            EXPECT_EQ(recorder.raises_of(kFloatOverflow) - raised, tiny && r.scaled ? 1 : 0);
        }
    }
}

// The lower-triangle inverse with ln|A|: the same inverse and determinant
// as the packed routine for badly scaled variables, and the pivot test made
// in correlation form, so that rescaling a variable does not change the
// verdict.
TEST(CholeskyBlocked, LowerInverseAgreesAndJudgesPivotsInCorrelationForm) {
    const int n = 150;
    PackedReference want;
    ASSERT_NO_FATAL_FAILURE(packed_reference(n, 23, &want));
    // The lower triangle given, the strict upper one NaN (never read).
    std::vector<double> a(static_cast<size_t>(n) * n, ordinary_missing());
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[i + j * n] = want.packed[packed_index(i, j)];
    std::vector<double> work(static_cast<size_t>(n) * n);
    double log_det = 0.0;
    ASSERT_TRUE(invert_spd_lower(n, a.data(), 1e-12, &log_det, work.data()));
    EXPECT_NEAR(log_det, want.log_det, 1e-10);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR_REL(a[i + j * n], want.inverse[packed_index(i, j)], 1e-9) << i << "," << j;

    const struct {
        const char* what;
        std::vector<double> a;  // row-packed
        double tol;
        bool ok;
    } cases[] = {
        {"zero diagonal", {1, 0, 0}, 1e-12, false},
        {"negative diagonal", {1, 0, -2}, 1e-12, false},
        {"indefinite", {1, 2, 1}, 1e-12, false},
        {"pivot below the tolerance", {1, 0.6, 1}, 0.7, false},
        {"pivot below the tolerance, rescaled", {1e-8, 0.6e-2, 1e4}, 0.7, false},
        {"pivot above the tolerance, rescaled", {1e-8, 0.6e-2, 1e4}, 0.6, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        std::vector<double> m = {tc.a[0], tc.a[1], tc.a[1], tc.a[2]}, w(4);
        EXPECT_EQ(invert_spd_lower(2, m.data(), tc.tol, &log_det, w.data()), tc.ok);
    }
}

}  // namespace
}  // namespace pelox
