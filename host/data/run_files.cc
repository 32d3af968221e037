// The marks of the files a run writes.
#include "host/data/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include "host/data/own_lock.h"
#include "host/data/write_target.h"

namespace pelox::host::data {

namespace {

// The byte of each role; the log named by --log holds them all.
constexpr off_t kRoleBytes = 3;
off_t role_byte(RunFileRole role) { return static_cast<off_t>(role); }

const char* role_words(off_t byte) {
    switch (byte) {
        case 0:
            return "its log";
        case 1:
            return "its listing";
        default:
            return "a report";
    }
}

// The files this process marked, by identity: the run's own outputs are
// checked against one another elsewhere, and its own marks stand in the
// way of none of them.  The open files that hold the marks stay open until
// the process ends.
std::mutex g_mutex;
std::set<std::pair<dev_t, ino_t>> g_own;

void remember(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    std::lock_guard<std::mutex> guard(g_mutex);
    g_own.insert({st.st_dev, st.st_ino});
}

// Whether this run marked the file, or writes its standard output or
// standard error there (marked later, or left to the checks of the run's
// own outputs against its streams).
bool own(const struct stat& st) {
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat s;
        if (fstat(stream, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino) return true;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_own.count({st.st_dev, st.st_ino}) != 0;
}

// Opens `path` to mark it or to ask about its locks, without changing it: for
// reading, else for writing (a file that may not be read).  -1 where
// neither can be done.
int open_untouched(const std::string& path) {
    constexpr int kFlags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | kFlags);
    return fd;
}

void mark(const std::string& path, RunFileRole role) {
    const int fd = open_untouched(path);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        take_own_lock(fd, OwnLockKind::kShared, role_byte(role), 1) != 0) {
        ::close(fd);
        return;
    }
    remember(fd);  // kept open: the mark lasts as long as the run
}

std::string another_run(off_t byte, const std::string& file) {
    return std::string("another run is writing ") + role_words(byte) + " into " + file +
           "; give each run that runs at the same time files of its own";
}

}  // namespace

std::string hold_log_file(int fd, const std::string& file) {
    if (take_own_lock(fd, OwnLockKind::kExclusive, 0, kRoleBytes) == 0) {
        remember(fd);
        return {};
    }
    if (errno != EAGAIN && errno != EACCES) return {};  // no locks here: taken as it is
    const off_t byte = own_lock_in_the_way(fd, 0, kRoleBytes);
    return another_run(byte < 0 ? 0 : byte, file);
}

void mark_stream_file(int fd, RunFileRole role) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    mark("/proc/self/fd/" + std::to_string(fd), role);
}

void mark_report_file(const std::string& path) {
    WriteTarget t;
    std::string problem;
    if (!find_write_target(path, &t, &problem) || t.descriptor || t.kind != FileKind::kRegular)
        return;
    mark(t.file, RunFileRole::kReport);
}

std::string written_by_another_run(const std::string& path, RunFileRole role) {
    WriteTarget t;
    std::string problem;
    // A descriptor of this run's own is written where the shell put it, as
    // its standard streams are.
    if (!find_write_target(path, &t, &problem) || t.kind != FileKind::kRegular ||
        t.own_descriptor())
        return {};
    const int fd = open_untouched(t.file);
    if (fd < 0) return {};
    struct stat st;
    off_t byte = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !own(st))
        byte = own_lock_in_the_way(
            fd, 0, role == RunFileRole::kReport ? role_byte(RunFileRole::kReport) : kRoleBytes);
    ::close(fd);
    return byte < 0 ? std::string() : another_run(byte, t.file);
}

}  // namespace pelox::host::data
