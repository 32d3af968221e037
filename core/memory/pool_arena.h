// Typed arenas over the step's memory pools: requests counted in elements,
// their byte counts checked in one place, and one rule per arena for a
// request that cannot be met.
#pragma once

#include <cstdint>

#include "core/memory/memory_pools.h"

namespace pelox::core {

// Zero-filled arrays of count elements of T, taken from one memory pool under
// one allocation site (the site the memory table and message 2029 show).
// Each take is one pool request of count * sizeof(T) bytes, in the order of
// the takes.  A numbered pool's blocks stay until the pool is released.
// TEMPMEM and TASKMEM work through a handle: the arena's own, whose blocks go
// with the arena (or at release()), or the caller's, which the caller
// releases.
class PoolArena {
  public:
    // What a refused take gives.  A take is refused when the pool cannot
    // give it, or when it is larger than one block holds (INT32_MAX bytes):
    // that one is not asked of the pool.
    enum class Refusal : uint8_t {
        kStopStep,        // message 2029 and RC_MEMORY; the step stops
        kNull,            // null; the next take asks again
        kNullFromThenOn,  // null, and every later take too, unasked: a run of
                          // takes needs one check, of its last block
    };
    // What a take of no elements (a count of zero or less) gives.
    enum class Empty : uint8_t {
        kNull,        // null, nothing asked of the pool
        kOneElement,  // a block of one element, so that null only means refused
        kEightBytes,  // a block of 8 bytes, likewise
    };
    struct Rules {
        Refusal refusal;
        Empty empty;
    };
    // A take that must be met; an empty one is null.
    static constexpr Rules kMustMeet{Refusal::kStopStep, Empty::kNull};
    // A take that must be met; an empty one is one element, so never null.
    static constexpr Rules kMustMeetNeverNull{Refusal::kStopStep, Empty::kOneElement};
    // A take the pool may refuse (null); an empty one is null.
    static constexpr Rules kMayRefuse{Refusal::kNull, Empty::kNull};

    // A numbered pool, or TEMPMEM or TASKMEM with a handle of the arena's own.
    PoolArena(int32_t pool, int32_t site, Rules rules = kMustMeet);
    // TEMPMEM or TASKMEM through the caller's handle (unused, and may be null,
    // for a numbered pool).
    PoolArena(int32_t pool, int32_t* handle, int32_t site, Rules rules = kMustMeet);
    ~PoolArena() { release(); }
    PoolArena(const PoolArena&) = delete;
    PoolArena& operator=(const PoolArena&) = delete;

    template <class T>
    T* take(int64_t count) {
        return static_cast<T*>(take_bytes(count, static_cast<int64_t>(sizeof(T))));
    }
    // Whether a take was refused since the arena began or was released.
    bool refused() const { return refused_; }
    // Gives back the blocks of the arena's own TEMPMEM or TASKMEM handle
    // (nothing for a numbered pool or a caller's handle) and takes requests
    // again after a refusal.
    void release();

  private:
    void* take_bytes(int64_t count, int64_t element_bytes);
    void* refuse(int64_t bytes);
    bool owns_handle() const { return handle_ == &own_handle_; }

    int32_t pool_;
    int32_t site_;
    Rules rules_;
    int32_t own_handle_;
    int32_t* handle_;
    bool refused_ = false;
};

// The names of the rules, for traces and test messages.
const char* refusal_name(PoolArena::Refusal refusal);
const char* empty_take_name(PoolArena::Empty empty);

// One array from a pool (TEMPMEM and TASKMEM through *handle): null for no
// elements; a take the pool cannot give stops the step with message 2029 and
// RC_MEMORY.
template <class T>
T* pool_array(int32_t pool, int64_t count, int32_t site, int32_t* handle = nullptr) {
    return PoolArena(pool, handle, site).take<T>(count);
}

// The same, but null when the pool cannot give the memory.
template <class T>
T* pool_array_or_null(int32_t pool, int64_t count, int32_t site, int32_t* handle = nullptr) {
    return PoolArena(pool, handle, site, PoolArena::kMayRefuse).take<T>(count);
}

}  // namespace pelox::core
