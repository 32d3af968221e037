// Reports and output data sets written beside their destination and renamed
// into place.
#include "host/data/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <set>
#include <utility>

#include "host/data/library.h"
#include "host/data/library_lock.h"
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

// A temporary file written whole: its path, its mark and its descriptor,
// which holds the file's lock until the file is renamed or removed.
struct WrittenTemp {
    std::string path;
    TempFileMark mark;
    int fd = -1;
    WrittenTemp() = default;
    WrittenTemp(const WrittenTemp&) = delete;
    WrittenTemp& operator=(const WrittenTemp&) = delete;
    // Removes the file unless it was renamed (`kept`).
    void close(bool kept) {
        if (!kept && !path.empty()) unlink(path.c_str());
        if (fd >= 0) ::close(fd);
        fd = -1;
        mark.forget();
        path.clear();
    }
    ~WrittenTemp() { close(false); }
};

// Writes `content` to a new private temporary file beside dir/stem and
// syncs it; on success *out holds it, else nothing is left behind.
std::string write_temp(const std::string& dir, const std::string& stem, const char* suffix,
                       const std::string& content, WrittenTemp* out) {
    std::string problem = make_temp(dir, stem, suffix, &out->path, &out->fd, &out->mark);
    if (!problem.empty()) return problem;
    problem = write_all(out->fd, content);
    if (problem.empty() && fsync(out->fd) != 0) problem = os_error("write failed");
    if (!problem.empty()) out->close(false);
    return problem;
}

// Removes, once per run and directory, the temporary files that killed runs
// left in a directory this run writes into, whatever they were to become:
// a report's too, whose next run may give it another name (a date).
void remove_stale_files_once(const std::string& dir) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> cleaned;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!cleaned.insert({st.st_dev, st.st_ino}).second) return;
    }
    remove_stale_temp_files(dir);
}

// The directory part of `path` and its last name.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Links followed before a chain is taken for a loop, as the system does.
constexpr int kMaxLinkHops = 40;

}  // namespace

bool linked_file(const std::string& path, std::string* file, std::string* problem) {
    namespace fs = std::filesystem;
    std::string p = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *file = p;
            return true;
        }
        if (hop == kMaxLinkHops) break;
        std::error_code ec;
        fs::path target = fs::read_symlink(p, ec);
        if (ec) {
            *problem = "cannot read the link " + p + ": " + ec.message();
            return false;
        }
        if (target.is_relative()) {
            // The system reads it from the directory the link is in, where
            // that directory really is (it may be reached through a link).
            const fs::path dir = split_path(p).first;
            const fs::path real = fs::canonical(dir, ec);
            target = (ec ? dir : real) / target;
        }
        p = target.string();
    }
    *problem = "cannot write " + path + ": too many levels of symbolic links";
    return false;
}

std::string ReplacementFile::open(const std::string& path) {
    discard();
    std::string problem;
    if (!linked_file(path, &path_, &problem)) return problem;
    struct stat st;
    if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return "cannot write " + path + ": it is a directory";
        // A device or a FIFO: written where it stands, never replaced.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return os_error("cannot open " + path);
        in_place_ = true;
        return {};
    }
    const auto [dir, name] = split_path(path_);
    if (name.empty()) return "cannot write " + path + ": not a file name";
    remove_stale_files_once(dir);
    return make_temp(dir, name, "", &tmp_, &fd_, &mark_);
}

std::string ReplacementFile::write(std::string_view text) {
    if (fd_ < 0) return "the file is not open";
    return write_all(fd_, text);
}

std::string ReplacementFile::commit() {
    if (fd_ < 0) return "the file is not open";
    std::string problem;
    if (in_place_) {
        if (::close(fd_) != 0) problem = os_error("write failed");
        fd_ = -1;
        in_place_ = false;
        return problem;
    }
    if (fsync(fd_) != 0) problem = os_error("write failed");
    if (problem.empty()) take_mode_of(fd_, {&path_});
    // Renamed while its descriptor still holds the lock that marks it live.
    if (problem.empty() && std::rename(tmp_.c_str(), path_.c_str()) != 0)
        problem = os_error("cannot replace " + path_);
    if (!problem.empty()) unlink(tmp_.c_str());
    ::close(fd_);
    fd_ = -1;
    mark_.forget();
    tmp_.clear();
    return problem;
}

