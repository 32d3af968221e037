// Locks of pelox's own kind: open file description locks (fcntl F_OFD_*).
// They keep pelox runs apart, and the system keeps them apart from the locks
// a user takes with flock(1) or flock(2): a run never waits for, nor is
// refused by, a lock that the command's caller holds on a folder or a file
// (`flock . pelox prog`, `flock run.log pelox --log run.log prog`), and such
// a lock does not keep two pelox runs apart either.  Like flock's, the lock
// belongs to the open file, not to the process: it ends when the open
// file's last descriptor is closed, also by a kill (SIGKILL).
#pragma once

#include <sys/types.h>

namespace pelox::host::data {

enum class OwnLockKind { kShared, kExclusive };

// Takes the lock on `length` bytes at `start` of the open file `fd`, without
// waiting (a shared lock needs a file open for reading, an exclusive one a
// file open for writing).  0, or -1 with errno (EAGAIN while another open
// file holds a lock in the way).
int take_own_lock(int fd, OwnLockKind kind, off_t start, off_t length);

// Lets go of the lock on `length` bytes at `start` of `fd`.
void release_own_lock(int fd, off_t start, off_t length);

// Takes it, waiting for as long as another open file holds one in the way
// (a signal that interrupts the wait is waited on).  0, or -1 with errno.
int wait_for_own_lock(int fd, OwnLockKind kind, off_t start, off_t length);

// The first byte of a lock that another open file holds on the file of `fd`
// in the way of an exclusive lock on `length` bytes at `start`, or -1 where
// none is (or the system does not say).
off_t own_lock_in_the_way(int fd, off_t start, off_t length);

// A lock in the way, as the system describes it: the bytes it covers
// (`length` 0: to the end of every file) and whose it is, pelox's kind (an
// open file description lock, `pid` -1) or a process's record lock (fcntl
// F_SETLK or lockf(3) of another program, `pid` its process).
struct LockInTheWay {
    bool found = false;
    off_t start = 0;
    off_t length = 0;
    pid_t pid = 0;
    // Whether it is a lock of pelox's kind that covers only bytes within
    // `length` bytes at `start`: another program's lock on the whole file,
    // of whichever kind, is none.
    bool own_kind_within(off_t from, off_t bytes) const {
        return found && pid == -1 && length > 0 && start >= from && start - from + length <= bytes;
    }
};

// A lock that another open file holds on the file of `fd` in the way of an
// exclusive lock on `length` bytes at `start` (`found` false where none is,
// or the system does not say).
LockInTheWay lock_in_the_way(int fd, off_t start, off_t length);

}  // namespace pelox::host::data
