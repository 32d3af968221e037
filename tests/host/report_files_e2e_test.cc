// The JSON and HTML reports as files: written whatever the encoding of the
// text that reaches them, and replaced through a private temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

extern char** environ;

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string first_step_with_group_label(const std::string& label) {
    return "proc pelox method=ml;\n group 1 / label='" + label +
           "' data=holzinger_swineford_1939;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
}

TEST(ReportFiles, TextThatIsNotUtf8IsReplacedAndTheReportsAreWritten) {
    const fs::path html = scratch_dir() / "latin1.html";
    fs::remove(html);
    const std::string work =
        "--work " + source_path("examples/data") + " --html " + html.string() + " ";
    const PeloxRun ascii = run_pelox(
        work + write_program("ascii_label.pelox", first_step_with_group_label("Cafe group")));
    // "Café" in Latin-1: the byte 0xE9 alone is not UTF-8.
    const PeloxRun latin1 = run_pelox(
        work + write_program("latin1_label.pelox", first_step_with_group_label("Caf\xE9 group")));
    EXPECT_EQ(latin1.exit_code, ascii.exit_code) << latin1.log;
    ASSERT_TRUE(latin1.json.is_object()) << latin1.log;
    EXPECT_EQ(latin1.json["steps"][0]["status"], ascii.json["steps"][0]["status"]);
    EXPECT_EQ(latin1.json["steps"][0]["rc"], ascii.json["steps"][0]["rc"]);
    // The label reached the report, with U+FFFD in place of the byte.
    EXPECT_NE(latin1.json.dump().find("Caf\xEF\xBF\xBD group"), std::string::npos);

    const std::string page = read_file(html);
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("Caf\xEF\xBF\xBD group"), std::string::npos);
    // The whole page is valid UTF-8 (the strict serializer refuses anything else).
    EXPECT_NO_THROW(nlohmann::json(page).dump());
}

TEST(ReportFiles, ALinkAtTheOldTemporaryNameIsNotFollowed) {
    const fs::path dir = scratch_dir() / "planted";
    fs::create_directories(dir);
    const fs::path report = dir / "report.json";
    const fs::path victim = dir / "victim.txt";
    const fs::path planted = dir / "report.json.tmp";
    fs::remove(report);
    fs::remove(planted);
    std::ofstream(victim) << "keep me\n";
    fs::create_symlink(victim, planted);

    const std::string cmd = binary_path("pelox") + " --json " + report.string() + " --log " +
                            (dir / "log.txt").string() + " " +
                            source_path("tests/programs/empty.pelox") + " > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // the program has no data: a data problem

    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(read_file(victim), "keep me\n");
    const nlohmann::json doc = nlohmann::json::parse(read_file(report));
    EXPECT_EQ(doc["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM");
}

TEST(ReportFiles, RunsWritingOneReportAtOnceAllSucceed) {
    const fs::path dir = scratch_dir() / "concurrent";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string report = (dir / "report.json").string();
    const std::string pelox = binary_path("pelox");
    const std::string work = source_path("examples/data");
    const std::string program = source_path("examples/first_step.pelox");

    constexpr int kRuns = 20;
    std::vector<pid_t> pids;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (int i = 0; i < kRuns; ++i) {
        const std::string log = (dir / ("log" + std::to_string(i) + ".txt")).string();
        std::vector<std::string> args = {pelox,  "--work", work, "--json",
                                         report, "--log",  log,  program};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, pelox.c_str(), &quiet, nullptr, argv.data(), environ), 0);
        pids.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&quiet);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const nlohmann::json doc = nlohmann::json::parse(read_file(report));
    EXPECT_EQ(doc["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
    // Nothing but the report and the logs is left in the directory.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "report.json" || name.rfind("log", 0) == 0) << name;
    }
}

}  // namespace
}  // namespace pelox::test
