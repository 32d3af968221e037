// Trap-guarded BLAS level-1 wrappers: results against naive loops, the
// control word a guarded call leaves, and the one software raise per
// faulting call.
#include "numeric/blas_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/blas_calls.h"
#include "numeric/fp_guard.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

using test::ControlWordScope;
using test::FpSignalRecorder;

constexpr double kBlasVectorsInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = std::numeric_limits<double>::epsilon();

std::vector<double> sample_blas_vectors(int size, double shift) {
    std::vector<double> v(size > 0 ? size : 1);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(1.3 * i + shift) * (1.0 + 0.01 * i);
    return v;
}

double naive_dot(const double* x, int incx, const double* y, int incy, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += x[i * incx] * y[i * incy];
    return s;
}

// The CPU picks the BLAS kernel: any summation order, with fused or unfused
// products, stays within n·ε·Σ|x·y| of the exact sum (Higham 2002, eq. 3.5),
// so two such sums differ by at most twice that.
double sum_order_tol(const double* x, int incx, const double* y, int incy, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += std::fabs(x[i * incx] * y[i * incy]);
    return 2.0 * (n + 1) * kEps * s;
}

// y + a·x rounded once (fused) or twice: both within 2ε(|a·x| + |y|).
double axpy_tol(double a, double x, double y) {
    return 2.0 * kEps * (std::fabs(a * x) + std::fabs(y));
}

uint32_t masks(uint32_t word) { return word & kExceptionMaskBits; }

TEST(BlasVectors, DotProductsMatchNaiveSums) {
    numeric_init();
    for (int n : {-5, 0, 1, 2, 3, 100}) {
        SCOPED_TRACE(n);
        const auto x = sample_blas_vectors(3 * std::max(n, 1), 0.2);
        const auto y = sample_blas_vectors(3 * std::max(n, 1), 1.7);
        const double unit_tol = sum_order_tol(x.data(), 1, y.data(), 1, n);
        EXPECT_NEAR(compute_dot(x.data(), y.data(), n), naive_dot(x.data(), 1, y.data(), 1, n),
                    unit_tol);
        EXPECT_NEAR(compute_dot_strided(x.data(), 1, y.data(), 1, n),
                    naive_dot(x.data(), 1, y.data(), 1, n), unit_tol);
        EXPECT_NEAR(compute_dot_strided(x.data(), 2, y.data(), 1, n),
                    naive_dot(x.data(), 2, y.data(), 1, n),
                    sum_order_tol(x.data(), 2, y.data(), 1, n));
        EXPECT_NEAR(compute_dot_strided(x.data(), 2, y.data(), 3, n),
                    naive_dot(x.data(), 2, y.data(), 3, n),
                    sum_order_tol(x.data(), 2, y.data(), 3, n));
        double abs_sum = 0;
        for (int i = 0; i < n; ++i) abs_sum += std::fabs(x[2 * i]);
        EXPECT_NEAR(compute_abs_sum(x.data(), 2, n), abs_sum, 2.0 * (n + 1) * kEps * abs_sum);
        double max_abs = 0;
        for (int i = 0; i < n; ++i) max_abs = std::max(max_abs, std::fabs(x[i]));
        EXPECT_EQ(compute_max_abs(x.data(), n), max_abs);
    }
    // The two-element form is the rounded products added, exactly.
    const double x[2] = {0.1, 0.7}, y[2] = {0.3, 1.9};
    EXPECT_EQ(compute_dot(x, y, 2), 0.1 * 0.3 + 0.7 * 1.9);
}

TEST(BlasVectors, ShortDotLeavesControlWordAndLongDotRestoresIt) {
    const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
    ControlWordScope scope(kMaskedControlWord);
    EXPECT_EQ(compute_dot(x, y, 2), 14.0);
    EXPECT_EQ(get_fp_control_word(), kMaskedControlWord);
    EXPECT_EQ(compute_dot(x, y, 3), 32.0);
    EXPECT_EQ(get_fp_control_word(), kMaskedControlWord);
}

