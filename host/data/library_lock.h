// A member's CSV file and its sidecar are one unit: a writer renames the two
// into place under an exclusive lock of the library's directory, a reader
// opens the two under a shared one, so that every pelox process sees a
// member's pair from one write, however many runs write it at once.  The
// lock is advisory and of pelox's own kind (own_lock.h), so that a user's
// flock on the directory (`flock DIR command`) neither keeps pelox waiting
// nor is kept waiting by it; where the file system has no locks, the pair
// is renamed and opened without it.  A lock that has waited a moment for
// another run says so, once, through the listener the host installs, and
// waits on.
#pragma once

#include <string>

namespace pelox::host::data {

class LibraryLock {
  public:
    enum class Mode { kShared, kExclusive };
    // Waits for the lock.
    LibraryLock(const std::string& dir, Mode mode);
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    // Whether the lock is held (false where the file system has none).
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Told by a lock that has waited a moment for another process, before it
// waits on: the directory whose lock it waits for.
struct LockWaitListener {
    void (*waiting)(void* context, const std::string& dir) = nullptr;
    void* context = nullptr;
};

// While alive, every lock of the process that waits tells `listener`,
// unless a listening made later is alive too: the newest live listening is
// told, whatever order the listenings end in.
class LockWaitListening {
  public:
    explicit LockWaitListening(LockWaitListener listener);
    ~LockWaitListening();
    LockWaitListening(const LockWaitListening&) = delete;
    LockWaitListening& operator=(const LockWaitListening&) = delete;
};

}  // namespace pelox::host::data
