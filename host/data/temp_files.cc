// Named and unnamed temporary files, the signal handler that removes the
// named ones, and the removal of those a killed run left.
#include "host/data/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "host/data/library_lock.h"
#include "host/data/open_file_limit.h"
#include "host/data/temp_folder_record.h"
#include "host/data/xxh64.h"

namespace pelox::host::data {

namespace {

// Output data sets, their sidecars and the reports: a few at a time.
constexpr int kSlots = 64;

enum SlotState : int { kFree = 0, kFilling = 1, kMarked = 2 };

// The handler reads a slot only in state kMarked, and a slot's path changes
// only after it went back to kFree and was claimed (kFilling) again.
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

// Initialised as the program is loaded (zero pages, never touched until a
// file is marked), not by a constructor that would write to every slot.
constinit Slot g_slots[kSlots];
// A named file was made that the table had no room for: no signal removes
// it, and its folders' records must not say the run left nothing there.
constinit std::atomic<bool> g_unmarked{false};
// The slots marked: asked often, without touching a page of each slot.
constinit std::atomic<int> g_marked_count{0};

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

// Async-signal-safe: unlink, write, sigaction and raise only.
void remove_marked_files(int sig) {
    for (Slot& s : g_slots) {
        if (s.state.load(std::memory_order_acquire) == kMarked) unlink(s.path);
    }
    // Every file made is gone: the folders' records may say so.
    if (!g_unmarked.load(std::memory_order_acquire)) leave_temp_folders_after_signal();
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

int mark(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int k = 0; k < kSlots; ++k) {
        int expected = kFree;
        if (!g_slots[k].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slots[k].path, path.c_str(), path.size() + 1);
        g_marked_count.fetch_add(1, std::memory_order_acq_rel);
        g_slots[k].state.store(kMarked, std::memory_order_release);
        return k;
    }
    g_unmarked.store(true, std::memory_order_release);
    return -1;
}

// The problem said, with what to do where the limit of open files is the
// cause; errno stays as the failure left it, for the caller's advice.
std::string os_error(const std::string& what) {
    const int err = errno;
    std::string out = what + ": " + std::strerror(err) + open_file_limit_advice(err);
    errno = err;
    return out;
}

// A temporary file's name: the marker, the destination's own name (stem and
// suffix), a dot, six random letters or digits, a dot and a check of eight
// hexadecimal digits that the rest of the name gives.  The marker keeps the
// names apart from other programs' (a copy in progress is ".NAME.XXXXXX"),
// and the check proves that the name was made here, not chosen by a user
// who named a file of their own alike.
constexpr std::string_view kMarker = ".pelox-tmp.";
constexpr size_t kRandomLength = 6;
constexpr size_t kCheckLength = 8;
constexpr uint64_t kCheckSeed = 0x70656c6f78746d70;  // "peloxtmp"

constexpr char kLettersAndDigits[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The check of a name whose destination part is `target` and random part `random`.
std::string name_check(std::string_view target, std::string_view random) {
    Xxh64 h(kCheckSeed);
    h.update(target);
    h.update(".");
    h.update(random);
    const uint64_t d = h.digest();
    std::string out(kCheckLength, '0');
    for (size_t k = 0; k < kCheckLength; ++k)
        out[k] = "0123456789abcdef"[(d >> (4 * (kCheckLength - 1 - k))) & 0xF];
    return out;
}

std::string temp_name(std::string_view target, std::string_view random) {
    std::string name(kMarker);
    name.append(target).append(".").append(random).append(".").append(name_check(target, random));
    return name;
}

// The destination's name as a temporary name in `dir` holds it: whole, or
// cut (at a character's start) so that the temporary name, which adds its
// marker, random part and check to it, stays within the longest name the
// file system takes.  A destination name close to that limit is valid and
// its temporary file must be too; the check is made of what the name holds.
std::string fitting_target(const std::string& dir, std::string target) {
    const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    const size_t longest = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    const size_t added = kMarker.size() + 1 + kRandomLength + 1 + kCheckLength;
    if (target.size() + added <= longest) return target;
    size_t keep = longest > added ? longest - added : 0;
    // Not inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80) --keep;
    target.resize(keep);
    return target;
}

// Six random letters or digits from the kernel's generator.
std::string random_part() {
    unsigned char bytes[kRandomLength];
    size_t got = 0;
    while (got < kRandomLength) {
        const ssize_t n = getrandom(bytes + got, kRandomLength - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        if (n < 0 && errno != EINTR) break;
    }
    // Without the kernel's generator (never on a current kernel), the clock
    // and the process id; exclusive creation still keeps names apart.
    uint64_t fallback =
        static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(clock());
    std::string out(kRandomLength, 'a');
    for (size_t k = 0; k < kRandomLength; ++k) {
        const unsigned v = k < got ? bytes[k] : static_cast<unsigned>((fallback >>= 6) & 0xFF);
        out[k] = kLettersAndDigits[v % (sizeof kLettersAndDigits - 1)];
    }
    return out;
}

// Whether `name` is a temporary file's name made here, its check right.
bool is_temp_name(std::string_view name) {
    const size_t tail = 1 + kRandomLength + 1 + kCheckLength;
    if (!name.starts_with(kMarker) || name.size() < kMarker.size() + 1 + tail) return false;
    const std::string_view target =
        name.substr(kMarker.size(), name.size() - kMarker.size() - tail);
    const std::string_view random = name.substr(name.size() - tail + 1, kRandomLength);
    const std::string_view check = name.substr(name.size() - kCheckLength);
    return name[name.size() - tail] == '.' && name[name.size() - kCheckLength - 1] == '.' &&
           std::all_of(random.begin(), random.end(), is_letter_or_digit) &&
           check == name_check(target, random);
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

bool named_temp_files_held() {
    return g_unmarked.load(std::memory_order_acquire) ||
           g_marked_count.load(std::memory_order_acquire) > 0;
}

void set_signal_log(int fd) { g_log_fd.store(fd, std::memory_order_relaxed); }

CleanupSignalsHeld::CleanupSignalsHeld() {
    const sigset_t held = cleaned_set();
    pthread_sigmask(SIG_BLOCK, &held, &old_);
}

CleanupSignalsHeld::~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

TempFileMark::TempFileMark(const std::string& path) : slot_(mark(path)) {}

TempFileMark& TempFileMark::operator=(TempFileMark&& other) noexcept {
    if (this != &other) {
        forget();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void TempFileMark::forget() {
    if (slot_ < 0) return;
    g_slots[slot_].state.store(kFree, std::memory_order_release);
    g_marked_count.fetch_sub(1, std::memory_order_acq_rel);
    slot_ = -1;
}

std::string make_temp(const std::string& dir, const std::string& stem, const char* suffix,
                      std::string* path, int* fd, TempFileMark* mark, DirectoryLock lock,
                      TempUse use) {
    const std::string target = fitting_target(dir, stem + suffix);
    // The folder's record says that this run may hold temporary files
    // there before it makes one: a killed run's are found by the next.
    // (Under the caller's lock the folder was joined before.)
    if (lock == DirectoryLock::kTake && use == TempUse::kKept) join_temp_folder(dir);
    // No cleaner looks between the file's making and its lock: a cleaner
    // takes the directory's exclusive lock.
    std::optional<LibraryLock> dir_lock;
    if (lock == DirectoryLock::kTake) dir_lock.emplace(dir, LibraryLock::Mode::kShared);
    // No signal comes between the file's making and its mark.
    CleanupSignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = dir + "/" + temp_name(target, random_part());
        // Exclusive: a file or a link planted under the name is never followed.
        const int f = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (f < 0) {
            if (errno == EEXIST) continue;
            return os_error("cannot create a temporary file in " + dir);
        }
        // A new file: no other process can hold its lock.  Where there are no
        // locks the file stays unlocked, and no cleaner removes anything there.
        flock(f, LOCK_EX | LOCK_NB);
        *path = candidate;
        *mark = TempFileMark(*path);
        *fd = f;
        return {};
    }
    errno = EEXIST;
    return os_error("cannot create a temporary file in " + dir);
}

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

bool unlink_if_still(int dir_fd, const char* name, const struct stat& held) {
    struct stat now;
    return fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
           now.st_ino == held.st_ino && unlinkat(dir_fd, name, 0) == 0;
}

int remove_stale_temp_files(const std::string& dir, DirectoryLock lock) {
    std::optional<LibraryLock> dir_lock;
    if (lock == DirectoryLock::kTake) {
        dir_lock.emplace(dir, LibraryLock::Mode::kExclusive);
        if (!dir_lock->held()) return 0;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    std::vector<std::string> candidates;
    while (const dirent* e = readdir(d)) {
        if (is_temp_name(e->d_name)) candidates.emplace_back(e->d_name);
    }
    int removed = 0;
    const int dfd = dirfd(d);
    for (const std::string& name : candidates) {
        const int fd =
            openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held;
        // Made by this user, and the lock taken means its owner is gone; the
        // name is removed only while it still names the file that was locked.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink_if_still(dfd, name.c_str(), held)) {
            ++removed;
        }
        ::close(fd);
    }
    closedir(d);
    return removed;
}

int open_unnamed_temp(const std::string& dir, std::string* error) {
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd >= 0) return fd;
    std::string path;
    TempFileMark mark;
    if (std::string e = make_temp(dir, "pelox", "", &path, &fd, &mark); !e.empty()) {
        *error = e;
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
