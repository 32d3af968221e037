// The end of a path's chain of links, what stands there, and the test of two
// paths for one file.
#include "host/data/write_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace pelox::host::data {

namespace {

namespace fs = std::filesystem;

// Links followed before a chain is taken for a loop, as the system does.
constexpr int kMaxLinkHops = 40;

// The directory part of `path`.
std::string directory_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A whole number of decimal digits at the front of `s`, which it takes off.
bool take_number(std::string_view* s, long* out) {
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), *out);
    if (ec != std::errc() || end == s->data()) return false;
    s->remove_prefix(static_cast<size_t>(end - s->data()));
    return true;
}

bool take(std::string_view* s, std::string_view word) {
    if (!s->starts_with(word)) return false;
    s->remove_prefix(word.size());
    return true;
}

// Whether `dir`, as the system resolves it, is the directory of a process's
// open descriptors (/proc/PID/fd, or a thread's /proc/PID/task/TID/fd,
// which /dev/fd and /proc/self/fd lead to): the process's id, and the
// directory as resolved.
bool descriptor_directory(const std::string& dir, pid_t* pid, std::string* resolved) {
    std::error_code ec;
    const std::string real = fs::canonical(dir, ec).string();
    if (ec) return false;
    std::string_view s = real;
    long process = 0;
    long thread = 0;
    if (!take(&s, "/proc/") || !take_number(&s, &process)) return false;
    if (take(&s, "/task/") && !take_number(&s, &thread)) return false;
    if (s != "/fd") return false;
    *pid = static_cast<pid_t>(process);
    *resolved = real;
    return true;
}

// Whether `name` is a descriptor's number, into *number.
bool descriptor_number(const std::string& name, int* number) {
    std::string_view s = name;
    long n = 0;
    if (!take_number(&s, &n) || !s.empty() || n > 1 << 30) return false;
    *number = static_cast<int>(n);
    return true;
}

// Looks at what stands at out->file (through a descriptor's name, the open
// file).
void look_at(WriteTarget* out) {
    struct stat st;
    if (stat(out->file.c_str(), &st) == 0) {
        out->kind = file_kind(st.st_mode);
        out->device = st.st_dev;
        out->inode = st.st_ino;
    } else if (errno != ENOENT) {
        out->error = errno;
    }
}

}  // namespace

FileKind file_kind(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::kRegular;
    if (S_ISDIR(mode)) return FileKind::kDirectory;
    if (S_ISFIFO(mode)) return FileKind::kFifo;
    if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
    if (S_ISBLK(mode)) return FileKind::kBlockDevice;
    if (S_ISSOCK(mode)) return FileKind::kSocket;
    return FileKind::kOther;
}

const char* file_kind_name(FileKind kind) {
    switch (kind) {
        case FileKind::kNone:
            return "nothing";
        case FileKind::kRegular:
            return "a regular file";
        case FileKind::kDirectory:
            return "a directory";
        case FileKind::kFifo:
            return "a named pipe (FIFO)";
        case FileKind::kCharacterDevice:
            return "a character device";
        case FileKind::kBlockDevice:
            return "a block device";
        case FileKind::kSocket:
            return "a socket";
        case FileKind::kOther:
            break;
    }
    return "no regular file";
}

bool find_write_target(const std::string& path, WriteTarget* out, std::string* problem) {
    *out = WriteTarget();
    std::string p = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        // A descriptor's name, also of one that is not open.
        std::string dir;
        if (descriptor_directory(directory_of(p), &out->pid, &dir) &&
            descriptor_number(name_of(p), &out->number)) {
            out->file = dir + "/" + name_of(p);
            out->descriptor = true;
            look_at(out);
            return true;
        }
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out->file = p;
            look_at(out);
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
            const fs::path link_dir = directory_of(p);
            const fs::path real = fs::canonical(link_dir, ec);
            target = (ec ? link_dir : real) / target;
        }
        p = target.string();
    }
    *problem = "cannot write " + path + ": too many levels of symbolic links";
    return false;
}

bool linked_file(const std::string& path, std::string* file, std::string* problem) {
    WriteTarget t;
    if (!find_write_target(path, &t, problem)) return false;
    *file = t.file;
    return true;
}

fs::path written_place(const std::string& path) {
    std::error_code ec;
    WriteTarget t;
    std::string problem;
    if (find_write_target(path, &t, &problem)) {
        // A descriptor's name is a place of its own, never resolved further.
        if (t.descriptor) return t.file;
        fs::path p = fs::weakly_canonical(fs::absolute(t.file, ec), ec);
        if (!ec) return p;
    }
    return fs::absolute(path, ec).lexically_normal();
}

bool same_written_place(const std::string& a, const std::string& b) {
    return written_place(a) == written_place(b);
}

bool same_written_file(const std::string& a, const std::string& b) {
    if (same_written_place(a, b)) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace pelox::host::data
