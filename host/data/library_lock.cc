// The lock of a library's directory, of pelox's own kind.
//
// A directory can be opened for reading only, and a lock of pelox's own kind
// (own_lock.h) on it is then a shared one: every lock here is shared, on one
// of two bytes, and who is in is found by asking the system which locks of
// other open files stand in the way.  A reader stands on byte 0, a writer on
// byte 1.  A writer that finds another writer on byte 1 steps back and tries
// again a moment later; one that finds none is in, once the readers on byte
// 0 have gone (new ones step back when they find it).  A reader that finds a
// writer on byte 1 steps back.  Each stands on its byte before it looks, so
// that of two that come at once, at least one sees the other: never two
// writers, nor a writer and a reader, are in at once.
#include "host/data/library_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "host/data/own_lock.h"

namespace pelox::host::data {

namespace {

constexpr off_t kReaderByte = 0;
constexpr off_t kWriterByte = 1;

// Pelox's own runs hold a directory's lock for a rename or the opening of a
// pair: far less than this.  A wait this long is worth a word in the log.
constexpr std::chrono::milliseconds kWaitBeforeNotice{1000};
// How long a lock that stepped back waits before it tries again: at random
// up to this, so that two writers that met do not meet again.
constexpr int kRetryMicroseconds = 20000;

// The live listenings with their listeners, oldest first.  Each removes its
// own entry as it ends, so that listenings may end in any order (hosts of
// one process need not end in reverse) and no ended one is ever told.
std::mutex g_listener_mutex;
std::vector<std::pair<const LockWaitListening*, LockWaitListener>> g_listenings;

void tell_listener(const std::string& dir) {
    LockWaitListener listener;
    {
        std::lock_guard<std::mutex> guard(g_listener_mutex);
        if (!g_listenings.empty()) listener = g_listenings.back().second;
    }
    if (listener.waiting != nullptr) listener.waiting(listener.context, dir);
}

void pause_a_moment() {
    thread_local std::minstd_rand random(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> micro(kRetryMicroseconds / 4, kRetryMicroseconds);
    std::this_thread::sleep_for(std::chrono::microseconds(micro(random)));
}

enum class Attempt { kIn, kStepBack, kNoLocks };

// One try of a reader: on its byte, in unless a writer is on the writer's.
Attempt try_reader(int fd) {
    if (take_own_lock(fd, OwnLockKind::kShared, kReaderByte, 1) != 0) return Attempt::kNoLocks;
    if (own_lock_in_the_way(fd, kWriterByte, 1) < 0) return Attempt::kIn;
    release_own_lock(fd, kReaderByte, 1);
    return Attempt::kStepBack;
}

// One try of a writer to stand alone on the writer's byte.
Attempt try_writer(int fd) {
    if (take_own_lock(fd, OwnLockKind::kShared, kWriterByte, 1) != 0) return Attempt::kNoLocks;
    if (own_lock_in_the_way(fd, kWriterByte, 1) < 0) return Attempt::kIn;
    release_own_lock(fd, kWriterByte, 1);
    return Attempt::kStepBack;
}

// Tries until in, saying once, after a while, that it waits for `dir`.
// False where the file system has no locks.
template <typename Try>
bool wait_until_in(const std::string& dir, Try attempt) {
    const auto tell_at = std::chrono::steady_clock::now() + kWaitBeforeNotice;
    bool told = false;
    for (;;) {
        const Attempt a = attempt();
        if (a != Attempt::kStepBack) return a == Attempt::kIn;
        if (!told && std::chrono::steady_clock::now() >= tell_at) {
            tell_listener(dir);
            told = true;
        }
        pause_a_moment();
    }
}

}  // namespace

LibraryLock::LibraryLock(const std::string& dir, Mode mode) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    bool in = false;
    if (mode == Mode::kShared) {
        in = wait_until_in(dir, [this] { return try_reader(fd_); });
    } else {
        in = wait_until_in(dir, [this] { return try_writer(fd_); }) && wait_until_in(dir, [this] {
                 return own_lock_in_the_way(fd_, kReaderByte, 1) < 0 ? Attempt::kIn
                                                                     : Attempt::kStepBack;
             });
    }
    if (!in) {
        // No locks here (some network file systems): go on without.
        ::close(fd_);
        fd_ = -1;
    }
}

LibraryLock::~LibraryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the open file lets go of its locks
}

LockWaitListening::LockWaitListening(LockWaitListener listener) {
    std::lock_guard<std::mutex> guard(g_listener_mutex);
    g_listenings.emplace_back(this, listener);
}

LockWaitListening::~LockWaitListening() {
    std::lock_guard<std::mutex> guard(g_listener_mutex);
    std::erase_if(g_listenings, [this](const auto& entry) { return entry.first == this; });
}

}  // namespace pelox::host::data
