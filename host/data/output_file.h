// Files on their way to disk: a report replaced as a whole, and an output data
// set written to private temporary files in the library's directory and
// renamed over NAME.csv and NAME.meta.json only when complete, so that a
// failed step never leaves a half-written file.  The first file a run writes
// into a directory removes there the temporary files that runs killed
// before they could remove them left behind, of data sets and reports alike.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/csv_stamp.h"
#include "host/data/table.h"
#include "host/data/temp_files.h"

namespace pelox::host::data {

// The file that writing `path` reaches: `path` itself, or, when it is a
// symbolic link, the end of its chain of links, also a last target that
// does not exist yet; a relative target is read from the link's own
// directory.  False, with the problem, for a chain of more than 40 links (a
// loop).
bool linked_file(const std::string& path, std::string* file, std::string* problem);

// A file replaced as a whole: written to a private temporary file beside it
// (created exclusively, so a link planted there is never followed), synced
// and renamed over `path` when complete; until then, and after a failure,
// `path` stays as it was.  A `path` that is a symbolic link is followed
// (linked_file): the file it leads to is replaced, from a temporary file in
// that file's own directory, and the link stays.  The new file keeps the permissions and, where
// this user may set it, the group of the file it replaces; a new name gets
// the umask's mode.  A path that names something other than a regular
// file (a character device such as /dev/null, a FIFO) is written in place,
// never replaced.  Each call returns an empty string or the problem.
class ReplacementFile {
  public:
    ReplacementFile() = default;
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    std::string open(const std::string& path);
    std::string write(std::string_view text);
    std::string commit();
    // Removes the temporary file; `path` stays as it was.
    void discard();

  private:
    std::string path_;
    std::string tmp_;
    TempFileMark mark_;
    int fd_ = -1;
    bool in_place_ = false;
};

// Replaces the file at `path` with `content` that way.
std::string replace_file(const std::string& path, const std::string& content);

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary data file; returns an empty string or the problem.
    // A member file that is a symbolic link is followed (linked_file): the
    // file it leads to is replaced, from a temporary file in its own
    // directory, and the link stays.
    std::string open(const std::string& dir, const std::string& stem);
    bool is_open() const { return csv_ != nullptr; }
    // Appends text; returns an empty string or the problem.
    std::string write(const std::string& text);
    // Writes the sidecar describing the data set (its TYPE, label and
    // variables, and the stamp of the CSV text written) beside it and renames
    // both into place as one unit (see library_lock.h), each with the
    // permissions and group of the file it replaces (of the other file of
    // the pair when it replaces none); returns an empty string or the
    // problem (the temporary files are then removed).
    std::string commit(const std::string& type, const std::string& label,
                       const std::vector<Variable>& vars);
    // Removes the temporary files; the previous data set stays as it was.
    void discard();

  private:
    std::string dir_;
    std::string stem_;
    std::string csv_file_;  // the CSV file replaced: the member's, or its link's target
    std::string tmp_csv_;
    TempFileMark csv_mark_;
    FILE* csv_ = nullptr;
    CsvStampBuilder stamp_;
};

}  // namespace pelox::host::data
