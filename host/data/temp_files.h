// The process's temporary files: private named ones made beside their
// destination (renamed into place when complete) and unnamed ones for
// scratch space.  Every named one stands in a fixed table until it is renamed
// or removed, and the handler of every signal that ends the process by
// default and comes from outside it (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGXCPU, SIGALRM, SIGUSR1, ...) removes what the table holds and says in the
// log which signal ended the run, before the process ends with the signal's
// default action, so that an interrupted run leaves no temporary file behind.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <string>

namespace pelox::host::data {

// Installs the handlers of those signals (not of a signal that is ignored or
// handled when pelox starts).  Once, at the start of the program.
void install_temp_file_cleanup();

// The descriptor the handler writes its line to (standard error until the
// log has a file of its own; -1: none).
void set_signal_log(int fd);

// While alive, those signals wait: for steps that must not be
// cut in two (a file made and marked, a pair of files renamed).
class CleanupSignalsHeld {
  public:
    CleanupSignalsHeld();
    ~CleanupSignalsHeld();
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

  private:
    sigset_t old_;
};

// A named temporary file's place in the table; forgotten when destroyed.
class TempFileMark {
  public:
    TempFileMark() = default;
    explicit TempFileMark(const std::string& path);
    ~TempFileMark() { forget(); }
    TempFileMark(TempFileMark&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    TempFileMark& operator=(TempFileMark&& other) noexcept;
    TempFileMark(const TempFileMark&) = delete;
    TempFileMark& operator=(const TempFileMark&) = delete;
    // The file was renamed or removed: a signal no longer removes it.
    void forget();

  private:
    int slot_ = -1;
};

// A private temporary file in `dir` named ".pelox-tmp." + stem + suffix +
// "." + six random letters or digits + "." + a check of eight hexadecimal
// digits that the rest of the name gives (stem + suffix cut short where the
// whole would pass the longest name the file system takes), created
// exclusively (mode 0600, a link planted there is never followed) and
// marked in the table.  Its descriptor holds an
// exclusive lock (flock) on it, taken under a shared lock of the directory
// before any other process can look for it: while the lock is held, the
// file's owner is alive.  The owner keeps the descriptor open until the file
// is renamed or removed.  Returns an empty string or the problem.
// The lock of `dir` that make_temp holds while it makes the file: its own
// shared one, or none where the caller holds the directory's exclusive lock
// (LibraryLock) already, which a second lock of the process would wait for
// forever.
enum class DirectoryLock { kTake, kHeldByCaller };
// What the file is for: kept until renamed or removed (the folder's record
// of runs is joined first, unless the caller holds the folder's lock and
// joined it before), or a probe that the caller removes at once (a check
// that the file can be made, before the run says anything of a wait).
enum class TempUse { kKept, kProbe };
std::string make_temp(const std::string& dir, const std::string& stem, const char* suffix,
                      std::string* path, int* fd, TempFileMark* mark,
                      DirectoryLock lock = DirectoryLock::kTake, TempUse use = TempUse::kKept);

// Removes the name `name` of the directory `dir_fd` only while it still
// names the file `held` (fstat of a descriptor the caller holds): a file
// put there meanwhile under that name stays.  Async-signal-safe.
bool unlink_if_still(int dir_fd, const char* name, const struct stat& held);

// Whether the process holds a named temporary file (one in the table, or
// one made when the table was full).
bool named_temp_files_held();

// Whether make_temp or open_unnamed_temp failed (errno `err`) for the limit
// of open files, the run's or the system's: their problem says so and what
// to do, and the directory is not the cause.
bool out_of_descriptors(int err);

// Removes the temporary files that make_temp made in `dir`, whatever their
// destination, when no process holds their lock: those of runs that ended
// without removing them (SIGKILL, a power cut).  Only a file whose name
// make_temp made (its marker and check right) and that belongs to this user
// is taken; any other file, however like it, is not this program's and
// stays.  A live run's file is never removed: the directory's exclusive lock
// keeps new files from being made meanwhile, and every other such file is
// locked by its owner.  Where the file system has no locks nothing is
// removed.  Returns the count of files removed.  With kHeldByCaller the
// caller holds the directory's exclusive lock.
int remove_stale_temp_files(const std::string& dir, DirectoryLock lock = DirectoryLock::kTake);

// An unnamed temporary file in `dir` (O_TMPFILE, or a random name removed at
// once): it vanishes with its descriptor.  Returns the descriptor, or -1 and
// sets *error.
int open_unnamed_temp(const std::string& dir, std::string* error);

// The same in the temporary directory, for what has no place of its own
// (scratch files, the pieces of a report written into a device or a
// descriptor): TMPDIR, or /tmp where TMPDIR is not set or empty.  *error
// names TMPDIR where it set the directory that failed, and what to do: the
// variable comes from the environment the run was started in, and nothing
// else the run says would lead to it.
int open_unnamed_temp_in_tmpdir(std::string* error);

}  // namespace pelox::host::data
