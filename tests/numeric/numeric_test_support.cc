// SIGFPE recorder, scoped control word, digit-wise comparison and random
// positive-definite matrices.
#include "tests/numeric/numeric_test_support.h"

#include <immintrin.h>
#include <setjmp.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace pelox::test {

namespace {

// Supports the numeric tests with floating-point trap control, a digit-based comparison and random
// matrices. The recorder's state lives in file-level variables because a signal handler has no
// object to work on, so one recorder at a time may be alive. A software raise is counted and
// execution resumes, while a hardware trap jumps back into run_expecting_trap, which arms the jump
// before it enables trapping.
constexpr int kMaxCodes = 4;
volatile sig_atomic_t g_raises = 0;
volatile sig_atomic_t g_raises_by_code[kMaxCodes] = {};
volatile uint32_t g_last_code = 0;
sigjmp_buf g_trap_jump;
volatile sig_atomic_t g_trap_armed = 0;
struct sigaction g_previous;

// Codes not listed share slot 3, so raises_of for such a code returns the total over all unlisted
// ones.
int slot_of(uint32_t code) {
    switch (code) {
        case 0xC0000091u:
            return 0;
        case 0xC000008Eu:
            return 1;
        case 0xC0000090u:
            return 2;
        default:
            return 3;
    }
}

void on_sigfpe(int, siginfo_t* info, void*) {
    if (info->si_code == SI_QUEUE) {
        const auto code = static_cast<uint32_t>(info->si_value.sival_int);
        g_last_code = code;
        g_raises = g_raises + 1;
        g_raises_by_code[slot_of(code)] = g_raises_by_code[slot_of(code)] + 1;
        return;
    }
    if (g_trap_armed) {
        g_trap_armed = 0;
        siglongjmp(g_trap_jump, info->si_code);
    }
    // An unexpected hardware trap: returning would re-execute the faulting
    // instruction forever.
    std::_Exit(97);
}

// Every test starts with all exceptions masked and no flags set: guarded
// BLAS calls deliberately leave the trapping mode behind, and one test must
// not inherit another's mode.
class MaskedStartListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { _mm_setcsr(0x1F80); }
    void OnTestEnd(const ::testing::TestInfo&) override { _mm_setcsr(0x1F80); }
};

// Initialised before main, so the listener is in place without the tests registering it; gtest
// takes ownership of the pointer.
const bool g_listener_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new MaskedStartListener);
    return true;
}();

}  // namespace

FpSignalRecorder::FpSignalRecorder() {
    g_raises = 0;
    for (auto& c : g_raises_by_code) c = 0;
    g_last_code = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = &on_sigfpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, &g_previous);
}

FpSignalRecorder::~FpSignalRecorder() { sigaction(SIGFPE, &g_previous, nullptr); }

int FpSignalRecorder::raises() const { return g_raises; }
int FpSignalRecorder::raises_of(uint32_t code) const { return g_raises_by_code[slot_of(code)]; }
uint32_t FpSignalRecorder::last_code() const { return g_last_code; }

int FpSignalRecorder::run_expecting_trap(const std::function<void()>& fn) {
    // The nonzero second argument saves the signal mask. SIGFPE is blocked while its handler runs,
    // and jumping out skips the normal unblocking, so a later trap would otherwise kill the
    // process.
    const int code = sigsetjmp(g_trap_jump, 1);
    if (code != 0) {
        _mm_setcsr(0x1F80);
        return code;
    }
    g_trap_armed = 1;
    // Leaves invalid, divide-by-zero and overflow unmasked; denormal, underflow and inexact stay
    // masked.
    _mm_setcsr(0x1900);
    fn();
    // Masks before disarming, so that no trap can meet an unarmed handler.
    _mm_setcsr(0x1F80);
    g_trap_armed = 0;
    return 0;
}

ControlWordScope::ControlWordScope(uint32_t word) { _mm_setcsr(word); }
ControlWordScope::~ControlWordScope() { _mm_setcsr(0x1F80); }

::testing::AssertionResult agrees_to_digits(double got, const std::string& shown) {
    const double want = std::strtod(shown.c_str(), nullptr);
    // Place of the last digit written: digits after the point, shifted by an
    // exponent if there is one.
    const size_t e = shown.find_first_of("eE");
    const std::string mantissa = shown.substr(0, e);
    const size_t dot = mantissa.find('.');
    // For "1.25e-3" the mantissa gives -2 and the exponent makes it -5, so the tolerance is 5e-6.
    // Without a point the place starts at 0, and trailing zeros count as written digits.
    int place = dot == std::string::npos ? 0 : -static_cast<int>(mantissa.size() - dot - 1);
    if (e != std::string::npos) place += std::atoi(shown.c_str() + e + 1);
    const double tol = 0.5 * std::pow(10.0, place);
    if (std::isfinite(got) && std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", got);
    return ::testing::AssertionFailure()
           << "got " << buf << ", want " << shown << " to within " << tol;
}

std::vector<double> random_spd(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(n * n);
    for (auto& v : b) v = u(gen);
    std::vector<double> a(n * (n + 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = i == j ? 1.0 : 0.0;
            // B'B/n has no negative eigenvalues, so the added identity keeps every eigenvalue at
            // or above about 1.
            for (int k = 0; k < n; ++k) s += b[k * n + i] * b[k * n + j] / n;
            a[i * (i + 1) / 2 + j] = s;
        }
    return a;
}

}  // namespace pelox::test
