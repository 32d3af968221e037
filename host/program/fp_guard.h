// Floating-point traps held masked while the statements are compiled or
// run.  The operand checks keep the values from raising any flag; the mask
// is the second line of defence for the derivative parts, whose flags the
// executor reads after each statement and turns into a fault of the run,
// never into a stop of the step.
#pragma once

#include <cfenv>

namespace pelox::host::program {

inline constexpr int kTrappedFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

class FpMaskGuard {
  public:
    FpMaskGuard() { feholdexcept(&saved_); }
    ~FpMaskGuard() {
        feclearexcept(FE_ALL_EXCEPT);
        fesetenv(&saved_);
    }
    FpMaskGuard(const FpMaskGuard&) = delete;
    FpMaskGuard& operator=(const FpMaskGuard&) = delete;

    // Whether a trapped operation happened since the last call; clears the flags.
    static bool take_flags() {
        if (fetestexcept(kTrappedFlags) == 0) return false;
        feclearexcept(FE_ALL_EXCEPT);
        return true;
    }

  private:
    fenv_t saved_;
};

}  // namespace pelox::host::program
