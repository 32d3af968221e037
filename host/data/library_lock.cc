// The advisory lock of a library's directory.
#include "host/data/library_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pelox::host::data {

LibraryLock::LibraryLock(const std::string& dir, Mode mode) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    const int op = mode == Mode::kExclusive ? LOCK_EX : LOCK_SH;
    int rc = 0;
    do {
        rc = flock(fd_, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // No locks here (some network file systems): go on without.
        ::close(fd_);
        fd_ = -1;
    }
}

LibraryLock::~LibraryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace pelox::host::data
