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

}  // namespace pelox::host::data
