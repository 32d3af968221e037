// The worker threads the process has started, for what a lack of address
// space says: each took a stack of its own.
#pragma once

#include <cstdint>

namespace pelox::core {

// A pool of the process has `count` worker threads started.
void note_worker_threads(int count);

// The most worker threads a pool of the process has had (0: none).
int worker_threads_started();

// The address space, in bytes, that a thread's stack takes: the size a new
// thread gets by default.
int64_t worker_stack_bytes();

}  // namespace pelox::core
