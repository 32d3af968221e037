// The trap guard and the masked run: which fault a faulting call reports,
// that it reports it once, and the control word it leaves.
#include "numeric/fp_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/numeric/numeric_test_support.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

using test::ControlWordScope;
using test::FpSignalRecorder;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FpGuard, OverflowTakesPrecedenceOverInvalid) {
    // The guard on a hand-written sum, so that the flags do not depend on
    // the BLAS kernel: the products overflow to +∞ and −∞ and their sum is
    // an invalid operation.
    FpSignalRecorder recorder;
    volatile double big = 1e300;
    double result;
    uint32_t flags;
    {
        ControlWordScope scope(kTrapControlWord);
        result = run_trap_guarded([&] {
            const double up = big * big;
            const double down = big * -big;
            return up + down;
        });
        flags = get_fp_control_word();
    }
    EXPECT_TRUE(std::isnan(result));
    EXPECT_TRUE((flags & kFlagOverflow) && (flags & kFlagInvalid));
    EXPECT_EQ(recorder.raises(), 1);
    EXPECT_EQ(recorder.last_code(), kFloatOverflow);
}

TEST(FpGuard, NamesAndFlagPrecedence) {
    EXPECT_STREQ(float_exception_name(kFloatOverflow), "overflow");
    EXPECT_STREQ(float_exception_name(kFloatDivideByZero), "divide by zero");
    EXPECT_STREQ(float_exception_name(kFloatInvalid), "invalid operation");
    EXPECT_STREQ(float_exception_name(42), "unknown");
    EXPECT_EQ(float_exception_for_flags(kFlagInvalid | kFlagDivideByZero), kFloatDivideByZero);
    EXPECT_EQ(float_exception_for_flags(0x30), 0u);  // underflow and precision are ignored
}

// The masked run reports what its call flagged instead of raising it, and
// leaves the caller's mode and status flags exactly as they were.
TEST(FpGuard, MaskedRunReportsFlagsWithoutRaising) {
    FpSignalRecorder recorder;
    volatile double big = 1e300, zero = 0.0;
    for (uint32_t entry : {kTrapControlWord, kMaskedControlWord | kFlagInvalid}) {
        ControlWordScope scope(entry);
        double result = 0.0;
        EXPECT_EQ(run_masked_for_flags([&] { result = big * big; }), kFloatOverflow);
        EXPECT_EQ(result, kInf);
        EXPECT_EQ(run_masked_for_flags([&] { result = 1.0 / zero; }), kFloatDivideByZero);
        EXPECT_EQ(run_masked_for_flags([&] { result = big + 1.0; }), 0u);
        EXPECT_EQ(get_fp_control_word(), entry) << std::hex << entry;
    }
    EXPECT_EQ(recorder.raises(), 0);
}

TEST(FpGuard, SoftwareRaiseReachesHandlerBeforeReturning) {
    FpSignalRecorder recorder;
    raise_float_exception(kFloatDivideByZero);
    EXPECT_EQ(recorder.raises(), 1);
    EXPECT_EQ(recorder.last_code(), kFloatDivideByZero);
}

}  // namespace
}  // namespace pelox
