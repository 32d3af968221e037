// Open file description locks on whole byte ranges.
#include "host/data/own_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace pelox::host::data {

namespace {

// Each fcntl request below is built here, with offsets counted from the file's start, so the
// descriptor's current position plays no part; a length of 0 reaches to the end of the file,
// however far it grows.
struct flock range(short type, off_t start, off_t length) {
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = length;
    l.l_pid = 0;  // an open file description lock asks for 0
    return l;
}

short lock_type(OwnLockKind kind) { return kind == OwnLockKind::kExclusive ? F_WRLCK : F_RDLCK; }

}  // namespace

int take_own_lock(int fd, OwnLockKind kind, off_t start, off_t length) {
    struct flock l = range(lock_type(kind), start, length);
    return fcntl(fd, F_OFD_SETLK, &l);
}

void release_own_lock(int fd, off_t start, off_t length) {
    struct flock l = range(F_UNLCK, start, length);
    fcntl(fd, F_OFD_SETLK, &l);
}

int wait_for_own_lock(int fd, OwnLockKind kind, off_t start, off_t length) {
    int rc = 0;
    do {
        struct flock l = range(lock_type(kind), start, length);
        // The kernel looks for no deadlock among these locks: two open files waiting on each other
        // wait until a signal ends one.
        rc = fcntl(fd, F_OFD_SETLKW, &l);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

off_t own_lock_in_the_way(int fd, off_t start, off_t length) {
    const LockInTheWay l = lock_in_the_way(fd, start, length);
    return l.found ? l.start : -1;
}

LockInTheWay lock_in_the_way(int fd, off_t start, off_t length) {
    // Asked as a writer, since a write lock conflicts with shared and exclusive holders alike;
    // F_RDLCK would miss the shared ones.
    struct flock l = range(F_WRLCK, start, length);
    // F_OFD_GETLK takes no lock: it overwrites l with one conflicting lock, or sets only its type
    // to F_UNLCK.
    if (fcntl(fd, F_OFD_GETLK, &l) != 0 || l.l_type == F_UNLCK) return {};
    return {true, l.l_start, l.l_len, l.l_pid};
}

}  // namespace pelox::host::data
