// The marks of the files a run writes, as another run asks about them.
#include "host/data/run_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "host/data/own_lock.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;
using host::data::StreamRole;

// A process id that no process has, below this one's (the marks below and
// above a run's own are asked apart); 0 where none is found.
pid_t ended_pid_below_self() {
    for (pid_t p = ::getpid() - 1; p > 1; --p)
        if (::kill(p, 0) != 0 && errno == ESRCH) return p;
    return 0;
}

// A listing mark of a run at work stays in the way whatever the order in
// which the open files began locking the file: beside it a mark of a run
// that was killed (its open file kept by the shell or xargs that started
// it) at a higher process id, of an open file that locked first, which the
// system names first.  Once the killed run's mark was passed by moving past
// it, and the run at work's mark below it was never asked about: a run
// whose shell emptied that file was not refused.
TEST(RunFiles, ARunAtWorkIsFoundBesideAKilledRunsMark) {
    const pid_t ended = ended_pid_below_self();
    if (ended == 0) GTEST_SKIP() << "no process id below this one is free";
    const pid_t at_work = 1;  // init: a process that lives
    ASSERT_LT(at_work, ended);
    const fs::path file =
        fs::path(::testing::TempDir()) / ("pelox-run-files-" + std::to_string(::getpid()) + ".txt");
    const struct {
        const char* what;
        bool killed_first;  // the killed run's open file locked first
    } cases[] = {{"the killed run's open file locked first", true},
                 {"the run at work's open file locked first", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        const int killed = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const int working = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(killed, 0);
        ASSERT_GE(working, 0);
        const auto mark = [](int fd, pid_t pid) {
            return host::data::take_own_lock(
                fd, host::data::OwnLockKind::kExclusive,
                host::data::stream_mark_byte(StreamRole::kListing, false, pid), 1);
        };
        if (c.killed_first) {
            ASSERT_EQ(mark(killed, ended), 0);
        }
        ASSERT_EQ(mark(working, at_work), 0);
        if (!c.killed_first) {
            ASSERT_EQ(mark(killed, ended), 0);
        }
        EXPECT_EQ(host::data::written_by_another_run(file, host::data::RunFileRole::kLog),
                  "another run is writing its listing into " + file.string() +
                      "; give each run that runs at the same time files of its own");
        ::close(killed);
        ::close(working);
    }
    fs::remove(file);
}

}  // namespace
}  // namespace pelox::test
