// The kernel services under a reader that hands blocks of observations to
// worker threads through events, the way the threaded moment computation
// does: equal sums for any number of workers, and a faulting or failing
// worker reported as a status with every thread ended.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/data/reading_pass.h"
#include "host/data/data_state.h"
#include "host/data/kernel_state.h"
#include "host/step/fp_traps.h"
#include "tests/host/data/data_fixture.h"

using pelox::core::ReadingPass;

namespace pelox::test {
namespace {

constexpr int kBlockRows = 64;
constexpr int kColumns = 3;
constexpr uint32_t kWorkerFailed = 0x803fc002;
constexpr uint32_t kThreadFailed = 0x803fc009;

// One worker's argument: the block the reader fills and the worker's sums.
struct Work {
    double block[kBlockRows * kColumns];
    int rows = 0;
    double sums[kColumns] = {};
    int blocks = 0;
    int fail_at_block = -1;        // the worker returns 1 at this block
    int fault_at_block = -1;       // the worker divides by zero at this block
    bool interrupts_held = false;  // SIGTERM was blocked where the worker ran
};

int sum_block(void* p) {
    auto* w = static_cast<Work*>(p);
    if (w->blocks == w->fail_at_block) return 1;
    if (w->blocks == w->fault_at_block) {
        volatile double zero = 0.0;
        w->sums[0] += 1.0 / zero;
    }
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < w->rows; ++r) w->sums[c] += w->block[c * kBlockRows + r];
    ++w->blocks;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    w->interrupts_held = sigismember(&mask, SIGTERM) == 1;
    return 0;
}

struct Slot {
    KERNELSVC* k = nullptr;
    Work* work = nullptr;
    KEVENT* busy = nullptr;
    KEVENT* error = nullptr;
    KEVENT* quit = nullptr;
    KEVENT* ended = nullptr;
    KTHREAD* thread = nullptr;
    KRECOVERY recovery{};
    int status = 0;
};

int on_fault(KTASK* task, void* context, int32_t code, int64_t extra) {
    auto* s = static_cast<Slot*>(context);
    s->status = code + 1;
    s->k->recover(s->k, task, &s->recovery, code + 1, extra);
    return 2;
}

int worker_thread(void* p) {
    auto* s = static_cast<Slot*>(p);
    KERNELSVC* k = s->k;
    KTASK* task = k->current_task(k);
    void* handler = k->add_exception_handler(k, task, &on_fault, s);
    for (;;) {
        KEVENT* events[2] = {s->busy, s->quit};
        int index = -1;
        if (k->wait_events(k, task, 2, events, &index, 0, kWaitForever) != KSTATUS_OK) {
            k->event_post(k, s->error, kThreadFailed);
            break;
        }
        if (k->event_test(k, s->quit, nullptr)) break;
        int result = 0;
        if (k->run_protected(k, task, &s->recovery, &sum_block, s->work, &result) != 0) {
            k->event_post(k, s->error, kThreadFailed);
            break;
        }
        if (result != 0) {
            k->event_post(k, s->error, kWorkerFailed);
            break;
        }
        k->event_reset(k, s->busy);
    }
    k->remove_exception_handler(k, task, handler);
    return 0;
}

class KernelTest : public DataTest {
  protected:
    void SetUp() override {
        DataTest::SetUp();
        std::string csv = "a,b,c\n";
        for (int i = 0; i < 1000; ++i) {
            // Quarters: every partial sum is exact, whatever the order.
            csv += std::to_string((i * 7 % 13) * 0.25) + "," + std::to_string((i % 5) * 0.5) + "," +
                   std::to_string(i) + "\n";
        }
        write_file("obs.csv", csv);
        k_ = host_.ctx()->kernel;
    }

    // Fills w's block with the next rows; false at the end of the data.
    bool read_block(ReadingPass& pass, Work* w) {
        w->rows = 0;
        while (w->rows < kBlockRows && pass.current() != nullptr) {
            pass.fetch(w->block + w->rows);
            ++w->rows;
            pass.next();
        }
        return pass.current() != nullptr;
    }

