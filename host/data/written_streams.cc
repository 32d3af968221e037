// The watch over the files the run writes as it goes.
#include "host/data/written_streams.h"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "host/data/run_files.h"

namespace pelox::host::data {

namespace {

struct Watched {
    int fd;
    std::vector<int> copies;  // other descriptors of the same open file (`2>&1`)
    std::string what;
    std::string file;  // its name when the watch began, for the message
    // The run's other standard stream, where it goes into the same file
    // through an open file of its own (`> f 2> f`): the two write over each
    // other.  Empty where it does not.
    std::string beside;
    bool changed = false;
    bool gone = false;  // moved onto another file, or said
};

std::mutex g_mutex;
std::vector<Watched> g_watched;

// How many times a file that ends beyond the offset is asked again before
// the runs that may share its open file are looked for.
constexpr int kAskedAgain = 2;

// Whether descriptors a and b of this process share one open file (and
// with it one offset).  Where the system does not compare them, taken as
// two.
bool one_open_file(int a, int b) {
    const pid_t self = getpid();
    return a == b || syscall(SYS_kcmp, self, self, KCMP_FILE, a, b) == 0;
}

// Whether the file of `w` still ends where the run's writes through it
// ended.  The offset is asked first: where other processes write through
// the same open file, asking it waits for a write under way, after which
// the file ends at least there; so a file that ends before the offset was
// emptied or cut short.  One that ends beyond it is asked again (another
// run through the same open file may have begun a write meanwhile), and is
// taken as written into by another process only where no other run shares
// the open file.  A descriptor moved onto another file meanwhile (a data
// set found to be read from it is silenced onto /dev/null) is no longer
// watched.
void look(Watched& w) {
    if (w.changed || w.gone) return;
    for (int asked = 0; asked <= kAskedAgain; ++asked) {
        const off_t at = lseek(w.fd, 0, SEEK_CUR);
        struct stat st;
        if (fstat(w.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            w.gone = true;
            return;
        }
        if (at < 0 || st.st_size == at) return;
        if (st.st_size < at) {
            w.changed = true;
            return;
        }
    }
    w.changed = !open_file_shared_with_another_run(w.fd);
}

}  // namespace

void watch_written_stream(int fd, const std::string& what) {
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        lseek(fd, 0, SEEK_CUR) != st.st_size)
        return;
    std::lock_guard<std::mutex> guard(g_mutex);
    for (Watched& w : g_watched) {
        if (!one_open_file(w.fd, fd)) continue;
        if (w.fd != fd) w.copies.push_back(fd);
        return;
    }
    std::error_code ec;
    const std::filesystem::path name =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    std::string beside;
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat s;
        if (fstat(stream, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino &&
            !one_open_file(stream, fd))
            beside = stream == STDOUT_FILENO ? "standard output" : "standard error";
    }
    g_watched.push_back(
        {fd, {}, what, ec ? "/proc/self/fd/" + std::to_string(fd) : name.string(), beside});
}

void stop_watching_stream(int fd) {
    std::lock_guard<std::mutex> guard(g_mutex);
    std::erase_if(g_watched, [fd](const Watched& w) { return w.fd == fd; });
    for (Watched& w : g_watched) std::erase(w.copies, fd);
}

void look_at_written_stream(int fd) {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (Watched& w : g_watched)
        if (w.fd == fd || std::find(w.copies.begin(), w.copies.end(), fd) != w.copies.end())
            look(w);
}

std::vector<std::string> changed_written_streams() {
    std::lock_guard<std::mutex> guard(g_mutex);
    std::vector<std::string> out;
    for (Watched& w : g_watched) {
        look(w);
        if (!w.changed || w.gone) continue;
        w.gone = true;
        if (!w.beside.empty()) {
            // The run's two streams wrote over each other: said once.
            for (Watched& other : g_watched) other.gone = other.gone || !other.beside.empty();
            out.push_back(w.what + " in " + w.file + " was written over by this run's own " +
                          w.beside +
                          ": standard output and standard error go into that file through two "
                          "open files, each at its own offset (as `> FILE 2> FILE` opens "
                          "them); send both with `> FILE 2>&1`, or append both with `>> FILE "
                          "2>> FILE`");
            continue;
        }
        out.push_back(w.what + " in " + w.file +
                      " was emptied or written over by another process while this run wrote "
                      "it: the file does not hold what this run wrote there; give each run "
                      "that runs at the same time files of its own (several runs may append "
                      "to one file: >> all.txt)");
    }
    return out;
}

}  // namespace pelox::host::data
