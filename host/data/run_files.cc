// The marks of the files a run writes.
#include "host/data/run_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
// either (it covers more than a mark).
constexpr off_t kMarkBase = 0x50454C4F58000000;  // "PELOX" and room

// A stream's mark is the byte of its run's process id within the range of
// what the stream carries and how (a process id is below 2^22 on every
// system), so that the runs that write into one file are told apart by
// the marks alone, this run's own among them.
constexpr off_t kProcessSpan = off_t{1} << 22;

// The ranges of a file's marks.
enum MarkRange : off_t {
    kLogByName,        // the log named by --log: every range, exclusively
    kListingAtOffset,  // the listing at its own offset (`> out.txt`)
    kListingAppended,  // the listing appended (`>> all.txt`)
    kLogAtOffset,      // the log on standard error or into a descriptor
    kLogAppended,
    kMarkRanges,
};
constexpr off_t kMarkSpan = kMarkRanges * kProcessSpan;

off_t range_start(MarkRange r) { return kMarkBase + r * kProcessSpan; }

// A report's name in the directory it is to be put in: one byte of the
// directory's own, chosen by the name.  A directory opens for reading
// only, so only shared locks are taken there, and asked about.
constexpr off_t kNameBase = kMarkBase + (off_t{1} << 56);
constexpr uint64_t kNameSpan = uint64_t{1} << 56;

const char* mark_words(MarkRange r) {
    return r == kListingAtOffset || r == kListingAppended ? "its listing" : "its log";
}

std::string another_run(const char* what, const std::string& file) {
    return std::string("another run is writing ") + what + " into " + file +
           "; give each run that runs at the same time files of its own";
}

// A descriptor of this run's whose file it marks: what the file is, asked
// of the descriptor whenever it is compared, never remembered apart from
// it.  A stream's mark is taken through the stream's own open file, which
// other processes may share (`seq 8 | xargs -P8 pelox prog > all.txt`: one
// open file, one offset, that the runs write at in turn, a file they share
// as appending runs do); its byte is let go of when the run ends.
struct Held {
    int fd;
    off_t byte;  // the stream's mark; -1 for the log named by --log
};

std::mutex g_mutex;
std::vector<Held> g_held;
std::vector<int> g_report_folders;  // directories that hold a report's name mark

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    return std::any_of(g_held.begin(), g_held.end(), [&](const Held& h) {
        struct stat s;
        return fstat(h.fd, &s) == 0 && same_file(s, st);
    });
}

// Opens `path` to ask about its locks, without changing it: for reading,
// else for writing (a file that may not be read).  -1 where neither can be
// done.
int open_untouched(const std::string& path) {
    constexpr int kFlags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | kFlags);
    return fd;
}

// A stream's mark whose process has ended (killed where it could not let
// go, while the shell or a program that started it still holds the open
// file) stands in no one's way, and the marks beyond it are looked at: at
// most this many such.
constexpr int kEndedMarksPassed = 64;

