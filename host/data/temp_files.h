// The process's temporary files.  A file that is to replace another (a
// report, a data set's CSV file or sidecar) is made beside it without a name
// (O_TMPFILE) and gets one only as it is put in place, so that a run ended
// at any moment, by SIGKILL too, leaves nothing behind: the file system
// frees an unnamed file with its last descriptor.  Where the file system
// cannot make unnamed files (a network file system, some FUSE file
// systems), the file is made under a name derived from its target's name
// and the user's (".pelox-tmp.NAME.CHECK"), so that the next run of that
// user that writes that target finds by that name what a killed run left,
// never by looking through the folder, and removes it.  No folder keeps a
// file of pelox's own between runs.
//
// Named files stand in a fixed table until they are renamed or removed, and
// the handler of every signal that ends the process by default and comes
// from outside it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM,
// SIGUSR1, ...) removes what the table holds and says in the log which
// signal ended the run, before the process ends with the signal's default
// action.
#pragma once

#include <signal.h>

#include <cstdio>
#include <string>

namespace pelox::host::data {

// Installs the handlers of those signals (not of a signal that is ignored or
// handled when pelox starts).  Once, at the start of the program.
void install_temp_file_cleanup();

// The descriptor the handler writes its line to (standard error until the
// log has a file of its own; -1: none).
void set_signal_log(int fd);

// While alive, those signals wait: for steps that must not be cut in two (a
// file made and marked, a file given a name and renamed, a pair of files
// renamed).
class CleanupSignalsHeld {
  public:
    CleanupSignalsHeld();
    ~CleanupSignalsHeld();
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

  private:
    sigset_t old_;
};

// A private file (mode 0600 under the umask) on its way to replace the file
// at `path` (a regular file or a name not yet taken, its links resolved by
// the caller), made in that file's directory: unnamed where the file system
// can, else under the first of the names derived from the file's own name
// that is free, or that a file a killed run left holds (removed first).  A
// named one is created exclusively (a link planted under its name is never
// followed), marked in the table, and held by a lock of pelox's own kind for
// as long as it is open: a file under such a name that no process holds is
// a killed run's.  Each call returns an empty string or the problem.
class TempFile {
  public:
    TempFile() = default;
    ~TempFile() { discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // A buffered stream over the file, which then owns the descriptor;
    // null with errno set where it cannot be made.
    FILE* stream();

    // Puts the file in place over its target (a new target: linked there,
    // where the file has no name; else given its name and renamed over it),
    // with the signals held, and closes it.  On failure it is removed and
    // the target stays as it was.
    std::string put_in_place();
    // The same in parts, for a pair of files that go in one unit: the file
    // gets its name beside the target (an unnamed one the first derived
    // name that is free), then is renamed over the target, then closed by
    // discard(), which also removes what killed runs left under the
    // target's other names.  The caller holds the signals from the first
    // stage to the last replace or discard, so that a name given here is
    // never left by a signal.
    std::string stage();
    std::string replace();
    // What stage() does first (the file it replaces held open, its own
    // lock taken), for a pair: both prepared, the moment between the
    // first file's name and the last rename is the fewest calls.
    void prepare();
    // Removes the file (its name, where it has one and it is not in place)
    // and closes it; a target not replaced stays as it was.
    void discard();

  private:
    std::string dir_;
    std::string name_;
    std::string target_;
    std::string temp_path_;  // the file's own name while it has one
    int slot_ = -1;          // the derived name's number, while it has one
    int mark_ = -1;          // its place in the signal handler's table
    int fd_ = -1;
    FILE* stream_ = nullptr;
    int old_fd_ = -1;     // the file it replaces, held until the rename is past
    int tidy_from_ = -1;  // put in place: the first derived name to look at
    std::string names_prefix_;

    // The derived names' part before their check (found once).
    const std::string& names_prefix();
    void forget_name();
};

// Whether TempFile::open, open_unnamed_temp or open_unnamed_temp_in_tmpdir
// failed (errno `err`) for the limit of open files, the run's or the
// system's: their problem says so and what to do, and the directory is not
// the cause.
bool out_of_descriptors(int err);

// An unnamed temporary file in `dir` for scratch space (O_TMPFILE, or a
// derived name removed at once): it vanishes with its descriptor.  Returns
// the descriptor, or -1 and sets *error.
int open_unnamed_temp(const std::string& dir, std::string* error);

// The same in the temporary directory, for what has no place of its own
// (scratch files, the pieces of a report written into a device or a
// descriptor): TMPDIR, or /tmp where TMPDIR is not set or empty.  *error
// names TMPDIR where it set the directory that failed, and what to do: the
// variable comes from the environment the run was started in, and nothing
// else the run says would lead to it.
int open_unnamed_temp_in_tmpdir(std::string* error);

}  // namespace pelox::host::data
