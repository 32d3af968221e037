// The spool of a report.
#include "host/report/spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/data/temp_files.h"
#include "host/data/write_target.h"

namespace pelox::host {

namespace {

// Pieces are gathered to this size before they are written.
constexpr size_t kBufferBytes = size_t{1} << 20;
// Ranges are copied out through a buffer of this size on the stack.
constexpr size_t kCopyBytes = size_t{64} << 10;

// Beside the file the report replaces (through its links), on the file
// system that will hold the report; empty for a report written in place (a
// device, a FIFO, a descriptor), which has no directory of its own: its
// spool is made in the temporary directory.
std::string spool_directory(const std::string& report_path) {
    data::WriteTarget t;
    std::string problem;
    if (!data::find_write_target(report_path, &t, &problem) || t.descriptor ||
        (t.kind != data::FileKind::kNone && t.kind != data::FileKind::kRegular))
        return {};
    const size_t slash = t.file.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : t.file.substr(0, slash);
}

// The spool's unnamed file, or -1 with the problem; *beside whether it was
// to be made beside the report.
int open_spool(const std::string& report_path, std::string* problem, bool* beside) {
    const std::string dir = spool_directory(report_path);
    *beside = !dir.empty();
    return *beside ? data::open_unnamed_temp(dir, problem)
                   : data::open_unnamed_temp_in_tmpdir(problem);
}

}  // namespace

std::string check_spool_place(const std::string& report_path) {
    std::string problem;
    bool beside = false;
    const int fd = open_spool(report_path, &problem, &beside);
    if (fd < 0)
        return beside && !data::out_of_descriptors(errno)
                   ? problem + "; give a file in a directory that can be written"
                   : problem;
    ::close(fd);
    return {};
}

Spool::~Spool() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Spool::open(const std::string& report_path) {
    std::string error;
    bool beside = false;
    fd_ = open_spool(report_path, &error, &beside);
    if (fd_ < 0) problem_ = error;
    if (problem_.empty()) buffer_.reserve(kBufferBytes);
    return problem_;
}

void Spool::append(std::string_view text) {
    if (!problem_.empty()) return;
    size_ += text.size();
    // The buffer never grows beyond what open reserved.
    if (buffer_.size() + text.size() > kBufferBytes) write_buffer();
    if (text.size() >= kBufferBytes)
        write_bytes(text);
    else
        buffer_ += text;
}

void Spool::write_buffer() {
    write_bytes(buffer_);
    buffer_.clear();
}

void Spool::write_bytes(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size() && problem_.empty()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            problem_ = std::string("write failed: ") + std::strerror(errno);
        if (n > 0) done += static_cast<size_t>(n);
    }
}

std::string Spool::copy(uint64_t begin, uint64_t end, data::ReplacementFile& out) {
    if (!buffer_.empty()) write_buffer();
    if (!problem_.empty()) return problem_;
    char chunk[kCopyBytes];
    while (begin < end) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(end - begin, sizeof chunk));
        const ssize_t n = ::pread(fd_, chunk, want, static_cast<off_t>(begin));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::string("read failed: ") + (n < 0 ? std::strerror(errno) : "short");
        if (std::string e = out.write(std::string_view(chunk, static_cast<size_t>(n))); !e.empty())
            return e;
        begin += static_cast<uint64_t>(n);
    }
    return {};
}

}  // namespace pelox::host
