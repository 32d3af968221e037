// Numbered memory pools of the step: blocks are allocated into a pool and
// released pool by pool.  TEMPMEM hands out one of 14 temporary pools through
// the caller's handle; TASKMEM one pool per nesting level.
#pragma once

#include <cstdint>

namespace pelox::core {

inline constexpr int32_t TEMPMEM = -1000;
inline constexpr int32_t TASKMEM = -9999;
inline constexpr int32_t kOverflowPool = 2000;
inline constexpr int kTempPoolsUsed = 14;

// Pools of the step (the numbers the set-up and the driver use).
inline constexpr int32_t kPoolParmWorkA = 10;
inline constexpr int32_t kPoolParmWorkB = 20;
inline constexpr int32_t kPoolByGroupOpt = 118;
inline constexpr int32_t kPoolByGroupRun = 120;
inline constexpr int32_t kPoolGroupMoments = 124;
inline constexpr int32_t kPoolForms = 130;
inline constexpr int32_t kPoolPrograms = 136;
inline constexpr int32_t kPoolGroups = 150;
inline constexpr int32_t kPoolModels = 160;
inline constexpr int32_t kPoolStepLists = 180;

// Allocates size zero-filled bytes in pool; a failure stops the step with
// message 2029 and RC_MEMORY unless soft is set (then null is returned).
void* pmemzer(int soft, int32_t pool, int32_t size, int32_t* handle, int32_t site);
// Message 2029 for a request of bytes at the allocation site, RC_MEMORY, and
// the step stops: the end of every request that must be met and is not.
[[noreturn]] void stop_out_of_memory(int64_t bytes, int32_t site);
// Releases a whole pool; returns the bytes released.
int32_t pmemfre(int32_t pool, int32_t* handle);
// Releases one block of a pool; returns its size, 0 when not found.
int32_t pmemfrp(int32_t pool, void* block);
void print_memory_table(const char* label);
// 1 when bytes / 1024 is at least the host's available real memory in KB.
int memory_request_too_large(double bytes);
// Releases every pool still held (the end of the step, also after a stop).
void release_all_pools();

}  // namespace pelox::core
