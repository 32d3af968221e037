// Runs that write the same data sets at once: each data set's CSV file and its
// sidecar always come from one run, for the runs reading them meanwhile and
// for whoever reads them afterwards.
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

}  // namespace
}  // namespace pelox::test
