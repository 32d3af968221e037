// Reports and output data sets written beside their destination and put in
// place.
#include "host/data/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "host/data/file_text.h"
#include "host/data/library.h"
#include "host/data/library_lock.h"
#include "host/data/own_outputs.h"
#include "host/data/run_files.h"
#include "host/data/sidecar.h"

namespace pelox::host::data {

namespace {

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The permissions a new file gets under the process's umask.
void set_ordinary_mode(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// Gives the file at fd, which is to replace the first of `replaced` that
// exists as a regular file (through a link, the file it leads to), that
// file's permission bits and, where this user may set it, its group: a
// private file stays private, a group's file stays the group's.  A group
// that cannot be kept gets no more than others have, so that a file shared
// with one group is not opened to another.  With none of them, the mode a
// new file gets.  Set-ID and sticky bits are not carried over.
void take_mode_of(int fd, std::initializer_list<const std::string*> replaced) {
    for (const std::string* path : replaced) {
        struct stat old;
        if (stat(path->c_str(), &old) != 0 || !S_ISREG(old.st_mode)) continue;
        mode_t mode = old.st_mode & 0777;
        struct stat made;
        if (fstat(fd, &made) == 0 && made.st_gid != old.st_gid &&
            fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
            mode = (mode & 0707) | ((mode & 07) << 3);
        fchmod(fd, mode);
        return;
    }
    set_ordinary_mode(fd);
}

// Writes all of `text` to fd; returns an empty string or the problem.
std::string write_all(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno != EINTR) return os_error("write failed");
        } else {
            done += static_cast<size_t>(n);
        }
    }
    return {};
}

// Writes `content` to a new private temporary file that is to replace the
// file at `path` and syncs it; on success *out holds it, else nothing is
// left behind.
std::string write_temp(const std::string& path, const std::string& content, TempFile* out) {
    std::string problem = out->open(path);
    if (!problem.empty()) return problem;
    problem = write_all(out->fd(), content);
    if (problem.empty() && fsync(out->fd()) != 0) problem = os_error("write failed");
    if (!problem.empty()) out->discard();
    return problem;
}

// The directory part of `path` and its last name.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Puts back the description at `sidecar` that a new one replaced, from its
// `text` read before (`old` says what was there); where there was none, or
// none that could be read, the new one is removed.  The CSV file beside it
// was not replaced: the data set is then as it was.  Called under the
// exclusive lock of the data set's directory.  Empty, or why it could not
// be done.
std::string put_back_sidecar(const std::string& sidecar, FileOutcome old, std::string_view text) {
    if (old != FileOutcome::kRead) {
        if (unlink(sidecar.c_str()) != 0) return os_error("the new " + sidecar + " stays");
        return {};
    }
    TempFile back;
    std::string problem = write_temp(sidecar, std::string(text), &back);
    if (problem.empty()) {
        take_mode_of(back.fd(), {&sidecar});
        problem = back.put_in_place();
    }
    if (problem.empty()) return {};
    return "the earlier " + sidecar + " could not be put back: " + problem;
}

// What `path` leads to, for messages: "./est.csv is a directory", or
// "./est.csv is a link to /srv/null, a character device".
std::string describe(const std::string& path, const WriteTarget& t) {
    const std::string what = t.descriptor
                                 ? "the name of descriptor " + std::to_string(t.number) + " of " +
                                       (t.own_descriptor() ? std::string("this process")
                                                           : "process " + std::to_string(t.pid))
                                 : std::string(file_kind_name(t.kind));
    if (t.file == path) return path + " is " + what;
    return path + " is a link to " + t.file + ", " + what;
}

// Whether a report reaches what stands at `t` by writing into it where it
// stands, not by replacing it: anything but a regular file or a new name,
// and every descriptor's name.
bool written_in_place(const WriteTarget& t) {
    return t.descriptor || (t.kind != FileKind::kNone && t.kind != FileKind::kRegular);
}

// Why a report cannot reach what stands at `t`, named `path`: a directory,
// a socket (which no open reaches), a descriptor that is not open or not
// for writing, or a place the system would not look at.  Empty when it can.
std::string reach_problem(const WriteTarget& t, const std::string& path) {
    if (t.own_descriptor()) {
        const int flags = fcntl(t.number, F_GETFL);
        if (flags < 0)
            return "cannot write " + path + ": descriptor " + std::to_string(t.number) +
                   " is not open";
        if ((flags & O_ACCMODE) == O_RDONLY)
            return "cannot write " + path + ": descriptor " + std::to_string(t.number) +
                   " is open for reading only";
        return {};
    }
    if (t.descriptor && t.kind == FileKind::kNone)
        return "cannot write " + path + ": descriptor " + std::to_string(t.number) +
               " of process " + std::to_string(t.pid) + " is not open";
    if (t.error != 0) return "cannot write " + path + ": " + std::strerror(t.error);
    if (t.kind == FileKind::kDirectory) return "cannot write " + path + ": it is a directory";
    if (t.kind == FileKind::kSocket)
        return describe(path, t) + "; a report is written into a file, a device or a FIFO";
    return {};
}

// Why a data set's file at `path` cannot be replaced: a data set is renamed
// into place, which only a regular file (or a name not yet taken) can take;
// a rename over a device would put a file in the device's place, and over
// a descriptor's name it cannot be made.  Empty when it can.
std::string replaceable_problem(const std::string& path) {
    WriteTarget t;
    std::string problem;
    if (!find_write_target(path, &t, &problem)) return problem;
    if (t.error != 0) return "cannot write " + path + ": " + std::strerror(t.error);
    if (!t.descriptor && (t.kind == FileKind::kNone || t.kind == FileKind::kRegular)) return {};
    return describe(path, t) + "; a data set replaces only regular files: " +
           (t.file == path ? "give another data set" : "remove the link, or give another data set");
}

// Opens what stands at `t` to be written where it stands: a descriptor of
// this process through a copy of it, at its own offset (a file opened for
// appending is appended to); any other descriptor's or device's name is
// opened.  The descriptor, or -1 with errno set.
int open_in_place(const WriteTarget& t) {
    if (t.own_descriptor()) return fcntl(t.number, F_DUPFD_CLOEXEC, 0);
    return ::open(t.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (t.descriptor ? O_APPEND : 0));
}

// Why nothing can be made at `file`, a regular file or a name not yet taken:
// its directory does not exist.  Empty when it does.
std::string directory_problem(const std::string& file) {
    const std::string dir = split_path(file).first;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the directory " + dir + " does not exist; create it or give another file";
    return {};
}

// Where a write of `path` lands, checked as every output is: *t, or the
// problem.
std::string reachable_target(const std::string& path, WriteTarget* t) {
    std::string problem;
    if (!find_write_target(path, t, &problem)) return problem;
    return reach_problem(*t, path);
}

// Opens the regular file (or new name) `file` for the log of this run
// alone: another run at work that writes its log, its listing or a report
// there holds a lock of the file (run_files.h), and the file is refused
// (emptied, it would lose that run's lines, and the two would write over
// each other from their own offsets).  The lock is this run's until it
// ends.  Where the file system has no locks the file is taken as it is.
// The descriptor, or -1 with the problem.
int open_own_log(const std::string& file, std::string* problem) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *problem = std::strerror(errno);
        return -1;
    }
    if (std::string e = hold_log_file(fd, file); !e.empty()) {
        ::close(fd);
        *problem = e;
        return -1;
    }
    if (ftruncate(fd, 0) != 0) {
        *problem = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Why the temporary file that replaces `file` (a regular file or a name not
// yet taken) cannot be made beside it: found by making it, by the write's
// own call, and removing it again.  Empty when it can.
std::string temp_place_problem(
    const std::string& file,
    std::string_view advice = "give a file in a directory that can be written") {
    TempFile probe;
    std::string problem = probe.open(file);
    if (!problem.empty())
        return out_of_descriptors(errno) ? problem : problem + "; " + std::string(advice);
    return {};
}

}  // namespace

std::string ReplacementFile::open(const std::string& path) {
    discard();
    WriteTarget t;
    if (std::string problem = reachable_target(path, &t); !problem.empty()) return problem;
    if (std::string problem = report_over_data_set_file(path); !problem.empty()) return problem;
    path_ = t.file;
    if (written_in_place(t)) {
        in_place_fd_ = open_in_place(t);
        if (in_place_fd_ < 0) return os_error("cannot open " + path);
        return {};
    }
    if (split_path(path_).second.empty()) return "cannot write " + path + ": not a file name";
    return temp_.open(path_);
}

std::string ReplacementFile::write(std::string_view text) {
    const int fd = in_place_fd_ >= 0 ? in_place_fd_ : temp_.fd();
    if (fd < 0) return "the file is not open";
    return write_all(fd, text);
}

std::string ReplacementFile::commit() {
    if (in_place_fd_ >= 0) {
        std::string problem;
        if (::close(in_place_fd_) != 0) problem = os_error("write failed");
        in_place_fd_ = -1;
        return problem;
    }
    if (!temp_.is_open()) return "the file is not open";
    std::string problem;
    if (fsync(temp_.fd()) != 0) problem = os_error("write failed");
    // Looked at again right before it is put in place: a run started
    // meanwhile may write its log where this report goes.
    if (problem.empty()) problem = written_by_another_run(path_, RunFileRole::kReport);
    if (problem.empty()) take_mode_of(temp_.fd(), {&path_});
    if (problem.empty()) problem = temp_.put_in_place();
    temp_.discard();
    return problem;
}

void ReplacementFile::discard() {
    temp_.discard();
    if (in_place_fd_ >= 0) ::close(in_place_fd_);
    in_place_fd_ = -1;
}

std::string replace_file(const std::string& path, const std::string& content) {
    ReplacementFile f;
    std::string problem = f.open(path);
    if (problem.empty()) problem = f.write(content);
    if (problem.empty()) problem = f.commit();
    return problem;
}

std::string check_replacement(const std::string& path) {
    WriteTarget t;
    std::string problem = reachable_target(path, &t);
    if (problem.empty()) problem = written_by_another_run(path, RunFileRole::kReport);
    if (!problem.empty() || written_in_place(t)) return problem;
    if (problem = directory_problem(t.file); !problem.empty()) return problem;
    return temp_place_problem(t.file);
}

FILE* open_streamed_file(const std::string& path, std::string* problem) {
    WriteTarget t;
    if (*problem = reachable_target(path, &t); !problem->empty()) return nullptr;
    int fd = -1;
    if (written_in_place(t)) {
        fd = open_in_place(t);
        if (fd < 0) *problem = std::strerror(errno);
        // A descriptor of this run's into a file (`--log /dev/fd/5 5>> runs.log`)
        // is a stream of its log, marked as the standard streams are.
        if (fd >= 0 && t.own_descriptor()) *problem = hold_stream_file(fd, StreamRole::kLog);
        if (fd >= 0 && !problem->empty()) {
            ::close(fd);
            fd = -1;
        }
    } else {
        fd = open_own_log(t.file, problem);
    }
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w");
    if (f == nullptr) {
        *problem = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // Line by line: an interrupted run keeps what it wrote.
    std::setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}

std::string check_streamed_file(const std::string& path) {
    WriteTarget t;
    std::string problem = reachable_target(path, &t);
    if (problem.empty()) problem = written_by_another_run(path, RunFileRole::kLog);
    if (!problem.empty() || written_in_place(t)) return problem;
    return directory_problem(t.file);
}

std::string data_set_files_problem(const std::string& dir, const std::string& stem) {
    const std::string csv = csv_path(dir, stem), sidecar = sidecar_path(dir, stem);
    for (const std::string& path : {csv, sidecar}) {
        if (std::string e = replaceable_problem(path); !e.empty()) return e;
        // An output data set goes over no file that another run writes,
        // nor over one that this run writes its listing, log or a report to.
        if (std::string e = written_by_another_run(path, RunFileRole::kLog); !e.empty())
            return "cannot write " + path + ": " + e;
        if (std::string e = data_set_file_meets_output(path, nullptr, DataSetUse::kWritten);
            !e.empty())
            return e;
    }
    // Renamed one over the other, the sidecar would be lost under the data.
    if (same_written_place(csv, sidecar))
        return csv + " and " + sidecar + " lead through links to one file, " +
               written_place(csv).string() +
               "; a data set is two files: remove the link, or give another data set";
    return {};
}

std::string check_data_set_write(const std::string& dir, const std::string& stem) {
    if (std::string e = data_set_files_problem(dir, stem); !e.empty()) return e;
    for (const std::string& path : {csv_path(dir, stem), sidecar_path(dir, stem)}) {
        std::string file;
        std::string problem;
        if (!linked_file(path, &file, &problem)) return problem;
        if (problem = temp_place_problem(file,
                                         "a data set is written beside its files: give a library "
                                         "(or a link's target) in a directory that can be written");
            !problem.empty())
            return problem;
    }
    return {};
}

std::string OutputFile::open(const std::string& dir, const std::string& stem) {
    discard();
    dir_ = dir;
    stem_ = stem;
    stamp_ = CsvStampBuilder();
    std::string problem = data_set_files_problem(dir, stem);
    if (!problem.empty()) return problem;
    if (!linked_file(csv_path(dir, stem), &csv_file_, &problem)) return problem;
    if (std::string e = csv_temp_.open(csv_file_); !e.empty()) return e;
    csv_ = csv_temp_.stream();
    if (csv_ == nullptr) {
        const std::string e = os_error("cannot open a temporary file for " + csv_file_);
        csv_temp_.discard();
        return e;
    }
    return {};
}

std::string OutputFile::write(const std::string& text) {
    if (csv_ == nullptr) return "the data set's file is not open";
    if (std::fwrite(text.data(), 1, text.size(), csv_) != text.size())
        return os_error("write failed");
    stamp_.add(text);
    return {};
}

std::string OutputFile::commit(const std::string& type, const std::string& label,
                               const std::vector<Variable>& vars) {
    if (csv_ == nullptr) return "the data set's file is not open";
    std::string problem;
    if (std::fflush(csv_) != 0 || fsync(csv_temp_.fd()) != 0) problem = os_error("write failed");

    std::string sidecar;
    if (problem.empty()) linked_file(sidecar_path(dir_, stem_), &sidecar, &problem);
    TempFile meta;
    if (problem.empty())
        problem = write_temp(sidecar, sidecar_text(type, label, vars, stamp_.stamp()), &meta);
    if (problem.empty()) {
        // One unit: no reader opens the pair between the two renames, no
        // other writer renames in between, and no signal cuts them apart.
        // Only SIGKILL can; the sidecar goes first, so that what a kill
        // leaves is the new sidecar beside the old CSV file, whose stamp
        // tells the two apart, never an old sidecar without a stamp beside
        // the new CSV file.  Both files get their names before either is
        // renamed: a file that cannot be named leaves the pair as it was.
        LibraryLock lock(dir_, LibraryLock::Mode::kExclusive);
        CleanupSignalsHeld held;
        const std::string& csv = csv_file_;
        // Looked at again right before the renames: whatever came meanwhile,
        // nothing but a regular file is replaced.
        problem = data_set_files_problem(dir_, stem_);
        // The description the new one replaces, kept to be put back should
        // the CSV file not take its place.
        FileText old_sidecar;
        const FileOutcome old = problem.empty() ? old_sidecar.open(sidecar) : FileOutcome::kMissing;
        // The pair is one data set: a file of it that is new takes the mode
        // of the other, so that a private CSV file gets no readable sidecar.
        take_mode_of(meta.fd(), {&sidecar, &csv});
        take_mode_of(csv_temp_.fd(), {&csv, &sidecar});
        meta.prepare();
        csv_temp_.prepare();
        if (problem.empty()) problem = meta.stage();
        if (problem.empty()) problem = csv_temp_.stage();
        if (problem.empty()) problem = meta.replace();
        if (problem.empty()) {
            problem = csv_temp_.replace();
            if (!problem.empty()) {
                if (std::string e = put_back_sidecar(sidecar, old, old_sidecar.text()); !e.empty())
                    problem += "; " + e;
            }
        }
        // What was not put in place goes while the signals still wait: a
        // name given here is never left by a signal.
        if (!problem.empty()) {
            meta.discard();
            csv_temp_.discard();
        }
    }
    // The files replaced are let go (and freed) out of the lock.
    meta.discard();
    discard();
    return problem;
}

void OutputFile::discard() {
    csv_temp_.discard();
    csv_ = nullptr;
}

}  // namespace pelox::host::data
