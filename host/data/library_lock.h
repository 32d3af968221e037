// A member's CSV file and its sidecar are one unit: a writer renames the two
// into place under an exclusive lock of the library's directory, a reader
// opens the two under a shared one, so that every pelox process sees a
// member's pair from one write, however many runs write it at once.  The
// lock is advisory (flock on the directory); where the file system has none,
// the pair is renamed and opened without it.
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

}  // namespace pelox::host::data
