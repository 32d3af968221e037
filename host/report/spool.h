// A report's pieces on their way to its file: written to an unnamed temporary
// file as the steps run, and copied out by ranges when the report is put
// together (its file holds them in another order than they come in, the
// contents before the sections, the log before the steps).  A run with many
// BY groups thus never holds its report in memory.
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

    // Opens the spool beside the report at `report_path` (in the temporary
    // directory when that names a device or a FIFO).  Returns an empty
    // string or the problem.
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

    int fd_ = -1;
    std::string buffer_;
    uint64_t size_ = 0;
    std::string problem_;
};

}  // namespace pelox::host
