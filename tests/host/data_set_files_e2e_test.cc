// A data set's files on disk as runs that end badly leave them: a CSV file
// and a sidecar from two writes (a run killed between the two renames) are
// an error naming both, a killed run leaves no temporary file, and a
// file-size limit fails the write as a full disk does instead of killing the
// run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

// A fresh library holding the Holzinger-Swineford data as hs.
fs::path fresh_library(const std::string& name) {
    const fs::path dir = scratch_dir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
    return dir;
}

// The three-factor model of the nine tests: output data sets of some size.
constexpr const char* kThreeFactors =
    " var x1-x9;\n path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
    " speed ===> x7-x9 = 1.0 l8 l9;\n";

constexpr int kParseCatalogue = 352;
constexpr int kDataSetUnusable = 3911;  // the data set given for an option cannot be used

// A step refused as a data problem for a data set it names: exit status 1,
// PELOX_RC DATA_PROBLEM and one message that the data set given for an
// option cannot be used, into *message.
void expect_data_set_refused(const PeloxRun& r, nlohmann::json* message) {
    EXPECT_EQ(r.exit_code, 1) << r.log;
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << r.log;
    const auto found = catalogue_messages(r, kParseCatalogue, kDataSetUnusable);
    ASSERT_EQ(found.size(), 1u) << r.log;
    *message = found[0];
}

