// The JSON report as programs read it: a missing cell is null, and the
// loaders that the manual's output page shows run as they stand on the
// report of an example and on that of the page's own program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

const char* const kManualPage = "docs/manual/output.md";
const char* const kExample = "examples/holzinger_three_factor.pelox";

// The first row of a table whose Var2 cell is `var2`, or null.
const nlohmann::json* row_of(const nlohmann::json& t, const std::string& var2) {
    const int c = column(t, "Var2");
    for (const auto& row : t["rows"])
        if (row[c] == var2) return &row;
    return nullptr;
}

// The report of the example, run once for the tests that read it.
const PeloxRun& example_report() {
    static const PeloxRun r =
        run_pelox("--work " + source_path("examples/data") + " " + source_path(kExample));
    return r;
}

// The fixed loading of x1 has no standard error (a blank in the listing) and
// the free loading of x2 no value before estimation (a "." in the listing):
// both kinds of missing value are null, and present numbers stay numbers.
TEST(JsonReport, MissingCellsAreNull) {
    const PeloxRun& r = example_report();
    ASSERT_EQ(r.exit_code, 0) << r.log;

    const nlohmann::json* init = table(r, "PATHListInit");
    ASSERT_NE(init, nullptr);
    const nlohmann::json* x2_init = row_of(*init, "x2");
    ASSERT_NE(x2_init, nullptr);
    EXPECT_TRUE((*x2_init)[column(*init, "Estimate")].is_null()) << *x2_init;

    const nlohmann::json* est = table(r, "PATHList");
    ASSERT_NE(est, nullptr);
    const nlohmann::json* x1 = row_of(*est, "x1");
    ASSERT_NE(x1, nullptr);
    EXPECT_EQ((*x1)[column(*est, "Estimate")], 1.0);
    for (const char* c : {"StdErr", "tValue", "Probt"})
        EXPECT_TRUE((*x1)[column(*est, c)].is_null()) << c << ": " << *x1;
    const nlohmann::json* x2 = row_of(*est, "x2");
    ASSERT_NE(x2, nullptr);
    EXPECT_TRUE((*x2)[column(*est, "StdErr")].is_number()) << *x2;

    // No cell anywhere in the report is a missing code written as text.
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "table") continue;
        for (const auto& row : o["rows"]) {
            for (const auto& cell : row) {
                if (cell.is_string()) {
                    EXPECT_TRUE(cell != "." && cell != "._") << o["name"] << ": " << row;
                }
            }
        }
    }
}

// PATHList's Arrow is a shown column, as output.md says, whose cell in the
// report is the arrow's code (9 for a path written "===>").
TEST(JsonReport, TheArrowColumnIsShownAsItsCode) {
    const PeloxRun& r = example_report();
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* est = table(r, "PATHList");
    ASSERT_NE(est, nullptr);
    const int arrow = column(*est, "Arrow");
    ASSERT_GE(arrow, 0);
    EXPECT_EQ((*est)["columns"][arrow]["hidden"], false);
    EXPECT_EQ((*est)["columns"][arrow]["type"], "int");
    const nlohmann::json* x1 = row_of(*est, "x1");
    ASSERT_NE(x1, nullptr);
    EXPECT_EQ((*x1)[arrow], 9);
}

// The fenced blocks of a Markdown page with this info string, in order.
std::vector<std::string> fenced_blocks(const std::string& page, const std::string& info) {
    std::vector<std::string> blocks;
    std::istringstream in(page);
    std::string line, block;
    bool inside = false, wanted = false;
    while (std::getline(in, line)) {
        if (!inside && line.rfind("```", 0) == 0) {
            inside = true;
            wanted = line.substr(3) == info;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            if (wanted) blocks.push_back(block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    return blocks;
}

// The text block that follows `block` (a fenced block of `info`) on the page.
std::string text_after(const std::string& page, const std::string& info, const std::string& block) {
    const size_t at = page.find("```" + info + "\n" + block + "```\n");
    if (at == std::string::npos) return {};
    const std::vector<std::string> shown =
        fenced_blocks(page.substr(at + info.size() + block.size() + 7), "text");
    return shown.empty() ? std::string() : shown[0];
}

// The loader in the page's first block of `language`, run by `command` on the
// reports of two programs: the example, whose output must be the page's text
// block after the loader; and the page's own program (a path written `<===`,
// fitted by ML and by DWLS, which gives no standard errors), whose output
// must be the text block after that program.
void run_manual_loader(const std::string& language, const std::string& command,
                       const std::string& file_name) {
    const std::string page = read_source_file(kManualPage);
    const std::vector<std::string> code = fenced_blocks(page, language);
    ASSERT_FALSE(code.empty()) << kManualPage << " has no ```" << language << " block";
    const std::vector<std::string> programs = fenced_blocks(page, "pelox");
    ASSERT_FALSE(programs.empty()) << kManualPage << " has no ```pelox block";

    const fs::path dir = scratch_dir() / ("loader_" + language);
    fs::create_directories(dir);
    const fs::path loader = dir / file_name, out = dir / "out.txt";
    std::ofstream(loader) << code[0];
    const fs::path own = dir / "own.pelox";
    std::ofstream(own) << programs[0];
    const struct {
        fs::path program;
        std::string shown;
    } reports[] = {{source_path(kExample), text_after(page, language, code[0])},
                   {own, text_after(page, "pelox", programs[0])}};
    for (const auto& c : reports) {
        SCOPED_TRACE(c.program.string());
        ASSERT_FALSE(c.shown.empty()) << "no ```text block on the page for this report";
        const fs::path report = dir / "report.json";
        const std::string run = binary_path("pelox") + " --work " + source_path("examples/data") +
                                " --json " + report.string() + " " + c.program.string() +
                                " > /dev/null 2>&1";
        ASSERT_EQ(std::system(run.c_str()), 0) << run;
        const std::string cmd = command + " " + loader.string() + " " + report.string() + " > " +
                                out.string() + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << read_file(out);
        EXPECT_EQ(read_file(out), c.shown);
    }
}

TEST(JsonReport, LoadersOfTheManualReadPython) {
    if (std::system("python3 -c 'import json' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed: the Python loader of " << kManualPage
                     << " is not run";
    run_manual_loader("python", "python3", "loader.py");
}

TEST(JsonReport, LoadersOfTheManualReadR) {
    if (std::system("Rscript -e 'library(jsonlite)' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "R with the jsonlite package is not installed (Debian packages "
                        "r-base-core and r-cran-jsonlite): the R loader of "
                     << kManualPage << " is not run";
    run_manual_loader("r", "Rscript", "loader.R");
}

}  // namespace
}  // namespace pelox::test
