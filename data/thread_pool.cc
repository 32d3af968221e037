// The worker-thread pool: slots with work, error, quit and ended events; the
// calling thread reads into the slots in a fixed turn and polls, workers sum.
#include "data/thread_pool.h"

#include <thread>

#include "core/host/host_bindings.h"
#include "core/host/worker_threads.h"

using pelox::core::g_kernelsvc;

namespace pelox::data {

namespace {

constexpr uint32_t kWorkerFailedCode = 0x803fc002;
constexpr uint32_t kThreadRecoveredCode = 0x803fc009;
constexpr uint32_t kPoolAllocFlags = 0x80000000u;
constexpr int kQueryAfterRecovery = 33;
constexpr uint32_t kQueryFlags = 0x11000000u;

struct THREADSLOT {
    void* arg;
    int (*worker)(void*);
    void (*at_exit)(void*);
    KEVENT* work_event;
    KEVENT* error_event;
    KEVENT* ended_event;
    KEVENT* quit_event;
    KRECOVERY* recovery;
    int32_t status;
    void* handler;
};

struct PoolControl {
    int32_t threads_exist;
    KTHREAD** threads;
    THREADSLOT* slots;
};

KERNELSVC* K() { return g_kernelsvc; }

bool is_set(KEVENT* ev, uint32_t* code = nullptr) {
    return ev != nullptr && K()->event_test(K(), ev, code) != 0;
}

int pool_exception_handler(KTASK* task, void* context, int32_t code, int64_t extra) {
    auto* slot = static_cast<THREADSLOT*>(context);
    slot->status = code + 1;
    K()->recover(K(), task, slot->recovery, code + 1, extra);
    return 2;
}

int run_worker(void* arg) {
    auto* slot = static_cast<THREADSLOT*>(arg);
    return slot->worker(slot->arg);
}

int pool_thread_main(void* arg) {
    auto* slot = static_cast<THREADSLOT*>(arg);
    KERNELSVC* k = K();
    KTASK* task = k->current_task(k);
    if (slot->handler == nullptr)
        slot->handler = k->add_exception_handler(k, task, &pool_exception_handler, slot);
    KEVENT* waits[2] = {slot->work_event, slot->quit_event};
    for (;;) {
        int index = -1;
        k->wait_events(k, task, 2, waits, &index, 0, kWaitForever);
        if (index < 0) {
            k->event_post(k, slot->error_event, kThreadRecoveredCode);
            break;
        }
        if (is_set(slot->quit_event)) break;
        slot->status = 0;
        int result = 0;
        const int rc = k->run_protected(k, task, slot->recovery, &run_worker, slot, &result);
        if (rc != 0) {
            uint64_t word = 0;
            k->query(k, kQueryAfterRecovery, &word, kQueryFlags);
            k->event_post(k, slot->error_event, kThreadRecoveredCode);
            break;
        }
        if (result != 0) {
            k->event_post(k, slot->error_event, kWorkerFailedCode);
            break;
        }
        k->event_reset(k, slot->work_event);
    }
    if (slot->at_exit != nullptr) slot->at_exit(slot->arg);
    if (slot->handler != nullptr) k->remove_exception_handler(k, task, slot->handler);
    slot->handler = nullptr;
    if (is_set(slot->quit_event)) k->event_reset(k, slot->quit_event);
    if (is_set(slot->work_event)) k->event_reset(k, slot->work_event);
    return 0;
}

// A set error event ends the run: 56 for a failing worker, else 55.
int error_result(const THREADSLOT& slot) {
    uint32_t code = 0;
    if (!is_set(slot.error_event, &code)) return 0;
    return code == kWorkerFailedCode ? POOL_NO_RESOURCES : POOL_FAILED;
}

int status_result(int32_t status) {
    if (status >= 1 && status <= 9) return 42 + status;
    if (status >= 11 && status <= 13) return 41 + status;
    return POOL_FAILED;
}

bool job_is_valid(const THREADJOB* job) {
    if (job == nullptr || job->count <= 0 || job->args == nullptr || job->reader == nullptr ||
        job->worker == nullptr)
        return false;
    for (int i = 0; i < job->count; ++i) {
        if (job->args[i] == nullptr) return false;
    }
    return true;
}

// The kernel pool of a run and what is allocated in it: the control
// record, a thread handle per slot (null until the slot's thread starts)
// and the slots.
struct Pool {
    KPOOL* pool = nullptr;
    PoolControl* control = nullptr;
    KTHREAD** threads = nullptr;
    THREADSLOT* slots = nullptr;
    int count = 0;
};

// The pool and its records; false (the pool released) when any is missing.
bool create_pool(KERNELSVC* k, int count, Pool* p) {
    p->count = count;
    p->pool = k->pool_create(k, 0, "Main Thread pool");
    if (p->pool == nullptr) return false;
    p->control = static_cast<PoolControl*>(
        k->pool_allocate(k, p->pool, sizeof(PoolControl), kPoolAllocFlags));
    p->threads = p->control ? static_cast<KTHREAD**>(k->pool_allocate(
                                  k, p->pool, sizeof(KTHREAD*) * count, kPoolAllocFlags))
                            : nullptr;
    p->slots = p->threads ? static_cast<THREADSLOT*>(k->pool_allocate(
                                k, p->pool, sizeof(THREADSLOT) * count, kPoolAllocFlags))
                          : nullptr;
    if (p->slots == nullptr) {
        k->pool_release(k, p->pool);
        return false;
    }
    p->control->threads = p->threads;
    p->control->slots = p->slots;
    return true;
}

// The events and recovery record of each slot, with its piece of the job.
int create_slots(KERNELSVC* k, Pool& p, const THREADJOB* job) {
    for (int i = 0; i < p.count; ++i) {
        THREADSLOT& s = p.slots[i];
        s.work_event = k->event_create(k, nullptr);
        s.error_event = k->event_create(k, nullptr);
        s.quit_event = k->event_create(k, nullptr);
        s.ended_event = k->event_create(k, nullptr);
        s.recovery = static_cast<KRECOVERY*>(
            k->pool_allocate(k, p.pool, sizeof(KRECOVERY), kPoolAllocFlags));
        s.worker = job->worker;
        s.at_exit = job->at_exit;
        s.arg = job->args[i];
        if (!s.work_event || !s.error_event || !s.quit_event || !s.ended_event || !s.recovery)
            return POOL_NO_RESOURCES;
    }
    return POOL_OK;
}

// The first error of a started slot, else POOL_OK.
int any_error(const Pool& p) {
    for (int i = 0; i < p.count; ++i) {
        if (p.threads[i] == nullptr) continue;
        if (const int r = error_result(p.slots[i]); r != POOL_OK) return r;
    }
    return POOL_OK;
}

// Waits until every started slot is idle again, or one failed.
int wait_until_idle(const Pool& p) {
    int result = POOL_OK;
    for (int i = 0; i < p.count && result == POOL_OK;) {
        result = p.threads[i] != nullptr ? error_result(p.slots[i]) : POOL_OK;
        if (result != POOL_OK) break;
        if (p.threads[i] != nullptr && is_set(p.slots[i].work_event)) {
            std::this_thread::yield();
            i = 0;
            continue;
        }
        ++i;
    }
    return result;
}

// The calling thread reads the work into the slots in turn, 0, 1, ...,
// count-1, 0, ...: the n-th piece always goes to slot n mod count, so what
// each slot sums, and in which order, depends on the work alone and never
// on which thread happened to be idle first.  A slot's thread starts when
// the slot gets its first piece: a short job starts only the threads it
// uses, a job of one piece none.  The last (possibly partial) piece goes
// too.
int deal_pieces(KERNELSVC* k, Pool& p, THREADJOB* job) {
    int result = POOL_OK;
    for (int next = 0; result == POOL_OK; next = next + 1 < p.count ? next + 1 : 0) {
        THREADSLOT& s = p.slots[next];
        // Wait until the slot's thread has finished its last piece.
        while (p.threads[next] != nullptr && is_set(s.work_event)) {
            result = any_error(p);
            if (result != POOL_OK) break;
            std::this_thread::yield();
        }
        if (result != POOL_OK) break;
        int out = 0;
        job->reader(s.arg, &out);
        if (out == -1 && !p.control->threads_exist) {
            // The whole job is one piece: slot 0 sums it here, in the order
            // its thread would, and no thread starts at all.
            if (job->worker(s.arg) != 0) result = POOL_NO_RESOURCES;
            break;
        }
        if (p.threads[next] == nullptr) {
            KTHREADDESC desc{&pool_thread_main, &s, s.ended_event, {nullptr, nullptr, nullptr}};
            p.threads[next] = k->thread_create(k, &desc);
            if (p.threads[next] == nullptr) {
                result = POOL_NO_RESOURCES;
                break;
            }
            p.control->threads_exist = 1;
            core::note_worker_threads(next + 1);
        }
        k->event_post(k, s.work_event, 0);
        if (out == -1) {
            result = wait_until_idle(p);
            break;
        }
        if (out == 1) {
            result = POOL_FAILED;
            break;
        }
    }
    return result;
}

// Shuts every started thread down; a faulted slot's status or a set error
// event decides the result.
int shut_down(KERNELSVC* k, Pool& p, int result) {
    if (!p.control->threads_exist) return result;
    for (int i = 0; i < p.count; ++i) {
        THREADSLOT& s = p.slots[i];
        if (p.threads[i] == nullptr) continue;
        if (result > POOL_BAD_JOB && s.status != 0) result = status_result(s.status);
        k->thread_notify_shutdown(k, p.threads[i], 0, 0);
        k->event_post(k, s.quit_event, 0);
        while (!is_set(s.ended_event)) std::this_thread::yield();
        if (is_set(s.error_event)) {
            if (result < POOL_FAILED) result = POOL_FAILED;
            k->event_reset(k, s.error_event);
        }
        k->thread_release(k, p.threads[i]);
    }
    p.control->threads_exist = 0;
    return result;
}

// Ends the arguments of slots whose thread never started, then releases
// the events and the pool.
void release_pool(KERNELSVC* k, Pool& p) {
    for (int i = 0; i < p.count; ++i) {
        if (p.threads[i] == nullptr && p.slots[i].at_exit != nullptr && p.slots[i].arg != nullptr)
            p.slots[i].at_exit(p.slots[i].arg);
    }
    for (int i = 0; i < p.count; ++i) {
        THREADSLOT& s = p.slots[i];
        for (KEVENT* ev : {s.work_event, s.error_event, s.quit_event, s.ended_event}) {
            if (ev != nullptr) k->event_release(k, ev);
        }
    }
    k->pool_release(k, p.pool);
}

}  // namespace

const char* thread_pool_result_name(int result) {
    switch (result) {
        case POOL_OK:
            return "ok";
        case POOL_BAD_JOB:
            return "bad job";
        case POOL_FAILED:
            return "failed";
        case POOL_NO_RESOURCES:
            return "no resources or worker failed";
        default:
            return result > 42 && result < 55 ? "thread fault" : "unknown";
    }
}

int run_thread_pool(THREADJOB* job) {
    if (!job_is_valid(job)) return POOL_BAD_JOB;
    KERNELSVC* k = K();
    Pool p;
    if (!create_pool(k, job->count, &p)) return POOL_NO_RESOURCES;
    int result = create_slots(k, p, job);
    if (result == POOL_OK) result = deal_pieces(k, p, job);
    result = shut_down(k, p, result);
    release_pool(k, p);
    return result;
}

}  // namespace pelox::data
