// The JSON and HTML reports as files: written whatever the encoding of the
// text that reaches them, replaced through a private temporary file, written
// in place into a device or a FIFO, and a failed write is a problem; so is
// a listing that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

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
    const nlohmann::json doc = pelox::test::parse_json(read_file(report));
    EXPECT_EQ(doc["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM");
}

// Runs pelox through the shell with `args`, standard output discarded and
// standard error into `err`; the exit status, or -1 after a signal.
int run_with_errors(const std::string& args, const fs::path& err) {
    const int status = std::system(
        (binary_path("pelox") + " " + args + " > /dev/null 2> " + err.string()).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reports, the log and an output data set named through symbolic links (an
// absolute one, and a chain of relative ones through another directory) are
// written into the files the links lead to, each replaced from a temporary
// file in its own directory: the links stay links, the targets get the new
// contents and keep their permissions, and no temporary file is left.
TEST(ReportFiles, OutputsNamedThroughLinksReplaceTheFilesTheyLeadTo) {
    const fs::path dir = library_with_holzinger(scratch_dir() / "through_links");
    const fs::path site = dir / "site";
    fs::create_directories(site / "hop");
    for (const char* f : {"report.html", "report.json", "run.log", "est_v3.csv"})
        std::ofstream(site / f) << "old\n";
    fs::permissions(site / "report.json", fs::perms(0640));
    fs::create_symlink(site / "report.html", dir / "report.html");
    fs::create_symlink("../report.json", site / "hop" / "next");
    fs::create_symlink("site/hop/next", dir / "report.json");
    fs::create_symlink(site / "run.log", dir / "run.log");
    fs::create_symlink("site/est_v3.csv", dir / "cur.csv");
    const std::string program =
        write_program("through_links.pelox",
                      "proc pelox data=hs method=ml outest=cur;\n path x1 ===> x4;\nrun;\n"
                      "proc pelox data=hs method=ml inest=cur noprint;\n path x1 ===> "
                      "x4;\nrun;\n");
    const fs::path err = scratch_dir() / "through_links_stderr.txt";
    const int status = run_with_errors(
        "--work " + dir.string() + " --html " + (dir / "report.html").string() + " --json " +
            (dir / "report.json").string() + " --log " + (dir / "run.log").string() + " " + program,
        err);
    EXPECT_EQ(status, 0) << read_file(err) << read_file(site / "run.log");
    for (const char* f : {"report.html", "report.json", "run.log", "cur.csv"})
        EXPECT_TRUE(fs::is_symlink(dir / f)) << f;
    EXPECT_TRUE(fs::is_symlink(site / "hop" / "next"));
    EXPECT_NE(read_file(site / "report.html").find("<html"), std::string::npos);
    const nlohmann::json doc = pelox::test::parse_json(read_file(site / "report.json"));
    ASSERT_EQ(doc["steps"].size(), 2u);
    // The second step read the estimates back through the link.
    EXPECT_EQ(doc["steps"][1]["status"]["PELOX_RC"], "NO_PROBLEM");
    EXPECT_NE(read_file(site / "run.log").find("PELOX_RC=NO_PROBLEM"), std::string::npos);
    EXPECT_EQ(read_file(site / "est_v3.csv").rfind("_TYPE_", 0), 0u)
        << read_file(site / "est_v3.csv");
    EXPECT_EQ(fs::status(site / "report.json").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_TRUE(fs::exists(dir / "cur.meta.json"));
    EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    EXPECT_TRUE(hidden_files(site).empty()) << *hidden_files(site).begin();
}

// A chain of links that never ends (a loop) is said, as the system would:
// a report named by one is a usage error before the run (exit status 2,
// nothing written), an output data set named by one fails its step.
TEST(ReportFiles, ALoopOfLinksIsSaid) {
    const fs::path dir = library_with_holzinger(scratch_dir() / "link_loop");
    fs::create_symlink("b.json", dir / "a.json");
    fs::create_symlink("a.json", dir / "b.json");
    fs::create_symlink("loop.csv", dir / "loop.csv");
    const std::string program = write_program(
        "link_loop.pelox", "proc pelox data=hs method=ml outest=loop;\n path x1 ===> x4;\nrun;\n");
    const fs::path err = scratch_dir() / "link_loop_stderr.txt";
    EXPECT_EQ(
        run_with_errors(
            "--work " + dir.string() + " --json " + (dir / "a.json").string() + " " + program, err),
        2);
    EXPECT_NE(read_file(err).find("too many levels of symbolic links"), std::string::npos)
        << read_file(err);
    EXPECT_TRUE(fs::is_symlink(dir / "a.json"));

    const PeloxRun r = run_pelox("--work " + dir.string() + " " + program);
    EXPECT_EQ(r.exit_code, 1) << r.log;
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_NE(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
    EXPECT_NE(r.log.find("too many levels of symbolic links"), std::string::npos) << r.log;
    EXPECT_TRUE(fs::is_symlink(dir / "loop.csv"));
    EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
}

TEST(ReportFiles, RunsWritingOneReportAtOnceAllSucceed) {
    const fs::path dir = scratch_dir() / "concurrent";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string report = (dir / "report.json").string();
    const std::string work = source_path("examples/data");
    const std::string program = source_path("examples/first_step.pelox");

    constexpr int kRuns = 20;
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i) {
        const std::string log = (dir / ("log" + std::to_string(i) + ".txt")).string();
        pids.push_back(start_pelox({"--work", work, "--json", report, "--log", log, program}));
        ASSERT_GT(pids.back(), 0);
    }
    for (pid_t pid : pids) EXPECT_EQ(exit_status(pid), 0);
    const nlohmann::json doc = pelox::test::parse_json(read_file(report));
    EXPECT_EQ(doc["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
    // Nothing but the report and the logs is left in the directory.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "report.json" || name.rfind("log", 0) == 0) << name;
    }
}

// A device node (1, minor) made here: writing to it is writing to the
// device, and a fault that replaced it would replace only this copy.  Empty
// when this process may not make device nodes.
fs::path device_node(const char* name, unsigned minor) {
    const fs::path dir = scratch_dir() / "devices";
    fs::create_directories(dir);
    const fs::path path = dir / name;
    fs::remove(path);
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0 ? path : fs::path();
}

// Runs pelox on the first example with these arguments (stdout to `out`);
// returns the exit status and what it wrote to standard error.
std::pair<int, std::string> run_first_step(const std::string& args, const std::string& out) {
    const fs::path err = scratch_dir() / "devices_stderr.txt";
    const std::string cmd = binary_path("pelox") + " --work " + source_path("examples/data") + " " +
                            args + " " + source_path("examples/first_step.pelox") + " > " + out +
                            " 2> " + err.string();
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err)};
}

TEST(ReportFiles, ADeviceNamedAsAnOutputIsWrittenWhereItStands) {
    const fs::path null = device_node("null", 3);
    if (null.empty()) GTEST_SKIP() << "no device nodes can be made here";
    const std::string n = null.string();
    const auto [code, err] =
        run_first_step("--json " + n + " --html " + n + " --log " + n, "/dev/null");
    EXPECT_EQ(code, 0) << err;
    EXPECT_TRUE(fs::is_character_file(null));
}

TEST(ReportFiles, AWriteThatFailsOnTheLogListingOrAReportIsAProblem) {
    const fs::path full = device_node("full", 7);
    if (full.empty()) GTEST_SKIP() << "no device nodes can be made here";
    const std::string f = full.string();
    const fs::path log = full.parent_path() / "log.txt";
    const struct {
        const char* what;
        std::string args, out, said;
    } cases[] = {
        {"the JSON report", "--json " + f + " --log " + log.string(), "/dev/null",
         "cannot write the JSON report " + f},
        {"the HTML report", "--html " + f + " --log " + log.string(), "/dev/null",
         "cannot write the HTML report " + f},
        {"the log", "--log " + f, "/dev/null", "cannot write the log to " + f},
        {"the listing", "--log " + log.string(), f, "cannot write the listing to standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        const auto [code, err] = run_first_step(c.args, c.out);
        EXPECT_EQ(code, 1) << err;
        EXPECT_NE(err.find("pelox: " + c.said), std::string::npos) << err;
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
        EXPECT_TRUE(fs::is_character_file(full));
        // The log of the run is whole, and a log file says what failed, also
        // what is said at the run's end (a report).
        if (c.args.find(log.string()) != std::string::npos) {
            EXPECT_NE(read_file(log).find("PELOX_RC=NO_PROBLEM"), std::string::npos);
            EXPECT_NE(read_file(log).find("ERROR: " + c.said), std::string::npos) << read_file(log);
        }
    }
}

// The occurrences of a text in another.
int occurrences(const std::string& text, const std::string& of) {
    int n = 0;
    for (size_t at = text.find(of); at != std::string::npos; at = text.find(of, at + 1)) ++n;
    return n;
}

// A listing pipe whose reader has gone (`pelox prog | head`, a pager quit)
// fails as a full disk does: said once, every later step still runs and
// writes its data set, the reports are written, exit status 1; so too when
// the log goes into the same closed pipe (`2>&1 | head`).
TEST(ReportFiles, AListingPipeWithoutReaderIsAProblemAndTheRunGoesOn) {
    const fs::path dir = scratch_dir() / "closed_pipe";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
    std::string text;
    for (int i = 1; i <= 3; ++i)
        text += "proc pelox data=hs method=ml outest=e" + std::to_string(i) +
                ";\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const std::string program = write_program("closed_pipe.pelox", text);
    const fs::path log = dir / "log.txt", err = dir / "stderr.txt", json = dir / "report.json";
    for (const bool log_into_pipe : {false, true}) {
        SCOPED_TRACE(log_into_pipe ? "the log into the same pipe" : "the log into a file");
        for (const char* f : {"e1.csv", "e2.csv", "e3.csv", "log.txt", "report.json"})
            fs::remove(dir / f);
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        close(pipe_ends[0]);  // the reader has gone before the first write
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(err_fd, 0);
        std::vector<std::string> args = {"--work", dir.string(), "--json", json.string()};
        if (!log_into_pipe) args.insert(args.end(), {"--log", log.string()});
        args.push_back(program);
        // SIGPIPE at its default action, as a shell starts a pipeline.
        const pid_t pid =
            start_pelox(args, {SIGPIPE}, {pipe_ends[1], log_into_pipe ? pipe_ends[1] : err_fd});
        close(pipe_ends[1]);
        close(err_fd);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exit_status(pid), 1) << "-1: ended by a signal";
        for (const char* f : {"e1.csv", "e2.csv", "e3.csv"}) EXPECT_TRUE(fs::exists(dir / f)) << f;
        const nlohmann::json report = parse_json(read_file(json));
        ASSERT_EQ(report["steps"].size(), 3u);
        for (const auto& step : report["steps"])
            EXPECT_EQ(step["status"]["PELOX_RC"], "NO_PROBLEM");
        if (!log_into_pipe) {
            EXPECT_EQ(
                occurrences(read_file(err),
                            "pelox: cannot write the listing to standard output: Broken pipe"),
                1)
                << read_file(err);
            EXPECT_EQ(occurrences(read_file(log), "ended: PELOX_RC=NO_PROBLEM"), 3);
            // The log file, read after the run, says it too, once.
            EXPECT_EQ(
                occurrences(read_file(log),
                            "ERROR: cannot write the listing to standard output: Broken pipe"),
                1)
                << read_file(log);
        }
    }
}

TEST(ReportFiles, OutputsToAFifoAreWrittenIntoIt) {
    const fs::path dir = scratch_dir() / "fifos";
    fs::create_directories(dir);
    const fs::path fifo = dir / "fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* option;
        const char* starts;
    } cases[] = {
        {"--json", "{\n \"log\""}, {"--html", "<!DOCTYPE html>"}, {"--log", "NOTE: Step 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // A reader is there from the start (pelox's open does not wait) and
        // takes whatever comes until pelox has ended.
        const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(in, 0);
        std::atomic<bool> ended{false};
        std::string got;
        std::thread reader([&] {
            char buf[65536];
            for (bool last = false; !last;) {
                last = ended.load();
                pollfd p{in, POLLIN, 0};
                poll(&p, 1, 20);
                for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) got.append(buf, n);
            }
        });
        const auto [code, err] =
            run_first_step(std::string(c.option) + " " + fifo.string(), "/dev/null");
        ended = true;
        reader.join();
        close(in);
        EXPECT_EQ(code, 0) << err;
        EXPECT_EQ(got.rfind(c.starts, 0), 0u) << got.substr(0, 80);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

// Runs a shell command line in `dir` ($P stands for pelox with the first
// example's library, $PROG for its program): the exit status the line
// leaves in rc.txt, -1 when it left none.
int shell_in(const fs::path& dir, const std::string& line) {
    return shell_line_in(dir, "PROG=" + source_path("examples/first_step.pelox") + " && " + line,
                         "--work " + source_path("examples/data"));
}

// A report named by a descriptor (/dev/stdout, /dev/fd/N, a process
// substitution's /dev/fd/63) is written into that descriptor, whatever it
// holds: a pipe, or a file the shell opened, at the descriptor's own offset.
// Once such a name was read as a link into /proc/PID/fd and the run refused.
// A report that takes standard output (`--json /dev/stdout | jq`) has it to
// itself: the listing is left out, and the log says so.
TEST(ReportFiles, AReportNamedByADescriptorIsWrittenIntoIt) {
    const fs::path dir = scratch_dir() / "descriptors";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string listed = "=== Fit Summary ===";
    const struct {
        const char* what;
        std::string line;    // writes what the report reached into got.txt
        std::string starts;  // got.txt
        bool listing;        // the listing went to listing.txt
    } cases[] = {
        {"--json /dev/stdout into a pipe",
         "{ $P --json /dev/stdout $PROG 2> err.txt; echo $? > rc.txt; } | cat > got.txt",
         "{\n \"log\"", false},
        {"--json into another process's pipe (3>&1, as >(...) gives it)",
         "{ $P --json /dev/fd/3 $PROG 3>&1 > listing.txt 2> err.txt; echo $? > rc.txt; } | cat > "
         "got.txt",
         "{\n \"log\"", true},
        {"--html /dev/fd/3 into a file the shell opened",
         "$P --html /dev/fd/3 $PROG > listing.txt 2> err.txt 3> got.txt; echo $? > rc.txt",
         "<!DOCTYPE html>", true},
        {"--json /dev/fd/3 appended to a file",
         "echo kept > got.txt; $P --json /dev/fd/3 $PROG > listing.txt 2> err.txt 3>> got.txt; "
         "echo $? > rc.txt",
         "kept\n{\n \"log\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"got.txt", "listing.txt", "err.txt"}) fs::remove(dir / f);
        EXPECT_EQ(shell_in(dir, c.line), 0) << read_file(dir / "err.txt");
        const std::string got = read_file(dir / "got.txt");
        EXPECT_EQ(got.rfind(c.starts, 0), 0u) << got.substr(0, 80);
        EXPECT_EQ(got.find(listed), std::string::npos) << "the listing is not in the report";
        if (c.starts.find('{') != std::string::npos) {
            const nlohmann::json doc = parse_json(got.substr(got.find('{')));
            EXPECT_EQ(doc["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
        }
        EXPECT_EQ(read_file(dir / "listing.txt").find(listed) != std::string::npos, c.listing);
        EXPECT_EQ(read_file(dir / "err.txt").find("NOTE: The listing is not written") !=
                      std::string::npos,
                  !c.listing)
            << read_file(dir / "err.txt");
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    }
}

// A report is never renamed over the file that holds the listing or the log
// (`--json /dev/stdout > out.txt`, once exit status 0 with the listing
// lost), nor is the log opened anew over the listing's file (once written
// over its start), and neither is named by a descriptor it cannot write
// (the log once emptied a file open for reading only and wrote itself
// there): each is a usage error before the run that names the output and
// the file, and the files are left as the shell made them.
TEST(ReportFiles, AnOutputOverTheListingOrTheLogIsAUsageError) {
    const fs::path dir = scratch_dir() / "over_streams";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string data = "x1,x2\n1,2\n";
    std::ofstream(dir / "data.csv") << data;
    const std::string out = (fs::canonical(dir) / "out.txt").string();
    const std::string listing = " that standard output (the listing) is written to";
    const std::string log = " that standard error (the log) is written to";
    const struct {
        std::string line;
        const char* said_in;  // the file that holds the usage error
        std::string says;
    } cases[] = {
        {"$P --json /dev/stdout $PROG > out.txt 2> err.txt", "err.txt",
         "pelox: --json /dev/stdout is the file " + out + listing},
        {"$P --html /dev/fd/1 $PROG > out.txt 2> err.txt", "err.txt",
         "pelox: --html /dev/fd/1 is the file " + out + listing},
        {"$P --json out.txt $PROG > out.txt 2> err.txt", "err.txt",
         "pelox: --json out.txt is the file " + out + listing},
        {"$P --json /dev/stderr $PROG > /dev/null 2> out.txt", "out.txt",
         "pelox: --json /dev/stderr is the file " + out + log},
        {"$P --json /dev/fd/987 $PROG > out.txt 2> err.txt", "err.txt",
         "pelox: --json /dev/fd/987: cannot write /dev/fd/987: descriptor 987 is not open"},
        {"$P --html /dev/stdin $PROG < $PROG > out.txt 2> err.txt", "err.txt",
         "pelox: --html /dev/stdin: cannot write /dev/stdin: descriptor 0 is open for reading "
         "only"},
        {"$P --log out.txt $PROG > out.txt 2> err.txt", "err.txt",
         "pelox: --log out.txt is the file " + out + listing},
        // Standard error beside a log file still takes what is said at the
        // run's end, from its own offset: once it wrote over the log's start.
        {"$P --log out.txt $PROG > /dev/null 2> out.txt", "out.txt",
         "pelox: --log out.txt is the file " + out + " that standard error is written to"},
        {"$P --log log.txt --json out.txt $PROG > /dev/null 2> out.txt", "out.txt",
         "pelox: --json out.txt is the file " + out + " that standard error is written to"},
        {"$P --log /dev/stdout $PROG >&- 2> err.txt", "err.txt",
         "pelox: --log /dev/stdout: standard output was closed when pelox was started"},
        {"$P --log /dev/fd/3 $PROG 3< data.csv > out.txt 2> err.txt", "err.txt",
         "pelox: --log /dev/fd/3: cannot write /dev/fd/3: descriptor 3 is open for reading only"},
        {"$P --log /dev/stdin $PROG < data.csv > out.txt 2> err.txt", "err.txt",
         "pelox: --log /dev/stdin: cannot write /dev/stdin: descriptor 0 is open for reading "
         "only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        for (const char* f : {"out.txt", "err.txt"}) fs::remove(dir / f);
        EXPECT_EQ(shell_in(dir, c.line + "; echo $? > rc.txt"), 2);
        const std::string said = read_file(dir / c.said_in);
        EXPECT_EQ(said.rfind(c.says, 0), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line alone: " << said;
        if (std::string(c.said_in) != "out.txt") {
            EXPECT_EQ(read_file(dir / "out.txt"), "") << "the listing's file as the shell made it";
        }
        EXPECT_EQ(read_file(dir / "data.csv"), data);
    }
}

// The log named by a descriptor (/dev/stdout, /dev/stderr, /dev/fd/N) is
// written into it at its own offset, as a report is: a file opened for
// appending keeps what it held.  Once the log opened the file anew and
// emptied it.  Into standard output itself it goes where the listing goes,
// as with 2>&1.
TEST(ReportFiles, TheLogNamedByADescriptorIsWrittenIntoItAtItsOffset) {
    const fs::path dir = scratch_dir() / "log_descriptors";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string earlier = "EARLIER LINE 1\nEARLIER LINE 2\n";
    const struct {
        const char* what;
        std::string line;  // appends to got.txt
        bool listing;      // got.txt holds the listing too
    } cases[] = {
        {"/dev/stdout", "$P --log /dev/stdout $PROG >> got.txt 2> err.txt", true},
        {"/dev/stderr", "$P --log /dev/stderr $PROG > listing.txt 2>> got.txt", false},
        {"/dev/fd/5", "$P --log /dev/fd/5 $PROG > listing.txt 2> err.txt 5>> got.txt", false},
        // A copy of standard output is standard output: one open file, one offset.
        {"/dev/fd/3, a copy of standard output",
         "$P --log /dev/fd/3 $PROG >> got.txt 3>&1 2> err.txt", true},
        {"/dev/fd/4, opened once by the script for both",
         "exec 4>> got.txt; $P --log /dev/fd/4 $PROG >&4 2> err.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "got.txt") << earlier;
        EXPECT_EQ(shell_in(dir, c.line + "; echo $? > rc.txt"), 0) << read_file(dir / "err.txt");
        const std::string got = read_file(dir / "got.txt");
        EXPECT_EQ(got.rfind(earlier, 0), 0u) << got.substr(0, 80);
        const size_t ended = got.find("NOTE: Step 1 (");
        ASSERT_NE(ended, std::string::npos) << got;
        EXPECT_NE(got.find("PELOX_RC=NO_PROBLEM", ended), std::string::npos);
        // The listing, where it is there too, comes whole before the step's note.
        const size_t fit = got.find("=== Fit Summary ===");
        EXPECT_EQ(fit != std::string::npos, c.listing);
        if (c.listing) {
            EXPECT_LT(fit, ended);
        }
    }
}

// Another run at work in `dir`: its listing into a.txt (emptied, or
// appended to as `>> a.txt` opens it), its log into run.log, and its JSON
// report into a FIFO, which it opens at its end and waits there for a
// reader (its HTML report, r.html, comes after it: not made yet); until
// then it holds its files as every run does.  finish() reads the report and
// waits for the run's exit status.
class RunAtWork {
  public:
    explicit RunAtWork(const fs::path& dir, bool listing_appended = false) : dir_(dir) {
        ::mkfifo((dir / "hold.fifo").c_str(), 0600);
        const int out = ::open((dir / "a.txt").c_str(),
                               O_WRONLY | O_CREAT | (listing_appended ? O_APPEND : O_TRUNC), 0644);
        pid_ = start_pelox(
            {"--work", source_path("examples/data"), "--log", (dir / "run.log").string(), "--json",
             (dir / "hold.fifo").string(), "--html", (dir / "r.html").string(),
             source_path("examples/first_step.pelox")},
            {}, {out, -1, false});
        ::close(out);
        // At the FIFO: its last step has ended and its files are all held.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (read_file(dir / "run.log").find("PELOX_RC=") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up) {
            if (::waitpid(pid_, &early_status_, WNOHANG) == pid_) {
                ended_early_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Whether the run is at its FIFO, holding its files (else it ended early).
    bool at_work() const { return !ended_early_; }
    int finish() {
        if (ended_early_) return WIFEXITED(early_status_) ? WEXITSTATUS(early_status_) : -1;
        std::string report = read_file(dir_ / "hold.fifo");
        report_ok_ = report.find("\"NO_PROBLEM\"") != std::string::npos;
        return exit_status(pid_);
    }
    bool report_ok() const { return report_ok_; }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
    bool ended_early_ = false;
    int early_status_ = 0;
    bool report_ok_ = false;
};

// No output of a run, a report, a log or an output data set, is put over,
// emptied into or appended to a file that another run at work writes as its
// log or its listing (the same `--log run.log` in two runs at once, a
// report named like the other run's log, a log named like the file its
// listing goes to, or like a report it has yet to make): the second run is
// refused, with a message that names the file and what the other run
// writes there, and the other run's files are as it writes them.  Once a
// report was renamed over the other run's log, and a log emptied the other
// run's listing (NUL bytes in its place).  Once that run has ended, its
// files are free.
TEST(ReportFiles, AnOutputOverAFileAnotherRunWritesIsRefused) {
    const fs::path dir = scratch_dir() / "other_runs_files";
    const std::string ds =
        "proc pelox data=hs method=ml outest=here.over;\n"
        " path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const struct {
        const char* what;
        const char* line;
        int status;
        const char* said;  // the start of err.txt's first line
    } cases[] = {
        {"a JSON report over its log", "$P --json run.log $PROG", 2,
         "pelox: --json run.log: another run is writing its log into run.log; give each run "
         "that runs at the same time files of its own"},
        {"an HTML report over its log", "$P --html run.log $PROG", 2,
         "pelox: --html run.log: another run is writing its log into run.log"},
        {"the same log", "$P --log run.log $PROG", 2,
         "pelox: --log run.log: another run is writing its log into run.log"},
        {"a log over its listing", "$P --log a.txt $PROG", 2,
         "pelox: --log a.txt: another run is writing its listing into a.txt"},
        {"a report over its listing through a link", "ln -s a.txt lk.json; $P --json lk.json $PROG",
         2, "pelox: --json lk.json: another run is writing its listing into "},
        {"an output data set whose CSV file leads to its log",
         "ln -s run.log over.csv; $P --lib here=. ds.pelox", 1, ""},
        {"a log named like the report it is to make", "$P --log r.html $PROG", 2,
         "pelox: --log r.html: another run is writing a report into r.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
        std::ofstream(dir / "ds.pelox") << ds;
        RunAtWork other(dir);
        ASSERT_TRUE(other.at_work()) << read_file(dir / "run.log") << read_file(dir / "a.txt");
        const std::string log = read_file(dir / "run.log"), listing = read_file(dir / "a.txt");
        ASSERT_NE(listing.find("=== Fit Summary ==="), std::string::npos);
        EXPECT_EQ(
            shell_in(dir, std::string("(") + c.line + " > b.txt 2> err.txt); echo $? > rc.txt"),
            c.status)
            << read_file(dir / "err.txt");
        const std::string said = read_file(dir / "err.txt");
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        if (c.status == 1) {
            EXPECT_NE(said.find("another run is writing its log into " +
                                fs::canonical(dir / "run.log").string()),
                      std::string::npos)
                << said;
        }
        EXPECT_EQ(other.finish(), 0);
        EXPECT_TRUE(other.report_ok());
        // The other run's files are its own: whole, with nothing of this run.
        const std::string log_after = read_file(dir / "run.log");
        EXPECT_EQ(log_after.rfind(log, 0), 0u) << log_after;
        EXPECT_EQ(log_after.find('\0'), std::string::npos);
        const std::string listing_after = read_file(dir / "a.txt");
        EXPECT_EQ(listing_after.rfind(listing, 0), 0u);
        EXPECT_EQ(listing_after.find('\0'), std::string::npos);
        EXPECT_EQ(listing_after, listing);
        EXPECT_FALSE(fs::exists(dir / "over.meta.json"));
        EXPECT_NE(read_file(dir / "r.html").find("<html"), std::string::npos);
    }
    // Once that run has ended, its log may be this run's.
    EXPECT_EQ(shell_in(dir, "$P --log run.log $PROG > out.txt 2> err.txt; echo $? > rc.txt"), 0)
        << read_file(dir / "err.txt");
    const std::string text = read_file(dir / "run.log");
    EXPECT_EQ(text.rfind("NOTE: ", 0), 0u) << text;
    EXPECT_NE(text.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << text;
}

// A second run whose shell sends its listing or its log into a file that a
// run at work writes (two terminals, a cron job that overlaps its last run)
// is refused at once, exit status 2, naming the file and what the other run
// writes there; said on the stream that is not the other run's, else only
// by the exit status.  The shell has opened the file before pelox starts:
// where it emptied it (`>`, `2>`), the run at work finds its listing gone at
// its next write or its end, and says so in its log with exit status 1,
// never 0 over a damaged listing.  Only where both runs append (`>>`, as
// several runs collect their listings in one file) do they share it.  Once
// the second run was not refused: both ended with 0 and the listing lost
// its first step, or held 8,873 NUL bytes.
TEST(ReportFiles, ASecondRunsShellOutputIntoARunningRunsFilesIsRefused) {
    const fs::path dir = scratch_dir() / "shell_into_other_runs_files";
    const struct {
        const char* what;
        bool a_appends;    // the run at work appends its listing to a.txt
        const char* line;  // the second run, in the shell
        int status;
        const char* said_in;  // where the second run's refusal is said ("": nowhere)
        const char* said;     // its start
        bool emptied;         // the shell emptied the run at work's listing
    } cases[] = {
        {"its listing, emptied by `>`", false, "$P $PROG > a.txt 2> err.txt", 2, "err.txt",
         "pelox: standard output (the listing): another run is writing its listing into ", true},
        {"its listing, emptied by `2>`", false, "$P $PROG > b.txt 2> a.txt", 2, "b.txt",
         "pelox: standard error (the log): another run is writing its listing into ", true},
        {"both streams, emptied by `> a.txt 2>&1`", false, "$P $PROG > a.txt 2>&1", 2, "", "",
         true},
        {"appended to its listing, which it does not append", false, "$P $PROG >> a.txt 2> err.txt",
         2, "err.txt",
         "pelox: standard output (the listing): another run is writing its listing into ", false},
        {"a listing appended to its log", false, "$P $PROG >> run.log 2> err.txt", 2, "err.txt",
         "pelox: standard output (the listing): another run is writing its log into ", false},
        {"a log appended to its log", false, "$P $PROG > b.txt 2>> run.log", 2, "b.txt",
         "pelox: standard error (the log): another run is writing its log into ", false},
        {"a log into a descriptor appended to its log", false,
         "$P --log /dev/fd/5 $PROG > b.txt 2> err.txt 5>> run.log", 2, "err.txt",
         "pelox: --log /dev/fd/5: another run is writing its log into ", false},
        {"a listing into its report's name", false, "$P $PROG > r.html 2> err.txt", 2, "err.txt",
         "pelox: standard output (the listing): another run is writing a report into ", false},
        {"emptying a listing it appends", true, "$P $PROG > a.txt 2> err.txt", 2, "err.txt",
         "pelox: standard output (the listing): another run is writing its listing into ", true},
        {"both append", true, "$P $PROG >> a.txt 2>&1", 0, "", "", false},
        {"files of its own", false, "$P $PROG > b.txt 2> err.txt", 0, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string alone;  // the second run's listing and log where it appends them to a.txt
        if (c.status == 0 && c.a_appends) {
            ASSERT_EQ(shell_in(dir, "$P $PROG > alone.txt 2>&1; echo $? > rc.txt"), 0);
            alone = read_file(dir / "alone.txt");
        }
        RunAtWork other(dir, c.a_appends);
        ASSERT_TRUE(other.at_work()) << read_file(dir / "run.log") << read_file(dir / "a.txt");
        const std::string log = read_file(dir / "run.log"), listing = read_file(dir / "a.txt");
        ASSERT_NE(listing.find("=== Fit Summary ==="), std::string::npos);
        EXPECT_EQ(shell_in(dir, std::string("(") + c.line + "); echo $? > rc.txt"), c.status)
            << read_file(dir / "err.txt") << read_file(dir / "b.txt");
        if (*c.said_in != '\0') {
            const std::string said = read_file(dir / c.said_in);
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        }
        const int a_status = other.finish();
        EXPECT_TRUE(other.report_ok());
        const std::string log_after = read_file(dir / "run.log");
        const std::string listing_after = read_file(dir / "a.txt");
        EXPECT_EQ(log_after.rfind(log, 0), 0u) << log_after;
        if (c.emptied) {
            // The run at work says what became of its listing, unless it
            // appends: what the shell emptied under it is not seen then.
            EXPECT_EQ(a_status, c.a_appends ? 0 : 1);
            const std::string said =
                "ERROR: the listing in " + fs::canonical(dir / "a.txt").string() +
                " was emptied or written over by another process while this run wrote it";
            EXPECT_EQ(log_after.find(said) != std::string::npos, !c.a_appends) << log_after;
            EXPECT_EQ(listing_after.find(listing), std::string::npos);
        } else {
            EXPECT_EQ(a_status, 0) << log_after;
            EXPECT_EQ(log_after, log);
            EXPECT_EQ(listing_after, listing + alone);
        }
        EXPECT_EQ(log_after.find("first_step.pelox, line 1) ended"),
                  log_after.rfind("first_step.pelox, line 1) ended"))
            << "no line of the second run in the log: " << log_after;
    }
}

// A run killed where it could not let go of its marks (SIGKILL) leaves them
// on an open file that whoever started it may still hold (a program that
// keeps the file it passed as standard output, a shell's `exec > out.txt`):
// a mark whose run has ended stands in no one's way, and the next run into
// that file runs.
TEST(ReportFiles, AKilledRunsMarkStandsInNoOnesWay) {
    const fs::path dir = scratch_dir() / "killed_runs_mark";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::mkfifo((dir / "hold.fifo").c_str(), 0600);
    const int out = ::open((dir / "a.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    const pid_t pid =
        start_pelox({"--work", source_path("examples/data"), "--json", (dir / "hold.fifo").string(),
                     source_path("examples/first_step.pelox")},
                    {}, {out, -1, false});
    ASSERT_GT(pid, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (read_file(dir / "a.txt").find("=== Fit Summary ===") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(exit_status(pid), -1);
    // This process still holds the open file, and with it the killed run's mark.
    EXPECT_EQ(shell_in(dir, "$P $PROG > a.txt 2> err.txt; echo $? > rc.txt"), 0)
        << read_file(dir / "err.txt");
    EXPECT_NE(read_file(dir / "a.txt").find("=== Fit Summary ==="), std::string::npos);
    ::close(out);
}

// A run whose listing or log another program empties or writes into under
// it (a log rotation that empties the file it copied, a tool appending a
// line) says so at its end, in its log, and ends with exit status 1: the
// file no longer holds what the run wrote.  Once such a run ended with 0.
TEST(ReportFiles, AListingOrLogChangedUnderTheRunIsSaidAndNoSuccess) {
    const fs::path dir = scratch_dir() / "changed_under_the_run";
    const struct {
        const char* line;  // another program, in the shell
        const char* file;  // the run's file it changes
        const char* what;  // as the run names it
    } cases[] = {
        {": > a.txt", "a.txt", "the listing"},
        {"echo tail >> a.txt", "a.txt", "the listing"},
        {": > run.log", "run.log", "the log"},
        {"echo note >> run.log", "run.log", "the log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(dir);
        fs::create_directories(dir);
        RunAtWork other(dir);
        ASSERT_TRUE(other.at_work()) << read_file(dir / "run.log");
        EXPECT_EQ(shell_in(dir, std::string(c.line) + "; echo $? > rc.txt"), 0);
        EXPECT_EQ(other.finish(), 1);
        EXPECT_TRUE(other.report_ok());
        const std::string said = std::string("ERROR: ") + c.what + " in " +
                                 fs::canonical(dir / c.file).string() +
                                 " was emptied or written over by another process while this "
                                 "run wrote it: the file does not hold what this run wrote there";
        EXPECT_NE(read_file(dir / "run.log").find(said), std::string::npos)
            << read_file(dir / "run.log");
    }
}

// Standard output and standard error into one file through two open files,
// one of them at least at its own offset (`> f 2> f`), write over each
// other: the run says so at its end, as its own doing, with exit status 1.
// One open file for both (`2>&1`) or both appended is the way to share it.
TEST(ReportFiles, TheRunsTwoStreamsWritingOverEachOtherAreSaid) {
    const fs::path dir = scratch_dir() / "two_streams_one_file";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const struct {
        const char* line;
        int status;
        const char* said;  // the start of the line pelox writes into f.txt, or ""
    } cases[] = {
        {"$P $PROG > f.txt 2> f.txt", 1,
         "pelox: the log in $F was written over by this run's own "
         "standard output: standard output and standard error go "
         "into that file through two open files"},
        {"$P $PROG > f.txt 2>> f.txt", 1,
         "pelox: the listing in $F was written over by this run's own standard error"},
        {"$P $PROG > f.txt 2>&1", 0, ""},
        {"$P $PROG >> f.txt 2>> f.txt", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove(dir / "f.txt");
        EXPECT_EQ(shell_in(dir, std::string(c.line) + "; echo $? > rc.txt"), c.status);
        const std::string text = read_file(dir / "f.txt");
        std::string said = c.said;
        if (const size_t at = said.find("$F"); at != std::string::npos)
            said.replace(at, 2, fs::canonical(dir / "f.txt").string());
        EXPECT_EQ(text.find("pelox: ") != std::string::npos, !said.empty()) << text;
        if (!said.empty()) EXPECT_NE(text.find(said), std::string::npos) << text;
    }
}

// The listing and the log into one file (`> all.txt 2>&1`, as job runners,
// cron and CI logs take them, or `--log /dev/stdout > all.txt`) read in
// order: the listing is sent on before each line of the log, so that every
// row of it is whole and each step's note follows the step's last table.
// Once the note landed inside a row, a number pushed onto the next line.
TEST(ReportFiles, TheListingAndTheLogInOneFileReadInOrder) {
    const fs::path dir = scratch_dir() / "listing_and_log";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The listing and the log apart; and step 1's listing alone.
    ASSERT_EQ(shell_in(dir, "$P $PROG $PROG > listing.txt 2> log.txt; echo $? > rc.txt"), 0);
    ASSERT_EQ(shell_in(dir, "$P $PROG > first.txt 2> /dev/null; echo $? > rc.txt"), 0);
    const std::string listing = read_file(dir / "listing.txt");
    const std::string first = read_file(dir / "first.txt");
    std::vector<std::string> log_lines;
    std::istringstream log_text(read_file(dir / "log.txt"));
    for (std::string l; std::getline(log_text, l);) log_lines.push_back(l);
    ASSERT_GE(log_lines.size(), 2u);
    ASSERT_GT(first.size(), 4096u) << "a listing longer than one buffer shows the cut";

    for (const char* line : {"$P $PROG $PROG > all.txt 2>&1; echo $? > rc.txt",
                             "$P --log /dev/stdout $PROG $PROG > all.txt; echo $? > rc.txt"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(shell_in(dir, line), 0);
        // Taking the log's lines out, in their order, leaves the listing
        // byte for byte; what stood before step 1's note is step 1's listing.
        std::istringstream all(read_file(dir / "all.txt"));
        std::string rest, before_note;
        size_t k = 0;
        for (std::string l; std::getline(all, l);) {
            if (k < log_lines.size() && l == log_lines[k]) {
                if (l.rfind("NOTE: Step 1 (", 0) == 0) before_note = rest;
                ++k;
            } else {
                rest += l + "\n";
            }
        }
        EXPECT_EQ(k, log_lines.size()) << "every line of the log, whole and in order";
        EXPECT_EQ(rest, listing);
        EXPECT_EQ(before_note, first);
    }
}

// What the check before the run passes, the write after it can do: a report
// named through a link is made beside the file the link leads to, also when
// the link lies in a folder this user may not write (a published folder of
// links into per-user folders), where once the check passed and the report
// failed after every step had run.
TEST(ReportFiles, AReportThroughALinkIsMadeBesideWhatTheLinkLeadsTo) {
    const fs::path dir = library_with_holzinger(scratch_dir() / "link_from_locked_folder");
    std::ofstream(dir / "p.pelox") << "proc pelox data=hs method=ml;\n path x1 ===> x4;\nrun;\n";
    fs::create_directories(dir / "site");
    fs::create_directories(dir / "pub");
    for (const char* f : {"report.html", "report.json"})
        fs::create_symlink(fs::path("../site") / f, dir / "pub" / f);
    const std::vector<std::string> args = {
        "--work", ".", "--html", "pub/report.html", "--json", "pub/report.json", "p.pelox"};
    int status = -1;
    if (::geteuid() == 0) {
        // Root writes into any folder: the run is made as another user.
        constexpr uid_t kUser = 65534;
        fs::permissions(scratch_dir(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(dir, fs::perms(0755));
        fs::permissions(dir / "site", fs::perms(0777));
        fs::permissions(dir / "pub", fs::perms(0755));
        const RunAs run = run_as(
            kUser, pelox_for_every_user(scratch_dir() / "link_from_locked_program"), dir, args);
        if (const std::string why = run_not_made(run, kUser, dir); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(run.outcome, RunAs::Outcome::kRan);
        status = run.exit_status;
    } else {
        fs::permissions(dir / "pub", fs::perms(0555));
        std::string cmd = "cd " + dir.string() + " && " + binary_path("pelox");
        for (const std::string& a : args) cmd += " " + a;
        const int s = std::system((cmd + " > /dev/null 2> err.txt").c_str());
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        fs::permissions(dir / "pub", fs::perms(0755));
    }
    EXPECT_EQ(status, 0) << read_file(dir / "err.txt");
    EXPECT_NE(read_file(dir / "site" / "report.html").find("<html"), std::string::npos);
    const nlohmann::json doc = parse_json(read_file(dir / "site" / "report.json"));
    EXPECT_EQ(doc["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
    for (const char* f : {"report.html", "report.json"})
        EXPECT_TRUE(fs::is_symlink(dir / "pub" / f));
    EXPECT_TRUE(hidden_files(dir / "site").empty()) << *hidden_files(dir / "site").begin();
}

// A report's name may be as long as the file system takes (255 bytes on
// most), though its temporary file's name adds to it: once 229 bytes and
// more passed the check and failed after the run.  A name past the limit is
// a usage error before the run, and nothing is written.
TEST(ReportFiles, AReportNameAsLongAsTheSystemTakesIsWritten) {
    const fs::path dir = scratch_dir() / "long_report_names";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 40);
    for (const long bytes : {limit - 26, limit, limit + 1}) {
        SCOPED_TRACE(bytes);
        const fs::path report = dir / (std::string(static_cast<size_t>(bytes) - 5, 'r') + ".json");
        const auto [code, err] = run_first_step("--json " + report.string(), "/dev/null");
        if (bytes <= limit) {
            EXPECT_EQ(code, 0) << err;
            EXPECT_EQ(parse_json(read_file(report))["steps"][0]["status"]["PELOX_RC"],
                      "NO_PROBLEM");
            fs::remove(report);
        } else {
            EXPECT_EQ(code, 2) << err;
            EXPECT_EQ(err.rfind("pelox: --json " + report.string() + ": ", 0), 0u) << err;
            EXPECT_NE(err.find("File name too long"), std::string::npos) << err;
        }
        EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
    }
}

}  // namespace
}  // namespace pelox::test
