// A data-set file read whole, and the check that it did not change meanwhile.
#include "host/data/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelox::host::data {

namespace {

// Whether two states of one file differ in what a write changes.
bool changed_between(const struct stat& a, const struct stat& b) {
    return a.st_size != b.st_size || a.st_mtim.tv_sec != b.st_mtim.tv_sec ||
           a.st_mtim.tv_nsec != b.st_mtim.tv_nsec || a.st_ctim.tv_sec != b.st_ctim.tv_sec ||
           a.st_ctim.tv_nsec != b.st_ctim.tv_nsec;
}

// Reads up to `size` bytes into buf; the count read (less at the end of the
// file), or -1 on an error.
ssize_t read_full(int fd, char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buf + done, size - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// What a file that is no regular file is, by its mode.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

}  // namespace

FileText::Outcome FileText::open(const std::string& path) {
    data_.reset();
    size_ = 0;
    problem_.clear();
    auto unreadable = [this](int error) {
        problem_ = std::strerror(error);
        return Outcome::kUnreadable;
    };
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Outcome::kMissing;
        return unreadable(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        problem_ = kind_of(st.st_mode);
        return Outcome::kNotRegular;
    }
    // Not blocking: a named pipe put in the file's place after the look
    // would otherwise hold the open until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unreadable(errno);
    struct stat before;
    if (fstat(fd, &before) != 0) {
        const int error = errno;
        close(fd);
        return unreadable(error);
    }
    if (!S_ISREG(before.st_mode)) {
        close(fd);
        problem_ = kind_of(before.st_mode);
        return Outcome::kNotRegular;
    }
    const size_t size = static_cast<size_t>(before.st_size);
    // One byte more than the file holds: a read that fills it finds a file
    // that grew.
    auto buf = std::make_unique_for_overwrite<char[]>(size + 1);
    const ssize_t got = read_full(fd, buf.get(), size + 1);
    const int read_error = errno;
    struct stat after;
    const bool stat_ok = fstat(fd, &after) == 0;
    close(fd);
    if (got < 0) return unreadable(read_error);
    if (!stat_ok) return unreadable(errno);
    if (static_cast<size_t>(got) != size || changed_between(before, after))
        return Outcome::kChanged;
    data_ = std::move(buf);
    size_ = size;
    return Outcome::kRead;
}

}  // namespace pelox::host::data
