// An output data set on its way to disk: written to private temporary files
// in the library's directory and renamed over NAME.csv and NAME.meta.json
// only when complete, so a failed step never leaves a half-written file.
#pragma once

#include <cstdio>
#include <string>

namespace pelox::host::data {

// Replaces the file at `path` with `content` the same way: a private
// temporary file in the same directory, created exclusively (a link planted
// there is never followed), synced, then renamed over `path`.  Returns an
// empty string or the problem; on failure `path` is left as it was.
std::string replace_file(const std::string& path, const std::string& content);

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary data file; returns an empty string or the problem.
    std::string open(const std::string& dir, const std::string& stem);
    bool is_open() const { return csv_ != nullptr; }
    // Appends text; returns an empty string or the problem.
    std::string write(const std::string& text);
    // Writes the sidecar beside it and renames both into place; returns an
    // empty string or the problem (the temporary files are then removed).
    std::string commit(const std::string& sidecar);
    // Removes the temporary files; the previous data set stays as it was.
    void discard();

  private:
    std::string dir_;
    std::string stem_;
    std::string tmp_csv_;
    FILE* csv_ = nullptr;
};

}  // namespace pelox::host::data
