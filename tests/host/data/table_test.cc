// Loading a data set's CSV text in one pass: cells straight into typed
// columns, a column found to be character late, quoting, and which problem
// is reported when a file has several.
#include "host/data/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelox::host::data {
namespace {

Table load(const std::string& csv, const std::string& sidecar = "") {
    Table t;
    std::vector<std::string> warnings;
    const std::string error = load_table(csv, sidecar, &t, &warnings);
    EXPECT_EQ(error, "");
    return t;
}

std::string problem(const std::string& csv, const std::string& sidecar = "") {
    Table t;
    std::vector<std::string> warnings;
    return load_table(csv, sidecar, &t, &warnings);
}

// After thousands of numeric cells a text makes the column character: every
// earlier cell keeps its text as written, and the other columns stay numeric.
TEST(TableLoad, ColumnFoundCharacterLateKeepsEveryCellAsWritten) {
    constexpr int kRows = 3000;
    std::string csv = "a,b\n";
    for (int r = 0; r < kRows; ++r)
        csv += std::to_string(r) + ",\"" + std::to_string(r) + ".50\"\n";
    csv += "7,late text\n";
    const Table t = load(csv);
    ASSERT_EQ(t.rows, kRows + 1);
    EXPECT_EQ(t.vars[0].type, kVarNumeric);
    ASSERT_EQ(t.vars[1].type, kVarCharacter);
    ASSERT_EQ(t.texts[1].size(), static_cast<size_t>(kRows + 1));
    EXPECT_EQ(t.texts[1][0], "0.50");
    EXPECT_EQ(t.texts[1][kRows - 1], std::to_string(kRows - 1) + ".50");
    EXPECT_EQ(t.texts[1][kRows], "late text");
    EXPECT_EQ(t.vars[1].length, 9);
    EXPECT_EQ(t.numbers[0][kRows], 7.0);
    // The cell that made it so, for the message about the variable.
    EXPECT_EQ(t.text_causes[1].line, kRows + 2);
    EXPECT_EQ(t.text_causes[1].row, kRows + 1);
    EXPECT_EQ(t.text_causes[1].text, "late text");
    EXPECT_EQ(t.text_causes[0].line, 0);
}

// The cell that made an undeclared column character is kept with its line,
// which a line end inside quotes or a blank line puts beyond the
// observation's; a declared column has none.
TEST(TableLoad, TextCauseIsTheFirstCellThatIsNoNumber) {
    const std::string csv = "a,b,c\n1,\"x\ny\",1\n\n2,N/A  ,z\n3,4,5\n";
    const Table t = load(csv, R"({"variables": [{"name": "c", "type": "character"}]})");
    ASSERT_EQ(t.rows, 3);
    EXPECT_EQ(t.text_causes[0].line, 0);
    EXPECT_EQ(t.text_causes[1].line, 2);
    EXPECT_EQ(t.text_causes[1].row, 1);
    EXPECT_EQ(t.text_causes[1].text, "x\ny");
    EXPECT_EQ(t.text_causes[2].line, 0);
    const Table late = load("a\n1\n\n2\nN/A  \n");
    EXPECT_EQ(late.text_causes[0].line, 5);
    EXPECT_EQ(late.text_causes[0].row, 3);
    EXPECT_EQ(late.text_causes[0].text, "N/A");
}

// The sidecar's TYPE is a key word: blanks around it and case do not count.
TEST(TableLoad, SidecarTypeIsTrimmedAndUpperCase) {
    for (const char* type : {"COV", " cov", "Cov  ", "  COV  "})
        EXPECT_EQ(load("a\n1\n", std::string(R"({"type": ")") + type + "\"}").type, "COV") << type;
}

TEST(TableLoad, QuotingLineEndsAndBlankLines) {
    // A byte-order mark, CRLF, a blank line, a doubled quote and a comma
    // inside quotes, a line end inside quotes, and a comma ending the file
    // (one more, empty, field).
    const Table t =
        load("\xEF\xBB\xBFn,s\r\n\"1.5\",\"a \"\"quoted\"\", b\"\r\n\r\n2,\"two\nlines\"\n3,");
    ASSERT_EQ(t.rows, 3);
    EXPECT_EQ(t.numbers[0], (NumberColumn{1.5, 2.0, 3.0}));
    EXPECT_EQ(t.texts[1], (std::vector<std::string>{"a \"quoted\", b", "two\nlines", ""}));
}

// Blanks outside the quotes of a quoted cell are no part of it, in the
// header and among the observations alike, as blanks around an unquoted
// name or number are none (R's read.csv reads these headers as x1 x2 x3):
// a blank after each comma, before one, or both; a blank inside the quotes
// stays.  A quote after other text is still no quoted cell, and text after
// a closing quote still a problem.
TEST(TableLoad, BlanksOutsideTheQuotesAreNoPartOfTheCell) {
    for (const char* header : {"\"x1\", \"x2\", \"x3\"", "\"x1\" ,\"x2\" ,\"x3\"", "x1,x2, \"x3\"",
                               " \"x1\"\t,\t\"x2\" , x3 ", "x1, x2, x3"}) {
        SCOPED_TRACE(header);
        const Table t = load(std::string(header) + "\n1, \"a, b\" , \"2\"\n\"3\" ,\" c \",4 \n");
        ASSERT_EQ(t.vars.size(), 3u);
        EXPECT_EQ(t.vars[0].name, "x1");
        EXPECT_EQ(t.vars[1].name, "x2");
        EXPECT_EQ(t.vars[2].name, "x3");
        ASSERT_EQ(t.rows, 2);
        EXPECT_EQ(t.numbers[0], (NumberColumn{1.0, 3.0}));
        EXPECT_EQ(t.texts[1], (std::vector<std::string>{"a, b", " c"}));
        EXPECT_EQ(t.numbers[2], (NumberColumn{2.0, 4.0}));
    }
    EXPECT_EQ(problem("a,b\n1,x \"y\"\n"), "line 2: a quote inside an unquoted value");
    EXPECT_EQ(problem("a,b\n1, \"y\" z\n"), "line 2: text follows a closing quote");
}

// Problems in the order they are reported: the text's own structure first
// (anywhere in the file), then the header, then the lengths of the records,
// then the sidecar's names, then the cells column by column.
TEST(TableLoad, TheFirstProblemInTheirOrderIsReported) {
    struct Case {
        const char* csv;
        const char* sidecar;
        const char* expect;
    };
    const Case cases[] = {
        {"a,b\n1\n2,3\n\"4,5\n", "", "line 4: a quoted value is not closed"},
        {"a,A\n1\n", "", "the header names the variable A twice"},
        {"a,b\n1,2\n3\n4\n", R"({"variables": [{"name": "zz"}]})", "line 3 has 1 values"},
        {"a,b\n1,x\n", R"({"variables": [{"name": "zz"}]})", "which the file does not hold"},
        {"a,b\n1,1e999\n2,3\nx,4\n", R"({"variables": [{"name": "a", "type": "numeric"}]})",
         "line 4, variable a: \"x\" is not a number"},
        {"a,b\n1,1e999\n2,3\n", "",
         "line 2 (observation 1), variable b: \"1e999\" is not a finite"},
        {"a,b\n1,1e999\n2,x\n", "", ""},
    };
    for (const Case& c : cases) {
        const std::string got = problem(c.csv, c.sidecar);
        if (*c.expect == '\0') {
            EXPECT_EQ(got, "") << c.csv;
        } else {
            EXPECT_NE(got.find(c.expect), std::string::npos) << c.csv << " gave: " << got;
        }
    }
}

// Variables are found, and a name given twice refused, by the name in upper
// case without trailing blanks, however wide the header: the first column in
// order that repeats an earlier name is named; a column whose header is no
// valid name is left out, and repeats nothing.
TEST(TableLoad, RepeatedNamesAreFoundAnywhereInAWideHeader) {
    constexpr int kColumns = 60000;
    std::string wide;
    for (int k = 0; k < kColumns; ++k) wide += "v" + std::to_string(k) + ",";
    struct Case {
        std::string header;
        std::string expect;  // empty: read
    };
    const Case cases[] = {
        {"a,b,A", "the header names the variable A twice"},
        {"a,b ,B", "the header names the variable B twice"},
        {"a,b,B,A", "the header names the variable B twice"},
        {"a,a,1b", "the header names the variable a twice"},
        {"a,1b,a", "the header names the variable a twice"},
        {"a,1b,1b", ""},
        {wide + "x,V59999", "the header names the variable V59999 twice"},
        {wide + "x", ""},
    };
    for (const Case& c : cases) {
        const size_t columns =
            static_cast<size_t>(std::count(c.header.begin(), c.header.end(), ',')) + 1;
        std::string row(2 * columns - 1, ',');
        for (size_t k = 0; k < row.size(); k += 2) row[k] = '1';
        const std::string got = problem(c.header + "\n" + row + "\n");
        if (c.expect.empty()) {
            EXPECT_EQ(got, "") << c.header.substr(0, 20);
        } else {
            EXPECT_EQ(got.substr(0, c.expect.size()), c.expect) << c.header.substr(0, 20);
        }
    }
    std::string ones;
    for (int k = 0; k <= kColumns; ++k) ones += k > 0 ? ",1" : "1";
    const Table t = load(wide + "x\n" + ones + "\n");
    EXPECT_EQ(t.find("V59999"), 59999);
    EXPECT_EQ(t.find("x  "), kColumns);
    EXPECT_EQ(t.find("v0"), 0);
    EXPECT_EQ(t.find("v60000"), -1);
    // A sidecar describing the variables is checked the same way.
    std::string described = R"({"variables": [)";
    for (int k = 0; k < kColumns; ++k)
        described += (k > 0 ? "," : "") + std::string(R"({"name": "v)") + std::to_string(k) + "\"}";
    EXPECT_EQ(problem("a\n1\n", described + R"(, {"name": "V7 "}]})"),
              "the sidecar describes V7  twice");
}

// R's write.csv: the row names as a first column with an empty header cell,
// and names with points.  A column without a usable name is left out, with
// its place and header text, whatever its cells hold; one whose name is
// valid with underscores for its points is read so, unless another column
// has that name.  The other columns keep their values and are found by
// name.  A header with no usable name at all is likely no header, and is
// refused.
TEST(TableLoad, ColumnsWithoutAUsableNameAreLeftOut) {
    const Table t = load(
        "\"\",\"mpg\",\"Infant.Mortality\",\"cyl\",\"a.b\",\"a_b\",\"2.x\"\n\"Mazda "
        "RX4\",21,3,6,1,2,3\n\"Valiant\",18.1,2,6,4,5,6\n");
    ASSERT_EQ(t.vars.size(), 4u);
    EXPECT_EQ(t.vars[0].name, "mpg");
    EXPECT_EQ(t.vars[1].name, "Infant_Mortality");
    EXPECT_EQ(t.vars[2].name, "cyl");
    EXPECT_EQ(t.vars[3].name, "a_b");
    EXPECT_EQ(t.find("cyl"), 2);
    EXPECT_EQ(t.find("infant_mortality"), 1);
    EXPECT_EQ(t.find("Infant.Mortality"), -1);
    EXPECT_EQ(t.find("a_b"), 3);
    EXPECT_EQ(t.numbers[0], (NumberColumn{21.0, 18.1}));
    EXPECT_EQ(t.numbers[1], (NumberColumn{3.0, 2.0}));
    EXPECT_EQ(t.numbers[3], (NumberColumn{2.0, 5.0})) << "the column named a_b, not a.b";
    ASSERT_EQ(t.renamed.size(), 1u);
    EXPECT_EQ(t.renamed[0].column, 3);
    EXPECT_EQ(t.renamed[0].header, "Infant.Mortality");
    EXPECT_EQ(t.renamed[0].name, "Infant_Mortality");
    ASSERT_EQ(t.left_out.size(), 3u);
    EXPECT_EQ(t.left_out[0].column, 1);
    EXPECT_EQ(t.left_out[0].header, "");
    EXPECT_EQ(t.left_out[1].column, 5);
    EXPECT_EQ(t.left_out[1].header, "a.b");
    EXPECT_EQ(t.left_out[2].column, 7);
    EXPECT_EQ(t.left_out[2].header, "2.x");
    EXPECT_EQ(problem("1.5,2\n3,4\n"),
              "column 1 of the header: \"1.5\" is not a valid variable name (use letters, digits "
              "and underscores, not starting with a digit)");
}

// A sidecar entry's problems, each named with the entry, the first of an
// entry in the order of its keys (type, length, label, format, informat).
TEST(TableLoad, SidecarEntriesAreCheckedKeyByKey) {
    struct Case {
        const char* variables;
        const char* expect;
    };
    const Case cases[] = {
        {R"({})", "the sidecar's \"variables\" must be a list"},
        {R"([3])", "each entry of the sidecar's \"variables\" must be an object"},
        {R"([{"name": 3}])", "a sidecar variable's \"name\" must be a text"},
        {R"([{"label": "x"}])", "a sidecar variable has no \"name\""},
        {R"([{"name": "a", "type": "date", "length": 0}])",
         "sidecar variable a: type \"date\" is neither numeric nor character"},
        {R"([{"name": "a", "length": 1.5}])",
         "sidecar variable a: \"length\" must be a whole number"},
        {R"([{"name": "a", "length": 0, "format": "?"}])",
         "sidecar variable a: length 0 is not 1 to 32767"},
        {R"([{"name": "a", "label": 1}])", "sidecar variable a: \"label\" must be a text"},
        {R"([{"name": "a", "format": "F8.2.1", "informat": "?"}])",
         "sidecar variable a: \"F8.2.1\" is not a format"},
        {R"([{"name": "a", "informat": "1x"}])", "sidecar variable a: \"1x\" is not a format"},
        {R"([{"name": "a"}, {"name": "A "}])", "the sidecar describes A  twice"},
    };
    for (const Case& c : cases) {
        const std::string sidecar =
            std::string(R"({"type": "corr", "variables": )") + c.variables + "}";
        EXPECT_EQ(problem("a\n1\n", sidecar), c.expect) << c.variables;
    }
}

// A declared length cuts longer texts, with a warning; without one a
// character column is as long as its longest value.
TEST(TableLoad, CharacterLengthsComeFromTheSidecarOrTheLongestValue) {
    Table t;
    std::vector<std::string> warnings;
    ASSERT_EQ(load_table("a,b\nabcdef,xy\nabc,xyz\n",
                         R"({"variables": [{"name": "a", "type": "character", "length": 4}]})", &t,
                         &warnings),
              "");
    EXPECT_EQ(t.vars[0].length, 4);
    EXPECT_EQ(t.texts[0], (std::vector<std::string>{"abcd", "abc"}));
    EXPECT_EQ(
        warnings,
        (std::vector<std::string>{"values of a longer than its length 4 were cut to that length"}));
    EXPECT_EQ(t.vars[1].type, kVarCharacter);
    EXPECT_EQ(t.vars[1].length, 3);
}

}  // namespace
}  // namespace pelox::host::data
