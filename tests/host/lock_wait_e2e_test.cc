// A run that meets another run's lock on a directory it reads or writes: it
// says in the log, once, what it waits for and why, and goes on when the
// lock is released.  The lock a user takes with flock (`flock DIR pelox
// ...`, `flock run.log pelox --log run.log ...`) is none of pelox's: the run
// neither waits for it nor is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

constexpr int kDataCatalogue = 230;
constexpr int kLockWaitLibrary = 118;
// A guard against a run that never says it waits, not a measure of speed.
constexpr std::chrono::minutes kGiveUp{2};

// The bytes of a directory's lock that a run reading there, or writing
// there, stands on.
constexpr off_t kReaderByte = 0;
constexpr off_t kWriterByte = 1;

// Another run's lock on a directory (a lock of pelox's own kind on the byte
// of a reader or a writer), held until released or destroyed.
class OtherRunsLock {
  public:
    OtherRunsLock(const fs::path& dir, off_t byte)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        struct flock l = {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_start = byte;
        l.l_len = 1;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
    }
    ~OtherRunsLock() { release(); }
    OtherRunsLock(const OtherRunsLock&) = delete;
    OtherRunsLock& operator=(const OtherRunsLock&) = delete;
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    bool held_ = false;
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(LockWait, AWaitForAnotherRunsLockIsSaidOnceAndTheRunGoesOn) {
    const fs::path root = scratch_dir() / "lock_wait";
    // A report's directory that is no library is no place a run waits for:
    // its temporary file needs no lock there (the last case).
    const struct {
        const char* what;
        const char* statements;
        bool lock_reports;  // the lock is on the reports' directory, no library
        off_t byte;
    } cases[] = {
        {"a step that reads, while another run writes", "", false, kWriterByte},
        {"a step that writes, while another run reads", " outest=o", false, kReaderByte},
        {"a report in a directory that is no library", "", true, kReaderByte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        const fs::path lib = library_with_holzinger(root / "lib");
        const fs::path reports = root / "reports";
        fs::create_directories(reports);
        const fs::path program = root / "p.pelox";
        std::ofstream(program) << "proc pelox data=hs method=ml" << c.statements
                               << ";\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
        const fs::path log = root / "run.log";
        const fs::path locked = fs::canonical(c.lock_reports ? reports : lib);

        OtherRunsLock other(locked, c.byte);
        ASSERT_TRUE(other.held());
        const pid_t pid = start_pelox({"--work", lib.string(), "--log", log.string(), "--json",
                                       (root / "r.json").string(), "--html",
                                       (reports / "r.html").string(), program.string()});
        ASSERT_GT(pid, 0);
        if (c.lock_reports) {
            EXPECT_EQ(exit_status(pid), 0) << read_file(log);
            EXPECT_EQ(count_of(read_file(log), "Waiting for"), 0u) << read_file(log);
            EXPECT_TRUE(fs::exists(reports / "r.html"));
            continue;
        }
        const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
        while (read_file(log).find("Waiting for") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run did not wait";
        other.release();
        EXPECT_EQ(exit_status(pid), 0) << read_file(log);

        const std::string text = read_file(log);
        const std::string said =
            "NOTE: Waiting for library WORK: another run of pelox holds the lock of its "
            "directory " +
            locked.string() + ",";
        EXPECT_EQ(count_of(text, "Waiting for"), 1u) << text;
        EXPECT_NE(text.find(said), std::string::npos) << text;
        // In the report too, with the library and the directory.
        PeloxRun r{0, text, parse_json(read_file(root / "r.json"))};
        const auto found = catalogue_messages(r, kDataCatalogue, kLockWaitLibrary);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]["args"], nlohmann::json({"WORK", locked.string()}));
        EXPECT_TRUE(fs::exists(reports / "r.html"));
        if (c.statements[0] != '\0') {
            EXPECT_TRUE(fs::exists(lib / "o.csv"));
        }
    }
    fs::remove_all(root);
}

// A caller that keeps its jobs apart with flock(2), as flock(1) does, on the
// folder of the data and the reports or on the log file itself: the run
// goes on at once (it once waited forever for its own caller's lock on the
// folder, and refused the log as "another run"'s), says no wait, and writes
// its files.  A second run meanwhile is kept apart by the caller's lock
// alone, not by pelox's.
TEST(LockWait, TheCallersFlockIsNoneOfPeloxsLocks) {
    const fs::path root = scratch_dir() / "callers_flock";
    const struct {
        const char* what;
        bool on_log;
        int op;
    } cases[] = {
        {"flock on the folder, exclusive", false, LOCK_EX},
        {"flock on the folder, shared", false, LOCK_SH},
        {"flock on the log file", true, LOCK_EX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        const fs::path lib = library_with_holzinger(root / "lib");
        const fs::path program = lib / "p.pelox";
        std::ofstream(program)
            << "proc pelox data=hs method=ml outest=o;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
        const fs::path log = lib / "run.log";
        std::ofstream(log) << "the last run's log\n";
        const fs::path locked = c.on_log ? log : lib;
        const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, c.op | LOCK_NB), 0);
        const pid_t pid = start_pelox({"--work", lib.string(), "--log", log.string(), "--json",
                                       (lib / "r.json").string(), program.string()});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exit_status(pid), 0) << read_file(log);
        ::close(fd);
        const std::string text = read_file(log);
        EXPECT_EQ(text.find("Waiting for"), std::string::npos) << text;
        EXPECT_EQ(text.rfind("the last run's log", 0), std::string::npos) << text;
        EXPECT_NE(text.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << text;
        EXPECT_EQ(read_file(lib / "o.csv").rfind("_TYPE_,", 0), 0u);
        EXPECT_EQ(parse_json(read_file(lib / "r.json"))["steps"][0]["status"]["PELOX_RC"],
                  "NO_PROBLEM");
    }
    fs::remove_all(root);
}

