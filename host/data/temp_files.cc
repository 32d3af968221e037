// Named and unnamed temporary files, the signal handler that removes the
// named ones, and the removal of those a killed run left.
#include "host/data/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/data/library_lock.h"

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

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: unlink, sigaction and raise only.
void remove_marked_files(int sig) {
    for (Slot& s : g_slots) {
        if (s.state.load(std::memory_order_acquire) == kMarked) unlink(s.path);
    }
    // The handler was installed with SA_RESETHAND: the default action is back,
    // and the signal, blocked while the handler runs, ends the process as it
    // returns, with the exit status a shell shows as 128 + sig.
    raise(sig);
}

int mark(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int k = 0; k < kSlots; ++k) {
        int expected = kFree;
        if (!g_slots[k].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slots[k].path, path.c_str(), path.size() + 1);
        g_slots[k].state.store(kMarked, std::memory_order_release);
        return k;
    }
    return -1;
}

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The random part of a temporary file's name: six letters or digits.
constexpr const char* kRandomPattern = "XXXXXX";
constexpr size_t kRandomLength = 6;

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `name` is "." + stem + suffix + "." + six letters or digits, for a
// stem that `stem_matches` accepts and one of `suffixes`.
bool is_temp_name(std::string_view name, std::span<const std::string_view> suffixes,
                  const std::function<bool(std::string_view)>& stem_matches) {
    if (name.size() < 2 + kRandomLength + 1 || name.front() != '.') return false;
    const std::string_view random = name.substr(name.size() - kRandomLength);
    if (name[name.size() - kRandomLength - 1] != '.' ||
        !std::all_of(random.begin(), random.end(), is_letter_or_digit))
        return false;
    const std::string_view middle = name.substr(1, name.size() - kRandomLength - 2);
    for (std::string_view suffix : suffixes) {
        if (middle.size() > suffix.size() && middle.ends_with(suffix) &&
            stem_matches(middle.substr(0, middle.size() - suffix.size())))
            return true;
    }
    return false;
}

}  // namespace

void install_temp_file_cleanup() {
    for (int sig : kCleanedSignals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = &remove_marked_files;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

CleanupSignalsHeld::CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kCleanedSignals) sigaddset(&held, sig);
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
    slot_ = -1;
}

std::string make_temp(const std::string& dir, const std::string& stem, const char* suffix,
                      std::string* path, int* fd, TempFileMark* mark) {
    const std::string pattern = dir + "/." + stem + suffix + "." + kRandomPattern;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // No cleaner looks between the file's making and its lock.
    LibraryLock dir_lock(dir, LibraryLock::Mode::kShared);
    // No signal comes between the file's making and its mark.
    CleanupSignalsHeld held;
    const int f = mkostemp(buf.data(), O_CLOEXEC);
    if (f < 0) return os_error("cannot create a temporary file in " + dir);
    // A new file: no other process can hold its lock.  Where there are no
    // locks the file stays unlocked, and no cleaner removes anything there.
    flock(f, LOCK_EX | LOCK_NB);
    *path = buf.data();
    *mark = TempFileMark(*path);
    *fd = f;
    return {};
}

int remove_stale_temp_files(const std::string& dir, std::span<const std::string_view> suffixes,
                            const std::function<bool(std::string_view)>& stem_matches) {
    LibraryLock dir_lock(dir, LibraryLock::Mode::kExclusive);
    if (!dir_lock.held()) return 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    std::vector<std::string> candidates;
    while (const dirent* e = readdir(d)) {
        if (is_temp_name(e->d_name, suffixes, stem_matches)) candidates.emplace_back(e->d_name);
    }
    int removed = 0;
    const int dfd = dirfd(d);
    for (const std::string& name : candidates) {
        const int fd =
            openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held;
        struct stat now;
        // The lock taken means its owner is gone; the name is removed only
        // while it still names the file that was locked.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == held.st_dev && now.st_ino == held.st_ino &&
            unlinkat(dfd, name.c_str(), 0) == 0) {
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

}  // namespace pelox::host::data
