// A report's pieces on their way to its file: written to an unnamed temporary
// file as the steps run, and copied out by ranges when the report is put
// together (its file holds them in another order than they come in, the
// contents before the sections, the log before the steps).  A run with many
// BY groups thus never holds its report in memory.  Once open, the spool
// allocates nothing: a step short of memory finds its buffer in place, and
// the report of the steps before can still be put together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/data/output_file.h"

namespace pelox::host {

class Spool {
  public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Opens the spool beside the file the report at `report_path` replaces
    // (in the temporary directory when the report is written in place: a
    // device, a FIFO, a descriptor).  Returns an empty string or the problem.
    std::string open(const std::string& report_path);
    void append(std::string_view text);
    // Bytes appended so far.
    uint64_t size() const { return size_; }
    // Copies bytes [begin, end) to `out`; returns an empty string or the problem.
    std::string copy(uint64_t begin, uint64_t end, data::ReplacementFile& out);
    // The first problem of writing the spool, or empty.
    const std::string& problem() const { return problem_; }

  private:
    void write_buffer();
    void write_bytes(std::string_view bytes);

    int fd_ = -1;
    std::string buffer_;
    uint64_t size_ = 0;
    std::string problem_;
};

// Whether Spool::open(report_path) can be done: its file made where the
// spool would be, and closed again.  An empty string, or the problem with
// what to do about it.
std::string check_spool_place(const std::string& report_path);

}  // namespace pelox::host
