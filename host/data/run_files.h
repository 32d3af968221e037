// The files a running pelox writes as its log, its listing or a report,
// marked for as long as the run lasts with locks of pelox's own kind
// (own_lock.h), so that no output of another run (a report, an output data
// set, a log) is put over, emptied into or appended to one of them.  A
// file's lock says how it is written, one byte for each way: the log named
// by --log holds all three bytes exclusively (one run alone writes a log
// there, into no file another run writes); the listing and the log on
// standard error hold their byte shared (eight runs may send their listings
// into one file with `>> all.txt 2>&1`, as the shell puts them there); a
// report holds its byte shared on the file it is to replace.
#pragma once

#include <string>

namespace pelox::host::data {

enum class RunFileRole { kLog, kListing, kReport };

// Takes the lock of the log named by --log on `fd`, the file `file` opened
// for writing and not yet emptied.  Empty, or the problem: another run
// writes there ("another run is writing its log into FILE ...").
std::string hold_log_file(int fd, const std::string& file);

// Marks the regular file that the descriptor `fd` of this process is
// written into (standard output, standard error) as written by this run in
// `role`, through an open file of its own kept until the process ends.
// Where it cannot be opened to be marked, it stays unmarked.
void mark_stream_file(int fd, RunFileRole role);

// Marks the regular file at `path` (at the end of its links), where one
// stands, as this run's report.
void mark_report_file(const std::string& path);

// Why an output of this run written over `path` (at the end of its links)
// would reach a file that another running pelox writes as its log, listing
// or report: "another run is writing its log into PATH; ...".  Empty when
// no other run does, or when the file is one this run marked itself.  A
// report (`role` kReport) may replace another run's report: each is renamed
// into place whole, and the last one stays.
std::string written_by_another_run(const std::string& path, RunFileRole role);

}  // namespace pelox::host::data
