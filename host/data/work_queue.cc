// Worker threads fed from a queue.
#include "host/data/work_queue.h"

#include <system_error>
#include <utility>

namespace pelox::host::data {

// Starts tasks from the front of one deque, on worker threads and on a thread that waits. lock_
// guards tasks_, running_ and stopping_; queued_ wakes workers for a new task or the end, ended_
// wakes waiters. When no thread could be started, push runs the task itself.
WorkQueue::WorkQueue(int workers) {
    for (int i = 0; i < workers; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

WorkQueue::~WorkQueue() {
    wait_idle();
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& w : workers_) w.join();
}

void WorkQueue::run_task(std::function<void()>& task, std::unique_lock<std::mutex>& hold) {
    ++running_;
    // Unlocked for the call, so that other threads can take tasks and the task itself may push
    // more.
    hold.unlock();
    task();
    hold.lock();
    --running_;
    ended_.notify_all();
}

void WorkQueue::work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        queued_.wait(hold, [&] { return stopping_ || !tasks_.empty(); });
        // Empty here means stopping_ is set; tasks still queued would be run first.
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        run_task(task, hold);
    }
}

void WorkQueue::push(std::function<void()> task) {
    if (workers_.empty()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void WorkQueue::wait_until(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> hold(lock_);
    while (!ready()) {
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            run_task(task, hold);
        } else {
            ended_.wait(hold);
        }
    }
}

// Not for use inside a queued task, whose own count keeps running_ above zero.
void WorkQueue::wait_idle() {
    wait_until([this] { return tasks_.empty() && running_ == 0; });
}

}  // namespace pelox::host::data
