// The pelox program run as users run it: exit status, log and JSON report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

TEST(PeloxProgram, SubmissionWithoutDataIsADataProblem) {
    PeloxRun r = run_pelox(source_path("tests/programs/empty.pelox"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find("PELOX_RC=DATA_PROBLEM"), std::string::npos) << r.log;
    ASSERT_TRUE(r.json.is_object());
    ASSERT_EQ(r.json["steps"].size(), 1u);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM");
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(PeloxProgram, ExampleRunsItsSectionsAndReportsWhatItSkipped) {
    PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                           source_path("examples/first_step.pelox"));
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_TRUE(r.json.is_object());
    const auto& step = r.json["steps"][0];
    EXPECT_EQ(step["status"]["PELOX_RC"], "NO_PROBLEM");
    // The optimization runs (its status depends on the start values).
    EXPECT_EQ(r.log.find("optimization phase is not available"), std::string::npos) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(PeloxProgram, SyntaxErrorsEndTheStepWith3000) {
    // Two errors in one submission: the return code is 3000, not the count.
    const std::string prog =
        write_program("syntax.pelox", "proc pelox maxmisspat=0 alpha=7;\nrun;\n");
    PeloxRun r = run_pelox(prog);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["rc"], 3000);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SYNTAX_PROBLEM");
}

TEST(PeloxProgram, UsageErrorsAreOneLine) {
    PeloxRun missing = run_pelox("/no/such/program.pelox");
    EXPECT_EQ(missing.exit_code, 2);
    PeloxRun bad = run_pelox("--work /no/such/dir " + source_path("tests/programs/empty.pelox"));
    EXPECT_EQ(bad.exit_code, 2);
}

// Runs pelox with these arguments; returns the exit status and what it wrote
// to standard error.
std::pair<int, std::string> run_raw(const std::string& args) {
    const auto err = scratch_dir() / "stderr.txt";
    const std::string cmd = binary_path("pelox") + " " + args + " > /dev/null 2> " + err.string();
    const int status = std::system(cmd.c_str());
    std::ifstream in(err);
    std::stringstream ss;
    ss << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ss.str()};
}

// A usage error shows a file name or an argument as the log shows it: a
// control that would act on the terminal (ESC, BEL, a right-to-left
// override) as its escape.  Once the name of a program reached by a glob
// could clear the screen and set the window's title.
TEST(PeloxProgram, UsageErrorsEscapeTheControlsOfNamesAndArguments) {
    const std::string name = "x\x1B]0;OWNED\x07\x1B[2J\xE2\x80\xAE.pelox";
    const std::string shown = "x\\x1B]0;OWNED\\x07\\x1B[2J\\u202E.pelox";
    const std::filesystem::path dir = scratch_dir() / "controls";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name) << "not a directory\n";
    const std::string program = source_path("examples/first_step.pelox");
    const auto quoted = [](const std::string& s) { return "'" + s + "'"; };
    const struct {
        std::string args, says;
    } cases[] = {
        {quoted((dir / ("missing-" + name)).string()),
         "cannot read the program " + (dir / ("missing-" + shown)).string()},
        {"--work " + quoted((dir / name).string()) + " " + program,
         "the WORK directory \"" + (dir / shown).string() + "\" is a file"},
        {"--json " + quoted((dir / name / "r.json").string()) + " " + program,
         "--json " + (dir / shown / "r.json").string()},
        {quoted("--x" + name), "unknown option --x" + shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const auto [code, err] = run_raw(c.args);
        EXPECT_EQ(code, 2);
        EXPECT_EQ(err.rfind("pelox: " + c.says, 0), 0u) << err;
        EXPECT_EQ(err.find('\x1B'), std::string::npos);
        EXPECT_EQ(err.find('\x07'), std::string::npos);
        EXPECT_EQ(err.find("\xE2\x80\xAE"), std::string::npos);
    }
}

