// The host's print line and page tracking.
#include "host/services/print_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelox::host {
namespace {

// Drives a PrintPage and checks the lines it hands to its callback. The callback appends to both
// vectors at once, so one index gives a line and its new-page flag.
struct Sunk {
    std::vector<std::string> lines;
    std::vector<bool> new_page;
};

// The callback holds `s` by reference, so the Sunk must outlive the page; the tests declare it
// first.
PrintPage make_page(Sunk& s, int line_size, int page_size) {
    return PrintPage(line_size, page_size, [&s](const std::string& line, bool page) {
        s.lines.push_back(line);
        s.new_page.push_back(page);
    });
}

TEST(PrintPage, TextIsPlacedAtThePositionAfterTheMargin) {
    Sunk s;
    PrintPage p = make_page(s, 20, 60);
    p.text("ab");
    p.set_position(5);
    p.text("cd");
    p.end_line();
    // The margin is a column counted from 1: 3 puts two blanks before the text.
    p.set_margin(3);
    p.text("x");
    p.end_line();
    p.end_line();  // nothing on the line: nothing written
    p.blank_line();
    EXPECT_EQ(s.lines, (std::vector<std::string>{"ab   cd", "  x", ""}));
}

TEST(PrintPage, NoLineIsLongerThanTheLineSize) {
    Sunk s;
    PrintPage p = make_page(s, 10, 60);
    p.set_margin(4);
    p.text("abcdefghijklmnop");
    p.repeated('-', 12);
    p.end_line();
    // Margin 4 leaves 10 - 3 = 7 characters a line, so 16 letters need three lines.
    ASSERT_GE(s.lines.size(), 3u);
    for (const std::string& l : s.lines) EXPECT_LE(l.size(), 10u) << l;
    EXPECT_EQ(s.lines[0], "   abcdefg");
    EXPECT_EQ(s.lines[1], "   hijklmn");
}

TEST(PrintPage, PagesAreCountedAndLinesKeptTogether) {
    Sunk s;
    PrintPage p = make_page(s, 20, 5);
    EXPECT_EQ(p.lines_left(), 5);
    for (int i = 0; i < 3; ++i) {
        p.text("x");
        p.end_line();
    }
    EXPECT_EQ(p.lines_left(), 2);
    p.keep_together(2);  // fits
    EXPECT_EQ(p.lines_left(), 2);
    p.keep_together(3);  // does not: a new page
    EXPECT_EQ(p.lines_left(), 5);
    p.text("y");
    p.end_line();
    EXPECT_TRUE(s.new_page[0]);
    EXPECT_FALSE(s.new_page[1]);
    // Index 3 is "y": the page break shows up as the flag on the next line written.
    EXPECT_TRUE(s.new_page[3]);
}

}  // namespace
}  // namespace pelox::host
