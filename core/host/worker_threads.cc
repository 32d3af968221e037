// The worker threads the process has started.
#include "core/host/worker_threads.h"

#include <pthread.h>

#include <atomic>

namespace pelox::core {

namespace {
std::atomic<int> g_most_threads{0};
}  // namespace

// Raises the maximum without a lock. A failed exchange reloads seen: with count 8 and seen 4,
// another thread storing 16 ends the loop and 16 stays.
void note_worker_threads(int count) {
    int seen = g_most_threads.load(std::memory_order_relaxed);
    while (count > seen && !g_most_threads.compare_exchange_weak(seen, count)) {
    }
}

int worker_threads_started() { return g_most_threads.load(std::memory_order_relaxed); }

int64_t worker_stack_bytes() {
    pthread_attr_t attr;
    // Stays 0, meaning unknown, if the size cannot be read.
    size_t size = 0;
    if (pthread_getattr_default_np(&attr) != 0) return 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<int64_t>(size);
}

}  // namespace pelox::core