TEST(PeloxProgram, ADirectoryAsProgramIsAUsageError) {
    const auto [code, err] = run_raw(scratch_dir().string());
    EXPECT_EQ(code, 2);
    EXPECT_NE(err.find("is a directory"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
}

TEST(PeloxProgram, JsonAndHtmlNamingOneFileIsAUsageError) {
    const auto dir = scratch_dir() / "same_report";
    std::filesystem::create_directories(dir / "sub");
    const std::string report = (dir / "report").string();
    std::ofstream(report) << "{}\n";  // an existing file, reached by a link below
    std::filesystem::remove(dir / "link");
    std::filesystem::create_symlink(report, dir / "link");
    const std::string program = source_path("tests/programs/empty.pelox");
    struct Case {
        const char* what;
        std::string json, html;
    };
    const Case cases[] = {
        {"the same text", report, report},
        {"a dot and a parent step", report, (dir / "sub" / ".." / "." / "report").string()},
        {"a link to the same file", report, (dir / "link").string()},
        {"a new file, twice", (dir / "new.out").string(),
         (dir / "sub" / ".." / "new.out").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [code, err] = run_raw("--json " + c.json + " --html " + c.html + " " + program);
        EXPECT_EQ(code, 2) << err;
        EXPECT_NE(err.find("same file"), std::string::npos) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "new.out"));
    // Two different files are fine.
    const auto [code, err] = run_raw("--json " + (dir / "a.json").string() + " --html " +
                                     (dir / "a.html").string() + " " + program);
    EXPECT_EQ(code, 1) << err;  // the program itself is a data problem
}

TEST(PeloxProgram, OutputsOverTheProgramADataSetFileOrEachOtherAreUsageErrors) {
    namespace fs = std::filesystem;
    const fs::path dir = scratch_dir() / "outputs_over_inputs";
    const fs::path other = scratch_dir() / "outputs_over_inputs_lib";
    fs::remove_all(dir);
    fs::remove_all(other);
    fs::create_directories(dir);
    fs::create_directories(other);
    fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
    fs::copy_file(dir / "hs.csv", other / "m.csv");
    fs::create_symlink(dir / "hs.csv", dir / "soft.json");
    fs::create_hard_link(dir / "hs.csv", dir / "hard.json");
    // Links whose last target does not exist yet: opening one for writing
    // would create a member's file there.  Relative targets are read from
    // the link's own directory; a chain goes through another directory.
    fs::create_directories(dir / "hop");
    fs::create_symlink("hs.meta.json", dir / "sidecar.log");
    fs::create_symlink("../est.csv", dir / "hop" / "next");
    fs::create_symlink("hop/next", dir / "chain.log");
    fs::create_symlink(other / "n.meta.json", dir / "far.html");
    fs::create_symlink("G", dir / "to-g");
    // A member whose files are links to files elsewhere: the data set lk is
    // read from elsewhere/real.csv, with its description elsewhere/desc.json.
    fs::create_directories(dir / "elsewhere");
    fs::copy_file(dir / "hs.csv", dir / "elsewhere" / "real.csv");
    std::ofstream(dir / "elsewhere" / "desc.json") << "{}\n";
    fs::create_symlink("elsewhere/real.csv", dir / "lk.csv");
    fs::create_symlink("elsewhere/desc.json", dir / "lk.meta.json");
    // Descriptors on a data set's file: one open for reading only, which
    // pelox inherits, and one of this process, open for writing.
    const int read_only = open((dir / "elsewhere" / "real.csv").c_str(), O_RDONLY);
    const int for_writing = open((dir / "hs.csv").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    ASSERT_GE(for_writing, 0);
    const std::string read_only_fd = "/dev/fd/" + std::to_string(read_only);
    const std::string foreign_fd =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(for_writing);
    const fs::path program = dir / "p.pelox";
    std::ofstream(program)
        << "proc pelox data=hs method=ml;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const std::string p = program.string(), d = dir.string() + "/";
    const std::string program_text = read_file(program), data_text = read_file(dir / "hs.csv");

    const struct {
        const char* what;
        std::string args;
    } cases[] = {
        {"the log over the program", "--log " + p},
        {"the JSON report over the program", "--json " + p},
        {"the HTML report over the program", "--html " + p},
        {"the JSON report over a data set", "--json " + d + "hs.csv"},
        {"the HTML report over a data set", "--html " + d + "hs.csv"},
        {"the log over a data set", "--log " + d + "hs.csv"},
        {"a report where a sidecar goes", "--json " + d + "hs.meta.json"},
        {"a report over a member of another library",
         "--lib other=" + other.string() + " --html " + other.string() + "/m.csv"},
        {"a report through a link to a data set", "--json " + d + "soft.json"},
        {"the JSON report over the log", "--json " + d + "F --log " + d + "F"},
        {"the HTML report over the log", "--log " + d + "F --html " + d + "F"},
        {"the log through a dangling link to a sidecar", "--log " + d + "sidecar.log"},
        {"the log through a chain of links to a new member", "--log " + d + "chain.log"},
        {"a report through a dangling link into another library",
         "--lib other=" + other.string() + " --html " + d + "far.html"},
        {"the JSON report through a dangling link to a sidecar", "--json " + d + "sidecar.log"},
        {"the log through a dangling link to the JSON report",
         "--json " + d + "G --log " + d + "to-g"},
        {"a report by the name of a member that is a link", "--json " + d + "lk.csv"},
        {"the log into a second name of a data set", "--log " + d + "hard.json"},
        {"the log into a descriptor open for reading only on a data set", "--log " + read_only_fd},
        {"a report through another process's descriptor on a data set", "--json " + foreign_fd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [code, err] = run_raw("--work " + dir.string() + " " + c.args + " " + p);
        EXPECT_EQ(code, 2) << err;
        EXPECT_EQ(err.rfind("pelox: --", 0), 0u) << err;
        // Nothing was written.
        EXPECT_EQ(read_file(program), program_text);
        EXPECT_EQ(read_file(dir / "hs.csv"), data_text);
        EXPECT_EQ(read_file(other / "m.csv"), data_text);
        EXPECT_EQ(read_file(dir / "elsewhere" / "real.csv"), data_text);
        EXPECT_EQ(read_file(dir / "elsewhere" / "desc.json"), "{}\n");
        for (const fs::path& made :
             {dir / "F", dir / "G", dir / "hs.meta.json", dir / "est.csv", other / "n.meta.json"})
            EXPECT_FALSE(fs::exists(made)) << made;
    }
    close(read_only);
    close(for_writing);
    // A refusal through another name of a data set names the member.
    const auto [code_hard, err_hard] = run_raw("--work " + d + " --log " + d + "hard.json " + p);
    EXPECT_EQ(code_hard, 2);
    EXPECT_EQ(err_hard.substr(0, err_hard.find('\n')),
              "pelox: --log " + d + "hard.json is the data-set file " + d +
                  "hs.csv of library WORK by another name; give the output its own file");
    // A report over the file a member's link leads to, where no step reads
    // that member, is the report the user asked for: no folder is looked
    // through for members that lead to it.  Where a step reads the member,
    // the step is refused and the report is not written there.
    const std::string real = d + "elsewhere/real.csv";
    const auto [code_lk, err_lk] = run_raw("--work " + d + " --json " + real + " " + p);
    EXPECT_EQ(code_lk, 0) << err_lk;
    EXPECT_EQ(read_file(real).rfind("{", 0), 0u);
    // The refusal names where the link leads.
    const auto [code, err] = run_raw("--work " + d + " --log " + d + "sidecar.log " + p);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err.substr(0, err.find('\n')),
              "pelox: --log " + d + "sidecar.log (a link to " + fs::canonical(dir).string() +
                  "/hs.meta.json) names a data-set file of library WORK; give the output its "
                  "own file");
}

// What ran out is said as what it is, with what to do about it: the open
// files (once advice to pick a folder that can be written, where the folder
// could be), the memory of a table a debug word sizes (once "a fault of
// pelox itself"), and a report lost at the run's end is said once where
// the log goes into standard error itself (once twice).
TEST(PeloxProgram, LimitsThatRunOutAreSaidAsWhatTheyAre) {
    namespace fs = std::filesystem;
    const fs::path dir = scratch_dir() / "limits_said";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
    std::ofstream(dir / "p.pelox")
        << "proc pelox data=hs method=ml;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    // The descriptors the test runner passes on are closed first, so that
    // the limit leaves the loader its one descriptor whatever runs the test.
    // Under the sanitizers the run meets the limit only after their own
    // checks, which test memory through a pipe and, without descriptors,
    // take every object for a bad one.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
    for (const char* report : {"--json", "--html"}) {
        if (kSanitized) break;
        SCOPED_TRACE(report);
        EXPECT_EQ(shell_line_in(
                      dir,
                      "(exec > out.txt 2> err.txt 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 4; "
                      "exec $P " +
                          std::string(report) + " r.out p.pelox); echo $? > rc.txt",
                      "--work ."),
                  2);
        // The report's temporary file, made without a name, takes the one
        // descriptor left for a moment and gives it back: the limit is met
        // as the module is loaded (TempFiles.OutOfDescriptorsIsSaidWithWhatToDo
        // has the temporary file's own words).
        const std::string err = read_file(dir / "err.txt");
        EXPECT_TRUE(err.starts_with("pelox: ")) << err;
        EXPECT_NE(err.find("Too many open files"), std::string::npos) << err;
        EXPECT_EQ(read_file(dir / "out.txt"), "");
        EXPECT_FALSE(fs::exists(dir / "r.out"));
        EXPECT_TRUE(hidden_files(dir).empty());
    }

    EXPECT_EQ(shell_line_in(dir,
                            "$P --option DEBUG=zmamatmax=999999999 p.pelox > out.txt 2> err.txt; "
                            "echo $? > rc.txt",
                            "--work ."),
              1);
    const std::string log = read_file(dir / "err.txt");
    EXPECT_EQ(log.rfind("ERROR: Out of memory: the matrix library could not get 88000000264 "
                        "bytes for its table of 999999999 matrices (",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("where the debug word zmamatmax= sets the table's size, give a smaller "
                       "one.\nNOTE: Step 1 (p.pelox, line 1) ended: PELOX_RC=MEM_PROBLEM"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("fault of pelox"), std::string::npos) << log;

    // A JSON report beyond a limit of file size (4 blocks of 512 bytes) is
    // lost at the end of the run; the log, into a pipe, is not limited.
    EXPECT_EQ(shell_line_in(dir,
                            "(ulimit -f 4; $P --log /dev/stderr --json r.json p.pelox 2>&1 "
                            ">/dev/null; echo $? > rc.txt) | cat > err.txt",
                            "--work ."),
              1);
    const std::string said = read_file(dir / "err.txt");
    const std::string lost = "cannot write the JSON report r.json";
    ASSERT_NE(said.find(lost), std::string::npos) << said;
    EXPECT_EQ(said.find(lost, said.find(lost) + 1), std::string::npos) << "said twice: " << said;
    EXPECT_NE(said.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << said;
}

// Each limit of open files from 4 up meets the run somewhere (the
// procedure module's load, a data set's read, the optimizer module's load,
// a data set's temporary file) or nowhere: every place says the limit and
// what to do.  Once the module's load (exit status 2) and the data set's
// read (1) said only "Too many open files", and the optimizer's load called
// the installation damaged.
TEST(PeloxProgram, ALimitOfOpenFilesIsSaidWhereverTheRunMeetsIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "under a low limit of open files the sanitizers' runtime fails checks of its own";
#endif
    namespace fs = std::filesystem;
    const fs::path dir = scratch_dir() / "open_file_limits";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
    std::ofstream(dir / "p.pelox")
        << "proc pelox data=hs method=ml outest=est;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    std::set<std::string> met;
    for (int limit = 4; limit <= 10; ++limit) {
        for (const char* log : {"", "--log run.log ", "--log run.log --json r.json "}) {
            SCOPED_TRACE(std::to_string(limit) + " " + log);
            const int status = shell_line_in(
                dir,
                "(exec > out.txt 2> err.txt 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " +
                    std::to_string(limit) + "; exec $P " + log + "p.pelox); echo $? > rc.txt",
                "--work .");
            std::istringstream said(read_file(dir / "err.txt") + read_file(dir / "run.log"));
            for (std::string line; std::getline(said, line);) {
                EXPECT_EQ(line.find("incomplete or damaged"), std::string::npos) << line;
                if (line.find("optimizer module could not be loaded") != std::string::npos) {
                    EXPECT_NE(line.find("the run has as many files open as its limit allows. "
                                        "Raise the limit of open files (ulimit -n)."),
                              std::string::npos)
                        << line;
                    EXPECT_EQ(status, 1);
                    met.insert("optimizer");
                }
                if (line.find("Too many open files") == std::string::npos) continue;
                EXPECT_NE(line.find("Too many open files; the run has as many files open as its "
                                    "limit allows: raise the limit of open files (ulimit -n)"),
                          std::string::npos)
                    << line;
                if (line.find("cannot load the procedure module") != std::string::npos) {
                    EXPECT_EQ(status, 2);
                    met.insert("module");
                }
                if (line.find("cannot be read from ./hs.csv") != std::string::npos) {
                    EXPECT_EQ(status, 1);
                    met.insert("data set");
                }
            }
            fs::remove(dir / "run.log");
            fs::remove(dir / "r.json");
        }
    }
    EXPECT_EQ(met, (std::set<std::string>{"data set", "module", "optimizer"}));
}

TEST(PeloxProgram, NumericOptionValuesOutOfRangeAreUsageErrors) {
    const std::string program =
        "--work " + source_path("examples/data") + " " + source_path("examples/first_step.pelox");
    // Each of these once reached the procedure: MEMSIZE=1e30 and nan trapped
    // in the conversion to a byte count.
    for (const char* bad : {"MEMSIZE=1e30", "MEMSIZE=nan", "memsize=inf", "MEMSIZE=-5",
                            "MEMSIZE=1e20G", "MEMSIZE=12X", "CPUCOUNT=1e30", "CPUCOUNT=0",
                            "LINESIZE=99999999999", "LINESIZE=1e30", "THREADS=nan"}) {
        SCOPED_TRACE(bad);
        const auto [code, err] = run_raw(std::string("--option ") + bad + " " + program);
        EXPECT_EQ(code, 2) << err;
        // The first line names the option and what it takes.
        EXPECT_EQ(err.rfind(std::string("pelox: --option ") + bad + " is out of range", 0), 0u)
            << err;
    }
    for (const char* good :
         {"MEMSIZE=2G", "MEMSIZE=65536k", "CPUCOUNT=4", "LINESIZE=100", "THREADS=off"}) {
        SCOPED_TRACE(good);
        const PeloxRun r = run_pelox(std::string("--option ") + good + " " + program);
        EXPECT_EQ(r.exit_code, 0) << r.log;
    }
}

// What the command line asks for and cannot be done is a usage error before
// any step runs: an empty file name, an option the host does not have or a
// value it does not take, a macro variable that is no name, a report into a
// directory that does not exist or onto a directory.  One line says it, and
// nothing is written; the usage text follows only a command line not of the
// usage's form (an unknown option, an option without its value, no program).
TEST(PeloxProgram, BadCommandLinesAreUsageErrors) {
    namespace fs = std::filesystem;
    const fs::path dir = scratch_dir() / "bad_command_lines";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string d = dir.string();
    const std::string program =
        "--work " + source_path("examples/data") + " " + source_path("examples/first_step.pelox");
    // Paths that exist and are no directory, outside the directory that
    // must stay empty.
    const std::string file = (scratch_dir() / "bad_command_lines_file").string();
    const std::string fifo = (scratch_dir() / "bad_command_lines_fifo").string();
    std::ofstream(file) << "x\n";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string args;
        std::string says;    // the usage error, after "pelox: "
        bool usage = false;  // the usage text follows
    } cases[] = {
        {"--work " + file, "the WORK directory \"" + file + "\" is a file, not a directory"},
        {"--work " + fifo, "the WORK directory \"" + fifo + "\" is a FIFO, not a directory"},
        {"--lib a=" + file,
         "the directory \"" + file + "\" of library a is a file, not a directory"},
        {"--lib a=" + d + "/none", "the directory \"" + d + "/none\" of library a does not exist"},
        {"--json ''", "--json needs a file name"},
        {"--html ''", "--html needs a file name"},
        {"--log ''", "--log needs a file name"},
        {"--json=", "--json needs a file name"},
        {"--lib a", "--lib a: give NAME=DIR"},
        {"--option THREADS", "--option THREADS: give NAME=VALUE"},
        {"--set a", "--set a: give NAME=VALUE"},
        {"--version", "--version runs no program: give it alone (pelox --version), without "},
        {"--option CPUCONT=2", "--option CPUCONT=2: CPUCONT is not a host option"},
        {"--option THREAD=OFF", "--option THREAD=OFF: THREAD is not a host option"},
        {"--option DEBUG=nonsense", "--option DEBUG=nonsense: \"nonsense\" is not a debug word"},
        {"--option MSGLEVEL=X", "--option MSGLEVEL=X is out of range: give N or I"},
        {"--set 1x=5", "--set 1x=5: \"1x\" is not a macro variable name"},
        {"--json " + d + "/no/such/r.json",
         "--json " + d + "/no/such/r.json: the directory " + d + "/no/such does not exist"},
        {"--html " + d + "/none/r.html",
         "--html " + d + "/none/r.html: the directory " + d + "/none does not exist"},
        {"--json " + d, "--json " + d + " is a directory"},
        {"--jsn r.json", "unknown option --jsn", true},
        {"--option", "--option needs NAME=VALUE", true},
        {"--fp-traps maybe", "--fp-traps maybe: give on or off"},
        {"--fp-traps", "--fp-traps needs on or off", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto [code, err] = run_raw(c.args + " --log " + d + "/log.txt " + program);
        EXPECT_EQ(code, 2) << err;
        const size_t eol = err.find('\n');
        ASSERT_NE(eol, std::string::npos) << err;
        EXPECT_EQ(err.substr(0, eol).rfind("pelox: " + c.says, 0), 0u) << err;
        if (c.usage)
            EXPECT_EQ(err.compare(eol + 1, 13, "usage: pelox "), 0) << err;
        else
            EXPECT_EQ(eol + 1, err.size()) << "one line alone: " << err;
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written, the log neither";
    }
    fs::remove(fifo);
    // The same options with names and values they take run; on and off in
    // capitals too, as --option takes its values.
    const PeloxRun good = run_pelox(
        "--option THREADS=off --option DEBUG=\"sqlpasses=2 zacorr\" --option MSGLEVEL=i "
        "--set zacorr_threads=2 --fp-traps ON " +
        program);
    EXPECT_EQ(good.exit_code, 0) << good.log;
    EXPECT_EQ(run_pelox("--fp-traps Off " + program).exit_code, 0);
}

// Usage errors found as the run starts, after the command line: said in
// one line with the reason, exit status 2, no step run.
TEST(PeloxProgram, ProgramsAndLogsThatCannotBeUsedAreUsageErrors) {
    namespace fs = std::filesystem;
    const fs::path dir = scratch_dir() / "unusable_programs";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string d = dir.string();
    const std::string good = source_path("examples/first_step.pelox");
    const std::string empty = write_program("unusable_empty.pelox", "");
    const std::string comments = write_program("unusable_comments.pelox", "/* nothing yet */\n");
    // The log's place is checked with the command line, as a report's is:
    // said in one line alone.
    const struct {
        std::string args;
        std::string says;  // the whole line, after "pelox: "
    } cases[] = {
        {empty, "the program " + empty +
                    " holds no \"proc pelox\" submission; give a program "
                    "with at least one"},
        {comments, "the program " + comments +
                       " holds no \"proc pelox\" submission; give a "
                       "program with at least one"},
        {"--log " + d + " " + good, "--log " + d + " is a directory; give a file"},
        {"--log " + d + "/none/log.txt " + good,
         "--log " + d + "/none/log.txt: the directory " + d +
             "/none does not exist; create it or give another file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto [code, err] = run_raw("--work " + source_path("examples/data") + " " + c.args);
        EXPECT_EQ(code, 2) << err;
        EXPECT_EQ(err, "pelox: " + c.says + "\n");
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

// A report the run could not put in place is refused before the run, as one
// into a directory that does not exist is, not after every step has run.
TEST(PeloxProgram, AReportIntoADirectoryThatCannotBeWrittenIsAUsageError) {
    namespace fs = std::filesystem;
    const fs::path locked = scratch_dir() / "unwritable_reports";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into any directory of a writable file system: then a
    // directory of the kernel's that no one can write into, when there is one.
    fs::path where = locked;
    for (const fs::path& candidate : {locked, fs::path("/sys"), fs::path("/proc")}) {
        const fs::path probe = candidate / ("probe-" + std::to_string(::getpid()));
        const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            fs::remove(probe);
        } else {
            where = candidate;
            break;
        }
        if (candidate == "/proc") {
            fs::permissions(locked, fs::perms::owner_all);
            GTEST_SKIP() << "every directory tried can be written here";
        }
    }
    const std::string program =
        "--work " + source_path("examples/data") + " " + source_path("examples/first_step.pelox");
    for (const char* option : {"--json", "--html"}) {
        SCOPED_TRACE(option);
        const std::string report = (where / "r.out").string();
        const auto [code, err] = run_raw(std::string(option) + " " + report + " " + program);
        EXPECT_EQ(code, 2) << err;
        EXPECT_EQ(err.rfind("pelox: " + std::string(option) + " " + report +
                                ": cannot create a "
                                "temporary file in " +
                                where.string() + ": ",
                            0),
                  0u)
            << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line alone: " << err;
        EXPECT_NE(err.find("; give a file in a directory that can be written\n"), std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(report));
    }
    fs::permissions(locked, fs::perms::owner_all);
}

// A program saved with a UTF-8 byte-order mark (and CRLF line ends, as some
// editors save it) runs as the same program without them.
TEST(PeloxProgram, AByteOrderMarkBeforeTheProgramIsSkipped) {
    const std::string text = read_file(source_path("examples/first_step.pelox"));
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string data = "--work " + source_path("examples/data") + " ";
    const PeloxRun plain = run_pelox(data + source_path("examples/first_step.pelox"));
    ASSERT_EQ(plain.exit_code, 0) << plain.log;
    for (const std::string& variant : {"\xEF\xBB\xBF" + text, "\xEF\xBB\xBF" + crlf}) {
        const PeloxRun r = run_pelox(data + write_program("bom.pelox", variant));
        EXPECT_EQ(r.exit_code, 0) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        ASSERT_EQ(r.json["steps"].size(), plain.json["steps"].size());
        EXPECT_EQ(r.json["steps"][0]["status"], plain.json["steps"][0]["status"]);
    }
}

// The exit status reads the whole outcome of a step: a failed optimization
// is a problem even though PELOX_RC says NO_PROBLEM.
TEST(PeloxProgram, ExitStatusOfEachOutcome) {
    struct Case {
        const char* what;
        const char* program;
        int exit_code;
        const char* rc;
        const char* opt;
    };
    const Case cases[] = {
        {"syntax error", "proc pelox maxmisspat=0 alpha=7;\nrun;\n", 1, "SYNTAX_PROBLEM", "OPT_OK"},
        {"optimization stopped at its iteration limit",
         "proc pelox data=holzinger_swineford_1939 method=ml maxiter=1;\n"
         " path x1 ===> x4, x4 ===> x2;\nrun;\n",
         1, "NO_PROBLEM", "OPT_FAIL"},
        {"METHOD=NONE",
         "proc pelox data=holzinger_swineford_1939 method=none;\n"
         " path x1 ===> x4, x4 ===> x2;\nrun;\n",
         0, "NO_PROBLEM", "OPT_OK"},
        {"ULS fit without standard errors",
         "proc pelox data=holzinger_swineford_1939 method=uls;\n"
         " path x1 ===> x4, x4 ===> x2;\nrun;\n",
         0, "NO_PROBLEM", "OPT_OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                     write_program("outcome.pelox", c.program));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], c.rc);
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], c.opt);
    }
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// The loader's own account (LD_DEBUG=files) of the files a run of pelox
// opens: the layout library is one of them only when a diagram is drawn.
std::string loaded_files(const std::string& args) {
    setenv("LD_DEBUG", "files", 1);
    run_pelox(args);
    unsetenv("LD_DEBUG");
    std::ifstream in(scratch_dir() / "listing.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(PeloxProgram, TheLayoutLibraryIsLoadedOnlyToDrawAPathDiagram) {
    const std::string data = "--work " + source_path("examples/data") + " ";
    const std::string html = "--html " + (scratch_dir() / "report.html").string() + " ";
    const std::string fit =
        loaded_files(html + data + source_path("examples/holzinger_three_factor.pelox"));
    ASSERT_NE(fit.find("qelpelox"), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(fit.find("libgvc"), std::string::npos);
    const std::string diagram =
        loaded_files(html + data + source_path("examples/path_diagram.pelox"));
    EXPECT_NE(diagram.find("libgvc"), std::string::npos);
    std::ifstream in(scratch_dir() / "report.html");
    std::stringstream report;
    report << in.rdbuf();
    EXPECT_NE(report.str().find("<ellipse"), std::string::npos) << "the factors drawn, laid out";
}

}  // namespace
}  // namespace pelox::test
