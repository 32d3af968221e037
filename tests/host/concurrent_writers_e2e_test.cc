// Runs that write the same data sets at once: each data set's CSV file and its
// sidecar always come from one run, for the runs reading them meanwhile and
// for whoever reads them afterwards; and the ordinary ways of starting one
// program several times at once in one folder all run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

// The variables a member's CSV header names and its sidecar describes.
std::pair<size_t, size_t> header_and_sidecar(const fs::path& dir, const std::string& member) {
    std::ifstream csv(dir / (member + ".csv"));
    std::string header;
    std::getline(csv, header);
    std::ifstream meta(dir / (member + ".meta.json"));
    const nlohmann::json sidecar = pelox::test::parse_json(meta);
    return {split_csv_line(header).size(), sidecar["variables"].size()};
}

TEST(ConcurrentWriters, EachDataSetsFilePairComesFromOneRun) {
    const fs::path dir = scratch_dir() / "concurrent_writers";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
    // Two models writing the same members: nine variables and three.
    const std::string nine =
        write_program("writers_nine.pelox",
                      "proc pelox data=hs method=ml outest=e outstat=s;\n var x1-x9;\n"
                      " path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
                      " speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n");
    const std::string three =
        write_program("writers_three.pelox",
                      "proc pelox data=hs method=ml outest=e outstat=s;\n var x1-x3;\n"
                      " mstruct var = x1 x2 x3;\nrun;\n");
    const std::string reader = write_program(
        "reader.pelox",
        "proc pelox data=s method=ml;\n var x1-x3;\n mstruct var = x1 x2 x3;\nrun;\n");
    const std::vector<std::string> work = {"--work", dir.string()};
    auto args = [&](const std::string& program) {
        std::vector<std::string> a = work;
        a.push_back(program);
        return a;
    };
    ASSERT_EQ(exit_status(start_pelox(args(three))), 0);  // the members exist from the start

    // A mixed pair shows in some rounds of ten writers each; twenty writers
    // with readers among them, over several rounds, show one almost surely.
    // The small form runs the writers and readers of one round.
    const int rounds = small_form() ? 1 : 12;
    constexpr int kWritersPerModel = 10;
    constexpr int kReaders = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> writers, readers;
        for (int k = 0; k < kWritersPerModel; ++k) {
            writers.push_back(start_pelox(args(nine)));
            writers.push_back(start_pelox(args(three)));
            if (k < kReaders) readers.push_back(start_pelox(args(reader)));
        }
        for (pid_t pid : writers) EXPECT_EQ(exit_status(pid), 0);
        for (pid_t pid : readers) EXPECT_EQ(exit_status(pid), 0) << "a reader met a mixed pair";
        for (const char* member : {"e", "s"}) {
            const auto [header, described] = header_and_sidecar(dir, member);
            EXPECT_EQ(header, described) << member;
        }
    }
    EXPECT_EQ(exit_status(start_pelox(args(reader))), 0);
    // No temporary file is left in the library.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// The number of times `text` occurs in `s`.
size_t occurrences(const std::string& s, const std::string& text) {
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
}

