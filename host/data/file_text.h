// A data-set file's bytes read whole into memory.  Read, not mapped: a file
// truncated or rewritten while it is read (another program writing it in
// place) is then found and said, where a mapping would end the process
// with SIGBUS at the first page that is gone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pelox::host::data {

class FileText {
  public:
    enum class Outcome { kRead, kMissing, kNotRegular, kUnreadable, kChanged };

    // Reads the regular file at path (a link is followed): kMissing when
    // nothing is there, kNotRegular when it is no regular file (a directory,
    // a named pipe, a device: never opened, as a pipe would wait for a
    // writer), kUnreadable when it cannot be read, kChanged when its size or
    // time of change differ after the read from before it (it was written
    // meanwhile).  An empty file reads as an empty view.
    Outcome open(const std::string& path);
    std::string_view text() const { return {data_.get(), size_}; }
    // Why the last open failed, for messages: what the path is instead of a
    // regular file ("a directory", …) after kNotRegular, the system's reason
    // ("Permission denied") after kUnreadable; empty otherwise.
    const std::string& problem() const { return problem_; }

  private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    std::string problem_;
};

}  // namespace pelox::host::data
