// Floating-point trap mode of the procedure and the software raise that lets
// code running with traps masked report a fault to the same SIGFPE handler.
#pragma once

#include <cstdint>

namespace pelox::numeric {

// Exception codes carried by a software raise (the si_value of the signal).
inline constexpr uint32_t kFloatOverflow = 0xC0000091u;
inline constexpr uint32_t kFloatDivideByZero = 0xC000008Eu;
inline constexpr uint32_t kFloatInvalid = 0xC0000090u;

// "overflow", "divide by zero", "invalid operation", or "unknown" for any
// other code.
const char* float_exception_name(uint32_t code);

// MXCSR control words.  kTrapControlWord: invalid, zero-divide and overflow
// unmasked, the other three masked, round to nearest, no flush-to-zero.
// kMaskedControlWord: all six exceptions masked.
inline constexpr uint32_t kTrapControlWord = 0x1900u;
inline constexpr uint32_t kMaskedControlWord = 0x1F80u;
inline constexpr uint32_t kExceptionMaskBits = 0x1F80u;

// MXCSR status flags.
inline constexpr uint32_t kFlagInvalid = 0x01u;
inline constexpr uint32_t kFlagDivideByZero = 0x04u;
inline constexpr uint32_t kFlagOverflow = 0x08u;

uint32_t get_fp_control_word();
void set_fp_control_word(uint32_t word);

// MXCSR status flag bits (the six flags).
inline constexpr uint32_t kStatusFlagBits = 0x3Fu;

// Puts back the control bits of `entry` (masks, rounding, flush-to-zero),
// keeping the status flags as they stand now.
void restore_control_bits(uint32_t entry);

// Sends SIGFPE to the calling thread with si_code SI_QUEUE and
// si_value.sival_int = code.  The signal is delivered before the call
// returns (unless SIGFPE is blocked); the handler may let execution go on.
void raise_float_exception(uint32_t code);

// The first of overflow, divide-by-zero, invalid set in the status flags of
// `word`, as an exception code; 0 when none is set.
uint32_t float_exception_for_flags(uint32_t word);

// Whether control word `word` leaves the exception of `code` unmasked, so
// that it traps (false for 0 and unknown codes).
bool traps_in(uint32_t word, uint32_t code);

// Raises the software exception `code` when control word `word` would have
// trapped it: a step run with traps off is not interrupted.
inline void raise_if_trapped(uint32_t word, uint32_t code) {
    if (traps_in(word, code)) raise_float_exception(code);
}

// Runs `call` with all exceptions masked and the flags cleared, then raises
// one software exception for the first of overflow, zero-divide and invalid
// that the call flagged, where the caller's mode traps it, and puts back
// the mode the caller was in: a step run with traps off, or code that
// masked the exception itself, goes on.  The flags raised inside stay set.
// The mode is put back also when an exception leaves the call itself.
template <class Call>
inline auto run_trap_guarded(Call&& call) {
    struct Restore {
        uint32_t entry;
        bool done = false;
        ~Restore() {
            if (!done) restore_control_bits(entry);
        }
    } restore{get_fp_control_word()};
    set_fp_control_word(kMaskedControlWord);
    auto result = call();
    restore.done = true;
    raise_if_trapped(restore.entry, float_exception_for_flags(get_fp_control_word()));
    restore_control_bits(restore.entry);
    return result;
}

// Runs `call` with all exceptions masked and the flags cleared, and returns
// the code of the first of overflow, zero-divide and invalid that the call
// flagged (0 when none) instead of raising it: for a computation whose
// failure the caller detects and reports itself.  The caller's mode and
// status flags are put back as they were.
// The mode is put back also when a step stop unwinds through the call.
template <class Call>
inline uint32_t run_masked_for_flags(Call&& call) {
    struct Restore {
        uint32_t entry;
        ~Restore() { set_fp_control_word(entry); }
    } restore{get_fp_control_word()};
    set_fp_control_word(kMaskedControlWord);
    call();
    return float_exception_for_flags(get_fp_control_word());
}

// Runs `call` masked, as a computation at a point whose values may leave
// the doubles' range (moments at start values typed 1e150 for 1.50): true
// when it overflowed where the caller's mode traps overflows, so that the
// caller reports values it cannot form; another fault it flagged is raised
// as the caller's mode would have.
template <class Call>
inline bool overflows_masked(Call&& call) {
    const uint32_t entry = get_fp_control_word();
    const uint32_t fault = run_masked_for_flags(call);
    if (fault == kFloatOverflow && traps_in(entry, fault)) return true;
    raise_if_trapped(entry, fault);
    return false;
}

}  // namespace pelox::numeric
