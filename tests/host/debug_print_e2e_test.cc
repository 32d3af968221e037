// The matrix library's debug printers end to end: print lines reach the JSON
// output as preformatted blocks, and printing changes no result.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The fit function value is compared at the convergence of the default run.
constexpr double kFitTolerance = 1e-9;
constexpr int kFitFunction = 201;

void collect_print_blocks(const nlohmann::json& n, std::vector<std::string>* out) {
    if (n.is_object()) {
        if (n.value("preformatted", false)) out->push_back(n.value("text", std::string()));
        for (const auto& [key, v] : n.items()) collect_print_blocks(v, out);
    } else if (n.is_array()) {
        for (const auto& v : n) collect_print_blocks(v, out);
    }
}

std::string print_output(const PeloxRun& r) {
    std::vector<std::string> blocks;
    collect_print_blocks(r.json["steps"], &blocks);
    std::string all;
    for (const std::string& b : blocks) all += b + "\n";
    return all;
}

// The lines of a text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

PeloxRun run_chain(const std::string& options) {
    return run_pelox(options + " --work " + source_path("examples/data") + " " +
                     source_path("tests/programs/zma_debug_chain.pelox"));
}

TEST(DebugPrintE2e, MatricesPrintWithoutChangingTheFit) {
    const PeloxRun plain = run_chain("");
    const PeloxRun debug = run_chain("--option DEBUG=\"zmaprint zmahex zmamap\"");
    ASSERT_EQ(plain.exit_code, 0) << plain.log;
    ASSERT_EQ(debug.exit_code, 0) << debug.log;
    EXPECT_EQ(debug.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
    const double f = fit_value(debug, kFitFunction);
    EXPECT_NEAR(f, 0.0711655987, kFitTolerance);
    EXPECT_EQ(f, fit_value(plain, kFitFunction));

    EXPECT_TRUE(print_output(plain).empty());
    const std::string printed = print_output(debug);
    EXPECT_NE(printed.find("Matrix number 1(s): zmamake result"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Row0"), std::string::npos);
    EXPECT_NE(printed.find("Col0"), std::string::npos);
    // The correlation matrix's unit diagonal, dumped in hexadecimal.
    EXPECT_NE(printed.find("3FF0000000000000 "), std::string::npos);
    for (const std::string& line : lines_of(printed)) EXPECT_LE(line.size(), 132u) << line;
}

// The printer's lines are lines of the listing as they are of the JSON
// report: each stands on a line of its own.  Once the listing escaped the
// line breaks between them, and a matrix stood on one line with a literal
// "\n" between its rows.
TEST(DebugPrintE2e, ThePrintersLinesAreLinesOfTheListing) {
    const PeloxRun r = run_chain("--option DEBUG=zmaprint");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const std::string listing = read_file(scratch_dir() / "listing.txt");
    const std::string printed = print_output(r);
    ASSERT_NE(printed.find('\n'), std::string::npos);
    EXPECT_EQ(listing.find("\\n"), std::string::npos);
    // Every line the printer gave (blank ones aside) is a whole line of the listing.
    for (std::string line : lines_of(printed)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) {
            EXPECT_NE(("\n" + listing).find("\n" + line + "\n"), std::string::npos) << line;
        }
    }
}

TEST(DebugPrintE2e, LevelTwoPrintsInputsAndLineSizeBoundsEveryLine) {
    const PeloxRun r = run_chain("--option DEBUG=\"zmaprint=2\" --option LINESIZE=64");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const std::string printed = print_output(r);
    EXPECT_NE(printed.find("input"), std::string::npos) << printed;
    for (const std::string& line : lines_of(printed)) EXPECT_LE(line.size(), 64u) << line;
}

TEST(DebugPrintE2e, PageSizesOutOfRangeAreUsageErrors) {
    // A line too narrow for one column, or a page too short for a title and
    // a header, is refused before the step runs.
    for (const char* bad : {"LINESIZE=20", "LINESIZE=-5", "PAGESIZE=5", "PAGESIZE=x"}) {
        SCOPED_TRACE(bad);
        const auto err = scratch_dir() / "debug_print_stderr.txt";
        const std::string cmd = binary_path("pelox") + " --option DEBUG=zmaprint --option " + bad +
                                " --work " + source_path("examples/data") + " " +
                                source_path("tests/programs/zma_debug_chain.pelox") +
                                " > /dev/null 2> " + err.string();
        const int status = std::system(cmd.c_str());
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
        EXPECT_EQ(text.str().rfind(std::string("pelox: --option ") + bad + " is out of range", 0),
                  0u)
            << text.str();
    }
}

TEST(DebugPrintE2e, PrintLinesReachTheHtmlReportAsPreformattedText) {
    const auto html = scratch_dir() / "debug_print.html";
    std::filesystem::remove(html);
    const PeloxRun r =
        run_chain("--option DEBUG=zmaprint --option PAGESIZE=20 --html " + html.string());
    ASSERT_EQ(r.exit_code, 0) << r.log;
    std::ifstream in(html);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<pre class=\"print\">"), std::string::npos);
    EXPECT_NE(text.str().find("Matrix number 1(s): zmamake result"), std::string::npos);
}

}  // namespace
}  // namespace pelox::test
