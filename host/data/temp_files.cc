// Unnamed temporary files put in place by a name given at the last moment,
// named ones where the file system cannot make unnamed files, and the
// signal handler that removes the named ones.
#include "host/data/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/data/open_file_limit.h"
#include "host/data/own_lock.h"
#include "host/data/xxh64.h"
#include "host/step/host.h"

namespace pelox::host::data {

namespace {

// Named files at once: output data sets, their sidecars and the reports,
// where the file system makes no unnamed files.  A file beyond them is not
// removed by a signal; the next run that writes its target removes it.
constexpr int kSlots = 256;

enum SlotState : int { kFree = 0, kFilling = 1, kMarked = 2 };

// The handler reads a path only in state kMarked, and a path changes only
// after its slot went back to kFree and was claimed (kFilling) again.  The
// states stand together, apart from the paths: finding a free slot touches
// one page, not a page of each path.  Initialised as the program is loaded
// (zero pages, never touched where no file is named), not by a constructor.
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::atomic<int> g_slot_states[kSlots] = {};
constinit char g_slot_paths[kSlots][PATH_MAX] = {};

// Every signal whose default action ends the process and that comes from
// outside it (a user, a batch queue's limits, a timer): the faults of the
// process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS)
// are not among them.  Each line is written to the log as the run ends.
struct CleanedSignal {
    int sig;
    const char* line;
};
constexpr CleanedSignal kCleanedSignals[] = {
    {SIGINT,
     "ERROR: The run was ended by the signal SIGINT (an interrupt, Ctrl-C); its temporary "
     "files were removed.\n"},
    {SIGTERM,
     "ERROR: The run was ended by the signal SIGTERM (a request to end, as kill and "
     "timeout send); its temporary files were removed.\n"},
    {SIGHUP,
     "ERROR: The run was ended by the signal SIGHUP (its terminal or session ended); its "
     "temporary files were removed.\n"},
    {SIGQUIT,
     "ERROR: The run was ended by the signal SIGQUIT (a quit, Ctrl-\\); its temporary "
     "files were removed.\n"},
    {SIGXCPU,
     "ERROR: The run was ended by the signal SIGXCPU (its limit of CPU time, ulimit -t or a "
     "batch queue's); its temporary files were removed.\n"},
    {SIGXFSZ,
     "ERROR: The run was ended by the signal SIGXFSZ (its limit of file size, ulimit -f); "
     "its temporary files were removed.\n"},
    {SIGALRM,
     "ERROR: The run was ended by the signal SIGALRM (a timer); its temporary files were "
     "removed.\n"},
    {SIGVTALRM,
     "ERROR: The run was ended by the signal SIGVTALRM (a timer of CPU time); its "
     "temporary files were removed.\n"},
    {SIGPROF,
     "ERROR: The run was ended by the signal SIGPROF (a profiling timer); its temporary "
     "files were removed.\n"},
    {SIGUSR1,
     "ERROR: The run was ended by the signal SIGUSR1 (sent by a user or a program); its "
     "temporary files were removed.\n"},
    {SIGUSR2,
     "ERROR: The run was ended by the signal SIGUSR2 (sent by a user or a program); its "
     "temporary files were removed.\n"},
    {SIGPOLL,
     "ERROR: The run was ended by the signal SIGPOLL (sent by a user or a program); its "
     "temporary files were removed.\n"},
    {SIGPWR,
     "ERROR: The run was ended by the signal SIGPWR (a power failure); its temporary "
     "files were removed.\n"},
    {SIGSTKFLT,
     "ERROR: The run was ended by the signal SIGSTKFLT (sent by a user or a program); "
     "its temporary files were removed.\n"},
};

// Where the line that names the signal goes: the log's descriptor.
std::atomic<int> g_log_fd{STDERR_FILENO};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: unlink, write, sigaction and raise only.  Unnamed files
// need nothing: they go with the process's descriptors.
void remove_marked_files(int sig) {
    for (int k = 0; k < kSlots; ++k) {
        if (g_slot_states[k].load(std::memory_order_acquire) == kMarked) unlink(g_slot_paths[k]);
    }
    // Said after the files are gone: a log that cannot take it (a closed
    // pipe, a full disk) keeps nothing from being removed.
    const int log_fd = g_log_fd.load(std::memory_order_relaxed);
    for (const CleanedSignal& c : kCleanedSignals) {
        if (c.sig != sig || log_fd < 0) continue;
        const size_t length = std::strlen(c.line);
        for (size_t done = 0; done < length;) {
            const ssize_t n = write(log_fd, c.line + done, length - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    // The default action comes back only now that the files are gone: a
    // second signal (`timeout` sends one to the process and one to its
    // group) that met it earlier would end the process at once, before or
    // while this ran, and leave the files.  The signal, blocked while the
    // handler runs, then ends the process as it returns, with the exit
    // status a shell shows as 128 + sig.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

// The signals the handler takes, blocked together.
sigset_t cleaned_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const CleanedSignal& c : kCleanedSignals) sigaddset(&set, c.sig);
    return set;
}

// Enters `path` in the table; its slot, or -1 where the table is full.
int mark(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int k = 0; k < kSlots; ++k) {
        int expected = kFree;
        if (!g_slot_states[k].compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slot_paths[k], path.c_str(), path.size() + 1);
        g_slot_states[k].store(kMarked, std::memory_order_release);
        return k;
    }
    return -1;
}

void unmark(int slot) {
    if (slot >= 0) g_slot_states[slot].store(kFree, std::memory_order_release);
}

// The problem said, with what to do where the limit of open files is the
// cause; errno stays as the failure left it, for the caller's advice.
std::string os_error(const std::string& what) {
    const int err = errno;
    std::string out = what + ": " + std::strerror(err) + open_file_limit_advice(err);
    errno = err;
    return out;
}

// The directory part of `path` and its last name.
void split_path(const std::string& path, std::string* dir, std::string* name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *dir = ".";
        *name = path;
        return;
    }
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
}

// ---- Names derived from a target's name ----

// A target's temporary files that need a name are named ".pelox-tmp." +
// the target's own name + "." + a check of eight hexadecimal digits made of
// the whole name, the user and the name's number: the first name that no
// other file holds is taken.  The user keeps two users' files apart in a
// shared folder; the number, two runs that write one target at once.  The
// next run of the user that writes the target asks for these names in turn
// (never lists the folder) and removes what a killed run left under them.
constexpr std::string_view kMarker = ".pelox-tmp.";
constexpr size_t kCheckLength = 8;
constexpr uint64_t kCheckSeed = 0x70656c6f78746d70;  // "peloxtmp"
// Runs that write one target at once in one folder, where names are needed.
constexpr int kNames = 64;

// The part before the check of the names of the target `name` in `dir`:
// the target's name is cut (at a character's start) so that the names stay
// within the longest the file system takes: a target close to that limit
// is valid, and its temporary file must be too.
std::string derived_prefix(const std::string& dir, std::string_view name) {
    const size_t added = kMarker.size() + 1 + kCheckLength;
    const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    const size_t longest = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    std::string_view kept = name;
    if (kept.size() + added > longest) {
        size_t keep = longest > added ? longest - added : 0;
        // Not inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
        while (keep > 0 && (static_cast<unsigned char>(kept[keep]) & 0xC0) == 0x80) --keep;
        kept = kept.substr(0, keep);
    }
    std::string prefix = dir;
    prefix.append("/").append(kMarker).append(kept).append(".");
    return prefix;
}

// The names of one target in one folder.
class DerivedNames {
  public:
    // `prefix`: derived_prefix of the target.
    DerivedNames(std::string prefix, std::string_view name)
        : name_(name), prefix_(std::move(prefix)) {}