    // Sums the data set with `workers` threads (0: on this thread); returns
    // 0, or the error code a slot posted.
    uint32_t run(int workers, std::vector<Work>& works, double sums[kColumns]) {
        ReadingPass pass;
        pass.open(input("obs"), kColumns);
        for (int c = 0; c < kColumns; ++c) pass.bind_at_offset(c + 1, int64_t{8} * kBlockRows * c);
        pass.end_binding();
        pass.rewind();
        pass.next();
        uint32_t failure = 0;
        if (workers == 0) {
            works.resize(1);
            bool more = true;
            while (more) {
                more = read_block(pass, &works[0]);
                sum_block(&works[0]);
            }
        } else {
            works.resize(static_cast<size_t>(workers));
            slots_.assign(static_cast<size_t>(workers), Slot{});
            for (int i = 0; i < workers; ++i) {
                Slot& s = slots_[static_cast<size_t>(i)];
                s.k = k_;
                s.work = &works[static_cast<size_t>(i)];
                s.busy = k_->event_create(k_, nullptr);
                s.error = k_->event_create(k_, nullptr);
                s.quit = k_->event_create(k_, nullptr);
                s.ended = k_->event_create(k_, nullptr);
                KTHREADDESC desc{&worker_thread, &s, s.ended, {}};
                s.thread = k_->thread_create(k_, &desc);
                EXPECT_NE(s.thread, nullptr);
            }
            bool more = true;
            while (more && failure == 0) {
                // The first idle slot takes the next block.
                Slot* idle = nullptr;
                while (idle == nullptr && failure == 0) {
                    for (Slot& s : slots_) {
                        uint32_t code = 0;
                        if (k_->event_test(k_, s.error, &code)) failure = code;
                        if (idle == nullptr && !k_->event_test(k_, s.busy, nullptr)) idle = &s;
                    }
                }
                if (failure != 0) break;
                more = read_block(pass, idle->work);
                k_->event_post(k_, idle->busy, 0);
            }
            // Wait until every slot is idle or one failed.
            for (bool busy = true; busy && failure == 0;) {
                busy = false;
                for (Slot& s : slots_) {
                    uint32_t code = 0;
                    if (k_->event_test(k_, s.error, &code)) failure = code;
                    busy = busy || k_->event_test(k_, s.busy, nullptr);
                }
            }
            for (Slot& s : slots_) {
                k_->thread_notify_shutdown(k_, s.thread, 0, 0);
                k_->event_post(k_, s.quit, 0);
                while (!k_->event_test(k_, s.ended, nullptr)) {
                }
                k_->thread_release(k_, s.thread);
                for (KEVENT* e : {s.busy, s.error, s.quit, s.ended}) k_->event_release(k_, e);
            }
        }
        for (int c = 0; c < kColumns; ++c) {
            sums[c] = 0;
            for (const Work& w : works) sums[c] += w.sums[c];
        }
        return failure;
    }

    int live_threads() {
        auto& st = *host::data::state(host_).kernel;
        std::lock_guard<std::mutex> g(st.registry_lock);
        return static_cast<int>(st.threads.size() + st.events.size());
    }

