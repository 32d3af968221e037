// A data-set file read in pieces, and the check that it did not change
// meanwhile.
#include "host/data/file_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/data/open_file_limit.h"
#include "host/data/write_target.h"

namespace pelox::host::data {

namespace {

// The piece a whole small file is read in.
constexpr size_t kWholeFilePiece = size_t{64} << 10;

// Whether two states of one open file differ in what a write changes.  A
// new file renamed over it (or its removal) leaves its bytes alone but
// changes its time of change with its count of links: that time counts only
// while the links stay.
bool changed_between(const struct stat& a, const struct stat& b) {
    const bool written = a.st_size != b.st_size || a.st_mtim.tv_sec != b.st_mtim.tv_sec ||
                         a.st_mtim.tv_nsec != b.st_mtim.tv_nsec;
    const bool touched = a.st_nlink == b.st_nlink && (a.st_ctim.tv_sec != b.st_ctim.tv_sec ||
                                                      a.st_ctim.tv_nsec != b.st_ctim.tv_nsec);
    return written || touched;
}

}  // namespace

FileReader::~FileReader() {
    if (fd_ >= 0) close(fd_);
}

FileOutcome FileReader::unreadable(int error) {
    problem_ = std::strerror(error) + open_file_limit_advice(error);
    return FileOutcome::kUnreadable;
}

FileOutcome FileReader::open(const std::string& path) {
    problem_.clear();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileOutcome::kMissing;
        return unreadable(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        problem_ = file_kind_name(file_kind(st.st_mode));
        return FileOutcome::kNotRegular;
    }
    // Not blocking: a named pipe put in the file's place after the look
    // would otherwise hold the open until a writer came.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return unreadable(errno);
    if (fstat(fd_, &before_) != 0) return unreadable(errno);
    if (!S_ISREG(before_.st_mode)) {
        problem_ = file_kind_name(file_kind(before_.st_mode));
        return FileOutcome::kNotRegular;
    }
    size_ = static_cast<uint64_t>(before_.st_size);
    return FileOutcome::kRead;
}

size_t FileReader::read(char* buf, size_t size) {
    if (fd_ < 0 || read_error_.load() != 0 || done_ > size_) return 0;
    // One byte more than the file held at its opening: a read that gets it
    // finds a file that grew.
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ + 1 - done_));
    for (;;) {
        const ssize_t n = ::read(fd_, buf, size);
        if (n >= 0) {
            done_ += static_cast<uint64_t>(n);
            if (n == 0 || done_ > size_) at_end_ = true;
            return static_cast<size_t>(n);
        }
        if (errno != EINTR) {
            int none = 0;
            read_error_.compare_exchange_strong(none, errno);
            return 0;
        }
    }
}

size_t FileReader::read_at(uint64_t offset, char* buf, size_t size) {
    if (fd_ < 0 || read_error_.load() != 0) return 0;
    for (;;) {
        const ssize_t n = ::pread(fd_, buf, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) {
            int none = 0;
            read_error_.compare_exchange_strong(none, errno);
            return 0;
        }
    }
}

FileOutcome FileReader::finish() {
    if (fd_ < 0) return FileOutcome::kUnreadable;
    if (const int error = read_error_.load(); error != 0) return unreadable(error);
    struct stat after;
    if (fstat(fd_, &after) != 0) return unreadable(errno);
    if ((at_end_ && done_ != size_) || changed_between(before_, after))
        return FileOutcome::kChanged;
    return FileOutcome::kRead;
}

FileOutcome FileText::open(const std::string& path) {
    text_.clear();
    file_ = std::make_unique<FileReader>();
    FileReader& file = *file_;
    FileOutcome outcome = file.open(path);
    if (outcome == FileOutcome::kRead) {
        opened_ = file.opened();
        text_.resize(static_cast<size_t>(file.expected_size()) + 1);
        size_t got = 0;
        for (;;) {
            if (got == text_.size()) text_.resize(got + kWholeFilePiece);
            const size_t n = file.read(text_.data() + got, text_.size() - got);
            if (n == 0) break;
            got += n;
        }
        text_.resize(got);
        outcome = file.finish();
    }
    problem_ = file.problem();
    if (outcome != FileOutcome::kRead) {
        text_.clear();
        file_.reset();
    }
    return outcome;
}

}  // namespace pelox::host::data
