// Helpers for the numerical-library tests: a SIGFPE recorder that counts
// software raises and catches hardware traps, a scoped MXCSR setting, a
// comparison "agrees to the digits shown", and random positive-definite
// matrices.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelox::test {

// While alive, SIGFPE goes to a handler that counts software raises
// (si_code SI_QUEUE) by exception code and returns, and turns a hardware
// trap inside run_expecting_trap into a jump back out of the faulting code.
class FpSignalRecorder {
  public:
    FpSignalRecorder();
    ~FpSignalRecorder();
    FpSignalRecorder(const FpSignalRecorder&) = delete;
    FpSignalRecorder& operator=(const FpSignalRecorder&) = delete;

    int raises() const;                  // software raises since construction
    int raises_of(uint32_t code) const;  // of one exception code
    uint32_t last_code() const;

    // Runs fn in the trapping mode; returns the si_code of a hardware
    // trap (FPE_FLTOVF, ...) or 0 when fn finished without one.
    int run_expecting_trap(const std::function<void()>& fn);
};

// Sets the MXCSR for the scope; on exit masks everything and clears the
// status flags, so that no test leaves traps armed for gtest itself.
class ControlWordScope {
  public:
    explicit ControlWordScope(uint32_t word);
    ~ControlWordScope();
    ControlWordScope(const ControlWordScope&) = delete;
    ControlWordScope& operator=(const ControlWordScope&) = delete;
};

// |got − value(shown)| ≤ half a unit of the last digit written in `shown`
// ("0.975" → 5e-4): got agrees with the decimal to every digit shown.
::testing::AssertionResult agrees_to_digits(double got, const std::string& shown);
#define EXPECT_DIGITS(got, shown) EXPECT_TRUE(::pelox::test::agrees_to_digits((got), (shown)))

// A well-conditioned random SPD matrix B'B/n + I of order n, row-packed.
std::vector<double> random_spd(int n, unsigned seed);

}  // namespace pelox::test