// A record lock that another program holds on the log file (fcntl or
// lockf(3), as some log tools take one) is no run of pelox's: the run is
// refused, exit status 2, with a message that names the program's lock and
// its process, and the log is not emptied.  Once it was said as "another
// run is writing its log", when no run of pelox was at work.
TEST(LockWait, AnotherProgramsRecordLockOnTheLogIsNamedAsSuch) {
    const fs::path lib = library_with_holzinger(scratch_dir() / "record_lock_on_log");
    const fs::path program = lib / "p.pelox";
    std::ofstream(program) << "proc pelox data=hs method=ml;\n path x1 ===> x4;\nrun;\n";
    const fs::path log = lib / "run.log";
    for (const short type : {F_WRLCK, F_RDLCK}) {
        SCOPED_TRACE(type == F_WRLCK ? "exclusive" : "shared");
        std::ofstream(log) << "the tool's lines\n";
        const int fd = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock whole = {};
        whole.l_type = type;
        whole.l_whence = SEEK_SET;  // from 0 to the end of every file
        ASSERT_EQ(::fcntl(fd, F_SETLK, &whole), 0);
        const fs::path err = lib / "err.txt";
        const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid =
            start_pelox({"--work", lib.string(), "--log", log.string(), program.string()}, {},
                        {-1, out, false});
        ::close(out);
        EXPECT_EQ(exit_status(pid), 2);
        ::close(fd);
        EXPECT_EQ(read_file(err), "pelox: cannot write the log file " + log.string() +
                                      ": another program (process " + std::to_string(::getpid()) +
                                      ") holds a lock on " + log.string() +
                                      ", which is no run of pelox's; give the log another file, "
                                      "or end that program's lock\n");
        EXPECT_EQ(read_file(log), "the tool's lines\n");
    }
}

}  // namespace
}  // namespace pelox::test
