// The kernel services' objects: events, tasks with exception handlers,
// threads and named memory pools, and what the host keeps of them per step.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/hostctx.h"

namespace pelox::host {
class Host;
}

// An event: set or clear, with the code of its last post.  Posting and
// resetting release, testing acquires: what a thread wrote before it changed
// the event is visible to a thread that sees the change.
struct KEVENT {
    std::atomic<int> set{0};
    std::atomic<uint32_t> code{0};
};

// A task: the exception handlers registered on it, newest last.
struct KTASK {
    struct Registration {
        KExceptionHandler handler;
        void* context;
    };
    std::mutex lock;
    std::vector<Registration*> handlers;
};

struct KTHREAD {
    int (*start)(void* arg) = nullptr;
    void* arg = nullptr;
    KEVENT* ended = nullptr;
    KTASK task;
    std::thread thread;
    std::atomic<bool> escaped{false};  // an exception left the start routine
    bool shutdown_noticed = false;
};

struct KPOOL {
    std::string name;
    std::mutex lock;
    std::vector<void*> blocks;
};

namespace pelox::host::data {

// A thread asleep in a wait: the events it waits for and its own wake-up
// signal, so that a post wakes only the threads waiting for that event.
struct Sleeper {
    std::condition_variable cv;
    KEVENT* const* events = nullptr;
    int count = 0;
};

struct KernelState {
    // Guards every sleep and every post: a waiter cannot miss a post between
    // its test and its sleep.
    std::mutex wait_lock;
    // The threads asleep in a wait (under wait_lock).
    std::vector<Sleeper*> sleepers;
    // Set while the step ends: every wait fails so that threads still
    // waiting end.
    std::atomic<bool> ending{false};
    KTASK main_task;
    // The step's objects, for the clean-up at its end.
    std::mutex registry_lock;
    std::unordered_set<KEVENT*> events;
    std::unordered_set<KTHREAD*> threads;
    std::unordered_set<KPOOL*> pools;
};

// Ends what the step still holds: wakes and joins its threads, releases its
// events and pools; notes in the log that the step left them.
void end_kernel_objects(Host& host, KernelState& st);

}  // namespace pelox::host::data
