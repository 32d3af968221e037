// A directory's lock keeps writers apart from one another and from readers,
// and lets readers in together; the word on a wait for another run's lock
// goes to the newest listening still alive, whatever order the listenings
// end in.
#include "host/data/library_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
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

// Another run that writes in a directory (a lock of pelox's own kind on the
// byte a writer stands on), released by the listener that is told of the
// wait for it, or after kGiveUp should none be told.
class OtherHolder {
  public:
    explicit OtherHolder(const fs::path& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        struct flock l = {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_start = 1;
        l.l_len = 1;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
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

// Threads of one process lock as runs do (each lock its own open file):
// while a writer is in, no one else is; readers are in together.  A user's
// flock on the directory, held throughout, keeps none of them out.
TEST(LibraryLock, WritersAreAloneAndReadersTogether) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("pelox-lock-apart-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int users = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(users, LOCK_EX | LOCK_NB), 0);
    std::mutex mutex;
    int writers_in = 0, readers_in = 0, most_readers = 0, faults = 0;
    auto work = [&](LibraryLock::Mode mode) {
        for (int k = 0; k < 30; ++k) {
            const LibraryLock lock(dir.string(), mode);
            const bool writer = mode == LibraryLock::Mode::kExclusive;
            {
                std::lock_guard<std::mutex> g(mutex);
                if (!lock.held() || writers_in > 0 || (writer && readers_in > 0)) ++faults;
                (writer ? writers_in : readers_in)++;
                most_readers = std::max(most_readers, readers_in);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(writer ? 300 : 3000));
            std::lock_guard<std::mutex> g(mutex);
            (writer ? writers_in : readers_in)--;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            work, t % 2 == 0 ? LibraryLock::Mode::kExclusive : LibraryLock::Mode::kShared);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(faults, 0);
    EXPECT_GT(most_readers, 1);
    ::close(users);
    fs::remove_all(dir);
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
