// The files a running pelox writes as its log or its listing, and the
// names its reports are to take, marked for as long as the run lasts with
// locks of pelox's own kind (own_lock.h), so that no output of another run
// (a report, an output data set, a log, a listing or a log the shell sends
// there) is put over, emptied into or appended to one of them.
//
// A file's marks stand far beyond any file's end, in a range that no other
// program's lock is taken for, so that the question "may I write here too"
// has its answer in the locks alone.  The log named by --log holds the
// whole range exclusively (one run alone writes a log there, into no file
// another run writes).  A stream written as it goes (the listing, the log
// on standard error or into a descriptor) holds one byte: the byte of its
// process in the range of what it carries and how, appended (O_APPEND, as
// `>> all.txt` opens it) or at its own offset; the byte is taken through
// the stream's own open file, which the runs that the shell started with
// one open file share (`xargs -P8 pelox prog > all.txt`: one offset, which
// the runs write at in turn), and let go of at the run's end.  Runs that
// all append (`>> all.txt 2>&1` in each), or that share one open file, may
// write one file; no other two may.  A report is renamed into place at the
// end, also where no file stands yet: its name is marked in the directory
// it is to be put in, so that a log or a listing put there meanwhile is
// refused before either run writes.  A lock of another program (flock, a
// record lock) is never taken for another run's mark.
#pragma once

#include <sys/types.h>

#include <string>

namespace pelox::host::data {

// How an output named by its path reaches a file: emptied and written from
// its start (the log named by --log, an output data set renamed over the
// file), or renamed over it whole, as a report is (which may replace
// another run's report: the last one stays).
enum class RunFileRole { kLog, kReport };

// What a standard stream, or the log written into a descriptor, carries.
enum class StreamRole { kListing, kLog, kStandardError };

// Takes the lock of the log named by --log on `fd`, the file `file` opened
// for writing and not yet emptied.  Empty, or the problem: another run
// writes there, or is to put a report there ("another run is writing its
// log into FILE ..."), or another program holds a lock on the file.
std::string hold_log_file(int fd, const std::string& file);

// Lets go of the log's lock before its descriptor is closed.
void let_go_of_log_file(int fd);

// Marks the regular file that the descriptor `fd` of this process writes
// into as this run's, in `role`, appended or written at its own offset as
// the descriptor is open (standard error beside a log of its own is not
// marked, only asked about); then says why another running pelox, through
// another open file, stands in the way: it writes the file at its own
// offset, or this run does and the other writes there at all, or it is to
// put a report there.  Empty when none does, or when the file is no
// regular file.

std::string hold_stream_file(int fd, StreamRole role);

// The byte by which the run of process `pid` marks a stream in `role` (the
// listing or the log), appended or written at its own offset.
off_t stream_mark_byte(StreamRole role, bool appended, pid_t pid);

// Whether another running pelox writes into the file of this process's
// descriptor `fd` through the same open file (a run the shell started with
// it, `xargs -P8 pelox prog > all.txt`), at its offset: such runs write the
// file in turn, and one's write may be under way while another looks at
// the file.
bool open_file_shared_with_another_run(int fd);

// Marks the name that the report at `path` (at the end of its links) is to
// have in its directory, whether or not a file stands there yet.
void mark_report_file(const std::string& path);

// Why an output of this run written over `path` (at the end of its links)
// would reach a file that another running pelox writes as its log or
// listing, or a name it is to put a report at: "another run is writing
// its log into PATH; ...".  Empty when no other run does, or
// when the file is one this run marked itself.  The name of one of this
// run's descriptors (/dev/fd/5) is asked about as the stream it is.
std::string written_by_another_run(const std::string& path, RunFileRole role);

}  // namespace pelox::host::data