TEST(BlasVectors, GuardedCallRestoresTheModeItFound) {
    // A step run with traps off stays masked after a BLAS call; one run
    // with traps on stays trapping; rounding and the other bits come back too.
    const double x[4] = {1, -2, 3, -4};
    for (uint32_t entry : {kMaskedControlWord, kTrapControlWord, 0x1E80u, 0x3900u, 0x9F80u}) {
        ControlWordScope scope(entry);
        EXPECT_EQ(compute_abs_sum(x, 1, 4), 10.0);
        EXPECT_EQ(get_fp_control_word() & ~kStatusFlagBits, entry) << std::hex << entry;
        EXPECT_EQ(run_trap_guarded([] { return 1; }), 1);
        EXPECT_EQ(get_fp_control_word() & ~kStatusFlagBits, entry) << std::hex << entry;
    }
}

TEST(BlasVectors, OverflowingDotRaisesOverflowOnce) {
    FpSignalRecorder recorder;
    const double x[3] = {1e200, 1e200, 1e200};
    double result;
    {
        ControlWordScope scope(kTrapControlWord);
        result = compute_dot(x, x, 3);
        // The flag raised inside stays set; the trapping mode is back.
        EXPECT_TRUE(get_fp_control_word() & kFlagOverflow);
        EXPECT_EQ(masks(get_fp_control_word()), kTrapControlWord);
    }
    EXPECT_EQ(recorder.raises(), 1);
    EXPECT_EQ(recorder.raises_of(kFloatOverflow), 1);
    EXPECT_EQ(result, kBlasVectorsInf);  // the BLAS result is returned unchanged
}

// Short vectors are summed inline and long ones by the library: both keep
// the one convention, one raise after the call and its result returned.
TEST(BlasVectors, OverflowRaisesOnceOnShortAndLongVectorsAlike) {
    for (const int n : {3, 63, 64, 200}) {
        FpSignalRecorder recorder;
        const std::vector<double> x(static_cast<size_t>(n), 1e200);
        std::vector<double> y(static_cast<size_t>(n), 1e300);
        double dot = 0.0;
        {
            ControlWordScope scope(kTrapControlWord);
            dot = compute_dot(x.data(), x.data(), n);
            add_scaled_vector(y.data(), x.data(), n, 1e200);
            EXPECT_EQ(masks(get_fp_control_word()), kTrapControlWord) << n;
        }
        EXPECT_EQ(dot, kBlasVectorsInf) << n;
        EXPECT_EQ(y[static_cast<size_t>(n) - 1], kBlasVectorsInf) << n;
        EXPECT_EQ(recorder.raises(), 2) << n;
        EXPECT_EQ(recorder.raises_of(kFloatOverflow), 2) << n;
    }
}

TEST(BlasVectors, DotOverflowingBothWaysRaisesOverflowOnceWhateverTheKernel) {
    // Unfused kernels give NaN (overflow and invalid); a fused one gives +∞
    // (overflow alone).  Either way: one overflow raise and the BLAS result.
    FpSignalRecorder recorder;
    const double x[3] = {1e300, 1e300, 1.0}, y[3] = {1e300, -1e300, 0.0};
    double result;
    {
        ControlWordScope scope(kTrapControlWord);
        result = compute_dot(x, y, 3);
        EXPECT_TRUE(get_fp_control_word() & kFlagOverflow);
    }
    EXPECT_TRUE(std::isnan(result) || result == kBlasVectorsInf) << result;
    EXPECT_EQ(recorder.raises(), 1);
    EXPECT_EQ(recorder.last_code(), kFloatOverflow);
}

TEST(BlasVectors, InvalidAloneRaisesInvalidAndNextCallClearsFlags) {
    FpSignalRecorder recorder;
    const double x[3] = {kBlasVectorsInf, 1, 1}, y[3] = {0, 1, 1};
    const double ok[3] = {1, 1, 1};
    ControlWordScope scope(kTrapControlWord);
    EXPECT_TRUE(std::isnan(compute_dot_strided(x, 1, y, 1, 3)));
    EXPECT_EQ(recorder.raises(), 1);
    EXPECT_EQ(recorder.last_code(), kFloatInvalid);
    EXPECT_EQ(compute_dot_strided(ok, 1, ok, 1, 3), 3.0);
    EXPECT_EQ(recorder.raises(), 1);
    EXPECT_EQ(get_fp_control_word() & (kFlagOverflow | kFlagDivideByZero | kFlagInvalid), 0u);
}