// One program (it writes the data set est) started several times at once in
// one folder, in the ways users start it: from a loop with `&`, `xargs -P`,
// with one report and data-set name for all or one each, their listings
// into files of their own or appended to one, through `tee`, under
// `flock`, `timeout` and `nohup`, with the JSON report into a pipe.  Each
// run ends with 0, each shared file is whole, and nothing of pelox's is
// left in the folder.  The rules that keep one run's files from another's
// stand beside each of these: once runs that shared a report and a data
// set name were refused their report (the file system gave a freed file's
// number to a later report, and a number remembered from the data set
// matched it).
TEST(ConcurrentWriters, OrdinaryUsesOfOneFolderAtOnceRun) {
    const fs::path dir = scratch_dir() / "ordinary_uses";
    // Each use: how many runs, and the shell line that starts them all
    // ($N of them), each writing its exit status into rc.$i.
    const std::string loop_start = "for i in $(seq $N); do ( ";
    const std::string loop_end = "; echo $? > rc.$i ) & done; wait";
    const std::string own_program = "sed \"s/outest=est/outest=est$i/\" p.pelox > p$i.pelox && ";
    const struct {
        const char* what;
        int runs;
        std::string line;
    } uses[] = {
        {"shared report and data set", 2,
         loop_start + "$P --json r.json --html h.html p.pelox > out$i.txt 2> err$i.txt" + loop_end},
        {"shared report and data set", 8,
         loop_start + "$P --json r.json --html h.html p.pelox > out$i.txt 2> err$i.txt" + loop_end},
        {"shared report and data set", 16,
         loop_start + "$P --json r.json --html h.html p.pelox > out$i.txt 2> err$i.txt" + loop_end},
        {"a report and a data set each", 2,
         loop_start + own_program +
             "$P --json r$i.json --html h$i.html p$i.pelox > out$i.txt 2>&1" + loop_end},
        {"a report and a data set each", 8,
         loop_start + own_program +
             "$P --json r$i.json --html h$i.html p$i.pelox > out$i.txt 2>&1" + loop_end},
        {"a report and a data set each", 16,
         loop_start + own_program +
             "$P --json r$i.json --html h$i.html p$i.pelox > out$i.txt 2>&1" + loop_end},
        {"xargs -P8, one file for all", 8,
         "export P && seq $N | xargs -P8 -I{} sh -c '$P --log log{}.txt p.pelox; echo $? > rc.{}' "
         "> all.txt "
         "2> err.txt"},
        {"appended to one file", 8, loop_start + "$P p.pelox >> all.txt 2>&1" + loop_end},
        {"appended to one file, each stream opened apart", 8,
         loop_start + "$P p.pelox >> all.txt 2>> all.txt" + loop_end},
        {"through tee", 8,
         "for i in $(seq $N); do ( { $P p.pelox 2>&1; echo $? > rc.$i; } | tee t$i.txt > /dev/null "
         ") & done; wait"},
        {"under flock of the folder", 8,
         loop_start + "flock . $P p.pelox > out$i.txt 2>&1" + loop_end},
        {"under flock of the log", 8,
         loop_start + "flock log$i.txt $P --log log$i.txt p.pelox > out$i.txt" + loop_end},
        {"under timeout", 8, loop_start + "timeout 120 $P p.pelox > out$i.txt 2>&1" + loop_end},
        {"under nohup", 8, loop_start + "nohup $P p.pelox >> nohup.out 2>&1" + loop_end},
        {"the JSON report into a pipe", 8,
         "for i in $(seq $N); do ( { $P --json /dev/stdout p.pelox 2> err$i.txt; echo $? > rc.$i; "
         "} | "
         "cat > j$i.json ) & done; wait"},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(std::string(use.what) + ", " + std::to_string(use.runs) + " runs");
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
        std::ofstream(dir / "p.pelox")
            << "proc pelox data=hs method=ml outest=est;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
        EXPECT_EQ(
            shell_line_in(
                dir, "N=" + std::to_string(use.runs) + " && " + use.line + "; echo 0 > rc.txt", ""),
            0);
        for (int i = 1; i <= use.runs; ++i) {
            const std::string rc = read_file(dir / ("rc." + std::to_string(i)));
            EXPECT_EQ(rc, "0\n") << "run " << i << ": " << read_file(dir / "err.txt")
                                 << read_file(dir / ("err" + std::to_string(i) + ".txt"))
                                 << read_file(dir / ("out" + std::to_string(i) + ".txt"));
        }
        // What the runs share is whole: a report from one run, a data set's
        // pair from one run, every listing and log line in a shared file.
        if (fs::exists(dir / "r.json")) {
            EXPECT_EQ(parse_json(read_file(dir / "r.json"))["steps"][0]["status"]["PELOX_RC"],
                      "NO_PROBLEM");
            EXPECT_NE(read_file(dir / "h.html").find("</html>"), std::string::npos);
        }
        for (int i = 0; i <= use.runs; ++i) {
            const std::string member = "est" + (i == 0 ? std::string() : std::to_string(i));
            if (!fs::exists(dir / (member + ".csv"))) continue;
            const auto [header, described] = header_and_sidecar(dir, member);
            EXPECT_EQ(header, described) << member;
        }
        for (const char* shared : {"all.txt", "nohup.out"}) {
            if (!fs::exists(dir / shared)) continue;
            const std::string text = read_file(dir / shared);
            const bool logs_apart = fs::exists(dir / "log1.txt");
            EXPECT_EQ(occurrences(text, "=== Fit Summary ==="), static_cast<size_t>(use.runs));
            EXPECT_EQ(occurrences(text, "NOTE: Step 1 (p.pelox, line 1) ended"),
                      logs_apart ? 0u : static_cast<size_t>(use.runs))
                << text;
        }
        for (int i = 1; i <= use.runs; ++i) {
            const fs::path json = dir / ("j" + std::to_string(i) + ".json");
            if (fs::exists(json))
                EXPECT_EQ(parse_json(read_file(json))["steps"][0]["status"]["PELOX_RC"],
                          "NO_PROBLEM");
        }
        EXPECT_TRUE(hidden_files(dir).empty()) << *hidden_files(dir).begin();
    }
}

}  // namespace
}  // namespace pelox::test