// A kill between the renames of a data set's two files leaves the sidecar of
// the new write beside the CSV file of the old one; reading the pair is then
// an error naming both files, not the data of one run read with the
// description of another.  A sidecar of an earlier version (no stamp) and a
// CSV file without a sidecar are read as before.
TEST(DataSetFiles, APairFromTwoWritesIsAnErrorNamingBothFiles) {
    const fs::path dir = fresh_library("torn_pair");
    const std::string work = "--work " + dir.string() + " ";
    const std::string chain = " path x1 ===> x4, x4 ===> x2;\n";
    const std::string three = write_program(
        "torn_three.pelox", "proc pelox data=hs method=ml outest=e;\n" + chain + "run;\n");
    const std::string two = write_program(
        "torn_two.pelox", "proc pelox data=hs method=ml outest=e;\n path x1 ===> x2;\nrun;\n");
    const std::string reader = write_program(
        "torn_reader.pelox", "proc pelox data=hs method=ml inest=e;\n" + chain + "run;\n");

    ASSERT_EQ(run_pelox(work + two).exit_code, 0);
    const std::string old_csv = read_file(dir / "e.csv");
    ASSERT_EQ(run_pelox(work + three).exit_code, 0);
    const std::string new_csv = read_file(dir / "e.csv");
    const std::string new_sidecar = read_file(dir / "e.meta.json");
    ASSERT_EQ(run_pelox(work + reader).exit_code, 0) << "a whole pair reads";

    std::ofstream(dir / "e.csv", std::ios::binary) << old_csv;
    const PeloxRun torn = run_pelox(work + reader);
    ASSERT_TRUE(torn.json.is_object()) << torn.log;
    EXPECT_EQ(torn.exit_code, 1) << torn.log;
    EXPECT_EQ(torn.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << torn.log;
    const auto found = catalogue_messages(torn, kParseCatalogue, kDataSetUnusable);
    ASSERT_EQ(found.size(), 1u) << torn.log;
    EXPECT_EQ(found[0]["severity"], "error");
    EXPECT_EQ(found[0]["args"][3], "INEST=");
    const std::string problem = found[0]["args"][4];
    EXPECT_NE(problem.find((dir / "e.csv").string()), std::string::npos) << problem;
    EXPECT_NE(problem.find((dir / "e.meta.json").string()), std::string::npos) << problem;
    EXPECT_NE(problem.find("different writes"), std::string::npos) << problem;
    EXPECT_EQ(read_file(dir / "e.csv"), old_csv) << "reading changes nothing";

    // The other way round: the CSV file of the new write beside an old sidecar.
    std::ofstream(dir / "e.csv", std::ios::binary) << new_csv;
    ASSERT_EQ(run_pelox(work + two).exit_code, 0);
    std::ofstream(dir / "e.csv", std::ios::binary) << new_csv;
    EXPECT_EQ(
        catalogue_messages(run_pelox(work + reader), kParseCatalogue, kDataSetUnusable).size(), 1u);

    // A sidecar without the stamp, as an earlier version wrote it, and a CSV
    // file without a sidecar read as before.
    nlohmann::json sidecar = pelox::test::parse_json(new_sidecar);
    ASSERT_TRUE(sidecar.contains("csv"));
    sidecar.erase("csv");
    std::ofstream(dir / "e.meta.json") << sidecar.dump(2);
    const PeloxRun unstamped = run_pelox(work + reader);
    EXPECT_EQ(unstamped.exit_code, 0) << unstamped.log;
    fs::remove(dir / "e.meta.json");
    const PeloxRun bare = run_pelox(work + reader);
    EXPECT_EQ(bare.exit_code, 0) << bare.log;
}

// A run killed with SIGKILL (no handler sees it) while it writes its data
// sets leaves nothing: their temporary files have no name until they are
// put in place.  The data sets are as they were, and the next run writes.
TEST(DataSetFiles, ARunKilledWhileItWritesLeavesNoFile) {
    const fs::path dir = fresh_library("killed_runs");
    // Its statements loop at every evaluation: slow, and its two output data
    // sets have temporary files from its start.
    const std::string slow = write_program(
        "killed_slow.pelox",
        std::string("proc pelox data=hs method=ml outmodel=om outest=oe;\n") + kThreeFactors +
            " t = 0; do i = 1 to 999999; t = t + l3; end; l2 = t / 999999;\nrun;\n");
    std::ofstream(dir / ".om.csv.keep") << "mine\n";
    std::ofstream(dir / "oe.csv") << "x\n1\n";
    const pid_t pid = start_pelox({"--work", dir.string(), slow});
    ASSERT_GT(pid, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (unnamed_files_held(pid, dir) < 2 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(unnamed_files_held(pid, dir), 2) << "the run never wrote its data sets";
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(hidden_files(dir), std::set<std::string>{".om.csv.keep"});
    EXPECT_FALSE(fs::exists(dir / "om.csv"));
    EXPECT_EQ(read_file(dir / "oe.csv"), "x\n1\n");

    const PeloxRun next = run_pelox(
        "--work " + dir.string() + " " +
        write_program("killed_next.pelox",
                      "proc pelox data=hs method=ml outest=oe;\n path x1 ===> x4;\nrun;\n"));
    EXPECT_EQ(next.exit_code, 0) << next.log;
    EXPECT_EQ(hidden_files(dir), std::set<std::string>{".om.csv.keep"});
    EXPECT_TRUE(fs::exists(dir / "oe.meta.json"));
}

// A file-size limit makes each write that crosses it fail as on a full disk:
// said, exit status 1, the earlier data sets and report whole, no temporary
// file left, and the log kept with the step's status line.
TEST(DataSetFiles, AFileSizeLimitFailsTheWriteInsteadOfKillingTheRun) {
    const fs::path dir = fresh_library("file_size_limit");
    const std::string program =
        write_program("size_limit.pelox", std::string("proc pelox data=hs method=ml outest=e "
                                                      "outmodel=m;\n") +
                                              kThreeFactors + "run;\n");
    const fs::path report = dir / "r.json";
    const fs::path log = dir / "log.txt";
    const std::vector<std::string> args = {"--work", dir.string(), "--json", report.string(),
                                           "--log",  log.string(), program};
    const fs::path err = scratch_dir() / "size_limit_stderr.txt";
    ASSERT_EQ(run_pelox_with_limit(args, RLIMIT_FSIZE, RLIM_INFINITY, err), 0) << read_file(err);
    const std::set<std::string> files = {"e.csv", "e.meta.json", "m.csv", "m.meta.json", "r.json"};
    std::map<std::string, std::string> before;
    for (const std::string& f : files) before[f] = read_file(dir / f);
    constexpr rlim_t kLimit = 8192;  // below the estimates and the report, above the log
    ASSERT_GT(before["e.csv"].size(), kLimit);
    ASSERT_GT(before["r.json"].size(), kLimit);

    EXPECT_EQ(run_pelox_with_limit(args, RLIMIT_FSIZE, kLimit, err), 1) << read_file(err);
    const std::string said = read_file(err);
    EXPECT_NE(said.find("pelox: cannot write the JSON report " + report.string() +
                        ": write failed: File too large"),
              std::string::npos)
        << said;
    const std::string text = read_file(log);
    EXPECT_NE(text.find("ERROR: Writing the data set WORK.e failed: write failed: File too large"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Step 1 (" + program + ", line 1) ended: PELOX_RC=OTHER_PROBLEM"),
              std::string::npos)
        << text;
    for (const std::string& f : files) EXPECT_EQ(read_file(dir / f), before[f]) << f;
    EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
}

// A number beyond the double range anywhere in a sidecar is the sidecar's
// fault: an error naming the data set, the sidecar file and the key, exit
// status 1 and the reports written, with the traps on as off (once an abort
// with the traps on, a fault of "the statement parser" with them off).
TEST(DataSetFiles, ANumberOutOfRangeInASidecarIsNamed) {
    const fs::path dir = fresh_library("sidecar_range");
    const std::string program = write_program(
        "sidecar_range.pelox", "proc pelox data=hs method=ml;\n path x1 ===> x4;\nrun;\n");
    const struct {
        const char* sidecar;
        const char* key;
        const char* number;
    } cases[] = {
        {R"({"label": "test scores", "note": 1e400})", "\"note\"", "1e400"},
        {R"({"length": -1E+999})", "\"length\"", "-1E+999"},
        {R"({"csv": {"bytes": 1e400, "xxh64": "0000000000000000"}})", "\"csv.bytes\"", "1e400"},
        {R"({"variables": [{"name": "x1", "length": 2e308}]})", "\"variables.length\"", "2e308"},
    };
    for (const auto& c : cases) {
        for (const char* traps : {"on", "off"}) {
            SCOPED_TRACE(std::string(c.sidecar) + " traps " + traps);
            std::ofstream(dir / "hs.meta.json") << c.sidecar;
            const PeloxRun r = run_pelox("--fp-traps " + std::string(traps) + " --work " +
                                         dir.string() + " " + program);
            EXPECT_EQ(r.exit_code, 1) << r.log;
            ASSERT_TRUE(r.json.is_object()) << r.log;
            EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << r.log;
            const auto found = catalogue_messages(r, kParseCatalogue, kDataSetUnusable);
            ASSERT_EQ(found.size(), 1u) << r.log;
            const std::string problem = found[0]["args"][4];
            const std::string parts[] = {"in WORK.hs,", (dir / "hs.meta.json").string(), c.key,
                                         c.number};
            for (const std::string& part : parts)
                EXPECT_NE(problem.find(part), std::string::npos) << part << " in " << problem;
        }
    }
}

// A data-set file cut short while pelox reads it (another program rewriting
// it in place) is an error naming the file, exit status 1, the log and the
// report written; once it ended the process with SIGBUS.  The cut is made by
// a library loaded into pelox: for a small file, read in one pass, right
// after its first read; for a large one, whose records two threads read by
// regions, when a thread reads a byte of its region again for the cells
// after counting the region's lines.
TEST(DataSetFiles, AFileChangedWhileItIsReadIsAnError) {
    const fs::path dir = fresh_library("changed_while_read");
    // Nine columns over some 400,000 records, more than 4 MB for each of two
    // threads; the shim's cut at byte 1000 falls at a line end, so that what
    // is left reads as a whole data set.  The byte read again lies well in
    // the second region, past the piece read to find where it starts.
    constexpr uint64_t kRereadByte = uint64_t{6} << 20;
    const fs::path note = scratch_dir() / "changed_while_read.cut";
    auto record = [](int r, size_t bytes) {
        std::string first = std::to_string(r);
        first.insert(0, bytes - 17 - std::min(first.size(), bytes - 17), '0');
        return first + ",1,2,3,4,5,6,7,8\n";
    };
    std::string large_text = "x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
    for (int r = 0; large_text.size() < 1000; ++r)
        large_text += record(r, 1000 - large_text.size() < 60 ? 1000 - large_text.size() : 20);
    for (int r = 0; large_text.size() < (size_t{9} << 20); ++r) large_text += record(r, 20);
    ASSERT_GT(large_text.size(), size_t{8} << 20);
    for (const char* member : {"hs", "large"}) {
        SCOPED_TRACE(member);
        const fs::path csv = dir / (std::string(member) + ".csv");
        const bool large = std::string(member) == "large";
        if (large) {
            std::ofstream(csv, std::ios::binary) << large_text;
        } else {
            fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), csv,
                          fs::copy_options::overwrite_existing);
        }
        const std::string program =
            write_program("changed_while_read.pelox", std::string("proc pelox data=") + member +
                                                          " method=ml;\n path x1 ===> x4;\nrun;\n");
        fs::remove(note);
        setenv("LD_PRELOAD", binary_path("tests/host/libpelox_test_shrink_shim.so").c_str(), 1);
        setenv("PELOX_TEST_SHRINK", csv.c_str(), 1);
        setenv("PELOX_TEST_SHRINK_NOTE", note.c_str(), 1);
        if (large) setenv("PELOX_TEST_SHRINK_REREAD", std::to_string(kRereadByte).c_str(), 1);
        // A sanitizer build's runtime would refuse to come after the shim.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asan_before = asan != nullptr ? asan : "";
        setenv("ASAN_OPTIONS", (asan_before + ":verify_asan_link_order=0").c_str(), 1);
        const PeloxRun r = run_pelox("--option CPUCOUNT=2 --work " + dir.string() + " " + program);
        unsetenv("LD_PRELOAD");
        unsetenv("PELOX_TEST_SHRINK");
        unsetenv("PELOX_TEST_SHRINK_NOTE");
        unsetenv("PELOX_TEST_SHRINK_REREAD");
        if (asan != nullptr)
            setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(fs::file_size(csv), 1000u) << "the shim cut the file";
        // pelox reads on two threads where the machine has two processors,
        // else in one pass.
        const bool on_threads = large && std::thread::hardware_concurrency() >= 2;
        EXPECT_EQ(read_file(note), on_threads ? "pread" : "read")
            << "the call after which it was cut";
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM");
        const auto found = catalogue_messages(r, kParseCatalogue, kDataSetUnusable);
        ASSERT_EQ(found.size(), 1u) << r.log;
        const std::string problem = found[0]["args"][4];
        EXPECT_NE(problem.find("the file " + csv.string() + " changed while it was read"),
                  std::string::npos)
            << problem;
        EXPECT_NE(r.log.find("Step 1 (" + program + ", line 1) ended: PELOX_RC=DATA_PROBLEM"),
                  std::string::npos);
    }
}

// A data-set file that is there but cannot be used is named with what is
// wrong, never called missing: a directory or a named pipe in the place of
// the CSV file or the sidecar, a file the system refuses to read (with the
// system's reason).  Only a name with nothing behind it does not exist.
TEST(DataSetFiles, AFileThatCannotBeUsedIsNamedWithWhatIsWrong) {
    const struct {
        const char* what;
        const char* file;  // the file put in place of hs.csv's own
        void (*make)(const fs::path& path);
        std::string says;
    } cases[] = {
        {"a directory as the CSV file", "hs.csv",
         [](const fs::path& p) { fs::create_directory(p); },
         "cannot be read: {file} is a directory, not a file of data"},
        {"a named pipe as the CSV file", "hs.csv",
         [](const fs::path& p) { mkfifo(p.c_str(), 0644); },
         "cannot be read: {file} is a named pipe (FIFO), not a file of data"},
        {"a link to itself as the CSV file", "hs.csv",
         [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         "cannot be read from {file}: " + std::string(std::strerror(ELOOP))},
        {"a dangling link as the CSV file", "hs.csv",
         [](const fs::path& p) { fs::create_symlink("gone.csv", p); },
         "does not exist (no file {file})"},
        {"a directory as the sidecar", "hs.meta.json",
         [](const fs::path& p) { fs::create_directory(p); },
         "the description {file} of data set WORK.hs is a directory, not a file"},
    };
    const std::string program = write_program(
        "unusable_file.pelox", "proc pelox data=hs method=ml;\n path x1 ===> x4;\nrun;\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_library("unusable_file");
        const fs::path file = dir / c.file;
        fs::remove(file);
        c.make(file);
        nlohmann::json found;
        ASSERT_NO_FATAL_FAILURE(
            expect_data_set_refused(run_pelox("--work " + dir.string() + " " + program), &found));
        std::string says = c.says;
        says.replace(says.find("{file}"), 6, file.string());
        EXPECT_NE(found["args"][4].get<std::string>().find(says), std::string::npos)
            << found["args"][4];
    }
}

// A data set whose file differs from its name only in case: one file
// NAME.csv so named is read (as before); a file with the suffix in another
// case, or several that differ only in case, are named in the error and
// none is opened.
TEST(DataSetFiles, FilesThatDifferOnlyInCaseAreNamed) {
    const struct {
        const char* what;
        std::vector<const char*> files;
        std::string says;  // "" when the data set is read
    } cases[] = {
        {"one file in another case", {"Survey.csv"}, ""},
        {"the suffix in upper case",
         {"SURVEY.CSV"},
         "has no file {dir}/survey.csv; the file SURVEY.CSV beside it differs only in case, and "
         "a data set's file ends in .csv written in lower case: rename it to SURVEY.csv"},
        {"two files",
         {"Survey.csv", "SURVEY.csv"},
         "the name of the data set WORK.survey is ambiguous: the files SURVEY.csv and Survey.csv "
         "in {dir} differ from its name only in case, and none is taken for it"},
    };
    const std::string program = write_program(
        "case_lookup.pelox", "proc pelox data=survey method=ml;\n path x1 ===> x4;\nrun;\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = scratch_dir() / "case_lookup";
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* f : c.files)
            fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / f);
        const PeloxRun r = run_pelox("--work " + dir.string() + " " + program);
        if (c.says.empty()) {
            EXPECT_EQ(r.exit_code, 0) << r.log;
            continue;
        }
        nlohmann::json found;
        ASSERT_NO_FATAL_FAILURE(expect_data_set_refused(r, &found));
        std::string says = c.says;
        says.replace(says.find("{dir}"), 5, dir.string());
        EXPECT_NE(found["args"][4].get<std::string>().find(says), std::string::npos)
            << found["args"][4];
    }
}

// A socket file at `path`, as a server leaves it; false when none can be made.
bool make_socket_file(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    return made;
}

// The kind, and for a device its number, of what stands at a path.
std::pair<mode_t, dev_t> kind_of(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_mode & S_IFMT, st.st_rdev};
}

