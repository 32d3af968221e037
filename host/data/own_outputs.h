// The run's own outputs (the listing, standard error, the log, the reports)
// held against the data-set files its steps read and write, by identity, at
// the moment a step touches a data set: a data set's file that is one of
// those outputs, by its place or as one file by any of its names (a link, a
// hard link, a descriptor), would be written over by the output or renamed
// over it.  Each comparison costs a few system calls, whatever the number of
// files in the libraries' folders: no folder is looked through for members
// that lead to an output.
#pragma once

#include <sys/stat.h>

#include <string>

namespace pelox::host::data {

// Notes an output of this run, for as long as it lasts.  `what` names it as
// messages do ("standard output (the listing)", "the JSON report") and
// `advice` says what to do when a data set reaches it ("send the listing to
// a file of its own").  What is written where it stands as the run goes (a
// standard stream, the log: `log` where the log goes) is noted by its
// descriptor, and counts where that is a regular file; should a step find
// that it reads a data set from there, nothing more is written through the
// descriptor (it is moved onto /dev/null).  A report is noted by its path,
// also one not made yet: a data set whose link leads there would take the
// report's place.
void note_output_stream(int fd, std::string what, std::string advice, bool log);
void note_output_file(const std::string& path, std::string what, std::string advice);

// Whether a data-set file is read or written by the step that touches it.
enum class DataSetUse { kRead, kWritten };

// Why a step may not touch the data-set file `file` (a CSV file or a
// sidecar, followed through its links): it is, or leads to, the file an
// output of this run is written to ("./est.csv leads to /d/out.txt, the
// file that standard output (the listing) is written to; send the listing
// to a file of its own").  `opened` is the file as it was opened for a read
// (what is read, whatever is renamed over its name), or null.  The file is
// remembered as one of the run's data-set files (report_over_data_set_file).
// Empty when it reaches no output.
std::string data_set_file_meets_output(const std::string& file, const struct stat* opened,
                                       DataSetUse use);

// Why a report may not be written at `path`: the place it replaces or the
// file it is written into is a data-set file a step of this run read or
// wrote.  Empty when it is none.
std::string report_over_data_set_file(const std::string& path);

}  // namespace pelox::host::data