    // The path of name number `k`.
    std::string path(int k) const {
        Xxh64 h(kCheckSeed);
        const uid_t uid = geteuid();
        h.update(std::string_view(reinterpret_cast<const char*>(&uid), sizeof uid));
        h.update(std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
        h.update(name_);
        const uint64_t d = h.digest();
        std::string out = prefix_;
        for (size_t i = 0; i < kCheckLength; ++i)
            out += "0123456789abcdef"[(d >> (4 * (kCheckLength - 1 - i))) & 0xF];
        return out;
    }

  private:
    std::string_view name_;
    std::string prefix_;
};

// A byte of a named temporary file that its owner holds locked (exclusive)
// while the file is open, beyond the bytes by which run_files.h marks the
// files of a run: a name is removed as a killed run's only where a shared
// lock of it can be had.
constexpr off_t kHeldByte = off_t{1} << 32;

// Removes the name `path` only while it still names the file `held`: a
// file put there meanwhile under that name stays.
bool unlink_if_still(const std::string& path, const struct stat& held) {
    struct stat now;
    return lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
           now.st_ino == held.st_ino && unlink(path.c_str()) == 0;
}

// Removes the file at `path`, a derived name, where a killed run left it: a
// regular file of this user with no other name, held by no process.  True
// when it was removed.  Where the file system has no locks nothing is
// removed: a live run's file could not be told from a killed run's.
bool remove_if_left(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held;
    const bool left = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
                      held.st_nlink == 1 &&
                      take_own_lock(fd, OwnLockKind::kShared, kHeldByte, 1) == 0 &&
                      unlink_if_still(path, held);
    ::close(fd);
    return left;
}

// Puts the file of `fd`, unnamed, at `path` (a new name: an existing one
// fails with EEXIST).  0, or -1 with errno.
int link_unnamed(int fd, const std::string& path) {
    char from[32];
    std::snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, from, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// Makes a new named file at `path`, held from its making: 0 with its
// descriptor in *fd, or -1 with errno (EEXIST where the name is taken, or
// was, at the moment, removed from under it as a killed run's).
int create_held(const std::string& path, int* fd) {
    const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f < 0) return -1;
    // A run that looks for a killed run's files may have opened it between
    // its making and this lock: it then holds its own (shared), or has
    // removed the name; either way the file is given up.
    struct stat made;
    struct stat now;
    const bool lost =
        (take_own_lock(f, OwnLockKind::kExclusive, kHeldByte, 1) != 0 && errno == EAGAIN) ||
        fstat(f, &made) != 0 || lstat(path.c_str(), &now) != 0 || now.st_dev != made.st_dev ||
        now.st_ino != made.st_ino;
    if (lost) {
        ::close(f);
        errno = EEXIST;
        return -1;
    }
    *fd = f;
    return 0;
}

// Gives a file the first derived name of `names` that is free, or that a
// killed run's file held (removed first): the unnamed file *fd (>= 0) is
// linked there, or (*fd < 0) a new file is made there and *fd set.  0 with
// the name's number in *slot and its path in *path, or -1 with errno.
int claim_derived_name(const DerivedNames& names, int* fd, int* slot, std::string* path) {
    for (int k = 0; k < kNames; ++k) {
        const std::string p = names.path(k);
        // A few tries at one name: one after a killed run's file was
        // removed, one more where another run took the name meanwhile.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int rc = *fd >= 0 ? link_unnamed(*fd, p) : create_held(p, fd);
            if (rc == 0) {
                *slot = k;
                *path = p;
                return 0;
            }
            if (errno != EEXIST) return -1;
            if (!remove_if_left(p)) break;
        }
    }
    errno = EEXIST;
    return -1;
}

// After a file was put in place: removes what killed runs left under the
// names from number `from` on, up to the first name not taken (names are
// taken in order, so one not taken is rarely followed by a taken one).
void remove_left_names(const DerivedNames& names, int from) {
    for (int k = from; k < kNames; ++k) {
        const std::string p = names.path(k);
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) return;
        remove_if_left(p);
    }
}

// Why a name could not be given: every derived name taken.
std::string names_taken(const std::string& what, const std::string& name) {
    return what + ": the " + std::to_string(kNames) + " names of temporary files of " + name +
           " are taken there (by runs at work, or by files that are not yours)";
}

// ---- Unnamed files ----

enum class Unnamed { kMade, kUnsupported, kFailed };

// Whether unnamed files, once made, can be linked into place: through
// /proc/self/fd, which a process without /proc (a chroot, a bare container)
// does not have.  Asked once.
bool unnamed_files_link() {
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Fault injection (tests): the host's service "unnamed_temp" failing makes
// the file system seem to make no unnamed files.
bool unnamed_files_refused() {
    Host* host = Host::current_if_any();
    return host != nullptr && host->injects_failures() && host->should_fail("unnamed_temp");
}

// An unnamed file in `dir` (mode 0600 under the umask), open for reading and
// writing, into *fd: kUnsupported where the file system (or the kernel)
// cannot make one or, with `to_link`, one could not be linked.
Unnamed make_unnamed(const std::string& dir, bool to_link, int* fd) {
    if ((to_link && !unnamed_files_link()) || unnamed_files_refused()) return Unnamed::kUnsupported;
    *fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (*fd >= 0) return Unnamed::kMade;
    // EOPNOTSUPP: the file system; EISDIR, EINVAL: a kernel without them.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Unnamed::kUnsupported;
    return Unnamed::kFailed;
}

}  // namespace

void install_temp_file_cleanup() {
    for (const CleanedSignal& c : kCleanedSignals) {
        // A signal the run was started to ignore (nohup's SIGHUP) or that
        // another part of the process handles keeps its action.
        struct sigaction old;
        if (sigaction(c.sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL)
            continue;
        // They wait while one is handled: each would remove the same files,
        // and one whose default action came back would end the process
        // before they are removed.
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = &remove_marked_files;
        sa.sa_mask = cleaned_set();
        sigaction(c.sig, &sa, nullptr);
    }
}

void set_signal_log(int fd) { g_log_fd.store(fd, std::memory_order_relaxed); }

CleanupSignalsHeld::CleanupSignalsHeld() {
    const sigset_t held = cleaned_set();
    pthread_sigmask(SIG_BLOCK, &held, &old_);
}

CleanupSignalsHeld::~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

std::string TempFile::open(const std::string& path) {
    discard();
    target_ = path;
    split_path(path, &dir_, &name_);
    names_prefix_.clear();
    int fd = -1;
    switch (make_unnamed(dir_, true, &fd)) {
        case Unnamed::kMade:
            fd_ = fd;
            return {};
        case Unnamed::kFailed:
            return os_error("cannot create a temporary file in " + dir_);
        case Unnamed::kUnsupported:
            break;
    }
    // No signal comes between the file's making and its mark.
    CleanupSignalsHeld held;
    if (claim_derived_name(DerivedNames(names_prefix(), name_), &fd, &slot_, &temp_path_) != 0) {
        const std::string what = "cannot create a temporary file in " + dir_;
        return errno == EEXIST ? names_taken(what, name_) : os_error(what);
    }
    fd_ = fd;
    mark_ = mark(temp_path_);
    return {};
}

FILE* TempFile::stream() {
    if (stream_ == nullptr && fd_ >= 0) stream_ = fdopen(fd_, "w");
    return stream_;
}

const std::string& TempFile::names_prefix() {
    if (names_prefix_.empty()) names_prefix_ = derived_prefix(dir_, name_);
    return names_prefix_;
}

void TempFile::prepare() {
    if (fd_ < 0) return;
    // The file it replaces is held open until the file is put in place:
    // the rename then leaves its freeing (on ext4 a good part of a
    // millisecond, more for a large file) to its closing, after the moment
    // the temporary name stands.
    if (old_fd_ < 0)
        old_fd_ =
            ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Held before it has a name: a run looking for a killed run's files
    // never takes it for one.
    if (temp_path_.empty()) take_own_lock(fd_, OwnLockKind::kExclusive, kHeldByte, 1);
    names_prefix();
}

std::string TempFile::stage() {
    if (fd_ < 0) return "the file is not open";
    prepare();
    if (!temp_path_.empty()) return {};
    int fd = fd_;
    if (claim_derived_name(DerivedNames(names_prefix(), name_), &fd, &slot_, &temp_path_) != 0) {
        const std::string what = "cannot replace " + target_;
        return errno == EEXIST ? names_taken(what, name_) : os_error(what);
    }
    mark_ = mark(temp_path_);
    return {};
}

std::string TempFile::replace() {
    if (fd_ < 0 || temp_path_.empty()) return "the file has no name to put in place";
    if (std::rename(temp_path_.c_str(), target_.c_str()) != 0) {
        const std::string problem = os_error("cannot replace " + target_);
        discard();
        return problem;
    }
    tidy_from_ = slot_ + 1;
    forget_name();
    return {};
}

std::string TempFile::put_in_place() {
    if (fd_ < 0) return "the file is not open";
    CleanupSignalsHeld held;
    if (temp_path_.empty()) {
        // A new target takes the file at once: no name of its own between.
        if (link_unnamed(fd_, target_) == 0) {
            tidy_from_ = 0;
            discard();
            return {};
        }
        if (errno != EEXIST) {
            const std::string problem = os_error("cannot replace " + target_);
            discard();
            return problem;
        }
    }
    std::string problem = stage();
    if (problem.empty()) problem = replace();
    discard();
    return problem;
}

void TempFile::discard() {
    if (!temp_path_.empty() && fd_ >= 0) {
        // Removed while it is held, and only while the name is still its own.
        struct stat st;
        if (fstat(fd_, &st) == 0) unlink_if_still(temp_path_, st);
    }
    forget_name();
    if (stream_ != nullptr)
        std::fclose(stream_);
    else if (fd_ >= 0)
        ::close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (old_fd_ >= 0) ::close(old_fd_);
    old_fd_ = -1;
    // Put in place: what killed runs left under the target's other names.
    if (tidy_from_ >= 0) remove_left_names(DerivedNames(names_prefix(), name_), tidy_from_);
    tidy_from_ = -1;
}

void TempFile::forget_name() {
    unmark(mark_);
    mark_ = -1;
    slot_ = -1;
    temp_path_.clear();
}

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

int open_unnamed_temp(const std::string& dir, std::string* error) {
    int fd = -1;
    switch (make_unnamed(dir, false, &fd)) {
        case Unnamed::kMade:
            return fd;
        case Unnamed::kFailed:
            *error = os_error("cannot create a temporary file in " + dir);
            return -1;
        case Unnamed::kUnsupported:
            break;
    }
    // Named for a moment: the signals wait until the name is gone.
    CleanupSignalsHeld held;
    int slot = -1;
    std::string path;
    static const std::string kScratchName = "pelox-scratch";
    if (claim_derived_name(DerivedNames(derived_prefix(dir, kScratchName), kScratchName), &fd,
                           &slot, &path) != 0) {
        const std::string what = "cannot create a temporary file in " + dir;
        *error = errno == EEXIST ? names_taken(what, kScratchName) : os_error(what);
        return -1;
    }
    unlink(path.c_str());
    return fd;
}

int open_unnamed_temp_in_tmpdir(std::string* error) {
    const char* tmpdir = std::getenv("TMPDIR");
    const bool named = tmpdir != nullptr && *tmpdir != '\0';
    const int fd = open_unnamed_temp(named ? tmpdir : "/tmp", error);
    if (fd < 0 && named)
        *error = "the temporary directory TMPDIR=" + std::string(tmpdir) + " cannot be used (" +
                 *error +
                 "); set TMPDIR to a directory that exists and can be written, or unset it to "
                 "use /tmp";
    return fd;
}

}  // namespace pelox::host::data