// An output data set is written by renaming its files into place, which
// puts a file where a device stood: once a link est.csv -> /dev/null, run
// as root, made the machine's /dev/null a regular file.  Whatever stands at
// the end of either file's links that is no regular file (a device, a FIFO,
// a socket, a directory, a descriptor's name) refuses the data set before
// the step runs, naming the file and what it is; it stays as it was.  The
// device is a node made here (as root), never the system's.
TEST(DataSetFiles, AnOutputOverAnythingButARegularFileIsRefusedBeforeTheStep) {
    const std::string program =
        write_program("over_devices.pelox",
                      "proc pelox data=hs method=ml outest=est;\n path x1 ===> x4;\nrun;\n");
    const struct {
        const char* what;
        const char* file;    // of the data set est
        const char* target;  // where the link leads (empty: the file itself is the thing)
        bool (*make)(const fs::path& path);
        std::string kind;
    } cases[] = {
        {"a device node behind the CSV file's link", "est.csv", "things/null",
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "a character device"},
        {"a device node behind the sidecar's link", "est.meta.json", "things/null",
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "a character device"},
        {"a FIFO behind the CSV file's link", "est.csv", "things/fifo",
         [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "a named pipe (FIFO)"},
        {"a FIFO as the sidecar", "est.meta.json", "",
         [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "a named pipe (FIFO)"},
        {"a socket behind the CSV file's link", "est.csv", "things/socket", &make_socket_file,
         "a socket"},
        {"a directory behind the CSV file's link", "est.csv", "things/folder",
         [](const fs::path& p) { return fs::create_directory(p); }, "a directory"},
        {"standard output's name behind the CSV file's link", "est.csv", "/dev/stdout",
         [](const fs::path&) { return true; }, "the name of descriptor 1 of this process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_library("over_devices");
        fs::create_directories(dir / "things");
        const std::string target = c.target;
        const bool absolute = target.empty() || target[0] == '/';
        const fs::path thing = target.empty() ? dir / c.file
                               : absolute     ? fs::path(target)
                                              : dir / target;
        if (!absolute || target.empty()) {
            if (!c.make(thing)) {
                std::cout << "[  SKIPPED ] " << c.what << ": cannot be made here\n";
                continue;
            }
        }
        if (!target.empty())
            fs::create_symlink(absolute ? fs::path(target) : fs::canonical(thing), dir / c.file);
        const auto before = kind_of(thing);
        const std::string data = read_file(dir / "hs.csv");

        nlohmann::json found;
        ASSERT_NO_FATAL_FAILURE(
            expect_data_set_refused(run_pelox("--work " + dir.string() + " " + program), &found));
        EXPECT_EQ(found["args"][3], "OUTEST=");
        const std::string said = found["args"][4];
        const std::string file = (dir / c.file).string();
        EXPECT_EQ(said.rfind(file + (target.empty() ? " is " : " is a link to "), 0), 0u) << said;
        EXPECT_NE(said.find(c.kind + "; a data set replaces only regular files"), std::string::npos)
            << said;
        // Nothing was written: the thing is what it was, the data set's
        // other file was not made, no temporary file is left.
        EXPECT_EQ(kind_of(thing), before);
        for (const char* f : {"est.csv", "est.meta.json"}) {
            if (std::string(f) != c.file) {
                EXPECT_FALSE(fs::exists(dir / f)) << f;
            }
        }
        EXPECT_EQ(read_file(dir / "hs.csv"), data);
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
        EXPECT_TRUE(hidden_files(dir / "things").empty());
    }
}

// The regular files of a directory (not through links) by name, with their bytes.
std::map<std::string, std::string> regular_files(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file() && !e.is_symlink()) out[e.path().filename()] = read_file(e.path());
    }
    return out;
}

// A step p.pelox, `proc pelox <statements> method=ml`, run in a fresh
// library whose files are linked as `links` say (name -> target): hs, a copy
// of it as a, a description common.meta.json, the estimates start and a
// plain file one.txt, with the library's regular files before the run.
struct LinkedStep {
    fs::path dir;
    fs::path program;
    std::map<std::string, std::string> before;
    PeloxRun run;

    // Nothing was written: no regular file changed or made, no temporary
    // file left.
    void expect_nothing_written() const {
        EXPECT_EQ(regular_files(dir), before);
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    }
};

LinkedStep run_linked_step(const std::string& statements,
                           const std::vector<std::pair<const char*, const char*>>& links) {
    LinkedStep step;
    step.dir = fresh_library("linked_step");
    fs::copy_file(step.dir / "hs.csv", step.dir / "a.csv");
    std::ofstream(step.dir / "common.meta.json")
        << R"({"variables": [{"name": "x1", "type": "numeric", "label": "Visual"}]})"
        << "\n";
    std::ofstream(step.dir / "start.csv") << "_TYPE_,_NAME_,b1\nPARMS,,0.5\n";
    std::ofstream(step.dir / "one.txt") << "kept\n";
    step.program = step.dir / "p.pelox";
    std::ofstream(step.program) << "proc pelox " << statements
                                << " method=ml;\n path x1 ===> x4 = b1;\nrun;\n";
    for (const auto& [name, target] : links) fs::create_symlink(target, step.dir / name);
    step.before = regular_files(step.dir);
    step.run = run_pelox("--work " + step.dir.string() + " " + step.program.string());
    return step;
}

// Every file an output data set would write (its CSV file and its sidecar,
// at the end of their links) is compared with every file the step reads:
// the data sets of DATA= and INEST= with their sidecars, and the program.
// A match is refused before anything is written; once an output's sidecar
// linked to the data replaced them with its description, exit status 0.
TEST(DataSetFiles, AnOutputThatLeadsToAFileTheStepReadsIsRefused) {
    constexpr int kOutputFileIsInput = 8542;
    const struct {
        const char* what;
        const char* statements;
        std::vector<std::pair<const char*, const char*>> links;  // name -> target
        // 8542: the output option, its file, the file it leads to, the input's option;
        // or 3911 with the words that name the program.
        std::vector<std::string> said;
    } cases[] = {
        {"the sidecar a link to the DATA= data set's CSV file",
         "data=hs outest=est",
         {{"est.meta.json", "hs.csv"}},
         {"OUTEST=", "est.meta.json", "hs.csv", "DATA="}},
        {"two sidecars linked to one description",
         "data=a outstat=b",
         {{"a.meta.json", "common.meta.json"}, {"b.meta.json", "common.meta.json"}},
         {"OUTSTAT=", "b.meta.json", "common.meta.json", "DATA="}},
        {"the sidecar a link to where the INEST= data set's sidecar goes",
         "data=hs inest=start outest=est",
         {{"est.meta.json", "start.meta.json"}},
         {"OUTEST=", "est.meta.json", "start.meta.json", "INEST="}},
        {"the CSV file a link to the program",
         "data=hs outest=est",
         {{"est.csv", "p.pelox"}},
         {"est.csv leads to the program "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LinkedStep step = run_linked_step(c.statements, c.links);
        const PeloxRun& r = step.run;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        if (c.said.size() == 4) {
            const auto found = messages(r, kOutputFileIsInput);
            ASSERT_EQ(found.size(), 1u) << r.log;
            const auto& args = found[0]["args"];
            EXPECT_EQ(args[0], c.said[0]);
            EXPECT_EQ(args[3], (step.dir / c.said[1]).string());
            EXPECT_EQ(args[4], (fs::canonical(step.dir) / c.said[2]).string());
            EXPECT_EQ(args[7], c.said[3]);
        } else {
            const auto found = catalogue_messages(r, kParseCatalogue, kDataSetUnusable);
            ASSERT_EQ(found.size(), 1u) << r.log;
            EXPECT_NE(
                found[0]["args"][4].get<std::string>().find(c.said[0] + step.program.string()),
                std::string::npos)
                << found[0]["args"][4];
        }
        step.expect_nothing_written();
    }
}

// Every two files a step writes are compared at the end of their links,
// also a last target not made yet: two output data sets whose files lead to
// one file, or a data set's own CSV file and sidecar, are refused before
// anything is written.  Once the step ended with exit status 0 and one data
// set torn (its CSV file and sidecar from two writes).
TEST(DataSetFiles, OutputsThatLeadToOneFileAreRefused) {
    constexpr int kOutputsShareAFile = 9050;
    const struct {
        const char* what;
        const char* statements;
        std::vector<std::pair<const char*, const char*>> links;  // name -> target
        // 9050: the two data sets' files and the file both lead to; or
        // 3911 with the words that say so.
        std::vector<std::string> said;
    } cases[] = {
        {"the OUTEST= CSV file a link to the OUTMODEL= one",
         "data=hs outest=o1 outmodel=o2",
         {{"o1.csv", "o2.csv"}},
         {"o2.csv", "o1.csv", "o2.csv"}},
        {"both sidecars linked to one description",
         "data=hs outest=o1 outmodel=o2",
         {{"o1.meta.json", "common.meta.json"}, {"o2.meta.json", "common.meta.json"}},
         {"o2.meta.json", "o1.meta.json", "common.meta.json"}},
        {"both CSV files linked to a file not made yet",
         "data=hs outest=o1 outstat=o2",
         {{"o1.csv", "new.csv"}, {"o2.csv", "new.csv"}},
         {"o1.csv", "o2.csv", "new.csv"}},
        {"one data set's CSV file and sidecar linked to one file",
         "data=hs outest=o1",
         {{"o1.csv", "one.txt"}, {"o1.meta.json", "one.txt"}},
         {"lead through links to one file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LinkedStep step = run_linked_step(c.statements, c.links);
        const PeloxRun& r = step.run;
        if (c.said.size() == 3) {
            EXPECT_EQ(r.exit_code, 1) << r.log;
            ASSERT_TRUE(r.json.is_object()) << r.log;
            EXPECT_EQ(r.json["steps"][0]["rc"], 2000) << r.log;
            const auto found = messages(r, kOutputsShareAFile);
            ASSERT_EQ(found.size(), 1u) << r.log;
            const auto& args = found[0]["args"];
            EXPECT_EQ(args[6], (step.dir / c.said[0]).string());
            EXPECT_EQ(args[7], (step.dir / c.said[1]).string());
            EXPECT_EQ(args[8], (fs::canonical(step.dir) / c.said[2]).string());
        } else {
            nlohmann::json found;
            ASSERT_NO_FATAL_FAILURE(expect_data_set_refused(r, &found));
            EXPECT_NE(found["args"][4].get<std::string>().find(c.said[0]), std::string::npos)
                << found["args"][4];
        }
        step.expect_nothing_written();
        EXPECT_FALSE(fs::exists(step.dir / "new.csv"));
    }
}

// Standard output (the listing) and standard error (the log) are files of
// the run as --log is: one that goes into a file of a data set by its name
// (`> est.csv` where a step writes est, `2>> hs.csv` where one reads hs), or
// into a file with another name that is a data set's (`>> hl.txt`, a hard
// link of hs.csv), is a usage error before anything is written, and the
// data set's files stay as the shell left them.  Once the data set was
// renamed over the listing or the log (both lost, exit status 0), and the
// log appended to the data a later step read.  Where standard error is such
// a file the usage error goes to standard output, and nowhere when that is
// one as well.
TEST(DataSetFiles, AStandardStreamIntoADataSetsFileIsAUsageError) {
    const std::string program =
        "proc pelox data=hs method=ml outest=est;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const struct {
        const char* what;
        const char* links;  // shell commands that make the links first
        const char* line;
        const char* said_in;  // the file with the usage error; empty: none
        std::string says;     // after "pelox: " and the stream's file
    } cases[] = {
        {"the listing named like the data set", "", "$P p.pelox > est.csv 2> err.txt", "err.txt",
         "standard output (the listing) is written to $D/est.csv, which names a data-set file of "
         "library WORK; send the listing to a file of its own"},
        {"the listing appended through a hard link of the data", "ln hs.csv hl.txt;",
         "$P p.pelox >> hl.txt 2> err.txt", "err.txt",
         "standard output (the listing) is written to $D/hl.txt, which is the data-set file "
         "./hs.csv of library WORK by another name; send the listing to a file of its own"},
        {"the log into a file whose other name is a link to the sidecar",
         "echo '{}' > real.json; ln real.json other.json; ln -s real.json est.meta.json;",
         "$P p.pelox > out.txt 2>> other.json", "out.txt",
         "standard error (the log) is written to $D/other.json, which is the file that "
         "./est.meta.json, a data-set file of library WORK, leads to; send standard error to a "
         "file of its own"},
        {"the log appended to the data a step reads", "", "$P p.pelox > out.txt 2>> hs.csv",
         "out.txt",
         "standard error (the log) is written to $D/hs.csv, which names a data-set file of "
         "library WORK"},
        {"the log appended to the program", "", "$P p.pelox > out.txt 2>> p.pelox", "out.txt",
         "standard error (the log) is written to $D/p.pelox, which names the program p.pelox"},
        {"both streams into data-set files", "", "$P p.pelox > est.csv 2>> hs.csv", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_library("streams_into_data");
        std::ofstream(dir / "p.pelox") << program;
        ASSERT_EQ(shell_line_in(dir, std::string(c.links) + "true; echo $? > rc.txt", ""), 0);
        const std::map<std::string, std::string> before = regular_files(dir);
        EXPECT_EQ(shell_line_in(dir, std::string(c.line) + "; echo $? > rc.txt", "--work ."), 2);
        std::string says = c.says;
        if (!says.empty()) says.replace(says.find("$D"), 2, fs::canonical(dir).string());
        if (!says.empty()) {
            const std::string said = read_file(dir / c.said_in);
            EXPECT_EQ(said.rfind("pelox: " + says, 0), 0u) << said;
            // The refusal alone, in one line: the usage text says nothing of files.
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        }
        // Nothing but the usage error was written: the data (hs.csv), the
        // program and the files the shell made are as they were.
        for (const auto& [name, bytes] : regular_files(dir)) {
            if (name == c.said_in || name == "rc.txt") continue;
            EXPECT_EQ(bytes, before.count(name) != 0 ? before.at(name) : "") << name;
        }
        EXPECT_FALSE(fs::exists(dir / "est.meta.json") && !fs::is_symlink(dir / "est.meta.json"));
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    }
    // The same streams into files of their own: the data set is written.
    const fs::path dir = fresh_library("streams_into_data");
    std::ofstream(dir / "p.pelox") << program;
    EXPECT_EQ(shell_line_in(dir, "$P p.pelox > out.txt 2> err.txt; echo $? > rc.txt", "--work ."),
              0)
        << read_file(dir / "err.txt");
    EXPECT_NE(read_file(dir / "out.txt").find("=== Fit Summary ==="), std::string::npos);
    EXPECT_NE(read_file(dir / "err.txt").find("PELOX_RC=NO_PROBLEM"), std::string::npos);
    EXPECT_EQ(read_file(dir / "est.csv").rfind("_TYPE_,", 0), 0u);
}

// A data set whose file leads through a link to the file a standard stream
// or a report goes to is refused where its step touches it, by the two
// files' identities, before anything is read or written there: no folder
// is looked through for such links before the run.  An output data set is
// not renamed over the listing or the log (their text stays, the link
// stays); a data set read from the log's or the listing's file is not
// read, and nothing more is written into that file: the refusal goes to the
// other stream.  Reading through a link to elsewhere, or writing a new data
// set, is as it was.
TEST(DataSetFiles, ADataSetThatLeadsToAnOutputOfTheRunIsRefusedAtItsStep) {
    const std::string writes =
        "proc pelox data=hs method=ml outest=est;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const std::string reads = "proc pelox data=lk method=ml;\n path x1 ===> x4;\nrun;\n";
    const struct {
        const char* what;
        const char* links;  // shell commands that make the links first
        const char* line;
        int status;
        const char* said_in;  // the file that holds the refusal
        std::string says;     // $D: the folder
        const char* kept;     // a file that keeps its bytes, or empty
    } cases[] = {
        {"OUTEST= whose CSV file is a link to the listing's file", "ln -s out.txt est.csv;",
         "$P w.pelox > out.txt 2> err.txt", 1, "err.txt",
         "./est.csv (a link to $D/out.txt) is the file $D/out.txt that standard output (the "
         "listing) is written to; send the listing to a file of its own",
         ""},
        {"OUTEST= whose sidecar is a link to the log's file", "ln -s err.txt est.meta.json;",
         "$P w.pelox > out.txt 2> err.txt", 1, "err.txt",
         "./est.meta.json (a link to $D/err.txt) is the file $D/err.txt that standard error (the "
         "log) is written to",
         ""},
        {"OUTEST= whose CSV file is a link to the log named by --log", "ln -s run.log est.csv;",
         "$P --log run.log w.pelox > out.txt 2> err.txt", 1, "run.log",
         "./est.csv (a link to $D/run.log) is the file $D/run.log that the log is written to; "
         "give the log a file of its own",
         ""},
        {"OUTEST= whose CSV file is a dangling link to the JSON report", "ln -s new.json est.csv;",
         "$P --json new.json w.pelox > out.txt 2> err.txt", 1, "err.txt",
         "./est.csv (a link to $D/new.json) is the file $D/new.json that the JSON report", ""},
        {"the log appended to the data through the data set's link", "",
         "$P r.pelox > out.txt 2>> real/hs.csv", 1, "out.txt",
         "pelox: ./lk.csv (a link to $D/real/hs.csv) is the file $D/real/hs.csv that standard "
         "error (the log) is written to; send standard error to a file of its own",
         "real/hs.csv"},
        {"the listing appended to the data through the data set's link", "",
         "$P r.pelox >> real/hs.csv 2> err.txt", 1, "err.txt",
         "./lk.csv (a link to $D/real/hs.csv) is the file $D/real/hs.csv that standard output "
         "(the listing) is written to",
         "real/hs.csv"},
        {"the JSON report over the data the step reads through its link", "",
         "$P --json real/hs.csv r.pelox > out.txt 2> err.txt", 1, "err.txt",
         "cannot write the JSON report real/hs.csv: it is the data-set file ./lk.csv, which this "
         "run reads; give the report a file of its own",
         "real/hs.csv"},
        {"the HTML report over another name of the data the step reads", "ln hs.csv hard.html;",
         "$P --html hard.html h.pelox > out.txt 2> err.txt", 1, "err.txt",
         "cannot write the HTML report hard.html: it is the data-set file ./hs.csv by another "
         "name, which this run reads",
         "hard.html"},
        {"the sidecar of the data read, a link to the log", "ln -s run.log lk.meta.json;",
         "$P --log run.log r.pelox > out.txt 2> err.txt", 1, "out.txt",
         "pelox: ./lk.meta.json (a link to $D/run.log) is the file $D/run.log that the log is "
         "written to; give the log a file of its own",
         "real/hs.csv"},
        {"the data read through a link to elsewhere, a new data set written", "",
         "$P r.pelox w.pelox > out.txt 2> err.txt", 0, "err.txt", "PELOX_RC=NO_PROBLEM",
         "real/hs.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_library("data_sets_into_outputs");
        std::ofstream(dir / "w.pelox") << writes;
        std::ofstream(dir / "r.pelox") << reads;
        std::ofstream(dir / "h.pelox")
            << "proc pelox data=hs method=ml;\n path x1 ===> x4;\nrun;\n";
        fs::create_directories(dir / "real");
        fs::copy_file(dir / "hs.csv", dir / "real" / "hs.csv");
        fs::create_symlink("real/hs.csv", dir / "lk.csv");
        ASSERT_EQ(shell_line_in(dir, std::string(c.links) + "true; echo $? > rc.txt", ""), 0);
        const std::string data = read_file(dir / "hs.csv");
        EXPECT_EQ(shell_line_in(dir, std::string(c.line) + "; echo $? > rc.txt", "--work ."),
                  c.status);
        std::string says = c.says;
        for (size_t at = says.find("$D"); at != std::string::npos; at = says.find("$D"))
            says.replace(at, 2, fs::canonical(dir).string());
        const std::string said = read_file(dir / c.said_in);
        EXPECT_NE(said.find(says), std::string::npos) << said;
        // The data are whole; the listing and the log are what they are; a
        // link of a data set not written is still that link.
        EXPECT_EQ(read_file(dir / "hs.csv"), data);
        if (*c.kept != 0) EXPECT_EQ(read_file(dir / c.kept), data);
        EXPECT_EQ(read_file(dir / "out.txt").rfind("_TYPE_", 0), std::string::npos);
        EXPECT_EQ(read_file(dir / "err.txt").find("\"variables\""), std::string::npos);
        if (std::string(c.line).find("new.json") != std::string::npos) {
            // The report is written where the data set was not.
            EXPECT_EQ(read_file(dir / "new.json").rfind("{", 0), 0u);
        }
        if (c.status == 0) {
            EXPECT_EQ(read_file(dir / "est.csv").rfind("_TYPE_,", 0), 0u);
        } else {
            EXPECT_FALSE(fs::exists(dir / "est.meta.json") &&
                         !fs::is_symlink(dir / "est.meta.json"));
            EXPECT_TRUE(!fs::exists(dir / "est.csv") || fs::is_symlink(dir / "est.csv"));
        }
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    }
}

// A data folder that its user may enter and write but not list (mode 0300,
// as a drop-box folder has).  Runs are checked there as anywhere else: the
// checks compare the files' identities and need no listing, a data set
// that leads to the listing's file is refused at its step.  Only a stream
// or the log into a file with other names (a hard link) would need the
// folder's members, to know whether one of them is that file: that check
// is not skipped but ends in a usage error that says why, exit status 2,
// before anything is written.  Once the listing was appended to hs.csv
// through a hard link, and a data set renamed over the listing, exit status
// 0.  Run as another user: root lists any folder.
TEST(DataSetFiles, AFolderThatCannotBeListedIsRefusedNotRunUnchecked) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root to test";
    constexpr uid_t kUser = 65534;  // "nobody"
    const fs::path pelox = pelox_for_every_user(scratch_dir() / "unlistable_program");
    const fs::path outer = scratch_dir() / "unlistable";
    const struct {
        const char* what;
        const char* line;  // in the folder; $P is pelox
        int status;
        const char* said;  // in err.txt: after "pelox: " for a usage error
    } cases[] = {
        {"the listing appended through a hard link of the data", "$P p.pelox >> hl.txt", 2,
         "standard output (the listing) is written to $D/hl.txt, which cannot be told apart "
         "from the data-set files of library WORK: its directory . cannot be listed "
         "(Permission denied)"},
        {"the log named through a hard link of the data", "$P --log hl.txt p.pelox > /dev/null", 2,
         "--log hl.txt cannot be told apart from the data-set files of library WORK"},
        {"the listing into the file a data set's link leads to",
         "ln -s out.txt est.csv; $P p.pelox > out.txt", 1,
         "./est.csv (a link to $D/out.txt) is the file $D/out.txt that standard output (the "
         "listing) is written to"},
        {"the listing, a log and both reports into files of their own",
         "$P --log run.log --json r.json --html r.html p.pelox > out.txt", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(outer);
        fs::create_directories(outer / "d");
        fs::permissions(scratch_dir(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(outer, fs::perms(0777));
        const fs::path dir = outer / "d";
        fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
        fs::create_hard_link(dir / "hs.csv", dir / "hl.txt");
        std::ofstream(dir / "p.pelox")
            << "proc pelox data=hs method=ml outest=est;\n path x1 ===> x4;\nrun;\n";
        const std::string data = read_file(dir / "hs.csv");
        for (const auto& e : fs::directory_iterator(dir)) ::chown(e.path().c_str(), kUser, kUser);
        ::chown(dir.c_str(), kUser, kUser);
        fs::permissions(dir, fs::perms(0300));
        // Standard error into a pipe: a file would be refused as well.
        std::string line =
            "{ " + std::string(c.line) + "; echo $? > ../rc.txt; } 2>&1 | cat > ../err.txt";
        for (size_t at = line.find("$P"); at != std::string::npos; at = line.find("$P"))
            line.replace(at, 2, pelox.string() + " --work .");
        const RunAs run = run_as(kUser, "/bin/sh", dir, {"-c", line});
        if (const std::string why = run_not_made(run, kUser, dir); !why.empty())
            GTEST_SKIP() << why;
        fs::permissions(dir, fs::perms(0700));
        EXPECT_EQ(read_file(outer / "rc.txt"), std::to_string(c.status) + "\n");
        std::string says = c.said;
        for (size_t at = says.find("$D"); at != std::string::npos; at = says.find("$D"))
            says.replace(at, 2, fs::canonical(dir).string());
        const std::string said = read_file(outer / "err.txt");
        if (c.status == 2) {
            EXPECT_EQ(said.rfind("pelox: " + says, 0), 0u) << said;
            EXPECT_NE(said.find("make the directory readable"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find(says), std::string::npos) << said;
        }
        // The data are whole; a data set is written only by a run that ends
        // well, and never over the listing.
        EXPECT_EQ(read_file(dir / "hs.csv"), data);
        EXPECT_EQ(fs::exists(dir / "est.meta.json"), c.status == 0);
        EXPECT_EQ(read_file(dir / "out.txt").rfind("_TYPE_", 0), std::string::npos);
        if (c.status == 0) {
            EXPECT_NE(read_file(dir / "run.log").find("PELOX_RC=NO_PROBLEM"), std::string::npos);
            EXPECT_EQ(read_file(dir / "r.json").rfind("{", 0), 0u);
        }
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    }
    fs::remove_all(outer);
}

// An output data set that cannot be written whole at the end of its step (a
// file-size limit, as a full disk) ends the step OTHER_PROBLEM, in its
// status line and in the JSON report, beside the error that says why; once
// the error stood beside PELOX_RC=NO_PROBLEM and "rc": 0.
TEST(DataSetFiles, AStepWhoseDataSetIsNotWrittenDoesNotEndWell) {
    const fs::path dir = fresh_library("output_lost");
    const std::string program = write_program(
        "output_lost.pelox",
        "proc pelox data=hs method=ml noprint outest=est;\n path x1 ===> x4, x4 ===> x2;\nrun;\n");
    const fs::path report = dir / "r.json", log = dir / "log.txt";
    const std::vector<std::string> args = {"--work", dir.string(), "--json", report.string(),
                                           "--log",  log.string(), program};
    const fs::path err = scratch_dir() / "output_lost_stderr.txt";
    ASSERT_EQ(run_pelox_with_limit(args, RLIMIT_FSIZE, RLIM_INFINITY, err), 0) << read_file(err);
    // Below the estimates' CSV file (about 1700 bytes, written in one piece
    // as the step ends), above the JSON report of a step that prints nothing
    // (about 850) and the log.
    constexpr rlim_t kLimit = 1280;
    ASSERT_GT(fs::file_size(dir / "est.csv"), kLimit);
    for (const char* f : {"est.csv", "est.meta.json"}) fs::remove(dir / f);

    EXPECT_EQ(run_pelox_with_limit(args, RLIMIT_FSIZE, kLimit, err), 1) << read_file(err);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("ERROR: The data set WORK.est could not be put in place: write failed: "
                        "File too large"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Step 1 (" + program + ", line 1) ended: PELOX_RC=OTHER_PROBLEM"),
              std::string::npos)
        << text;
    const nlohmann::json doc = pelox::test::parse_json(read_file(report));
    EXPECT_EQ(doc["steps"][0]["rc"], 999);
    EXPECT_EQ(doc["steps"][0]["status"]["PELOX_RC"], "OTHER_PROBLEM");
    EXPECT_FALSE(fs::exists(dir / "est.csv"));
    EXPECT_FALSE(fs::exists(dir / "est.meta.json"));
    EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
}

// An output data set in a folder where no file can be made is refused as the
// step starts, before the fit, naming the folder and the reason; once it
// failed only after the fit, saying "will not be replaced" although there
// was none.  The folder is one the writer (another user) may read but not
// write.
TEST(DataSetFiles, AnOutputInAFolderThatCannotBeWrittenIsRefusedBeforeTheFit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root to test";
    constexpr uid_t kUser = 65534;  // "nobody": the writer; root owns the folder
    const fs::path pelox = pelox_for_every_user(scratch_dir() / "read_only_program");
    const fs::path dir = fresh_library("read_only_folder");
    const fs::path logs = scratch_dir() / "read_only_logs";
    fs::remove_all(logs);
    fs::create_directories(logs);
    fs::permissions(logs, fs::perms(0777));
    std::ofstream(dir / "p.pelox")
        << "proc pelox data=hs method=ml outest=est;\n path x1 ===> x4;\nrun;\n";
    fs::permissions(scratch_dir(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(dir / "hs.csv", fs::perms(0644));
    fs::permissions(dir / "p.pelox", fs::perms(0644));
    const std::string log = (logs / "log.txt").string();
    const RunAs run =
        run_as(kUser, pelox, dir,
               {"--work", ".", "--log", log, "--json", (logs / "r.json").string(), "p.pelox"});
    if (const std::string why = run_not_made(run, kUser, dir); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(run.outcome, RunAs::Outcome::kRan);
    EXPECT_EQ(run.exit_status, 1);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("cannot create a temporary file in .: Permission denied"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("will not be replaced"), std::string::npos) << text;
    const nlohmann::json report = pelox::test::parse_json(read_file(logs / "r.json"));
    EXPECT_EQ(report["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM");
    const PeloxRun r{run.exit_status, text, report};
    EXPECT_EQ(catalogue_messages(r, kParseCatalogue, kDataSetUnusable).size(), 1u) << text;
    // Refused before the fit: no estimates were printed.
    EXPECT_EQ(report.dump().find("\"Fit\""), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "est.csv"));
    EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
}

// A data set's two files are renamed one after the other; when the second
// rename (the CSV file's) fails, the first is undone: the sidecar it
// replaced is put back, or the new one removed where there was none, so
// that a failed step leaves the data set as it was.  The rename fails as it
// does for a user whose CSV file in a shared sticky folder (like /tmp)
// belongs to another user; once the new sidecar stayed beside the other
// user's CSV file, and the pair was refused as "from different writes".
TEST(DataSetFiles, AFailedRenameOfTheCsvFileLeavesTheDataSetAsItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root to test";
    constexpr uid_t kUser = 65534;  // "nobody": the writer; root owns est.csv
    const fs::path pelox = pelox_for_every_user(scratch_dir() / "sticky_program");
    const std::string csv = "_TYPE_,_NAME_,x1,x4\nN,,301,301\nCOV,x1,1.36,0.51\nCOV,x4,0.51,1.36\n";
    const std::string sidecar = "{\"type\": \"COV\"}\n";
    for (const bool with_sidecar : {false, true}) {
        SCOPED_TRACE(with_sidecar ? "the writer's own sidecar beside root's CSV file"
                                  : "root's CSV file alone");
        const fs::path dir = fresh_library("sticky_folder");
        std::ofstream(dir / "p.pelox")
            << "proc pelox data=hs method=ml outest=est;\n path x1 ===> x4;\nrun;\n";
        std::ofstream(dir / "est.csv") << csv;
        if (with_sidecar) {
            std::ofstream(dir / "est.meta.json") << sidecar;
            ASSERT_EQ(::chown((dir / "est.meta.json").c_str(), kUser, kUser), 0);
        }
        fs::permissions(scratch_dir(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(dir, fs::perms(01777));
        const RunAs run = run_as(kUser, pelox, dir, {"--work", ".", "--log", "log.txt", "p.pelox"});
        if (const std::string why = run_not_made(run, kUser, dir); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(run.outcome, RunAs::Outcome::kRan);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(read_file(dir / "log.txt")
                      .find("ERROR: The data set WORK.est could not be put in place: cannot "
                            "replace ./est.csv: Operation not permitted."),
                  std::string::npos)
            << read_file(dir / "log.txt");
        EXPECT_EQ(read_file(dir / "est.csv"), csv);
        if (with_sidecar) {
            EXPECT_EQ(read_file(dir / "est.meta.json"), sidecar);
        } else {
            EXPECT_FALSE(fs::exists(dir / "est.meta.json"));
        }
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    }
}

}  // namespace
}  // namespace pelox::test
