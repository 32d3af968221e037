// Files on their way to disk: a report replaced as a whole, and an output data
// set written to private temporary files (temp_files.h) in the library's
// directory and put in place over NAME.csv and NAME.meta.json only when
// complete, so that a failed step never leaves a half-written file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/csv_stamp.h"
#include "host/data/table.h"
#include "host/data/temp_files.h"
#include "host/data/write_target.h"

namespace pelox::host::data {

// A file replaced as a whole: written to a private temporary file beside it
// (TempFile: unnamed, or created exclusively, so that a link planted there
// is never followed), synced and put in place over `path` when complete;
// until then, and after a failure,
// `path` stays as it was.  A `path` that is a symbolic link is followed
// (find_write_target): the file it leads to is replaced, from a temporary
// file in that file's own directory, and the link stays.  The new file
// keeps the permissions and, where this user may set it, the group of the
// file it replaces; a new name gets the umask's mode.  Only a regular file
// is ever replaced: a path that leads to anything else (a character device
// such as /dev/null, a FIFO, a terminal) is written in place, and the name
// of a descriptor (/dev/stdout, /dev/fd/N) is written into that descriptor;
// a directory or a socket is refused.  Each call returns an empty string
// or the problem.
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
    TempFile temp_;
    int in_place_fd_ = -1;  // what is written where it stands
};

// Replaces the file at `path` with `content` that way.
std::string replace_file(const std::string& path, const std::string& content);

// Whether ReplacementFile::open(path) can be done, found without writing
// anything: the temporary file of a file replaced is made and removed again,
// so that a directory that cannot take it is found; what is written in
// place is only looked at (a FIFO opened would wait for its reader).  An empty string, or the
// problem with what to do about it.
std::string check_replacement(const std::string& path);

// A file written where it stands as the run goes, line by line, so that an
// interrupted run keeps what it wrote (the log): its path is reached and
// checked as a report's is (a descriptor of this process written into at
// its own offset, one not open for writing refused, a device or a FIFO
// written in place), and a regular file or a name not yet taken, at the end
// of its links, is opened, locked for this run and emptied: a file whose
// lock another run holds, writing its own log there, is refused.  The
// stream, line-buffered, or null with the system's reason in *problem (the
// caller closes the stream).
FILE* open_streamed_file(const std::string& path, std::string* problem);

// Whether open_streamed_file(path) can be done, found without writing
// anything (as check_replacement, without a temporary file): an empty
// string, or the problem with what to do about it.
std::string check_streamed_file(const std::string& path);

// Why the files of the data set `stem` in `dir` (NAME.csv and
// NAME.meta.json, at the end of their links) cannot be replaced by its
// write: one that is no regular file (a device, a FIFO, a socket, a
// directory, a descriptor's name), a loop of links, or the two leading to
// one file.  Empty when both can.
std::string data_set_files_problem(const std::string& dir, const std::string& stem);

// Why the data set `stem` in `dir` cannot be written, found before anything
// is: data_set_files_problem, or a directory where its temporary files
// cannot be made (a read-only folder), tried with the write's own call.
// Empty when it can be written.
std::string check_data_set_write(const std::string& dir, const std::string& stem);

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary data file; returns an empty string or the problem
    // (data_set_files_problem among them).  A member file that is a symbolic
    // link is followed (find_write_target): the file it leads to is
    // replaced, from a temporary file in its own directory, and the link
    // stays.
    std::string open(const std::string& dir, const std::string& stem);
    bool is_open() const { return csv_ != nullptr; }
    // Appends text; returns an empty string or the problem.
    std::string write(const std::string& text);
    // Writes the sidecar describing the data set (its TYPE, label and
    // variables, and the stamp of the CSV text written) beside it and puts
    // both in place as one unit (see library_lock.h), each with the
    // permissions and group of the file it replaces (of the other file of
    // the pair when it replaces none); returns an empty string or the
    // problem (the temporary files are then removed).  When the CSV file
    // cannot be put in place after the sidecar was, the sidecar it replaced
    // is put back (the new one removed where there was none): a failed
    // commit leaves the data set as it was.
    std::string commit(const std::string& type, const std::string& label,
                       const std::vector<Variable>& vars);
    // Removes the temporary files; the previous data set stays as it was.
    void discard();

  private:
    std::string dir_;
    std::string stem_;
    std::string csv_file_;  // the CSV file replaced: the member's, or its link's target
    TempFile csv_temp_;
    FILE* csv_ = nullptr;  // the stream of csv_temp_
    CsvStampBuilder stamp_;
};

}  // namespace pelox::host::data
