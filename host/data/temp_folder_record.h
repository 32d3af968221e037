// A folder's record of the runs that may hold temporary files in it: the
// hidden file ".pelox-tmp.runs", one byte per run, '1' from before the run
// makes a temporary file there until it has put or removed it and leaves
// ('0'), the byte locked (a lock of pelox's own kind) meanwhile.  A '1' that no
// one holds is a run that ended without leaving (SIGKILL, a power cut), its
// temporary files possibly left: only then is the folder listed to find
// them: a listing by every run would cost each run in a folder of 10,000
// files (the replications of a simulation study) a few milliseconds.  The
// last run to leave removes the record, so that a folder keeps no file of
// pelox's own between runs.
#pragma once

#include <string>

namespace pelox::host::data {

// Enters the process in the record of `dir`, before it makes its first
// temporary file there (once per process and folder; later calls return at
// once).  Where the record shows a run that ended without leaving, the
// temporary files no process holds are removed first.  Where no record can
// be kept (one that is not a regular file of this user, the folder read
// only) the folder is listed for them every time, as where no run keeps
// one; where the file system has no locks nothing is removed.  Called with
// no lock of `dir` held.
void join_temp_folder(const std::string& dir);

// Leaves every folder joined, unless the process still holds a named
// temporary file (its bytes then stay '1', and the next run looks): the
// last run to leave a folder removes its record.  After each output is put
// in place or given up, and at exit; with no lock of those folders held.
void leave_temp_folders();

// The same from the handler of a signal that ends the run, once its
// temporary files are removed (the caller knows that all were): async-
// signal-safe; the record is removed where no other process is in the
// folder's lock at that moment.
void leave_temp_folders_after_signal();

}  // namespace pelox::host::data
