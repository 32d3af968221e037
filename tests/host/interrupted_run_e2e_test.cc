// A run ended by a signal (a scheduler's time limit, an interrupt): the log
// keeps every step that ended, no temporary file stays in the library, and
// the run ends by the signal, as a shell reports it (128 + signal).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

TEST(InterruptedRun, TheLogKeepsTheEndedStepsAndNoTemporaryFileStays) {
    // Step 1 is quick; step 2 is slow (its statements loop at every
    // evaluation) and writes two data sets, whose temporary files exist from
    // its start: the signal comes while it runs.
    const std::string program =
        write_program("interrupted.pelox",
                      "proc pelox data=hs method=ml;\n path x1 ===> x4, x4 ===> x2;\nrun;\n"
                      "proc pelox data=hs method=ml outmodel=om outest=oe;\n var x1-x9;\n"
                      " path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
                      " speed ===> x7-x9 = 1.0 l8 l9;\n"
                      " t = 0; do i = 1 to 999999; t = t + l3; end; l2 = t / 999999;\nrun;\n");
    // Every signal that ends a process by default and comes from outside
    // it: a CPU-time limit of a batch queue (SIGXCPU), a quit (SIGQUIT), a
    // timer.  SIGXFSZ is not among them: a run ignores it, and a write
    // beyond the limit of file size fails as on a full disk.
    const struct {
        const char* name;
        int sig;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},
                 {"SIGQUIT", SIGQUIT}, {"SIGXCPU", SIGXCPU}, {"SIGUSR1", SIGUSR1},
                 {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM},
                 {"SIGPROF", SIGPROF}, {"SIGPWR", SIGPWR}};
    // One handler takes all the signals: the small form sends the first.
    for (size_t k = 0; k < unit_grid_rows(std::size(cases)); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch_dir() / ("interrupted_" + std::string(c.name));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
        const fs::path log = dir / "log.txt";

        const pid_t pid =
            start_pelox({"--work", dir.string(), "--log", log.string(), program}, {c.sig});
        ASSERT_GT(pid, 0);

        // Wait (at most a generous while) for step 2's temporary files,
        // which have no name in the folder.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (unnamed_files_held(pid, dir) < 2 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(unnamed_files_held(pid, dir), 2) << "step 2 never started writing";
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
        // Twice at once, as `timeout` and batch schedulers send it (to the
        // process, then to its group): once the second, meeting the default
        // action the handler had put back on entry, ended the run before
        // the files were removed.
        kill(pid, c.sig);
        kill(pid, c.sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;

        const std::string text = read_file(log);
        EXPECT_NE(text.find("Step 1 (" + program + ", line 1) ended: PELOX_RC=NO_PROBLEM"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Step 2"), std::string::npos) << text;
        // The log's last line says how the run ended.
        EXPECT_NE(
            text.find("\nERROR: The run was ended by the signal " + std::string(c.name) + " ("),
            std::string::npos)
            << text;
        EXPECT_TRUE(text.ends_with("its temporary files were removed.\n")) << text;
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
        EXPECT_FALSE(fs::exists(dir / "om.csv"));
        EXPECT_FALSE(fs::exists(dir / "oe.csv"));
    }
}

}  // namespace
}  // namespace pelox::test
