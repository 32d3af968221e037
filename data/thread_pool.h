// The worker-thread pool on the host's kernel services: the calling thread
// reads work into the slots in a fixed turn (piece n to slot n mod count),
// worker threads sum it; a slot's thread starts with its first piece, and a
// job of one piece is summed on the calling thread.
#pragma once

#include <cstdint>

#include "host/message_numbers.h"

extern "C" {

struct THREADJOB {
    int32_t count;                       // threads
    void** args;                         // one argument per thread
    int (*reader)(void* arg, int* out);  // fills arg; out -1 end, 1 failure, else 0
    int (*worker)(void* arg);            // nonzero: failure
    void (*at_exit)(void* arg);          // may be null
};

}  // extern "C"

namespace pelox::data {

// Results of run_thread_pool.
enum ThreadPoolResult : int {
    POOL_OK = 0,
    POOL_BAD_JOB = 1,
    POOL_FAILED = msg::threads::kPoolFailed,  // reader failure, a faulted thread or a failed wait
    POOL_NO_RESOURCES =
        msg::threads::kPoolNoResources,  // creation failed, or a worker returned nonzero
};
const char* thread_pool_result_name(int result);

// 0, or a result above: 43..54 for a faulted slot (its status), 55, 56.
// Every thread created is shut down and every resource released.
int run_thread_pool(THREADJOB* job);

}  // namespace pelox::data
