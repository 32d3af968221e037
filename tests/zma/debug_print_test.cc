// The matrix library's debug printers and the listing printer under them:
// column layout, bounded values, zmapmat's labels, shapes and hex dump, the
// header rule and titles, the structure dump and the memory map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/missing_values.h"
#include "host/output/document.h"
#include "host/output/output_system.h"
#include "tests/zma/zma_fixture.h"
#include "zma/listing_layout.h"
#include "zma/matrix_listing.h"

using namespace pelox::zma;

namespace pelox::test {
namespace {

// Drives the printers with small matrices and hand-filled listings, then checks the text that
// reaches the host's output session. The two layout tests call compute_listing_layout directly on
// plain numbers. The others begin with start(), build a matrix or a MATLISTING, print it, and
// collect the new lines with printed(), which moves a mark forward so that a later call returns
// only later output. Messages that go to the log are checked there instead. The tests of refused
// work memory arm a failure by its request number and must disarm it before they go on.
struct LayoutCase {
    int line, R, C, ncols;
    int cell, column, per_block, blocks;
};

// In the first case a column takes 13 positions, so 8 + 7 * 13 = 99 fits in 100 and an eighth
// column would not; 20 columns then need three blocks. The gap between cell and column is 2 in the
// first and third cases. It is 6 in the second, where three columns leave spare room: 8 + 3 * 18 =
// 62 of 80.
TEST(ListingLayout, WidthRulesFitTheLine) {
    const LayoutCase cases[] = {
        {100, 8, 8, 20, 11, 13, 7, 3},  // blocks of 7, 7 and 6 columns
        {80, 8, 8, 3, 12, 18, 3, 1},    // extra spacing capped at 4
        {132, 8, 8, 10, 10, 12, 10, 1},
    };
    for (const LayoutCase& c : cases) {
        ListingLayoutIn in;
        in.line_size = c.line;
        in.row_label = c.R;
        in.column_label = c.C;
        in.ncols = c.ncols;
        const ListingLayout o = compute_listing_layout(in);
        EXPECT_EQ(o.cell, c.cell) << c.ncols << " columns";
        EXPECT_EQ(o.column, c.column) << c.ncols << " columns";
        EXPECT_EQ(o.per_block, c.per_block) << c.ncols << " columns";
        EXPECT_EQ(o.blocks, c.blocks) << c.ncols << " columns";
        EXPECT_LE(o.row_label + o.per_block * o.column, c.line);
    }
}

// The requested row label is as wide as the 64-position line or wider, so a layout that took it
// literally would have no position left for data. One column of at least the minimum cell width
// must still come out.
TEST(ListingLayout, ALabelFieldAsWideAsTheLineLeavesRoomForOneColumn) {
    for (int R : {64, 80, 200}) {
        ListingLayoutIn in;
        in.line_size = 64;
        in.row_label = R;
        in.column_label = 70;
        in.right_label = 40;
        in.ncols = 5;
        const ListingLayout o = compute_listing_layout(in);
        EXPECT_EQ(o.per_block, 1);
        EXPECT_GE(o.cell, kListingMinCell);
        // The sum uses the label width in the result, not the requested R. With R = 200 it can
        // hold only if the layout has cut the label field down.
        EXPECT_LE(o.row_label + o.column, 64) << R;
    }
}

class DebugPrintTest : public ZmaTest {
  protected:
    // Print lines written since the last call.
    std::vector<std::string> printed() {
        std::vector<std::string> lines;
        host::output::Session* s = host_.output().session();
        if (s == nullptr) return lines;
        std::string all;
        for (const auto& n : s->doc().root.children) {
            // The cast below is valid only for text nodes, so other kinds are passed over first.
            // Text that is not preformatted is left out as well.
            if (n->kind != host::output::NodeKind::Text) continue;
            const auto& t = static_cast<const host::output::TextLine&>(*n);
            if (t.preformatted) all += t.text + "\n";
        }
        // substr throws when its start lies past the end, so the mark is capped at the current
        // size. A transcript shorter than the mark then gives no lines instead of an exception.
        std::string fresh = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        size_t start = 0;
        // A newline was added after each text, so find succeeds on every pass and end + 1 is the
        // start of the next line. A blank print line comes back as an empty string, which the row
        // group test relies on.
        while (start < fresh.size()) {
            const size_t end = fresh.find('\n', start);
            lines.push_back(fresh.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    // Matches substrings, so "Row1" would also be found in "Row10"; the negative checks work
    // because the matrices here are small.
    static bool has(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts characters of the joined transcript, not lines.
    size_t seen_ = 0;
};

TEST_F(DebugPrintTest, BoundedValues) {
    start();
    // Values are treated as bounded below by zero. With four decimals 0.00003 is under the
    // smallest printable step and becomes "<.0001", while -2 prints as zero. A field too narrow
    // for the number is filled with stars, and a missing value is a right-aligned period.
    struct Case {
        double x;
        int width, decimals;
        const char* text;
    } cases[] = {
        {0.00003, 6, 4, "<.0001"},
        {-2.0, 6, 4, "0.0000"},
        {0.25, 6, 4, "0.2500"},
        {0.5, 2, 4, "**"},
        {missing_value(), 6, 4, "     ."},
    };
    for (const Case& c : cases) {
        char buf[40] = {};
        format_bounded_value(c.x, c.width, c.decimals, buf);
        // Only the first width characters are compared, so the check does not depend on what
        // follows the field in the buffer.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(c.width)), c.text) << c.x;
    }
    char buf[4] = {};
    // The return value of 1 reports the field filled with stars.
    EXPECT_EQ(format_bounded_value(0.5, 2, 4, buf), 1);
}

TEST_F(DebugPrintTest, DiagonalPrintsAsOneRowAndStaysDiagonal) {
    start();
    make(1, 3, 3, 'd', {1.0, 2.0, 5e-13});
    ASSERT_EQ(zmapmat(1, "diag"), 0);
    const std::vector<std::string> lines = printed();
    EXPECT_TRUE(has(lines, "Diagonal matrix will print as a row"));
    EXPECT_TRUE(has(lines, "Matrix number 1(r): diag"));
    EXPECT_TRUE(has(lines, "Col2"));
    EXPECT_FALSE(has(lines, "Row1"));  // one row
    EXPECT_FALSE(has(lines, "E-13"));  // below 1e-12: printed as 0
    // The values were shown as a 1 x 3 row, but the matrix must still describe itself as a 3 x 3
    // diagonal. A printer that changed the description for printing and did not restore it would
    // break later calls.
    EXPECT_EQ(mat(1).type, 'd');
    EXPECT_EQ(mat(1).nrows, 3);
}

TEST_F(DebugPrintTest, RowsAreNumberedFromTheBase) {
    // With base 0 the two rows are Row0 and Row1, with base 1 they are Row1 and Row2. The label
    // base + 2 would be a third row and must be absent in both passes.
    for (int base : {0, 1}) {
        start();
        z().base = base;
        make(1, 2, 2, 'r', {1.0, 2.0, 3.0, 4.0});
        zmapmat(1, "t");
        const std::vector<std::string> lines = printed();
        EXPECT_TRUE(has(lines, "Row" + std::to_string(base))) << base;
        EXPECT_TRUE(has(lines, "Col" + std::to_string(base + 1))) << base;
        EXPECT_FALSE(has(lines, "Row" + std::to_string(base + 2))) << base;
        zmaend();
    }
}

// Comparing the whole vector, not searching it, proves that no heading or column line comes along.
// The first printed() also consumes its line, so the second sees only the output for matrix 2.
TEST_F(DebugPrintTest, NoArgumentAndEmptyMatricesPrintOneLine) {
    start();
    zmapmat(kNoArg, "nothing here");
    EXPECT_EQ(printed(), std::vector<std::string>{"(noarg) -- nothing here"});
    ASSERT_EQ(zmaallo(2, 0, 3, 'r'), 0);
    zmapmat(2, "empty");
    EXPECT_EQ(printed(),
              std::vector<std::string>{"Matrix number 2(r): empty -- zero rows or columns"});
}

TEST_F(DebugPrintTest, ShortNamesMatrixGivesWayToGeneratedLabels) {
    start();
    make(1, 3, 1, 'r', {1.0, 2.0, 3.0});
    make(2, 1, 1, 'r', {0.0});  // one label for three rows
    // Matrix 2 is named as the source of row labels but has one row against three. The print still
    // succeeds with generated labels, and only the log tells of the mismatch.
    zmaname(1, "M", 2, 0, 0, 0);
    EXPECT_EQ(zmapmat(1, "labels"), 0);
    EXPECT_TRUE(has(printed(), "Row2"));
    EXPECT_TRUE(log_has("too few row labels in"));
}

TEST_F(DebugPrintTest, HexDumpFollowsUnderZmahex) {
    start("zmahex");
    make(1, 1, 3, 'r', {1.0, -2.5, 0.1});
    zmapmat(1, "hex");
    // The digits run from the most significant byte down. For example -2.5 is -1.25 * 2^1: the
    // sign bit and exponent field 400 give C00, and the fraction .25 gives the 4 after it.
    EXPECT_TRUE(has(printed(), "3FF0000000000000 C004000000000000 3FB999999999999A"));
}

TEST_F(DebugPrintTest, HeaderRuleUsesTheSecondFormchar) {
    for (const char* formchar : {"", "|=+"}) {
        // The option is set before start() and is not cleared again, so the pass that expects the
        // default dash has to come first in the list.
        if (*formchar != '\0') host_.set_option("FORMCHAR", formchar);
        start();
        const double data[] = {1.0, 2.0};
        // Labels are packed in fields of eight characters padded with blanks, with no separators
        // between them.
        const char labels[] = "A       B       ";
        MATLISTING d;
        d.nrows = 1;
        d.ncols = 2;
        d.data = data;
        d.shape = 'r';
        d.col_labels = labels;
        d.kind = kListingBest;
        d.header_rule = 1;
        print_matrix_listing(&d);
        const char rule = *formchar != '\0' ? '=' : '-';
        EXPECT_TRUE(has(printed(), std::string(10, rule))) << formchar;
        zmaend();
    }
}

TEST_F(DebugPrintTest, LongTitleIsSplitIntoCentredLines) {
    start();
    std::string title;
    for (int i = 0; i < 400; ++i) title += "word ";
    const double data[] = {1.0};
    MATLISTING d;
    d.nrows = 1;
    d.ncols = 1;
    d.data = data;
    d.kind = kListingBest;
    // The listing holds a bare pointer into the string, so title must stay alive and unchanged
    // until the print is done.
    d.title = title.c_str();
    print_matrix_listing(&d);
    const std::vector<std::string> lines = printed();
    int title_lines = 0;
    for (const std::string& l : lines) {
        EXPECT_LE(l.size(), 132u);
        if (l.find("word") == std::string::npos) continue;
        ++title_lines;
        const size_t text = l.size() - l.find_first_not_of(' ');
        // Integer division leaves the odd blank on the right: a text of 129 characters starts
        // after (132 - 129) / 2 = 1 blank.
        EXPECT_EQ(l.find_first_not_of(' '), (132 - text) / 2) << l;  // centred
    }
    // The title has 2000 characters, which would need at least 16 lines of 132. Ten lines
    // therefore mean that the rest is dropped.
    EXPECT_EQ(title_lines, 10);
}

TEST_F(DebugPrintTest, KindBNeverMarksTinyValues) {
    start();
    const double data[] = {1.5e-9, 2.0};
    MATLISTING d;
    d.nrows = 1;
    d.ncols = 2;
    d.data = data;
    d.kind = kListingBest;
    // Marking is requested, yet this kind must print the small number itself. The second check
    // also rules out a form padded with a zero, such as 1.50E-09.
    d.mark_tiny = 1;
    print_matrix_listing(&d);
    const std::vector<std::string> lines = printed();
    EXPECT_TRUE(has(lines, "1.5E-09"));
    EXPECT_FALSE(has(lines, "1.50"));
}

TEST_F(DebugPrintTest, DefaultGetterReadsEveryShape) {
    start();
    // The 3 x 3 matrix a(i, j) = 10 i + j + 1 (symmetric ones: a(max, min)).
    const double rows[] = {1, 2, 3, 11, 12, 13, 21, 22, 23};
    const double cols[] = {1, 11, 21, 2, 12, 22, 3, 13, 23};
    const double packed[] = {1, 11, 12, 21, 22, 23};  // row-packed lower
    // The packed array serves several shapes. Element (2, 1) of 'l' is at 2 * 3 / 2 + 1 = 4, value
    // 22, and 'u' reads the same place for (1, 2). Shape 's' swaps the indices of (0, 2) to reach
    // 21, while 'l' and 't' answer 0 above the diagonal. Shape 0 behaves as 'r', and 'd' uses the
    // first doubles as the diagonal.
    struct Case {
        char shape;
        const double* data;
        int i, j;
        double expected;
    } cases[] = {
        {'r', rows, 1, 2, 13},   {0, rows, 2, 0, 21},     {'c', cols, 1, 2, 13},
        {'d', rows, 1, 1, 2},    {'d', rows, 0, 1, 0},    {'s', packed, 0, 2, 21},
        {'s', packed, 2, 1, 22}, {'l', packed, 2, 1, 22}, {'l', packed, 1, 2, 0},
        {'t', packed, 0, 2, 0},  {'u', packed, 1, 2, 22}, {'u', packed, 2, 1, 0},
    };
    for (const Case& c : cases) {
        MATLISTING d;
        d.nrows = 3;
        d.ncols = 3;
        d.data = c.data;
        d.shape = c.shape;
        EXPECT_EQ(zpmval(&d, c.i, c.j), c.expected) << "shape " << c.shape << " " << c.i << c.j;
    }
    // An unknown shape gives 0 and a log message, so a caller gets a number in either case.
    MATLISTING bad;
    bad.data = rows;
    bad.shape = 'x';
    EXPECT_EQ(zpmval(&bad, 0, 0), 0.0);
    EXPECT_TRUE(log_has("zpmval: invalid shape=x"));
}

TEST_F(DebugPrintTest, RowGroupsAndRightLabels) {
    start();
    const double data[] = {1, 2, 3, 4, 5, 6};
    const char rights[] = "first   second  third   ";
    MATLISTING d;
    d.nrows = 3;
    d.ncols = 2;
    d.data = data;
    d.kind = kListingBest;
    d.row_group = 2;
    d.right_labels = rights;
    // The width must equal the field size used in the packed labels, since it decides where the
    // second and third labels begin.
    d.right_label_width = 8;
    print_matrix_listing(&d);
    const std::vector<std::string> lines = printed();
    ASSERT_EQ(lines.size(), 4u);  // rows 1 and 2, a blank line, row 3
    EXPECT_TRUE(lines[2].empty());
    EXPECT_NE(lines[0].find("first"), std::string::npos);
    EXPECT_NE(lines[3].find("third"), std::string::npos);
    // The 6 is the last value of row 3, so finding it before the label shows that right labels
    // follow the data.
    EXPECT_LT(lines[3].find('6'), lines[3].find("third"));
}

TEST_F(DebugPrintTest, PerColumnCodesFitEachColumn) {
    start();
    const double data[] = {1.5, 12345.25, -2.25, 6.0};
    MATLISTING d;
    d.nrows = 2;
    d.ncols = 2;
    d.data = data;
    d.kind = kListingPerColumn;
    // Column 1 must hold -2.25, and -2.2500000 fills ten positions exactly. In column 2, 12345.250
    // takes nine and leaves one for a sign; a fourth decimal would use that up. The value 6.0
    // shares its column's three decimals.
    d.cell_width = 10;
    print_matrix_listing(&d);
    const std::vector<std::string> lines = printed();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("1.5000000"), std::string::npos) << lines[0];  // 7 decimals fit
    EXPECT_NE(lines[0].find("12345.250"), std::string::npos) << lines[0];  // 3: room for a sign
    EXPECT_NE(lines[1].find("6.000"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("-2.2500000"), std::string::npos) << lines[1];
}

TEST_F(DebugPrintTest, MemoryMapMarksOverlappingSuballocations) {
    start();
    make(1, 1, 10, 'r', sequence(10));
    // Matrix 2 covers elements 2 to 5 of matrix 1 and the next one covers 4 to 7.
    zmasuba(2, 1, 4, 'r', 1, 2);
    zmasuba(3, 1, 4, 'r', 1, 4);  // elements 4 and 5 of matrix 1 in both
    zmakey(1, 'l');
    for (int level : {1, 3}) {
        z().map = level;
        zma_memory_map();
        const std::vector<std::string> lines = printed();
        EXPECT_TRUE(has(lines, "memory list:")) << level;
        EXPECT_TRUE(has(lines, "OVERLAP")) << level;
        EXPECT_TRUE(has(lines, "zmamap: start=")) << level;
        for (const std::string& l : lines) EXPECT_LE(l.size(), 132u) << l;
    }
    EXPECT_TRUE(log_has("zmamap : return."));
}

// Each work request of zmapmat refused in turn: the row labels, the column
// labels and the listing's format codes.  A refusal prints nothing and
// leaves the matrix as it was.
TEST_F(DebugPrintTest, RefusedWorkMemoryLeavesTheMatrixPrintOut) {
    start();
    make(1, 2, 3, 'r', sequence(6));
    int n = 1;
    for (;; ++n) {
        host_.fail_service("work_memory", n);
        const int rc = zmapmat(1, "refused");
        // A failure still pending means that zmapmat made fewer than n requests, so this pass ran
        // without a refusal and ends the loop.
        const bool refused = !host_.failure_pending("work_memory");
        // Disarming comes after the pending check, which it would spoil, and before the next pass,
        // which a leftover failure could disturb.
        host_.fail_service("work_memory", 0);
        const std::vector<std::string> lines = printed();
        if (!refused) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(has(lines, "Matrix number 1(r): refused"));
            break;
        }
        EXPECT_EQ(rc, kZmapmatNoMemory) << "request " << n;
        EXPECT_TRUE(lines.empty()) << "request " << n;
        EXPECT_EQ(stored(1), sequence(6)) << "request " << n;
    }
    // Passes 1 to 3 were refused and the fourth went through. A work request added to or removed
    // from zmapmat changes this number.
    EXPECT_EQ(n, 4);
}

TEST_F(DebugPrintTest, RefusedWorkMemoryLeavesTheMemoryMapOut) {
    start();
    make(1, 1, 4, 'r', sequence(4));
    z().map = 1;
    for (int n : {1, 2}) {  // the visit marks, the spans
        host_.fail_service("work_memory", n);
        zma_memory_map();
        // The failure must have been used up, which proves that request n was really made;
        // otherwise the message check below would say nothing about it.
        EXPECT_FALSE(host_.failure_pending("work_memory")) << n;
        host_.fail_service("work_memory", 0);
        const std::vector<std::string> lines = printed();
        EXPECT_TRUE(has(lines, "not enough memory for the memory map")) << n;
        EXPECT_FALSE(has(lines, "memory list:")) << n;
    }
    EXPECT_TRUE(log_has("zmamap : return."));
}

TEST_F(DebugPrintTest, StructureDumpIsFramedByItsRule) {
    start("zmamap");
    make(1, 2, 2, 'r', {1.0, 2.0, 3.0, 4.0});
    zmasuba(2, 1, 2, 'r', 1, 0);
    // The log already holds lines from start() and the setup calls may add more, so the dump's
    // first line is found by the count taken just before it.
    const size_t before = host_.log().lines().size();
    zma_dump_matrix_struct(2);
    const auto& log = host_.log().lines();
    ASSERT_GT(log.size(), before + 2);
    const std::string rule(41, '-');
    EXPECT_NE(log[before].find(rule), std::string::npos) << log[before];
    EXPECT_NE(log.back().find(rule), std::string::npos) << log.back();
    // The structure goes to the log, but the list of suballocations is looked for in the print
    // output.
    EXPECT_TRUE(has(printed(), "   suba list:   "));
}

}  // namespace
}  // namespace pelox::test
