// The word on a wait for another program's lock of a directory goes to the
// newest listening still alive, whatever order the listenings end in.
#include "host/data/library_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelox::test {
namespace {

namespace fs = std::filesystem;
using host::data::LibraryLock;
using host::data::LockWaitListener;
using host::data::LockWaitListening;

// A guard against a lock that no listener releases, not a measure of speed.
constexpr std::chrono::minutes kGiveUp{2};

// Another holder of a directory's exclusive lock, released by the listener
// that is told of the wait for it, or after kGiveUp should none be told.
class OtherHolder {
  public:
    explicit OtherHolder(const fs::path& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        guard_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            released_cv_.wait_for(lock, kGiveUp, [this] { return fd_ < 0; });
            close_locked();
        });
    }
    ~OtherHolder() {
        release();
        guard_.join();
    }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;
    bool held() const { return held_; }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        close_locked();
        released_cv_.notify_all();
    }

  private:
    void close_locked() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
    bool held_ = false;
    std::mutex mutex_;
    std::condition_variable released_cv_;
    std::thread guard_;
};

// A listener's context: its name, where it says it was told, and the
// holder it releases.
struct Told {
    std::string name;
    std::vector<std::string>* said;
    OtherHolder* holder;
};

void note_wait(void* context, const std::string&) {
    Told* told = static_cast<Told*>(context);
    told->said->push_back(told->name);
    told->holder->release();
}

// Three hosts' listenings that end out of the order they began in: the one
// made second ends first, then the newest.  The first is the only one
// alive, and it alone is told; an ended one is never told (its host would
// be gone).
TEST(LockWaitListening, TheNewestLiveListeningIsToldWhateverOrderTheyEndIn) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("pelox-lock-listen-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    OtherHolder holder(dir);
    ASSERT_TRUE(holder.held());
    std::vector<std::string> said;
    Told first{"first", &said, &holder}, second{"second", &said, &holder},
        third{"third", &said, &holder};
    LockWaitListening first_listening(LockWaitListener{&note_wait, &first});
    auto second_listening =
        std::make_unique<LockWaitListening>(LockWaitListener{&note_wait, &second});
    auto third_listening =
        std::make_unique<LockWaitListening>(LockWaitListener{&note_wait, &third});
    second_listening.reset();
    third_listening.reset();

    {
        const LibraryLock lock(dir.string(), LibraryLock::Mode::kShared);
        EXPECT_TRUE(lock.held());
    }
    EXPECT_EQ(said, std::vector<std::string>{"first"});
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pelox::test