bool process_ended(off_t pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Another run's mark in the way of the open file `fd` on the bytes
// [start, start + length): the range it stands in, or -1 where none does.
// A lock of another program is passed over.  The system names one lock in
// the way, not the lowest: the first of the open file that began locking
// the file first.  An ended mark leaves the bytes on both sides of it to be
// asked again (a live mark at a lower process id, of an open file that
// came later, may stand before it).
off_t mark_between(int fd, off_t start, off_t length) {
    struct Bytes {
        off_t from, to;
    };
    std::vector<Bytes> left = {{start, start + length}};
    for (int passed = 0; !left.empty() && passed <= kEndedMarksPassed;) {
        const Bytes b = left.back();
        left.pop_back();
        if (b.from >= b.to) continue;
        const LockInTheWay l = lock_in_the_way(fd, b.from, b.to - b.from);
        if (!l.found) continue;
        if (!l.own_kind_within(kMarkBase, kMarkSpan)) return -1;
        const off_t range = (l.start - kMarkBase) / kProcessSpan;
        const off_t pid = l.start - kMarkBase - range * kProcessSpan;
        if (range == kLogByName || l.length != 1 || !process_ended(pid)) return range;
        ++passed;
        left.push_back({l.start + 1, b.to});
        left.push_back({b.from, l.start});
    }
    return -1;
}

// The first of `ranges` in which another run's mark stands in the way of
// the open file `fd`, or -1.  This process's own marks, through any open
// file of its own, are not in the way.
off_t mark_in_the_way(int fd, std::initializer_list<MarkRange> ranges) {
    // Most files hold no lock of another open file's there: one question
    // says so.
    if (!lock_in_the_way(fd, kMarkBase, kMarkSpan).found) return -1;
    const off_t self = getpid();
    for (const MarkRange r : ranges) {
        const off_t start = range_start(r);
        const off_t found = std::max(mark_between(fd, start, self),
                                     mark_between(fd, start + self + 1, kProcessSpan - self - 1));
        if (found >= 0) return found;
    }
    return -1;
}

constexpr std::initializer_list<MarkRange> kAnyMark = {
    kLogByName, kListingAtOffset, kListingAppended, kLogAtOffset, kLogAppended};
// An appended stream shares a file with other appended streams alone.
constexpr std::initializer_list<MarkRange> kWrittenAtOffset = {kLogByName, kListingAtOffset,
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

// Why a stream of this run, written through its descriptor `fd` into the
// file `st` (appended or not), cannot share that file with another run.
// Asked through the stream's own open file: a run that shares it is no
// other writer.
std::string stream_meets_another_run(int fd, const struct stat& st, bool appended) {
    const std::string file = named_file(fd, st);
    const std::string shown = file.empty() ? "/proc/self/fd/" + std::to_string(fd) : file;
    const off_t range = mark_in_the_way(fd, appended ? kWrittenAtOffset : kAnyMark);
    if (range >= 0) return another_run(mark_words(static_cast<MarkRange>(range)), shown);
    if (!file.empty() && report_name_marked(file)) return another_run("a report", shown);
    return {};
}

MarkRange stream_range(StreamRole role, bool appended) {
    if (role == StreamRole::kListing) return appended ? kListingAppended : kListingAtOffset;
    return appended ? kLogAppended : kLogAtOffset;
}

// Lets go of the marks of the streams, as the run ends: an open file that
// the shell or other runs share stays open after this process.
void let_go_of_streams() {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (const Held& h : g_held)
        if (h.byte >= 0) release_own_lock(h.fd, h.byte, 1);
    std::erase_if(g_held, [](const Held& h) { return h.byte >= 0; });
}

}  // namespace

off_t stream_mark_byte(StreamRole role, bool appended, pid_t pid) {
    return range_start(stream_range(role, appended)) + pid;
}

std::string hold_log_file(int fd, const std::string& file) {
    if (take_own_lock(fd, OwnLockKind::kExclusive, kMarkBase, kMarkSpan) != 0) {
        if (errno != EAGAIN && errno != EACCES) return {};  // no locks here: taken as it is
        const off_t range = mark_in_the_way(fd, kAnyMark);
        if (range >= 0) return another_run(mark_words(static_cast<MarkRange>(range)), file);
        const LockInTheWay l = lock_in_the_way(fd, kMarkBase, kMarkSpan);
        return "another program" +
               (l.found && l.pid > 0 ? " (process " + std::to_string(l.pid) + ")" : std::string()) +
               " holds a lock on " + file +
               ", which is no run of pelox's; give the log another file, or end that program's "
               "lock";
    }
    if (report_name_marked(file)) {
        release_own_lock(fd, kMarkBase, kMarkSpan);
        return another_run("a report", file);
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    g_held.push_back({fd, -1});
    return {};
}

void let_go_of_log_file(int fd) {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (const Held& h : g_held)
        if (h.fd == fd && h.byte >= 0) release_own_lock(h.fd, h.byte, 1);
    std::erase_if(g_held, [fd](const Held& h) { return h.fd == fd; });
}

std::string hold_stream_file(int fd, StreamRole role) {
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0) return {};
    const bool appended = (flags & O_APPEND) != 0;
    // Standard error beside a log of its own carries no more than what is
    // said of the run's files at its end: asked about, not marked.
    if (role != StreamRole::kStandardError) {
        const off_t byte = stream_mark_byte(role, appended, getpid());
        // Marked first, then asked: of two runs that start together, the
        // later to ask finds the other's mark.  A stream open for reading
        // alone takes no mark (and writes nothing).
        if (take_own_lock(fd, OwnLockKind::kExclusive, byte, 1) == 0) {
            static const bool kLetGoAtExit = std::atexit(let_go_of_streams) == 0;
            (void)kLetGoAtExit;
            std::lock_guard<std::mutex> guard(g_mutex);
            g_held.push_back({fd, byte});
        } else if (errno != EAGAIN && errno != EBADF) {
            return {};  // no locks here
        }
    }
    return stream_meets_another_run(fd, st, appended);
}

bool open_file_shared_with_another_run(int fd) {
    {
        // The log named by --log is opened by this run alone.
        std::lock_guard<std::mutex> guard(g_mutex);
        if (std::any_of(g_held.begin(), g_held.end(),
                        [fd](const Held& h) { return h.fd == fd && h.byte < 0; }))
            return false;
    }
    // Asked through an open file of its own, which every mark taken through
    // the shared one is in the way of: a run through another open file
    // that writes at its offset there would have been refused, or refused
    // this one, as it started.
    const int ask = open_untouched("/proc/self/fd/" + std::to_string(fd));
    if (ask < 0) return false;
    const off_t range = mark_in_the_way(ask, {kListingAtOffset, kLogAtOffset});
    ::close(ask);
    return range >= 0;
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
        return stream_meets_another_run(t.number, st, (flags & O_APPEND) != 0);
    }
    const bool check_name = role != RunFileRole::kReport;
    if (t.kind == FileKind::kNone)
        return check_name && report_name_marked(t.file) ? another_run("a report", t.file)
                                                        : std::string();
    if (t.kind != FileKind::kRegular) return {};
    const int fd = open_untouched(t.file);
    if (fd < 0) return {};
    struct stat st;
    off_t range = -1;
    const bool mine = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || own(st);
    if (!mine) range = mark_in_the_way(fd, kAnyMark);
    ::close(fd);
    if (mine) return {};
    if (range >= 0) return another_run(mark_words(static_cast<MarkRange>(range)), t.file);
    if (check_name && report_name_marked(t.file)) return another_run("a report", t.file);
    return {};
}

}  // namespace pelox::host::data
