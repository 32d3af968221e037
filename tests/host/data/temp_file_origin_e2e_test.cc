// A run removes only the temporary files this program made: files of the
// user's own and other programs' copies in progress, however like a
// temporary file they are named, survive a run that writes beside them,
// while the files a killed run left are removed, whatever they were to
// become.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/host/data/killed_run_temp_file.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

TEST(TempFileOrigin, OnlyTheProgramsOwnTemporaryFilesAreRemoved) {
    const fs::path dir = scratch_dir() / "temp_origin";
    fs::remove_all(dir);
    const fs::path lib = library_with_holzinger(dir / "lib");

    // Near-miss names beside every kind of output: the member written (CSV
    // file and sidecar), the member read, a member the run never names, and
    // the two reports; a forged marker with a wrong check among them.
    const std::map<fs::path, std::string> users = {
        {lib / ".out.csv.backup", "a backup"},
        {lib / ".out.csv.Q7xY2z", "another program's copy"},
        {lib / ".out.meta.json.v2copy", "a draft"},
        {lib / ".out.meta.json.AbC123", "a draft"},
        {lib / ".hs.csv.backup", "a backup"},
        {lib / ".hs.csv.BACKUP", "a backup"},
        {lib / ".notes.csv.draft1", "notes"},
        {lib / ".pelox-tmp.out.csv.AbC123.00000000", "forged"},
        {lib / ".pelox-tmp.out.csv.AbC123", "no check"},
        {dir / ".rep.json.backup", "a backup"},
        {dir / ".rep.html.saved1", "a backup"},
        {dir / ".rep.json.Q7xY2z", "another program's copy"},
        {dir / ".pelox-tmp.rep.html.AbC123.00000000", "forged"},
    };
    for (const auto& [path, text] : users) std::ofstream(path) << text;
    // A copy tool at work: its file open, unlocked, renamed when complete.
    const fs::path copying = lib / ".data.csv.Q7xY2z";
    const int copy_fd = ::open(copying.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(copy_fd, 0);

    const std::vector<fs::path> left = temp_files_left_by_killed_run({
        {lib, "out", ".csv"},
        {lib, "out", ".meta.json"},
        {lib, "other", ".csv"},
        {dir, "rep.json", ""},
        {dir, "rep.html", ""},
    });
    for (const fs::path& p : left) ASSERT_TRUE(fs::exists(p)) << p;

    const PeloxRun run = run_pelox(
        "--work " + lib.string() + " --json " + (dir / "rep.json").string() + " --html " +
        (dir / "rep.html").string() + " " +
        write_program("temp_origin.pelox",
                      "proc pelox data=hs method=ml outest=out;\n path x1 ===> x4;\nrun;\n"));
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(fs::exists(lib / "out.csv"));
    EXPECT_TRUE(fs::exists(dir / "rep.html"));

    for (const auto& [path, text] : users) EXPECT_EQ(read_file(path), text) << path;
    for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
    ASSERT_EQ(::write(copy_fd, "x1\n1\n", 5), 5);
    ::close(copy_fd);
    EXPECT_EQ(std::rename(copying.c_str(), (lib / "data.csv").c_str()), 0)
        << "the copy in progress was taken from under its writer";
    fs::remove_all(dir);
}

// A report's temporary file that a killed run left is removed by the next
// run that writes anything into its directory, whatever the report is
// called this time (reports named by date), as a data set's is; a live
// run's stays.
TEST(TempFileOrigin, AKilledRunsReportTemporaryIsRemovedByTheNextRunWritingThere) {
    const fs::path dir = scratch_dir() / "report_temps";
    fs::remove_all(dir);
    const fs::path lib = library_with_holzinger(dir / "lib");
    // A run at work on its report: its file is locked while it is open, and
    // the folder's record holds its byte.
    LiveRunTempFile live(dir, "report-live.html");
    const std::vector<fs::path> left = temp_files_left_by_killed_run({
        // Beside the reports of another name the next run writes.
        {dir, "report-monday.html", ""},
        {dir, "report-monday.json", ""},
        // In the library, where the next run writes a data set only.
        {lib, "summary.html", ""},
    });

    const PeloxRun run = run_pelox(
        "--work " + lib.string() + " --html " + (dir / "report-tuesday.html").string() +
        " --json " + (dir / "report-tuesday.json").string() + " " +
        write_program("report_temps.pelox",
                      "proc pelox data=hs method=ml outest=out;\n path x1 ===> x4;\nrun;\n"));
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(fs::exists(dir / "report-tuesday.html"));
    EXPECT_TRUE(fs::exists(lib / "out.csv"));
    for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(live.path()));
    live.finish();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pelox::test
