// Floating-point trap mode while the procedure runs, and the SIGFPE handler
// that turns a trap into a clean stop of the step.
#pragma once

#include <cstdint>

namespace pelox::host {

// Invalid, zero-divide and overflow unmasked; the rest masked.
inline constexpr uint32_t kTrapMode = 0x1900;
// Everything masked.
inline constexpr uint32_t kMaskedMode = 0x1F80;

// Codes of a floating-point exception raised in software (the signal's value).
inline constexpr uint32_t kExcOverflow = 0xC0000091;
inline constexpr uint32_t kExcDivideByZero = 0xC000008E;
inline constexpr uint32_t kExcInvalid = 0xC0000090;

// The operation named by a software exception code.
const char* float_exception_operation(uint32_t code);

// While alive: traps on (when enabled) and SIGFPE stops the step.
class TrapScope {
  public:
    explicit TrapScope(bool traps);
    ~TrapScope();
    TrapScope(const TrapScope&) = delete;
    TrapScope& operator=(const TrapScope&) = delete;
};

uint32_t read_mxcsr();
void write_mxcsr(uint32_t v);

}  // namespace pelox::host
