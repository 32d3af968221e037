// The kernel services of the host context: named memory pools, events,
// tasks with exception handlers and recovery points, and threads.  A fault
// inside a protected call (a floating-point trap turned into an exception,
// a step stop, an exhausted memory) reaches the caller as a status.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "host/data/data_state.h"
#include "host/data/kernel_state.h"
#include "host/data/temp_files.h"
#include "host/message_numbers.h"
#include "host/step/fp_traps.h"
#include "host/step/host.h"

namespace pelox::host::data {

namespace {

// Flags of a trap left in MXCSR by a fault: cleared when the mode is restored.
constexpr uint32_t kMxcsrFlags = 0x3F;
constexpr int kRecoveryArmed = 1;
constexpr int kRecoveryTaken = 2;
// The DEBUG word that writes the count of kernel objects a step left.
constexpr const char* kKernelHeldWord = "KERNELHELD";

thread_local KTASK* t_task = nullptr;

KernelState& K(KERNELSVC* self) { return *static_cast<KernelState*>(self->state); }

int32_t fault_code_of(const char* operation) {
    if (operation == nullptr) return KFAULT_FP_OTHER;
    if (std::strcmp(operation, float_exception_operation(kExcInvalid)) == 0)
        return KFAULT_FP_INVALID;
    if (std::strcmp(operation, float_exception_operation(kExcDivideByZero)) == 0)
        return KFAULT_FP_DIVIDE;
    if (std::strcmp(operation, float_exception_operation(kExcOverflow)) == 0)
        return KFAULT_FP_OVERFLOW;
    if (std::strcmp(operation, "integer division by zero") == 0) return KFAULT_INT_DIVIDE;
    if (std::strcmp(operation, "integer overflow") == 0) return KFAULT_INT_OVERFLOW;
    return KFAULT_FP_OTHER;
}

// --- named pools ---------------------------------------------------------------

KPOOL* pool_create(KERNELSVC* self, uint32_t, const char* name) {
    if (Host::current().should_fail("kernel_pool")) return nullptr;
    auto* pool = new (std::nothrow) KPOOL;
    if (pool == nullptr) return nullptr;
    pool->name = name != nullptr ? name : "";
    std::lock_guard<std::mutex> g(K(self).registry_lock);
    K(self).pools.insert(pool);
    return pool;
}

void* pool_allocate(KERNELSVC*, KPOOL* pool, size_t size, uint32_t) {
    if (pool == nullptr) return nullptr;
    if (Host::current().should_fail("kernel_alloc")) return nullptr;
    void* block = std::calloc(1, size > 0 ? size : 1);
    if (block == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(pool->lock);
    pool->blocks.push_back(block);
    return block;
}

void free_pool(KPOOL* pool) {
    for (void* b : pool->blocks) std::free(b);
    delete pool;
}

void pool_release(KERNELSVC* self, KPOOL* pool) {
    {
        std::lock_guard<std::mutex> g(K(self).registry_lock);
        if (K(self).pools.erase(pool) == 0) return;
    }
    free_pool(pool);
}

// --- events ----------------------------------------------------------------------

KEVENT* event_create(KERNELSVC* self, const void*) {
    if (Host::current().should_fail("kernel_event")) return nullptr;
    auto* ev = new (std::nothrow) KEVENT;
    if (ev == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(K(self).registry_lock);
    K(self).events.insert(ev);
    return ev;
}

int event_post(KERNELSVC* self, KEVENT* ev, uint32_t code) {
    if (ev == nullptr) return static_cast<int>(KSTATUS_BAD_ARGUMENT);
    KernelState& st = K(self);
    // Under the waiters' lock, so that a waiter cannot miss the post between
    // its test and its sleep; only the threads waiting for this event wake.
    // They are woken under the lock: a sleeper's record lives in its wait,
    // which cannot end before the lock is free again.
    std::lock_guard<std::mutex> g(st.wait_lock);
    ev->code.store(code, std::memory_order_relaxed);
    ev->set.store(1, std::memory_order_release);
    for (Sleeper* s : st.sleepers) {
        for (int i = 0; i < s->count; ++i) {
            if (s->events[i] == ev) {
                s->cv.notify_one();
                break;
            }
        }
    }
    return 0;
}

int event_test(KERNELSVC*, KEVENT* ev, uint32_t* code) {
    if (ev == nullptr) return 0;
    const int set = ev->set.load(std::memory_order_acquire);
    if (set != 0 && code != nullptr) *code = ev->code.load(std::memory_order_relaxed);
    return set != 0 ? 1 : 0;
}

int event_reset(KERNELSVC*, KEVENT* ev) {
    if (ev == nullptr) return static_cast<int>(KSTATUS_BAD_ARGUMENT);
    ev->set.store(0, std::memory_order_release);
    return 0;
}

void event_release(KERNELSVC* self, KEVENT* ev) {
    {
        std::lock_guard<std::mutex> g(K(self).registry_lock);
        if (K(self).events.erase(ev) == 0) return;
    }
    delete ev;
}

// --- tasks -------------------------------------------------------------------------

KTASK* current_task(KERNELSVC* self) { return t_task != nullptr ? t_task : &K(self).main_task; }
KTASK* default_task(KERNELSVC* self) { return &K(self).main_task; }

uint32_t wait_events(KERNELSVC* self, KTASK*, int count, KEVENT* const* events, int* index,
                     uint32_t, int64_t timeout_ms) {
    if (index != nullptr) *index = -1;
    if (count <= 0 || events == nullptr) return KSTATUS_WAIT_FAILED;
    KernelState& st = K(self);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    std::unique_lock<std::mutex> lk(st.wait_lock);
    Sleeper me;
    me.events = events;
    me.count = count;
    // Asleep, this thread is on the sleepers' list; awake, it is not.
    auto sleep = [&](auto&& how) {
        st.sleepers.push_back(&me);
        const auto r = how();
        st.sleepers.erase(std::find(st.sleepers.begin(), st.sleepers.end(), &me));
        return r;
    };
    for (;;) {
        if (st.ending.load()) return KSTATUS_WAIT_FAILED;
        for (int i = 0; i < count; ++i) {
            if (events[i] != nullptr && events[i]->set.load(std::memory_order_acquire) != 0) {
                if (index != nullptr) *index = i;
                return KSTATUS_OK;
            }
        }
        if (timeout_ms == kWaitForever) {
            sleep([&] {
                me.cv.wait(lk);
                return 0;
            });
        } else if (timeout_ms <= 0 || sleep([&] { return me.cv.wait_until(lk, deadline); }) ==
                                          std::cv_status::timeout) {
            // One last look after the time limit.
            for (int i = 0; i < count; ++i) {
                if (events[i] != nullptr && events[i]->set.load(std::memory_order_acquire) != 0) {
                    if (index != nullptr) *index = i;
                    return KSTATUS_OK;
                }
            }
            return KSTATUS_TIMEOUT;
        }
    }
}

void* add_exception_handler(KERNELSVC* self, KTASK* task, KExceptionHandler handler,
                            void* context) {
    if (handler == nullptr) return nullptr;
    KTASK* t = task != nullptr ? task : current_task(self);
    auto* reg = new (std::nothrow) KTASK::Registration{handler, context};
    if (reg == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(t->lock);
    t->handlers.push_back(reg);
    return reg;
}

void remove_exception_handler(KERNELSVC* self, KTASK* task, void* registration) {
    KTASK* t = task != nullptr ? task : current_task(self);
    std::lock_guard<std::mutex> g(t->lock);
    for (auto it = t->handlers.begin(); it != t->handlers.end(); ++it) {
        if (*it == registration) {
            delete *it;
            t->handlers.erase(it);
            return;
        }
    }
}

int run_protected(KERNELSVC* self, KTASK* task, KRECOVERY* point, int (*fn)(void*), void* arg,
                  int* result) {
    if (fn == nullptr) return static_cast<int>(KSTATUS_BAD_ARGUMENT);
    KTASK* t = task != nullptr ? task : current_task(self);
    KRECOVERY local{};
    KRECOVERY* p = point != nullptr ? point : &local;
    p->armed = kRecoveryArmed;
    p->value = 0;
    p->extra = 0;
    const uint32_t mode = read_mxcsr();
    int32_t code = KFAULT_PROGRAM;
    int64_t extra = 0;
    try {
        const int r = fn(arg);
        if (result != nullptr) *result = r;
        p->armed = 0;
        return 0;
    } catch (const FloatFault& f) {
        code = fault_code_of(f.operation);
    } catch (const StepStop& s) {
        // On the main thread a stop ends the step as it always does; on a
        // worker thread it can only end the thread.
        if (t_task == nullptr) throw;
        code = KFAULT_STEP_STOP;
        extra = s.rc;
    } catch (const std::bad_alloc&) {
        code = KFAULT_MEMORY;
    } catch (...) {
        code = KFAULT_PROGRAM;
    }
    // A trap leaves the thread masked with its flags raised: restore the mode
    // the call started with.
    write_mxcsr(mode & ~kMxcsrFlags);
    std::vector<KTASK::Registration*> handlers;
    {
        std::lock_guard<std::mutex> g(t->lock);
        handlers = t->handlers;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend() && p->armed != kRecoveryTaken; ++it) {
        (*it)->handler(t, (*it)->context, code, extra);
    }
    const bool recovered = p->armed == kRecoveryTaken;
    p->armed = 0;
    return recovered ? p->value : static_cast<int>(KSTATUS_UNRECOVERED);
}

void recover(KERNELSVC*, KTASK*, KRECOVERY* point, int value, int64_t extra) {
    if (point == nullptr || point->armed != kRecoveryArmed) return;
    point->value = value != 0 ? value : 1;
    point->extra = extra;
    point->armed = kRecoveryTaken;
}

uint32_t query(KERNELSVC*, int, uint64_t* result, uint32_t) {
    if (result != nullptr) *result = 0;
    return KSTATUS_OK;
}

// --- threads -----------------------------------------------------------------------

void thread_main(KERNELSVC* self, KTHREAD* th) {
    t_task = &th->task;
    try {
        th->start(th->arg);
    } catch (...) {
        // Nothing may leave a thread: a fault outside a protected call ends
        // only the thread, which still reports its end.
        th->escaped.store(true);
    }
    t_task = nullptr;
    if (th->ended != nullptr) event_post(self, th->ended, 0);
}

KTHREAD* thread_create(KERNELSVC* self, const KTHREADDESC* desc) {
    if (desc == nullptr || desc->start == nullptr) return nullptr;
    if (Host::current().should_fail("kernel_thread")) return nullptr;
    auto* th = new (std::nothrow) KTHREAD;
    if (th == nullptr) return nullptr;
    th->start = desc->start;
    th->arg = desc->arg;
    th->ended = desc->ended;
    {
        std::lock_guard<std::mutex> g(K(self).registry_lock);
        K(self).threads.insert(th);
    }
    try {
        // The new thread inherits the creating thread's floating-point mode,
        // and its signal mask with the interrupts held: they are handled on
        // the main thread, never beside its making of a temporary file.
        const CleanupSignalsHeld held;
        th->thread = std::thread(&thread_main, self, th);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> g(K(self).registry_lock);
        K(self).threads.erase(th);
        delete th;
        return nullptr;
    }
    return th;
}

void thread_notify_shutdown(KERNELSVC*, KTHREAD* th, int, int) {
    if (th != nullptr) th->shutdown_noticed = true;
}

void thread_release(KERNELSVC* self, KTHREAD* th) {
    {
        std::lock_guard<std::mutex> g(K(self).registry_lock);
        if (K(self).threads.erase(th) == 0) return;
    }
    if (th->thread.joinable()) th->thread.join();
    delete th;
}

}  // namespace

void end_kernel_objects(Host& host, KernelState& st) {
    std::vector<KTHREAD*> threads;
    std::vector<KEVENT*> events;
    std::vector<KPOOL*> pools;
    {
        std::lock_guard<std::mutex> g(st.registry_lock);
        threads.assign(st.threads.begin(), st.threads.end());
        events.assign(st.events.begin(), st.events.end());
        pools.assign(st.pools.begin(), st.pools.end());
        st.threads.clear();
        st.events.clear();
        st.pools.clear();
    }
    // Handlers the step registered on the main task point into its memory.
    {
        std::lock_guard<std::mutex> g(st.main_task.lock);
        for (KTASK::Registration* r : st.main_task.handlers) delete r;
        st.main_task.handlers.clear();
    }
    if (threads.empty() && events.empty() && pools.empty()) return;
    // Threads left waiting are woken with a failed wait so that they end.
    {
        std::lock_guard<std::mutex> g(st.wait_lock);
        st.ending.store(true);
        for (Sleeper* s : st.sleepers) s->cv.notify_one();
    }
    for (KTHREAD* th : threads) {
        if (th->thread.joinable()) th->thread.join();
        delete th;
    }
    for (KEVENT* ev : events) delete ev;
    for (KPOOL* p : pools) free_pool(p);
    st.ending.store(false);
    // A step that a stop or a trapped operation ends leaves its kernel
    // objects to the host, which is the host's business and says nothing to
    // a user; the count is a trace for finding leaks, under DEBUG=KERNELHELD.
    if (!host.debug_word(kKernelHeldWord)) return;
    data_message_int(host, msg::data::kKernelLeftovers,
                     {std::to_string(events.size()), std::to_string(pools.size())},
                     static_cast<int64_t>(threads.size()));
}

}  // namespace pelox::host::data

namespace pelox::host {

void install_kernel_services(Host& h) {
    using namespace data;
    KERNELSVC* k = h.ctx()->kernel;
    k->pool_create = &pool_create;
    k->pool_allocate = &pool_allocate;
    k->pool_release = &pool_release;
    k->event_create = &event_create;
    k->event_post = &event_post;
    k->event_test = &event_test;
    k->event_reset = &event_reset;
    k->event_release = &event_release;
    k->current_task = &current_task;
    k->default_task = &default_task;
    k->wait_events = &wait_events;
    k->add_exception_handler = &add_exception_handler;
    k->remove_exception_handler = &remove_exception_handler;
    k->run_protected = &run_protected;
    k->recover = &recover;
    k->query = &query;
    k->thread_create = &thread_create;
    k->thread_notify_shutdown = &thread_notify_shutdown;
    k->thread_release = &thread_release;
    k->state = state(h).kernel.get();
}

}  // namespace pelox::host
