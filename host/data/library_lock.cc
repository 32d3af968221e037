// The advisory lock of a library's directory.
#include "host/data/library_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pelox::host::data {

namespace {

// Pelox's own runs hold a directory's lock for a rename or the opening of a
// pair: far less than this.  A wait this long is another program's lock,
// worth a word in the log.
constexpr std::chrono::milliseconds kWaitBeforeNotice{1000};
// How often the lock is tried until then.
constexpr std::chrono::milliseconds kRetryInterval{20};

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

// Takes the lock that another process holds: tried again for a moment, then
// said once and waited for as long as it takes.  Returns flock's result.
int wait_for_lock(int fd, int op, const std::string& dir) {
    const auto tell_at = std::chrono::steady_clock::now() + kWaitBeforeNotice;
    while (std::chrono::steady_clock::now() < tell_at) {
        std::this_thread::sleep_for(kRetryInterval);
        if (flock(fd, op | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK) return -1;
    }
    tell_listener(dir);
    int rc = 0;
    do {
        rc = flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

LibraryLock::LibraryLock(const std::string& dir, Mode mode) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    const int op = mode == Mode::kExclusive ? LOCK_EX : LOCK_SH;
    int rc = flock(fd_, op | LOCK_NB);
    if (rc != 0 && errno == EWOULDBLOCK) rc = wait_for_lock(fd_, op, dir);
    if (rc != 0) {
        // No locks here (some network file systems): go on without.
        ::close(fd_);
        fd_ = -1;
    }
}

LibraryLock::~LibraryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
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