    KERNELSVC* k_ = nullptr;
    std::vector<Slot> slots_;
};

TEST_F(KernelTest, AnyNumberOfWorkersGivesTheSameSums) {
    std::vector<std::vector<double>> results;
    for (int workers : {0, 1, 2, 7}) {
        std::vector<Work> works;
        double sums[kColumns];
        ASSERT_EQ(run(workers, works, sums), 0u) << workers;
        results.emplace_back(sums, sums + kColumns);
        int blocks = 0;
        for (const Work& w : works) blocks += w.blocks;
        EXPECT_EQ(blocks, (1000 + kBlockRows - 1) / kBlockRows) << workers;
        EXPECT_EQ(live_threads(), 0) << workers;
    }
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    EXPECT_EQ(results[0][2], 999.0 * 1000.0 / 2.0);
}

// A worker thread holds the interrupts that remove the run's temporary
// files: they are handled on the thread that makes those files, which holds
// them only while it makes one.  Once a signal sent to the process reached
// a worker while the main thread held it, and the handler ran between a
// file's making and its mark, leaving the file behind.
TEST_F(KernelTest, WorkersLeaveTheInterruptsToTheCallingThread) {
    std::vector<Work> works;
    double sums[kColumns];
    ASSERT_EQ(run(2, works, sums), 0u);
    for (const Work& w : works) {
        if (w.blocks > 0) {
            EXPECT_TRUE(w.interrupts_held);
        }
    }
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
}

TEST_F(KernelTest, AFaultInAWorkerBecomesItsStatusAndEveryThreadEnds) {
    host::TrapScope traps(true);
    std::vector<Work> works(3);
    // The first slot always gets the first block.
    works[0].fault_at_block = 0;
    double sums[kColumns];
    EXPECT_EQ(run(3, works, sums), kThreadFailed);
    EXPECT_EQ(slots_[0].status, KFAULT_FP_DIVIDE + 1);
    EXPECT_EQ(slots_[1].status, 0);
    EXPECT_EQ(live_threads(), 0);
}

TEST_F(KernelTest, AFailingWorkerIsReportedAndTheOthersStillEnd) {
    std::vector<Work> works(4);
    works[0].fail_at_block = 0;
    double sums[kColumns];
    EXPECT_EQ(run(4, works, sums), kWorkerFailed);
    EXPECT_EQ(live_threads(), 0);
    host_.set_option("DEBUG", "kernelheld");
    host::data::end_data_step(host_, 0);
    host_.set_option("DEBUG", "");
    EXPECT_EQ(count_messages(230, 112), 0) << "nothing was left for the host to clean up";
}

// A post wakes the threads waiting for that event, and only for it: a
// timed wait for one event ends with that event's index when another
// thread posts it, and times out while only other events are posted.
TEST_F(KernelTest, APostEndsTheWaitsForItsEventAndNoOther) {
    KEVENT* a = k_->event_create(k_, nullptr);
    KEVENT* b = k_->event_create(k_, nullptr);
    KEVENT* c = k_->event_create(k_, nullptr);
    KTASK* task = k_->current_task(k_);
    KEVENT* waits[2] = {a, b};
    int index = -1;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        k_->event_post(k_, c, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        k_->event_post(k_, b, 7);
    });
    EXPECT_EQ(k_->wait_events(k_, task, 2, waits, &index, 0, 10000), KSTATUS_OK);
    poster.join();
    EXPECT_EQ(index, 1);
    uint32_t code = 0;
    EXPECT_EQ(k_->event_test(k_, b, &code), 1);
    EXPECT_EQ(code, 7u);
    k_->event_reset(k_, b);
    std::thread other([&] { k_->event_post(k_, c, 0); });
    EXPECT_EQ(k_->wait_events(k_, task, 2, waits, &index, 0, 50), KSTATUS_TIMEOUT);
    other.join();
    EXPECT_EQ(index, -1);
    for (KEVENT* ev : {a, b, c}) k_->event_release(k_, ev);
}

TEST_F(KernelTest, RecoveryOnTheCallingThreadAndLeftoversAtTheStepEnd) {
    // Without a handler a fault is still contained, as an unrecovered status;
    // a step stop on the main thread still ends the step.
    int result = -1;
    auto fault = [](void*) -> int { throw host::FloatFault{"floating-point overflow"}; };
    EXPECT_EQ(
        static_cast<uint32_t>(k_->run_protected(k_, nullptr, nullptr, fault, nullptr, &result)),
        KSTATUS_UNRECOVERED);
    auto stop = [](void*) -> int { throw host::StepStop{1016}; };
    EXPECT_THROW(k_->run_protected(k_, nullptr, nullptr, stop, nullptr, &result), host::StepStop);
    // Objects a step forgets are released when it ends; a thread still
    // waiting is woken and joined.  Their count is a debug trace, written
    // only under DEBUG=KERNELHELD: a stopped step leaves them to the host
    // as a matter of course, which tells a user nothing.
    Slot s;
    s.k = k_;
    Work w;
    s.work = &w;
    KTHREADDESC desc{&worker_thread, &s, nullptr, {}};
    auto leave_objects = [&] {
        s.busy = k_->event_create(k_, nullptr);
        s.error = k_->event_create(k_, nullptr);
        s.quit = k_->event_create(k_, nullptr);
        ASSERT_NE(k_->thread_create(k_, &desc), nullptr);
        KPOOL* pool = k_->pool_create(k_, 0, "Main Thread pool");
        auto* block = static_cast<unsigned char*>(k_->pool_allocate(k_, pool, 100, 0x80000000));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0] | block[99], 0) << "pool blocks come zero-filled";
    };
    leave_objects();
    host::data::end_data_step(host_, 0);
    EXPECT_EQ(count_messages(230, 112), 0);
    EXPECT_EQ(live_threads(), 0);
    host_.set_option("DEBUG", "zacorr, KernelHeld");
    leave_objects();
    host::data::end_data_step(host_, 0);
    EXPECT_EQ(count_messages(230, 112), 1);
    EXPECT_EQ(live_threads(), 0);
    host_.set_option("DEBUG", "");
    host_.fail_service("kernel_thread", 1);
    EXPECT_EQ(k_->thread_create(k_, &desc), nullptr);
}

}  // namespace
}  // namespace pelox::test
