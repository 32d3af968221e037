// Floating-point trap mode and the SIGFPE handler.
#include "host/step/fp_traps.h"

#include <immintrin.h>
#include <signal.h>

#include <cstring>

#include "host/step/host.h"

namespace pelox::host {

namespace {

struct sigaction g_previous;
bool g_installed = false;
// Whether the step runs with traps on; read by the handler.
volatile sig_atomic_t g_traps_on = 1;

const char* operation_of(const siginfo_t* info) {
    switch (info->si_code) {
        case FPE_FLTOVF:
            return "floating-point overflow";
        case FPE_FLTDIV:
            return "floating-point division by zero";
        case FPE_FLTINV:
            return "invalid floating-point operation";
        case FPE_INTDIV:
            return "integer division by zero";
        case FPE_INTOVF:
            return "integer overflow";
        case SI_QUEUE:
            return float_exception_operation(static_cast<uint32_t>(info->si_value.sival_int));
        default:
            return "floating-point fault";
    }
}

// A trap inside the step: leave the handler by throwing, so that the step's
// frames unwind to the catch around the procedure entry.  The module is built
// with -fnon-call-exceptions, which makes faulting instructions unwindable.
void on_sigfpe(int, siginfo_t* info, void*) {
    // A fault found inside a masked library call is reported in software;
    // with traps off the step runs masked, so it goes on with the library's
    // result as a masked operation would.
    if (info->si_code == SI_QUEUE && !g_traps_on) return;
    _mm_setcsr(kMaskedMode);
    throw FloatFault{operation_of(info)};
}

}  // namespace

const char* float_exception_operation(uint32_t code) {
    switch (code) {
        case kExcOverflow:
            return "floating-point overflow";
        case kExcDivideByZero:
            return "floating-point division by zero";
        case kExcInvalid:
            return "invalid floating-point operation";
        default:
            return "floating-point fault";
    }
}

uint32_t read_mxcsr() { return _mm_getcsr(); }
void write_mxcsr(uint32_t v) { _mm_setcsr(v); }

TrapScope::TrapScope(bool traps) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = &on_sigfpe;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, &g_previous);
    g_installed = true;
    g_traps_on = traps ? 1 : 0;
    _mm_setcsr(traps ? kTrapMode : kMaskedMode);
}

TrapScope::~TrapScope() {
    _mm_setcsr(kMaskedMode);
    // Clear flags left by the step so that they do not leak into the host.
    _mm_setcsr(_mm_getcsr() & ~0x3Fu);
    if (g_installed) sigaction(SIGFPE, &g_previous, nullptr);
    g_installed = false;
}

}  // namespace pelox::host
