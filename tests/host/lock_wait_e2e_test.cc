// A run that meets another program's lock on a directory it reads or writes
// (as `flock DIR command` takes one): it says in the log, once, what it waits
// for and why, and goes on when the lock is released.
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
constexpr int kLockWaitDirectory = 119;
// A guard against a run that never says it waits, not a measure of speed.
constexpr std::chrono::minutes kGiveUp{2};

// Another program's lock on a directory, held until released or destroyed.
class OtherProgramsLock {
  public:
    OtherProgramsLock(const fs::path& dir, int op)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, op | LOCK_NB) == 0;
    }
    ~OtherProgramsLock() { release(); }
    OtherProgramsLock(const OtherProgramsLock&) = delete;
    OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;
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

TEST(LockWait, AWaitForAnotherProgramsLockIsSaidOnceAndTheRunGoesOn) {
    const fs::path root = scratch_dir() / "lock_wait";
    const struct {
        const char* what;
        const char* statements;
        bool lock_reports;  // the lock is on the reports' directory, no library
        int op;
        int number;
    } cases[] = {
        {"a step that reads, under an exclusive lock", "", false, LOCK_EX, kLockWaitLibrary},
        {"a step that writes, under a shared lock", " outest=o", false, LOCK_SH, kLockWaitLibrary},
        {"a report in a directory that is no library", "", true, LOCK_SH, kLockWaitDirectory},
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

        OtherProgramsLock other(locked, c.op);
        ASSERT_TRUE(other.held());
        const pid_t pid = start_pelox({"--work", lib.string(), "--log", log.string(), "--json",
                                       (root / "r.json").string(), "--html",
                                       (reports / "r.html").string(), program.string()});
        ASSERT_GT(pid, 0);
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
            c.lock_reports ? "NOTE: Waiting for the directory " + locked.string() +
                                 ": another program holds a lock on it"
                           : "NOTE: Waiting for library WORK: another program holds a lock on "
                             "its directory " +
                                 locked.string() + " ";
        EXPECT_EQ(count_of(text, "Waiting for"), 1u) << text;
        EXPECT_NE(text.find(said), std::string::npos) << text;
        // In the report too, with the library and the directory.
        if (!c.lock_reports) {
            PeloxRun r{0, text, parse_json(read_file(root / "r.json"))};
            const auto found = catalogue_messages(r, kDataCatalogue, c.number);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0]["args"], nlohmann::json({"WORK", locked.string()}));
        }
        EXPECT_TRUE(fs::exists(reports / "r.html"));
        if (c.statements[0] != '\0') {
            EXPECT_TRUE(fs::exists(lib / "o.csv"));
        }
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace pelox::test
