// Every program of the user's manual runs as the manual shows: each
// ```pelox block of docs/manual/*.md is run on the example data (and the
// manual's own, docs/manual/data/), ends with exit status 0, and every line
// of the ```text block right after it appears in what pelox printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

struct ManualExample {
    std::string where;  // page:line of the program
    std::string program;
    std::vector<std::string> shown;  // the output lines the manual shows after it
};

// Runs of blanks as one blank, none at either end: the manual's excerpts
// keep the listing's words, not its column widths.
std::string normalised(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool is_blank(const std::string& line) { return normalised(line).empty(); }

// The lines of a fenced block opened at lines[i] ("```kind"), up to its
// closing fence; i is left on the closing fence.
std::vector<std::string> fenced_block(const std::vector<std::string>& lines, size_t& i) {
    std::vector<std::string> body;
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) body.push_back(lines[i]);
    return body;
}

std::vector<ManualExample> manual_examples(const fs::path& page) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(page));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<ManualExample> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (normalised(lines[i]) != "```pelox") continue;
        ManualExample e;
        e.where = page.filename().string() + ":" + std::to_string(i + 1);
        for (const std::string& l : fenced_block(lines, i)) e.program += l + "\n";
        size_t next = i + 1;
        while (next < lines.size() && is_blank(lines[next])) ++next;
        if (next < lines.size() && normalised(lines[next]) == "```text") {
            i = next;
            for (const std::string& l : fenced_block(lines, i)) {
                const std::string n = normalised(l);
                // "…" stands for lines the excerpt leaves out.
                if (!n.empty() && n != "…" && n != "...") e.shown.push_back(n);
            }
        }
        out.push_back(e);
    }
    return out;
}

// A library with the example data and the manual's own data sets, copied,
// so that the data sets a program writes stay out of the source tree.
fs::path manual_library() {
    const fs::path work = scratch_dir() / "manual_data";
    fs::remove_all(work);
    fs::copy(source_path("examples/data"), work);
    const fs::path own = source_path("docs/manual/data");
    if (fs::is_directory(own))
        fs::copy(own, work, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return work;
}

TEST(Manual, EveryExampleRunsAsShown) {
    const fs::path work = manual_library();
    int seen = 0;
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(source_path("docs/manual")))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    for (const fs::path& page : pages) {
        for (const ManualExample& e : manual_examples(page)) {
            ++seen;
            SCOPED_TRACE(e.where);
            const std::string program = write_program("manual_example.pelox", e.program);
            const PeloxRun r = run_pelox("--work " + work.string() + " " + program);
            EXPECT_EQ(r.exit_code, 0) << r.log;
            std::vector<std::string> printed;
            std::istringstream out(read_file(scratch_dir() / "listing.txt") + "\n" + r.log);
            for (std::string line; std::getline(out, line);) printed.push_back(normalised(line));
            for (const std::string& want : e.shown) {
                const bool found = std::any_of(printed.begin(), printed.end(), [&](const auto& l) {
                    return l.find(want) != std::string::npos;
                });
                EXPECT_TRUE(found)
                    << "the manual shows \"" << want << "\", which the run did not print";
            }
        }
    }
    EXPECT_GT(seen, 0) << "no ```pelox block in docs/manual";
}

// The extraction itself: a program, an excerpt after a blank line, and "…"
// lines left out of the comparison.
TEST(Manual, ExamplesAndTheirExcerptsAreFound) {
    const fs::path page = scratch_dir() / "page.md";
    write_program("page.md",
                  "text\n```pelox\nproc pelox;\nrun;\n```\n\n```text\n  Chi-Square    1.5\n"
                  "…\n```\n```pelox\nproc pelox;\n```\nprose\n```text\nnot an excerpt\n```\n");
    const auto examples = manual_examples(page);
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].program, "proc pelox;\nrun;\n");
    EXPECT_EQ(examples[0].shown, std::vector<std::string>{"Chi-Square 1.5"});
    EXPECT_EQ(examples[0].where, "page.md:2");
    EXPECT_TRUE(examples[1].shown.empty());
}

}  // namespace
}  // namespace pelox::test