void ReplacementFile::discard() {
    if (!tmp_.empty()) unlink(tmp_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_place_ = false;
    mark_.forget();
    tmp_.clear();
}

std::string replace_file(const std::string& path, const std::string& content) {
    ReplacementFile f;
    std::string problem = f.open(path);
    if (problem.empty()) problem = f.write(content);
    if (problem.empty()) problem = f.commit();
    return problem;
}

std::string OutputFile::open(const std::string& dir, const std::string& stem) {
    discard();
    dir_ = dir;
    stem_ = stem;
    stamp_ = CsvStampBuilder();
    std::string problem;
    if (!linked_file(csv_path(dir, stem), &csv_file_, &problem)) return problem;
    remove_stale_files_once(dir);
    const auto [csv_dir, csv_name] = split_path(csv_file_);
    if (csv_dir != dir) remove_stale_files_once(csv_dir);
    int fd = -1;
    if (std::string e = make_temp(csv_dir, csv_name, "", &tmp_csv_, &fd, &csv_mark_); !e.empty())
        return e;
    csv_ = fdopen(fd, "w");
    if (csv_ == nullptr) {
        const std::string e = os_error("cannot open " + tmp_csv_);
        unlink(tmp_csv_.c_str());
        ::close(fd);
        csv_mark_.forget();
        tmp_csv_.clear();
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
    if (std::fflush(csv_) != 0 || fsync(fileno(csv_)) != 0) problem = os_error("write failed");

    std::string sidecar;
    if (problem.empty()) linked_file(sidecar_path(dir_, stem_), &sidecar, &problem);
    WrittenTemp meta;
    if (problem.empty()) {
        const auto [meta_dir, meta_name] = split_path(sidecar);
        if (meta_dir != dir_) remove_stale_files_once(meta_dir);
        problem = write_temp(meta_dir, meta_name, "",
                             sidecar_text(type, label, vars, stamp_.stamp()), &meta);
    }
    bool renamed = false;
    if (problem.empty()) {
        // One unit: no reader opens the pair between the two renames, no
        // other writer renames in between, and no signal cuts them apart.
        // Only SIGKILL can; the sidecar goes first, so that what a kill
        // leaves is the new sidecar beside the old CSV file, whose stamp
        // tells the two apart, never an old sidecar without a stamp beside
        // the new CSV file.
        LibraryLock lock(dir_, LibraryLock::Mode::kExclusive);
        CleanupSignalsHeld held;
        const std::string& csv = csv_file_;
        // The pair is one data set: a file of it that is new takes the mode
        // of the other, so that a private CSV file gets no readable sidecar.
        take_mode_of(meta.fd, {&sidecar, &csv});
        take_mode_of(fileno(csv_), {&csv, &sidecar});
        if (std::rename(meta.path.c_str(), sidecar.c_str()) != 0)
            problem = os_error("cannot replace " + sidecar);
        if (problem.empty() && std::rename(tmp_csv_.c_str(), csv.c_str()) != 0)
            problem = os_error("cannot replace " + csv);
        renamed = problem.empty();
        if (renamed) {
            meta.mark.forget();
            csv_mark_.forget();
        }
    }
    // The descriptors, and with them the files' locks, go after the renames.
    meta.close(renamed);
    if (!renamed) unlink(tmp_csv_.c_str());
    std::fclose(csv_);
    csv_ = nullptr;
    csv_mark_.forget();
    tmp_csv_.clear();
    return problem;
}

void OutputFile::discard() {
    if (!tmp_csv_.empty()) {
        unlink(tmp_csv_.c_str());
        tmp_csv_.clear();
    }
    if (csv_ != nullptr) {
        std::fclose(csv_);
        csv_ = nullptr;
    }
    csv_mark_.forget();
}

}  // namespace pelox::host::data
