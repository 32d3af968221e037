// A data set large enough to be read on several threads, run through the
// pelox program: the fit is the same bit for bit with threads on and off,
// and a fault far into the file gets the same message as in a small one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// 800 observations of a three-factor model in x1-x9 and, beside them, 800
// more columns: about 10 MB, so the file is read in at least two pieces
// wherever there are two processors, while the moments of x1-x9 are summed
// in one block, the same on any number of threads.
constexpr int kRows = 800;
constexpr int kPadding = 800;

// Cells other than the common decimal: missing codes, exponents, underflow,
// more digits than 2^53 holds.
const std::vector<std::string> kRareCells = {
    "NA", ".A", "._", "", "1e-400", "-2.5E-3", "12345678901234567890", " 7 ", "+4", "-0"};

// A roughly normal draw from a fixed-seed generator.
double draw(uint64_t* state) {
    double s = 0.0;
    for (int i = 0; i < 4; ++i) {
        *state = *state * 6364136223846793005ull + 1442695040888963407ull;
        s += static_cast<double>(*state >> 11) / 9007199254740992.0;
    }
    return (s - 2.0) * 1.7320508075688772;
}

// The records of the wide file, one string per line without its line end.
std::vector<std::string> wide_records() {
    std::vector<std::string> lines;
    std::string header;
    for (int k = 1; k <= 9; ++k) header += (k > 1 ? ",x" : "x") + std::to_string(k);
    for (int k = 1; k <= kPadding; ++k) header += ",z" + std::to_string(k);
    lines.push_back(header);
    uint64_t state = 1939;
    char cell[40];
    for (int r = 0; r < kRows; ++r) {
        const double f[3] = {draw(&state), draw(&state), draw(&state)};
        std::string line;
        for (int k = 0; k < 9; ++k) {
            const double x =
                (0.6 + 0.1 * (k % 3)) * (f[k / 3] + 0.3 * f[(k / 3 + 1) % 3]) + 0.7 * draw(&state);
            std::snprintf(cell, sizeof cell, "%s%.9g", k > 0 ? "," : "", x);
            line += cell;
        }
        for (int k = 0; k < kPadding; ++k) {
            std::snprintf(cell, sizeof cell, ",%.12g", draw(&state));
            // Now and then a cell for the full rules, read on a worker thread
            // with the floating-point traps on.
            line += k % 97 == 0 ? "," + kRareCells[(r + k) % kRareCells.size()] : cell;
        }
        lines.push_back(line);
    }
    return lines;
}

void write_member_parallel_load(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(scratch_dir() / (name + ".csv"), std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
}

PeloxRun fit_parallel_load(const std::string& member, const std::string& options) {
    return run_pelox(options + " --work " + scratch_dir().string() + " " +
                     write_program("wide.pelox", "proc pelox data=" + member +
                                                     " method=ml gconv=1e-12;\n"
                                                     "   var x1-x9;\n"
                                                     "   path f1 ===> x1-x3 = 1.0 l2 l3,\n"
                                                     "        f2 ===> x4-x6 = 1.0 l5 l6,\n"
                                                     "        f3 ===> x7-x9 = 1.0 l8 l9;\n"
                                                     "run;\n"));
}

std::string rc(const PeloxRun& r) { return r.json["steps"][0]["status"]["PELOX_RC"]; }

TEST(ParallelLoad, ThreadsOnAndOffFitTheSameEstimatesBitForBit) {
    write_member_parallel_load("wide", wide_records());
    const char* const tables[] = {"PATHList", "PATHVarParms", "PATHCovVars"};
    const PeloxRun serial = fit_parallel_load("wide", "--option THREADS=OFF");
    ASSERT_TRUE(serial.json.is_object()) << serial.log;
    ASSERT_EQ(serial.exit_code, 0) << serial.log;
    const auto want = by_parameter(serial, {tables[0], tables[1], tables[2]}, "Estimate");
    ASSERT_EQ(want.size(), 21u) << serial.log;
    // The small form reads on two threads once.
    const char* const threaded[] = {"--option CPUCOUNT=2", "", "--option THREADS=ON"};
    for (size_t k = 0; k < unit_grid_rows(std::size(threaded)); ++k) {
        const char* options = threaded[k];
        SCOPED_TRACE(options);
        const PeloxRun r = fit_parallel_load("wide", options);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(rc(r), "NO_PROBLEM") << r.log;
        // Exact equality: the same data give the same optimization path.
        EXPECT_EQ(by_parameter(r, {tables[0], tables[1], tables[2]}, "Estimate"), want);
        EXPECT_EQ(fit_values(r), fit_values(serial));
    }
    std::filesystem::remove(scratch_dir() / "wide.csv");
}

// Faults near the end of the file, where the last thread meets them: the
// whole file is read again as one, and its message names the line.
TEST(ParallelLoad, AFaultInTheLastPieceGetsTheOnePassMessage) {
    struct Bad {
        const char* what;
        const char* member;
        std::string bad_line;
        std::string reason;
    };
    const int line = kRows;  // the file's line of the next-to-last record
    const Bad cases[] = {
        {"a short record", "wide_short", "1,2,3", "line " + std::to_string(line) + " has 3 values"},
        {"a NUL byte", "wide_nul", std::string("1,\0", 3),
         "the file is not text (line " + std::to_string(line) + " holds a NUL byte)"},
        {"a number no double holds", "wide_huge", "1e400",
         "line " + std::to_string(line) + " (observation " + std::to_string(kRows - 1) +
             "), variable x1: \"1e400\" is not a finite number"},
    };
    std::vector<std::string> lines = wide_records();
    const std::string kept = lines[kRows - 1];
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        lines[kRows - 1] =
            c.bad_line == "1e400" ? "1e400" + kept.substr(kept.find(',')) : c.bad_line;
        write_member_parallel_load(c.member, lines);
        const PeloxRun r = fit_parallel_load(c.member, "");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(rc(r), "DATA_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        const auto found = messages(r, 3911);
        ASSERT_EQ(found.size(), 1u) << r.log;
        const std::string reason = found[0]["args"].back();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        std::filesystem::remove(scratch_dir() / (std::string(c.member) + ".csv"));
    }
}

}  // namespace
}  // namespace pelox::test
