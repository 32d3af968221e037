// Zero-filled arrays in the step's memory pools, sized in elements: the
// typed form of pmemzer for the data readers and the data-set writers.
#pragma once

#include <cstdint>

#include "core/memory/memory_pools.h"

// count zero-filled elements of T in pool (TEMPMEM and TASKMEM hand theirs
// out through *handle), tagged with the caller's site for the memory table.
// A failure stops the step with message 2029 and RC_MEMORY.
template <class T>
T* pool_array(int32_t pool, int64_t count, int32_t site, int32_t* handle = nullptr) {
    const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
    return static_cast<T*>(pmemzer(0, pool, static_cast<int32_t>(bytes), handle, site));
}

// The same, but null when the pool cannot give the memory.
template <class T>
T* pool_array_or_null(int32_t pool, int64_t count, int32_t site, int32_t* handle = nullptr) {
    const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
    return static_cast<T*>(pmemzer(1, pool, static_cast<int32_t>(bytes), handle, site));
}
