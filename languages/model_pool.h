// What the language builders share for their records: zero-filled arrays in
// the step's model pool, and the stop of a step whose specification failed.
#pragma once

#include <cstdint>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "procstate.h"

namespace pelox::languages {

// Raises the step's return code to at least rc and stops the step with it.
[[noreturn]] inline void stop_with(PROCSTATE* ps, int rc) {
    raise_rc(ps, rc);
    pelox::core::host_stop_step(ps->rc, 0);
}

// count zero-filled records of T in the model pool, tagged with the caller's
// site number for the memory table; null for a count of zero or less.
template <class T>
T* model_zeroed(int64_t count, int site) {
    return pelox::core::pool_array<T>(pelox::core::kPoolModels, count, site);
}

}  // namespace pelox::languages
