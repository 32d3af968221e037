// A file's bytes mapped read-only into memory, for reading a large data set
// without copying it: the pages come from the file cache as they are read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelox::host::data {

class MappedText {
  public:
    MappedText() = default;
    ~MappedText();
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;

    // Maps the regular file at path; `exists` tells whether there is one.
    // False when there is none or it cannot be read.  An empty file maps to
    // an empty view.
    bool open(const std::string& path, bool* exists);
    std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace pelox::host::data
