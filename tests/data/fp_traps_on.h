// Floating-point traps as the host arms them while the procedure runs
// (invalid, zero-divide and overflow unmasked), for the scope of a test
// body: an ordered comparison of a missing value then ends the test run.
#pragma once

#include <xmmintrin.h>

namespace pelox::test {

class FpTrapsOn {
  public:
    static constexpr unsigned kTrapping = 0x1900;
    static constexpr unsigned kMasked = 0x1F80;
    FpTrapsOn() { _mm_setcsr(kTrapping); }
    ~FpTrapsOn() { _mm_setcsr(kMasked); }
    FpTrapsOn(const FpTrapsOn&) = delete;
    FpTrapsOn& operator=(const FpTrapsOn&) = delete;
};

}  // namespace pelox::test
