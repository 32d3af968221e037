// What a killed run left where the file system makes no unnamed files (named
// after its target) is removed by the next run that writes that target, and
// by nothing else: files of the user's own and other programs' copies in
// progress, however like a temporary file they are named, survive a run
// that writes beside them, and so does a live run's file.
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
    // the two reports; forged names of pelox's kind among them.
    const std::map<fs::path, std::string> users = {
        {lib / ".out.csv.backup", "a backup"},
        {lib / ".out.csv.Q7xY2z", "another program's copy"},
        {lib / ".out.meta.json.v2copy", "a draft"},
        {lib / ".hs.csv.backup", "a backup"},
        {lib / ".notes.csv.draft1", "notes"},
        {lib / ".pelox-tmp.out.csv.00000000", "forged"},
        {lib / ".pelox-tmp.out.csv", "no check"},
        {lib / ".pelox-tmp.runs", "1"},
        {dir / ".rep.json.backup", "a backup"},
        {dir / ".rep.json.Q7xY2z", "another program's copy"},
        {dir / ".pelox-tmp.rep.html.AbC123.00000000", "forged"},
    };
    for (const auto& [path, text] : users) std::ofstream(path) << text;
    // A copy tool at work: its file open, unlocked, renamed when complete.
    const fs::path copying = lib / ".data.csv.Q7xY2z";
    const int copy_fd = ::open(copying.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(copy_fd, 0);

    std::vector<fs::path> left;
    {
        const WithoutUnnamedFiles no_unnamed;
        left =
            temp_files_left_by_killed_run({lib / "out.csv", lib / "out.meta.json", dir / "rep.json",
                                           dir / "rep.html", lib / "other.csv"});
    }
    for (const fs::path& p : left) ASSERT_TRUE(fs::exists(p)) << p;

    // The run makes unnamed files, and looks for a killed run's by name.
    const PeloxRun run = run_pelox(
        "--work " + lib.string() + " --json " + (dir / "rep.json").string() + " --html " +
        (dir / "rep.html").string() + " " +
        write_program("temp_origin.pelox",
                      "proc pelox data=hs method=ml outest=out;\n path x1 ===> x4;\nrun;\n"));
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(fs::exists(lib / "out.csv"));
    EXPECT_TRUE(fs::exists(dir / "rep.html"));

    for (const auto& [path, text] : users) EXPECT_EQ(read_file(path), text) << path;
    for (size_t k = 0; k < 4; ++k) EXPECT_FALSE(fs::exists(left[k])) << left[k];
    // A member this run does not write: its next writer removes it.
    EXPECT_TRUE(fs::exists(left[4]));
    ASSERT_EQ(::write(copy_fd, "x1\n1\n", 5), 5);
    ::close(copy_fd);
    EXPECT_EQ(std::rename(copying.c_str(), (lib / "data.csv").c_str()), 0)
        << "the copy in progress was taken from under its writer";
    fs::remove_all(dir);
}

// A report's temporary file that a killed run left is removed by the next
// run that writes that report, whether that run can make unnamed files or
// not; a run that writes a report of another name leaves it (it never looks
// through the folder), and a live run's file stays.
TEST(TempFileOrigin, AKilledRunsFileIsRemovedByTheNextRunThatWritesItsTarget) {
    const fs::path dir = scratch_dir() / "report_temps";
    fs::remove_all(dir);
    const fs::path lib = library_with_holzinger(dir / "lib");
    const WithoutUnnamedFiles no_unnamed;
    LiveRunTempFile live(dir / "report-live.html");
    const std::vector<fs::path> left =
        temp_files_left_by_killed_run({dir / "report-monday.html", dir / "report-monday.json"});
    const std::string program =
        write_program("report_temps.pelox",
                      "proc pelox data=hs method=ml outest=out;\n path x1 ===> x4;\nrun;\n");
    const std::string work = "--work " + lib.string() + " ";

    PeloxRun run =
        run_pelox(work + "--html " + (dir / "report-tuesday.html").string() + " " + program);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    for (const fs::path& p : left) EXPECT_TRUE(fs::exists(p)) << p;

    run = run_pelox(work + "--html " + (dir / "report-monday.html").string() + " " + program);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_TRUE(fs::exists(left[1]));
    EXPECT_TRUE(fs::exists(live.path()));
    live.finish();
    EXPECT_EQ(hidden_files(dir), std::set<std::string>{left[1].filename()});
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pelox::test
