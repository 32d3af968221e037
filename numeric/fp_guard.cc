// Floating-point control word access and the software floating-point raise.
#include "numeric/fp_guard.h"

#include <immintrin.h>
#include <pthread.h>
#include <signal.h>

namespace pelox::numeric {

const char* float_exception_name(uint32_t code) {
    switch (code) {
        case kFloatOverflow:
            return "overflow";
        case kFloatDivideByZero:
            return "divide by zero";
        case kFloatInvalid:
            return "invalid operation";
        default:
            return "unknown";
    }
}

uint32_t get_fp_control_word() { return _mm_getcsr(); }

void set_fp_control_word(uint32_t word) { _mm_setcsr(word); }

void restore_control_bits(uint32_t entry) {
    _mm_setcsr((entry & ~kStatusFlagBits) | (_mm_getcsr() & kStatusFlagBits));
}

uint32_t float_exception_for_flags(uint32_t word) {
    if (word & kFlagOverflow) return kFloatOverflow;
    if (word & kFlagDivideByZero) return kFloatDivideByZero;
    if (word & kFlagInvalid) return kFloatInvalid;
    return 0;
}

bool traps_in(uint32_t word, uint32_t code) {
    // MXCSR mask bits: invalid 7, divide-by-zero 9, overflow 10.
    switch (code) {
        case kFloatOverflow:
            return (word & 0x400u) == 0;
        case kFloatDivideByZero:
            return (word & 0x200u) == 0;
        case kFloatInvalid:
            return (word & 0x80u) == 0;
        default:
            return false;
    }
}

void raise_float_exception(uint32_t code) {
    sigval value{};
    value.sival_int = static_cast<int>(code);
    // A signal a thread queues to itself is delivered on the way back from
    // the system call, so the handler has run when this returns.
    pthread_sigqueue(pthread_self(), SIGFPE, value);
}

}  // namespace pelox::numeric
