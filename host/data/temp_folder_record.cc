#include "host/data/temp_folder_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/data/library_lock.h"
#include "host/data/own_lock.h"
#include "host/data/temp_files.h"

namespace pelox::host::data {

namespace {

constexpr char kRecordName[] = ".pelox-tmp.runs";
constexpr char kHolds = '1';
constexpr char kLeft = '0';
// Runs at once in one folder beyond this take no byte (the record is read
// whole by every run that joins): the folder is then listed for each.
constexpr off_t kMostRuns = 4096;
// Folders joined at once beyond this are left by the ending of the process:
// their bytes then read as a killed run's, and the next run lists them.
constexpr int kMostFolders = 32;

// A byte of the record: a run holds files, or none does (a byte never
// written, where a later one was, reads as none).
bool says_left(char c) { return c == kLeft || c == '\0'; }

enum FolderState : int { kFree = 0, kFilling = 1, kJoined = 2, kLeaving = 3 };

// The folders joined, in fixed tables that the signal handler reads: the
// states side by side (looked through often, in one page), the rest apart.
struct Folder {
    int record_fd = -1;
    off_t byte = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    char dir[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::atomic<int> g_folder_states[kMostFolders] = {};
constinit Folder g_folders[kMostFolders];

// The folders the process is in (joined, or listed where no record could
// be kept), by identity: each is entered once until the process leaves it.
struct Entered {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> folders;
};
Entered& entered() {
    static Entered e;
    return e;
}

// The record's bytes read into `text` (at most kMostRuns); false where the
// file is no record.  Async-signal-safe.
bool read_record(int record_fd, char* text, off_t* size) {
    struct stat st;
    if (fstat(record_fd, &st) != 0 || st.st_size > kMostRuns) return false;
    if (pread(record_fd, text, static_cast<size_t>(st.st_size), 0) != st.st_size) return false;
    for (off_t k = 0; k < st.st_size; ++k)
        if (!says_left(text[k]) && text[k] != kHolds) return false;
    *size = st.st_size;
    return true;
}

// Whether every byte says left and no process holds one.  Async-signal-safe.
bool all_left(int record_fd) {
    char text[kMostRuns];
    off_t size = 0;
    if (!read_record(record_fd, text, &size)) return false;
    for (off_t k = 0; k < size; ++k)
        if (!says_left(text[k])) return false;
    return own_lock_in_the_way(record_fd, 0, 0) < 0;
}

// Removes the record where all_left: under the folder's exclusive lock, so
// that no run is between opening the record and taking its byte, and only
// while the name still is the record that was read.  Async-signal-safe.
void remove_record_if_all_left(int dir_fd, int record_fd) {
    struct stat held;
    if (all_left(record_fd) && fstat(record_fd, &held) == 0)
        unlink_if_still(dir_fd, kRecordName, held);
}

// The bytes of runs that ended without leaving: '1', and no one holds them.
std::vector<off_t> killed_runs(int record_fd) {
    std::vector<off_t> out;
    std::string text(kMostRuns, '\0');
    off_t size = 0;
    if (!read_record(record_fd, text.data(), &size)) return out;
    for (off_t k = 0; k < size; ++k)
        if (text[static_cast<size_t>(k)] == kHolds && own_lock_in_the_way(record_fd, k, 1) < 0)
            out.push_back(k);
    return out;
}

// Takes a byte that says left (or one past the end) and says that this run
// holds files: locked before it is written, so that no other run reads it as
// a killed run's.  A byte that another run took first is passed over.  -1
// where the file is no record or every byte is taken.
off_t claim_byte(int record_fd) {
    std::string text(kMostRuns, '\0');
    off_t size = 0;
    if (!read_record(record_fd, text.data(), &size)) return -1;
    for (off_t k = 0; k < kMostRuns; ++k) {
        if (k < size && !says_left(text[static_cast<size_t>(k)])) continue;
        if (take_own_lock(record_fd, OwnLockKind::kExclusive, k, 1) != 0) continue;
        if (pwrite(record_fd, &kHolds, 1, k) == 1) return k;
        release_own_lock(record_fd, k, 1);
        return -1;
    }
    return -1;
}

// The record of the folder `dir_fd`, made where there is none: a regular
// file of this user with no other name; else -1.  A name planted there (a
// link, another user's file, a second name of a file) is never written.
int open_record(int dir_fd) {
    const int fd = openat(dir_fd, kRecordName,
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes a place in the tables for a folder joined; -1 where they are full.
int claim_folder() {
    for (int k = 0; k < kMostFolders; ++k) {
        int expected = kFree;
        if (g_folder_states[k].compare_exchange_strong(expected, kFilling)) return k;
    }
    return -1;
}

// Says that this run left the folder `f` and lets go of its byte; the last
// run to leave removes the record, under the folder's exclusive lock (from
// a signal handler, where one try of it succeeds).
void leave_folder(const Folder& f, bool from_signal) {
    pwrite(f.record_fd, &kLeft, 1, f.byte);
    release_own_lock(f.record_fd, f.byte, 1);
    // Read first without the folder's lock: where other runs are in, its
    // exclusive lock would only keep them waiting.
    if (!all_left(f.record_fd)) return;
    // Opened now, not kept: a descriptor of its own for each folder joined
    // would count against a low limit of open files.
    const int dir_fd = ::open(f.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    if (from_signal) {
        if (try_directory_lock_now(dir_fd)) {
            remove_record_if_all_left(dir_fd, f.record_fd);
            release_directory_lock_now(dir_fd);
        }
    } else {
        LibraryLock lock(f.dir, LibraryLock::Mode::kExclusive);
        if (lock.held()) remove_record_if_all_left(dir_fd, f.record_fd);
    }
    ::close(dir_fd);
}

}  // namespace

void join_temp_folder(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return;
    {
        std::lock_guard<std::mutex> guard(entered().mutex);
        if (!entered().folders.insert({st.st_dev, st.st_ino}).second) return;
    }
    int record_fd = -1;
    off_t byte = -1;
    bool killed = false;
    {
        // Shared: runs join side by side; one that removes the record takes
        // the exclusive lock, and so never meets a run between opening the
        // record and taking its byte.
        LibraryLock lock(dir, LibraryLock::Mode::kShared);
        // No locks here: a live run's files could not be told from a killed
        // run's, and nothing is removed.
        if (!lock.held()) return;
        const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        record_fd = dir_fd < 0 ? -1 : open_record(dir_fd);
        if (dir_fd >= 0) ::close(dir_fd);
        killed = record_fd >= 0 && !killed_runs(record_fd).empty();
        if (record_fd >= 0 && !killed) byte = claim_byte(record_fd);
    }
    if (killed) {
        // A killed run's files are looked for under the exclusive lock, which
        // no run making a file holds (between making it and locking it).
        LibraryLock lock(dir, LibraryLock::Mode::kExclusive);
        if (lock.held()) {
            const std::vector<off_t> gone = killed_runs(record_fd);
            if (!gone.empty()) remove_stale_temp_files(dir, DirectoryLock::kHeldByCaller);
            // Byte by byte: a live run's handler may write its own meanwhile.
            for (const off_t k : gone) pwrite(record_fd, &kLeft, 1, k);
            byte = claim_byte(record_fd);
        }
    }
    const int slot = byte < 0 || dir.size() >= PATH_MAX ? -1 : claim_folder();
    if (slot < 0) {
        // A byte taken stays held (its descriptor open) until the process
        // ends, and then reads as a killed run's: safe, if not tidy.
        if (byte >= 0) return;
        if (record_fd >= 0) ::close(record_fd);
        // Without a byte of its own the run cannot say that it left: the
        // folder is listed now, as by every run where no record is kept.
        remove_stale_temp_files(dir);
        return;
    }
    Folder& f = g_folders[slot];
    f.record_fd = record_fd;
    f.byte = byte;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    std::memcpy(f.dir, dir.c_str(), dir.size() + 1);
    g_folder_states[slot].store(kJoined, std::memory_order_release);
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(&leave_temp_folders); });
}

void leave_temp_folders() {
    if (named_temp_files_held()) return;
    for (int k = 0; k < kMostFolders; ++k) {
        int expected = kJoined;
        if (!g_folder_states[k].compare_exchange_strong(expected, kLeaving)) continue;
        Folder& f = g_folders[k];
        leave_folder(f, false);
        ::close(f.record_fd);
        {
            std::lock_guard<std::mutex> guard(entered().mutex);
            entered().folders.erase({f.dev, f.ino});
        }
        g_folder_states[k].store(kFree, std::memory_order_release);
    }
}

void leave_temp_folders_after_signal() {
    for (int k = 0; k < kMostFolders; ++k) {
        int expected = kJoined;
        if (g_folder_states[k].compare_exchange_strong(expected, kLeaving))
            leave_folder(g_folders[k], true);
    }
}

}  // namespace pelox::host::data
