// The marks of the files a run writes.
#include "host/data/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "host/data/own_lock.h"
#include "host/data/write_target.h"
#include "host/data/xxh64.h"

namespace pelox::host::data {

namespace {

// The marks stand far beyond the end of any file (locks may cover bytes no
// file holds), at an offset no other program takes a lock at: a record
// lock of another program's on a byte range of the file's own is never
// read as a run's mark, and one on the whole file is never read as one
// either (it covers more than the marks).
constexpr off_t kMarkBase = 0x50454C4F58000000;  // "PELOX" and room

// The bytes of a file's mark: what a run writes there, and how.
enum MarkByte : off_t {
    kLogByName,        // the log named by --log: every byte, exclusively
    kListingAtOffset,  // the listing at its own offset (`> out.txt`)
    kListingAppended,  // the listing appended (`>> all.txt`)
    kLogAtOffset,      // the log on standard error or into a descriptor
    kLogAppended,
    kMarkBytes,
};

// A report's name in the directory it is to be put in: one byte of the
// directory's own, chosen by the name.  A directory opens for reading
// only, so only shared locks are taken there, and asked about.
constexpr off_t kNameBase = kMarkBase + (off_t{1} << 56);
constexpr uint64_t kNameSpan = uint64_t{1} << 56;

const char* mark_words(off_t byte) {
    return byte == kListingAtOffset || byte == kListingAppended ? "its listing" : "its log";
}

std::string another_run(const char* what, const std::string& file) {
    return std::string("another run is writing ") + what + " into " + file +
           "; give each run that runs at the same time files of its own";
}

// A file this run marks, through an open file of its own kept until the
// process ends (the log's, until it is closed): what it is, asked of the
// open file whenever it is compared, never remembered apart from it.
struct Held {
    int fd;
    bool log;  // the log's own descriptor, closed before the run ends
};

std::mutex g_mutex;
std::vector<Held> g_held;
std::vector<int> g_report_folders;  // directories that hold a report's name mark

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The open file of this run's marks on the file `st` is, or -1.  Called
// under g_mutex.
int held_fd(const struct stat& st) {
    for (const Held& h : g_held) {
        struct stat s;
        if (fstat(h.fd, &s) == 0 && same_file(s, st)) return h.fd;
    }
    return -1;
}

// Whether this run marked the file, or writes its standard output or
// standard error there (marked later, or left to the checks of the run's
// own outputs against its streams).
bool own(const struct stat& st) {
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat s;
        if (fstat(stream, &s) == 0 && same_file(s, st)) return true;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    return held_fd(st) >= 0;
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

// The first of `bytes` on which another run's mark stands in the way of
// this run's open file `fd`, or -1.  A lock of another program is passed
// over.
off_t mark_in_the_way(int fd, std::initializer_list<MarkByte> bytes) {
    for (const MarkByte b : bytes) {
        const LockInTheWay l = lock_in_the_way(fd, kMarkBase + b, 1);
        if (l.own_kind_within(kMarkBase, kMarkBytes)) return l.start - kMarkBase;
    }
    return -1;
}

// What an output that empties a file, writes it at its own offset or
// renames another over it may not share with another run: any mark.
constexpr std::initializer_list<MarkByte> kAnyMark = {kLogByName, kListingAtOffset,
                                                      kListingAppended, kLogAtOffset, kLogAppended};
// An appended stream shares a file with other appended streams alone.
constexpr std::initializer_list<MarkByte> kWrittenAtOffset = {kLogByName, kListingAtOffset,
                                                              kLogAtOffset};

// The byte of a report's name in its directory.
off_t name_byte(const std::string& name) {
    return kNameBase + static_cast<off_t>(xxh64(name) % kNameSpan);
}

std::pair<std::string, std::string> folder_and_name(const std::string& file) {
    const std::filesystem::path p(file);
    const std::string folder = p.parent_path().string();
    return {folder.empty() ? "." : folder, p.filename().string()};
}

// An open file of the directory `folder` to mark names in or to ask about
// their marks: the one this run marks its reports' names through where it
// holds one (its own marks are then not in the way), else one opened here
// (`*opened` true: the caller closes it).  -1 where it cannot be opened (a
// folder that may not be read).  Called under g_mutex.
int folder_fd(const std::string& folder, bool* opened) {
    *opened = false;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat st;
    if (fstat(dir, &st) != 0) {
        ::close(dir);
        return -1;
    }
    for (const int held : g_report_folders) {
        struct stat s;
        if (fstat(held, &s) == 0 && same_file(s, st)) {
            ::close(dir);
            return held;
        }
    }
    *opened = true;
    return dir;
}

// Whether another running pelox is to put a report at `file` (a regular
// file or a name not yet taken, links followed).
bool report_name_marked(const std::string& file) {
    const auto [folder, name] = folder_and_name(file);
    if (name.empty()) return false;
    std::lock_guard<std::mutex> guard(g_mutex);
    bool opened = false;
    const int dir = folder_fd(folder, &opened);
    if (dir < 0) return false;
    const off_t byte = name_byte(name);
    const LockInTheWay l = lock_in_the_way(dir, byte, 1);
    if (opened) ::close(dir);
    return l.found && l.pid == -1 && l.start == byte && l.length == 1;
}

// The name the system gives the file open at this process's descriptor
// `fd`, where that name still leads to it; empty where it does not.
std::string named_file(int fd, const struct stat& st) {
    std::error_code ec;
    const std::filesystem::path p =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    struct stat named;
    if (ec || stat(p.c_str(), &named) != 0 || !same_file(named, st)) return {};
    return p.string();
}

// Why a stream of this run, written into the file of `fd` (`st`) appended
// or not, cannot share it with another run: asked through `ask`, an open
// file that holds this run's own marks there (which are not in the way).
std::string stream_meets_another_run(int ask, int fd, const struct stat& st, bool appended) {
    const std::string file = named_file(fd, st);
    const std::string shown = file.empty() ? "/proc/self/fd/" + std::to_string(fd) : file;
    const off_t byte = mark_in_the_way(ask, appended ? kWrittenAtOffset : kAnyMark);
    if (byte >= 0) return another_run(mark_words(byte), shown);
    if (!file.empty() && report_name_marked(file)) return another_run("a report", shown);
    return {};
}

MarkByte stream_byte(StreamRole role, bool appended) {
    if (role == StreamRole::kListing) return appended ? kListingAppended : kListingAtOffset;
    return appended ? kLogAppended : kLogAtOffset;
}

}  // namespace

std::string hold_log_file(int fd, const std::string& file) {
    if (take_own_lock(fd, OwnLockKind::kExclusive, kMarkBase, kMarkBytes) != 0) {
        if (errno != EAGAIN && errno != EACCES) return {};  // no locks here: taken as it is
        const off_t byte = mark_in_the_way(fd, kAnyMark);
        if (byte >= 0) return another_run(mark_words(byte), file);
        const LockInTheWay l = lock_in_the_way(fd, kMarkBase, kMarkBytes);
        return "another program" +
               (l.found && l.pid > 0 ? " (process " + std::to_string(l.pid) + ")" : std::string()) +
               " holds a lock on " + file +
               ", which is no run of pelox's; give the log another file, or end that program's "
               "lock";
    }
    if (report_name_marked(file)) {
        release_own_lock(fd, kMarkBase, kMarkBytes);
        return another_run("a report", file);
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    g_held.push_back({fd, true});
    return {};
}

void let_go_of_log_file(int fd) {
    std::lock_guard<std::mutex> guard(g_mutex);
    std::erase_if(g_held, [fd](const Held& h) { return h.log && h.fd == fd; });
}

std::string hold_stream_file(int fd, StreamRole role) {
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0) return {};
    const bool appended = (flags & O_APPEND) != 0;
    // Standard error beside a log of its own carries no more than what is
    // said of the run's files at its end: asked about, not marked (a
    // descriptor fewer under a low limit of open files).
    const bool marked = role != StreamRole::kStandardError;
    int mark_fd = -1;
    bool opened = false;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        mark_fd = held_fd(st);
        if (mark_fd < 0) {
            mark_fd = open_untouched("/proc/self/fd/" + std::to_string(fd));
            struct stat named;
            if (mark_fd >= 0 && (fstat(mark_fd, &named) != 0 || !same_file(named, st))) {
                ::close(mark_fd);
                mark_fd = -1;
            }
            if (mark_fd < 0) return {};
            opened = true;
            // Kept open: the mark lasts as long as the run.
            if (marked) g_held.push_back({mark_fd, false});
        }
    }
    // Marked first, then asked: of two runs that start together, the later
    // to ask finds the other's mark.
    if (marked &&
        take_own_lock(mark_fd, OwnLockKind::kShared, kMarkBase + stream_byte(role, appended), 1) !=
            0 &&
        errno != EAGAIN)
        return {};  // no locks here
    std::string problem = stream_meets_another_run(mark_fd, fd, st, appended);
    if (opened && !marked) ::close(mark_fd);
    return problem;
}

void mark_report_file(const std::string& path) {
    WriteTarget t;
    std::string problem;
    if (!find_write_target(path, &t, &problem) || t.descriptor ||
        (t.kind != FileKind::kRegular && t.kind != FileKind::kNone))
        return;
    const auto [folder, name] = folder_and_name(t.file);
    std::lock_guard<std::mutex> guard(g_mutex);
    bool opened = false;
    const int dir = folder_fd(folder, &opened);
    if (dir < 0) return;
    const bool marked = take_own_lock(dir, OwnLockKind::kShared, name_byte(name), 1) == 0;
    // Kept open while it holds a mark: the mark lasts as long as the run.
    if (opened && marked) g_report_folders.push_back(dir);
    if (opened && !marked) ::close(dir);
}

std::string written_by_another_run(const std::string& path, RunFileRole role) {
    WriteTarget t;
    std::string problem;
    if (!find_write_target(path, &t, &problem)) return {};
    if (t.own_descriptor()) {
        // Written where the shell put it, as a stream is: appended, or at
        // the descriptor's own offset.
        struct stat st;
        const int flags = fcntl(t.number, F_GETFL);
        if (fstat(t.number, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || own(st)) return {};
        const int ask = open_untouched(t.file);
        if (ask < 0) return {};
        problem = stream_meets_another_run(ask, t.number, st, (flags & O_APPEND) != 0);
        ::close(ask);
        return problem;
    }
    const bool check_name = role != RunFileRole::kReport;
    if (t.kind == FileKind::kNone)
        return check_name && report_name_marked(t.file) ? another_run("a report", t.file)
                                                        : std::string();
    if (t.kind != FileKind::kRegular) return {};
    const int fd = open_untouched(t.file);
    if (fd < 0) return {};
    struct stat st;
    off_t byte = -1;
    const bool mine = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || own(st);
    if (!mine) byte = mark_in_the_way(fd, kAnyMark);
    ::close(fd);
    if (mine) return {};
    if (byte >= 0) return another_run(mark_words(byte), t.file);
    if (check_name && report_name_marked(t.file)) return another_run("a report", t.file);
    return {};
}

}  // namespace pelox::host::data
