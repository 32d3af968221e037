// Worker threads fed from a queue, for a producer that hands out pieces of
// work as it reads them: a thread that is slow, or not scheduled for a while,
// holds up only the piece it has, and the producer runs waiting pieces
// itself while it waits.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelox::host::data {

class WorkQueue {
  public:
    // Up to `workers` threads (fewer when a thread cannot be started).
    explicit WorkQueue(int workers);
    // Waits for the tasks given, then ends the threads.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues a task (which must not throw), run by the first thread free; on
    // the calling thread when there is no worker.
    void push(std::function<void()> task);
    // Returns once `ready()` holds, running queued tasks on the calling
    // thread meanwhile.  ready() is asked again each time a task ends.
    void wait_until(const std::function<bool()>& ready);
    // Returns once every task given has ended.
    void wait_idle();

  private:
    void work();
    // Runs the task, then counts it ended; `hold` is locked before and after.
    void run_task(std::function<void()>& task, std::unique_lock<std::mutex>& hold);

    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> tasks_;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace pelox::host::data