TEST(BlasVectors, MaxAbsIgnoresQuietNaNWithTrapsOn) {
    // Guard: the BLAS search traps on a quiet NaN; the quiet scan neither
    // traps nor lets the NaN win (a leading NaN is returned, as the
    // reference search does).
    FpSignalRecorder recorder;
    const double mid[4] = {1.0, kNaN, -3.0, 2.0};
    const double lead[3] = {kNaN, 5.0, 1.0};
    double r1 = 0, r2 = 0;
    const int trap = recorder.run_expecting_trap([&] {
        r1 = compute_max_abs(mid, 4);
        r2 = compute_max_abs(lead, 3);
    });
    EXPECT_EQ(trap, 0);
    EXPECT_EQ(r1, 3.0);
    EXPECT_TRUE(std::isnan(r2));
    EXPECT_EQ(recorder.raises(), 0);
}

TEST(BlasVectors, ScaledAdditionsShortLongAndZeroScale) {
    FpSignalRecorder recorder;
    const auto x = sample_blas_vectors(12, 0.4);
    for (int n : {-1, 0, 1, 2, 5}) {
        SCOPED_TRACE(n);
        auto y = sample_blas_vectors(12, 2.2);
        auto want = y;
        for (int i = 0; i < n; ++i) want[i] = 1.5 * x[2 * i] + want[i];
        add_scaled_vector_stride_x(y.data(), x.data(), 2, n, 1.5);
        const auto y0 = sample_blas_vectors(12, 2.2);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], want[i], axpy_tol(1.5, x[2 * i], y0[i]));
        for (int i = std::max(n, 0); i < 12; ++i) EXPECT_EQ(y[i], y0[i]);
    }
    // a == 0 never reads x: an infinity there does not reach y, even with
    // traps on.
    const double bad[4] = {kBlasVectorsInf, kNaN, -kBlasVectorsInf, 1.0};
    double y[4] = {1, 2, 3, 4};
    double z[4] = {0, 0, 0, 0};
    const int trap = recorder.run_expecting_trap([&] {
        add_scaled_vector(y, bad, 4, 0.0);
        add_scaled_vector_into(z, y, bad, 4, 0.0);
    });
    EXPECT_EQ(trap, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(y[i], i + 1.0);
        EXPECT_EQ(z[i], i + 1.0);
    }
    // A NaN scale takes the BLAS path: y becomes NaN, and quiet NaN
    // arithmetic raises nothing.
    {
        ControlWordScope scope(kTrapControlWord);
        add_scaled_vector(y, x.data(), 4, kNaN);
    }
    for (double v : y) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(recorder.raises(), 0);
}

TEST(BlasVectors, OutOfPlaceAndAliasedAdditions) {
    const auto x = sample_blas_vectors(6, 0.9);
    const auto y0 = sample_blas_vectors(6, 3.1);
    for (int n : {1, 2, 6}) {
        SCOPED_TRACE(n);
        std::vector<double> z(6, -7.0), y = y0, xs = x;
        add_scaled_vector_into(z.data(), y.data(), x.data(), n, -0.5);  // distinct z
        add_scaled_vector_into(y.data(), y.data(), x.data(), n, -0.5);  // z is y: BLAS for n ≥ 3
        add_scaled_vector_into(xs.data(), y0.data(), xs.data(), n, -0.5);  // z is x
        for (int i = 0; i < n; ++i) {
            const double want = -0.5 * x[i] + y0[i];
            EXPECT_EQ(z[i], want);
            EXPECT_NEAR(y[i], want, axpy_tol(-0.5, x[i], y0[i]));
            EXPECT_EQ(xs[i], want);
        }
        for (int i = n; i < 6; ++i) EXPECT_EQ(z[i], -7.0);  // nothing past n

        std::vector<double> w(6, 0.0), v = y0;
        add_vectors_into(w.data(), y0.data(), x.data(), n);
        add_vectors_into(v.data(), v.data(), x.data(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(w[i], y0[i] + x[i]);
            EXPECT_EQ(v[i], y0[i] + x[i]);
        }
    }
}

}  // namespace
}  // namespace pelox
