// Bad input as a new user types it, run through the pelox program: each case
// ends with one specific message, its return code and the exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// Estimates of one model under each of its parameter names, at the default criteria: relative to 1
// + |estimate|.
constexpr double kEstimateTol = 1e-6;

// Writes member `name` of the scratch library.
void write_member_bad_input(const std::string& name, const std::string& csv) {
    std::ofstream(scratch_dir() / (name + ".csv"), std::ios::binary) << csv;
}

// 20 rows of x1, x2, x3 = x1 + x2 (exactly: small integers), a constant c
// and a character column school.
void write_members() {
    std::string dependent = "x1,x2,x3\n", constant = "x1,x2,c\n", text = "x1,x2,school\n",
                scores = "x1,x2\n";
    for (int i = 0; i < 20; ++i) {
        const int a = (i * 7) % 11, b = (i * 5) % 13;
        dependent +=
            std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(a + b) + "\n";
        constant += std::to_string(a) + "," + std::to_string(b) + ",5\n";
        text += std::to_string(a) + "," + std::to_string(b) + "," +
                (i < 10 ? "Pasteur" : "Grant-White") + "\n";
        scores += std::to_string(a) + "," + std::to_string(b) + "\n";
    }
    write_member_bad_input("dependent", dependent);
    write_member_bad_input("constant", constant);
    write_member_bad_input("text", text);
    write_member_bad_input("scores", scores);
    write_member_bad_input("header_only", "x1,x2\n");
    write_member_bad_input("no_header", "");
    write_member_bad_input("all_missing", "x1,x2\n.,.\n.,3\n");
}

struct Message {
    int catalogue;
    int number;
    std::vector<std::string> text_args;  // the text arguments, in order
};

struct Case {
    const char* what;
    const char* program;
    int exit_code;
    const char* status;  // PELOX_RC
    Message message;
};

TEST(BadInput, EachEndsWithItsOwnMessageAndReturnCode) {
    write_members();
    const Case cases[] = {
        {"misspelt VAR variable",
         "proc pelox data=scores; var x1 x2 x22; path x1 ===> x2; run;",
         1,
         "DATA_PROBLEM",
         {352, 1456, {"", "VAR", "x22"}}},
        // The statement is right; only its data are missing.
        {"data set that does not exist",
         "proc pelox data=nosuch; path x1 ===> x2; run;",
         1,
         "DATA_PROBLEM",
         {352, 3911, {"nosuch", "DATA="}}},
        // The file's name read as a library and a member: the error says
        // which name reads the file.
        {"the file's name for the data set's name",
         "proc pelox data=scores.csv; path x1 ===> x2; run;",
         1,
         "SYNTAX_PROBLEM",
         {352,
          3911,
          {"scores.csv", "DATA=",
           "the library SCORES is not assigned (use --lib SCORES=DIR); scores.csv names the "
           "member csv of that library. To read the file scores.csv, name the data set scores, "
           "without .csv: it is read from the directory --work gives (the current one by "
           "default)"}}},
        {"file without a header line",
         "proc pelox data=no_header; path x1 ===> x2; run;",
         1,
         "DATA_PROBLEM",
         {352, 3911, {"no_header", "DATA="}}},
        {"character column on the VAR list",
         "proc pelox data=text; var x1 x2 school; path x1 ===> x2; run;",
         1,
         "DATA_PROBLEM",
         {352, 1458, {"", "VAR", "school"}}},
        {"character column named in a path",
         "proc pelox data=text; path school ===> x2; run;",
         1,
         "DATA_PROBLEM",
         {352, 1457, {"", "school"}}},
        // x3 = x1 + x2: the variable the ones before it explain is named.
        {"linearly dependent variables",
         "proc pelox data=dependent; path x1 ===> x3, x2 ===> x3; run;",
         1,
         "DATA_PROBLEM",
         {352, 2025, {"", "x3"}}},
        {"constant variable",
         "proc pelox data=constant; path x1 ===> c, x2 ===> c; run;",
         1,
         "DATA_PROBLEM",
         {352, 2013, {"", "c"}}},
        {"data set without observations",
         "proc pelox data=header_only; path x1 ===> x2; run;",
         1,
         "DATA_PROBLEM",
         {230, 5, {"WORK", "header_only"}}},
        {"no complete observation",
         "proc pelox data=all_missing; path x1 ===> x2; run;",
         1,
         "DATA_PROBLEM",
         {352, 1705, {"", "x1"}}},
        // A statement foreign to the referenced model's language counts as it
        // does in a model of its own: the step stops before any estimation.
        {"VARIANCE statement in a REFMODEL copy of a PATH model",
         "proc pelox data=scores; group 1; model 1; path x1 ===> x2; "
         "model 2 / group=1; refmodel 1; variance x1 = 2.0; run;",
         1,
         "SPEC_PROBLEM",
         {352, 2590, {"Model 2:", "PATH", "VARIANCE"}}},
        {"MATRIX statement in a REFMODEL copy of a PATH model",
         "proc pelox data=scores; group 1; model 1; path x1 ===> x2; "
         "model 2 / group=1; refmodel 1; matrix _a_ [1,1] = 0.5; run;",
         1,
         "SPEC_PROBLEM",
         {352, 2591, {"Model 2:", "PATH", "_a_"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program("bad.pelox", c.program));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], c.status) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = catalogue_messages(r, c.message.catalogue, c.message.number);
        ASSERT_EQ(found.size(), 1u) << r.log;
        std::vector<std::string> texts;
        for (const auto& a : found[0]["args"]) {
            if (a.is_string()) texts.push_back(a);
        }
        texts.resize(std::min(texts.size(), c.message.text_args.size()));
        EXPECT_EQ(texts, c.message.text_args) << r.log;
    }
}

// A parameter name of 33 characters, from any statement that names
// parameters, stops the step before the fit: it could name no column of the
// estimates data set, and no output data set is written.  32 characters are
// a name.
TEST(BadInput, ParameterNamesLongerThan32StopTheStep) {
    write_members();
    const std::string name(33, 'p');
    const struct {
        const char* what;
        std::string statements;
    } cases[] = {
        {"PATH", "path x1 ===> x2 = " + name + ";"},
        {"LINEQS", "lineqs x2 = " + name + " x1 + e2;"},
        {"RAM", "ram var = x1 x2, _A_ 2 1 " + name + ";"},
        {"FACTOR", "factor f ===> x1 x2 = 1 1; pvar x1 = " + name + ";"},
        {"COSAN", "cosan var=x1 x2, P(2,DIA); matrix P [1,1] = " + name + " v2;"},
        {"MSTRUCT", "mstruct var = x1 x2; matrix _cov_ [1,1] = " + name + " v2, [2,1] = c;"},
        {"programming statements",
         "path x1 ===> x2 = " + name + "; parameters a0 = 0.5; " + name + " = a0 * 2;"},
        {"RENAMEPARM",
         "group 1; model 1; path x1 ===> x2 = b; model 2 / group=1; refmodel 1;"
         " renameparm b = " +
             name + ";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(scratch_dir() / "long_mdl.csv");
        std::filesystem::remove(scratch_dir() / "long_est.csv");
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " +
                      write_program("long.pelox",
                                    "proc pelox data=scores outmodel=long_mdl outest=long_est; " +
                                        c.statements + " run;"));
        EXPECT_EQ(r.exit_code, 1) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = catalogue_messages(r, 352, 8419);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], nlohmann::json({name, 33, 32}));
        EXPECT_EQ(table(r, "Fit"), nullptr);
        EXPECT_FALSE(std::filesystem::exists(scratch_dir() / "long_mdl.csv"));
        EXPECT_FALSE(std::filesystem::exists(scratch_dir() / "long_est.csv"));
    }
    const PeloxRun r = run_pelox(
        "--work " + scratch_dir().string() + " " +
        write_program("long.pelox", "proc pelox data=scores outest=long_est; path x1 ===> x2 = " +
                                        std::string(32, 'p') + "; run;"));
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_TRUE(std::filesystem::exists(scratch_dir() / "long_est.csv"));
}

// Programming statements whose expression trees would be deeper than the
// statement compiler walks: a long chain of operators and deeply nested
// parentheses each end the step with their message and the status line,
// never with a crash.
TEST(BadInput, OverlongOrOverdeepExpressionsEndTheStepCleanly) {
    write_members();
    std::string chain = "a";
    for (int i = 1; i < 50000; ++i) chain += " + a";
    const std::string nested = std::string(1000, '(') + "a" + std::string(1000, ')');
    const std::pair<std::string, int> cases[] = {{chain, 8300}, {nested, 3966}};
    for (const auto& [expression, number] : cases) {
        SCOPED_TRACE(number);
        const std::string program =
            "proc pelox data=scores; path x1 ===> x2 = b;\nb = " + expression + ";\nrun;\n";
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program("deep.pelox", program));
        EXPECT_EQ(r.exit_code, 1) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = catalogue_messages(r, 352, number);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"][0], 2) << "the line of the statement";
        EXPECT_NE(r.log.find("ended: PELOX_RC=SPEC_PROBLEM"), std::string::npos) << r.log;
    }
}

// The estimates of a step's path coefficients and variances, in table
// order, and its number of parameters.
std::vector<double> path_estimates(const PeloxRun& r) {
    std::vector<double> out;
    for (const auto& t : r.json["steps"][0]["output"]["objects"]) {
        if (!t.contains("rows")) continue;  // a folder
        const std::string name = t.value("name", "");
        if (name == "PATHList") {
            for (const auto& row : t["rows"]) out.push_back(row[5].get<double>());
        } else if (name == "PATHVarParms") {
            for (const auto& row : t["rows"]) out.push_back(row[3].get<double>());
        } else if (name == "Fit") {
            for (const auto& row : t["rows"]) {
                if (row[2] == "Number of Parameters") out.push_back(row[3].get<double>());
            }
        }
    }
    return out;
}

// A parameter name the user writes that a generated name would also take
// (a default "_Add", an automatic "_Parm", a prefix request's number) keeps
// its own parameter: the fit equals that of the same model with the user's
// parameter named otherwise.
TEST(BadInput, UserNamesNeverMergeWithGeneratedNames) {
    write_members();
    auto run = [](const std::string& statements) {
        return run_pelox("--work " + scratch_dir().string() + " " +
                         write_program("names.pelox", "proc pelox data=scores gconv=1e-12; " +
                                                          statements + " run;"));
    };
    const PeloxRun reference = run("path x1 ===> x2 = b; pvar x1;");
    ASSERT_TRUE(reference.json.is_object()) << reference.log;
    const std::vector<double> expected = path_estimates(reference);
    ASSERT_EQ(expected.size(), 4u) << reference.log;
    for (const char* statements :
         {"path x1 ===> x2 = _Add1; pvar x1;", "path x1 ===> x2 = _parm1; pvar x1;",
          "path x1 ===> x2 = c1; pvar x1 = c__;"}) {
        SCOPED_TRACE(statements);
        const PeloxRun r = run(statements);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        const std::vector<double> got = path_estimates(r);
        ASSERT_EQ(got.size(), expected.size()) << r.log;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], expected[k], kEstimateTol * (1 + std::abs(expected[k])));
    }
}

// Five parameters for the three moments of two variables: the set-up warns
// that the model is not identified, and the estimation reports the singular
// information matrix in its status.
TEST(BadInput, MoreParametersThanMomentsIsReported) {
    write_members();
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " +
                  write_program("bad.pelox",
                                "proc pelox data=scores; path x1 ===> x2, x2 ===> x1; "
                                "pcov x1 x2; run;"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto found = catalogue_messages(r, 352, 2162);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"], (nlohmann::json::array({5, 3})));
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_HESS"], "HESS_MP") << r.log;
    EXPECT_FALSE(catalogue_messages(r, 352, 2660).empty()) << r.log;
}

// A value that holds a line break or a NUL (a quoted CSV cell, an escape in
// a sidecar) is shown escaped in the log: the message stays one line with
// its severity, whole to its end; the report keeps the value as it is.
TEST(BadInput, ControlCharactersInValuesStayOnTheirLogLine) {
    const std::string by_program =
        write_program("by_break.pelox",
                      "proc pelox data=by_break method=ml;\n by g;\n path x1 ===> x4, x4 ===> "
                      "x2;\nrun;\n");
    write_member_bad_input("by_break",
                           "g,x1,x4,x2\n\"line1\nline2\",1,2,3\nok,1,2,3\nok,2,3,5\n"
                           "ok,3,1,2\nok,5,2,1\n");
    PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " + by_program);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    auto found = catalogue_messages(r, 352, 8860);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"][1], "g=line1\nline2");
    EXPECT_NE(r.log.find("\nERROR: BY group 1 (g=line1\\nline2) is not analysed"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("\nline2"), std::string::npos) << r.log;

    // The TYPE of a sidecar with a NUL in it: the whole message, to its end.
    write_member_bad_input("nul_type", "_TYPE_,_NAME_,x1,x2\nN,,20,20\nCOV,x1,2,1\nCOV,x2,1,3\n");
    std::ofstream(scratch_dir() / "nul_type.meta.json") << R"({"type": "CO\u0000V"})";
    const std::string type_program = write_program(
        "nul_type.pelox", "proc pelox data=nul_type method=ml;\n path x1 ===> x2;\nrun;\n");
    r = run_pelox("--work " + scratch_dir().string() + " " + type_program);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    found = catalogue_messages(r, 352, 8902);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"][5], std::string("CO\0V", 4));
    const size_t line = r.log.find("ERROR: The data set WORK.nul_type holds the rows of a COV");
    ASSERT_NE(line, std::string::npos) << r.log;
    const std::string text = r.log.substr(line, r.log.find('\n', line) - line);
    EXPECT_NE(text.find("its TYPE CO\\x00V is no matrix type"), std::string::npos) << text;
    EXPECT_NE(text.find("rename the variable _TYPE_."), std::string::npos) << text;
}

// Bytes a terminal would act on, or could not show, reach the log as
// escapes: a NUL in a program (once shown as "?", like a "?" the program
// may hold) and, from a CSV header, bytes that are no UTF-8 and a C1
// control (U+009B opens a terminal command), in the note on the column that
// such a header leaves out.
TEST(BadInput, BytesATerminalWouldActOnAreShownEscaped) {
    write_members();
    using namespace std::string_literals;
    const std::string nul =
        write_program("nul.pelox", "proc pelox data=scores;\n path x1 ===> x2\0;\nrun;\n"s);
    PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " + nul);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SYNTAX_PROBLEM") << r.log;
    auto found = catalogue_messages(r, 352, 3919);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"][2], "\\x00");
    EXPECT_NE(r.log.find("the character \"\\x00\" (U+0000) cannot stand"), std::string::npos)
        << r.log;

    write_member_bad_input("odd_header",
                           "x1,x\xFF\xC2\x9B"
                           "2\n1,2\n2,3\n3,5\n");
    r = run_pelox("--work " + scratch_dir().string() + " " +
                  write_program("odd.pelox", "proc pelox data=odd_header; path x1 ===> x2; run;"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    constexpr int kHeaderNameLeftOut = 130;
    EXPECT_EQ(catalogue_messages(r, 230, kHeaderNameLeftOut).size(), 1u) << r.log;
    EXPECT_NE(r.log.find("\"x\\xFF\\xC2\\x9B2\""), std::string::npos) << r.log;
    for (const char raw : {'\xFF', '\x9B'}) EXPECT_EQ(r.log.find(raw), std::string::npos) << r.log;

    // A right-to-left override (U+202E) would show the rest of the line
    // turned around: it is written as its code point.
    write_member_bad_input("bidi_header",
                           "x1,x\xE2\x80\xAE"
                           "2\n1,2\n2,3\n3,5\n");
    r = run_pelox(
        "--work " + scratch_dir().string() + " " +
        write_program("bidi.pelox", "proc pelox data=bidi_header; path x1 ===> x2; run;"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(catalogue_messages(r, 230, kHeaderNameLeftOut).size(), 1u) << r.log;
    EXPECT_NE(r.log.find("\"x\\u202E2\""), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("\xE2\x80\xAE"), std::string::npos) << r.log;
}

// Labels with controls in them (a variable's label in a data set's
// description, a group's and a structural equation's label in a program)
// reach the listing as the log shows them: nothing a terminal acts on
// (ESC sequences that clear the screen and set the window's title, BEL,
// CR, a C1 control, a right-to-left override) and no line break that splits
// a row.  The HTML report blanks DEL and C1 controls and writes the override
// as its code point; the JSON report keeps the labels as they are.
TEST(BadInput, ControlsInLabelsReachTheListingAndTheHtmlReportEscaped) {
    const std::filesystem::path dir = library_with_holzinger(scratch_dir() / "label_controls");
    std::ofstream(dir / "hs.meta.json", std::ios::binary)
        << R"({"variables": [{"name": "x1", "label": )"
        << R"("L1A\u001b[2J\u001b]0;title\u0007B\rC\nD\u202eE\u0085F\u0000G\u007fH"}]})";
    const std::string controls =
        "\x1B[2J\x1B]0;title\x07"
        "B\rC\nD\xE2\x80\xAE"
        "E\xC2\x85"
        "F\x7F";
    const std::string program = write_program(
        "label_controls.pelox", "proc pelox method=ml;\n group 1 / data=hs label='GA" + controls +
                                    "G';\n model 1 / group=1;\n path x1 ===> x4, x4 ===> x2;\n "
                                    "structeq x4 x2 / label='SA" +
                                    controls + "G';\nrun;\n");
    const std::filesystem::path html = dir / "out.html";
    const PeloxRun r =
        run_pelox("--work " + dir.string() + " --html " + html.string() + " " + program);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const std::string listing = read_file(scratch_dir() / "listing.txt");
    const std::string shown = "\\x1B[2J\\x1B]0;title\\x07B\\rC\\nD\\u202EE\\xC2\\x85F\\x7F";
    for (const std::string& label : {"L1A" + std::string("\\x1B[2J\\x1B]0;title\\x07B\\rC\\nD"
                                                         "\\u202EE\\xC2\\x85F\\x00G\\x7FH"),
                                     "GA" + shown + "G", "SA" + shown + "G"})
        EXPECT_NE(listing.find(label), std::string::npos) << label << "\n" << listing;
    // The variable's row of the simple statistics stays one line.
    const size_t label_at = listing.find("L1A\\x1B");
    ASSERT_NE(label_at, std::string::npos);
    const size_t row = listing.rfind('\n', label_at) + 1;
    const std::string row_text = listing.substr(row, listing.find('\n', label_at) - row);
    EXPECT_NE(row_text.find("x1"), std::string::npos) << row_text;
    EXPECT_NE(row_text.find("4.9"), std::string::npos) << row_text;  // the mean of x1

    // Bytes that act: C0 controls but the line feed, DEL, C1 controls and
    // the bidirectional override.
    const auto acting = [](const std::string& text, bool html_text) {
        std::vector<std::string> found;
        for (size_t i = 0; i < text.size(); ++i) {
            const auto u = static_cast<unsigned char>(text[i]);
            if ((u < 0x20 && u != '\n' && !(html_text && u == '\t')) || u == 0x7F)
                found.push_back("byte " + std::to_string(u) + " at " + std::to_string(i));
            if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
                found.push_back("C1 at " + std::to_string(i));
            if (text.compare(i, 3, "\xE2\x80\xAE") == 0)
                found.push_back("override at " + std::to_string(i));
        }
        return found;
    };
    EXPECT_EQ(acting(listing, false), std::vector<std::string>{});
    const std::string report = read_file(html);
    EXPECT_EQ(acting(report, true), std::vector<std::string>{});
    EXPECT_NE(report.find("D\\u202EE"), std::string::npos);

    // The JSON report holds the labels as data, unchanged.
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_NE(r.json.dump().find("\\u001b[2J"), std::string::npos);
}

// A character a statement cannot hold is named as the user typed it, whole,
// with its code point, not by the first byte of its encoding; a byte that
// is no UTF-8 is named as a byte.
TEST(BadInput, ACharacterAStatementCannotHoldIsNamedWithItsCodePoint) {
    write_members();
    const struct {
        const char* what;
        const char* statement;
        const char* shown;
        const char* code;
    } cases[] = {
        {"an accented letter", " path x1 ===> caf\xC3\xA9;\n", "caf\xC3\xA9", "U+00E9"},
        {"an em dash", " path x1 ===> x2 \xE2\x80\x94 x3;\n", "\xE2\x80\x94", "U+2014"},
        {"a byte that is no UTF-8", " path x1 ===> x2 \xFF;\n", "\\xFF",
         "the byte 0xFF, which is no UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " +
                      write_program("character.pelox", std::string("proc pelox data=scores;\n") +
                                                           c.statement + "run;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SYNTAX_PROBLEM") << r.log;
        const auto found = catalogue_messages(r, 352, 3919);
        ASSERT_EQ(found.size(), 1u) << r.log;
        const nlohmann::json& args = found[0]["args"];
        // The character as written, after the line and column.
        const std::string character = args[2];
        EXPECT_NE(std::string(c.shown).find(character), std::string::npos) << character;
        EXPECT_EQ(args[3], c.code);
        EXPECT_NE(r.log.find(std::string("(") + c.code + ") cannot stand"), std::string::npos)
            << r.log;
    }
}

// A scratch file that cannot be made (TMPDIR a folder that does not exist,
// or a file) stops the step with the host's error, which says where and
// why, and a second line in words: no raw status code of a host service.
// Both name TMPDIR, the cause, which nothing else the run says leads to;
// so does the usage error of a report that is put together there (one
// written into a device).
TEST(BadInput, AStepStoppedByAHostServiceSaysWhatFailedInWords) {
    write_members();
    const std::string program = write_program(
        "scratch.pelox", "proc pelox data=dependent method=wls;\n path x1 ===> x2;\nrun;\n");
    const std::filesystem::path dir = scratch_dir(), json = dir / "scratch.json",
                                err = dir / "scratch_errors.txt";
    const char* const old = std::getenv("TMPDIR");
    const std::string kept = old != nullptr ? old : "";
    for (const std::filesystem::path& tmpdir : {dir / "no-such-folder", dir / "dependent.csv"}) {
        SCOPED_TRACE(tmpdir);
        std::filesystem::remove(json);
        // The started pelox takes TMPDIR from this process's environment.
        const auto run_with_tmpdir = [&](const std::string& report) {
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            EXPECT_GE(err_fd, 0);
            setenv("TMPDIR", tmpdir.c_str(), 1);
            const pid_t pid =
                start_pelox({"--work", dir.string(), "--json", report, program}, {}, {-1, err_fd});
            if (old != nullptr)
                setenv("TMPDIR", kept.c_str(), 1);
            else
                unsetenv("TMPDIR");
            close(err_fd);
            EXPECT_GT(pid, 0);
            return pid > 0 ? exit_status(pid) : -1;
        };
        const std::string named = "the temporary directory TMPDIR=" + tmpdir.string() +
                                  " cannot be used (cannot create a temporary file in " +
                                  tmpdir.string() + ": ";
        EXPECT_EQ(run_with_tmpdir(json.string()), 1);
        const std::string log = read_file(err);
        const PeloxRun r{1, log, parse_json(read_file(json))};
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto scratch = catalogue_messages(r, 230, 107);
        ASSERT_EQ(scratch.size(), 1u) << log;
        EXPECT_EQ(scratch[0]["args"][1].get<std::string>().rfind(named, 0), 0u) << log;
        EXPECT_NE(log.find("set TMPDIR to a directory that exists and can be written"),
                  std::string::npos)
            << log;
        EXPECT_EQ(catalogue_messages(r, 210, 8530).size(), 1u) << log;
        EXPECT_EQ(log.find("status 0x"), std::string::npos) << log;
        EXPECT_EQ(run_with_tmpdir("/dev/null"), 2);
        EXPECT_EQ(read_file(err).rfind("pelox: --json /dev/null: " + named, 0), 0u)
            << read_file(err);
    }
}

// A diagram label is held in 255 bytes: a longer one is refused as a label
// with its length in bytes (two for each of these letters), not as a name
// longer than 255 characters; one that fits is drawn.
TEST(BadInput, DiagramLabelsAreMeasuredInBytes) {
    write_members();
    std::string fits, too_long;
    for (int k = 0; k < 127; ++k) fits += "\xC3\xA9";
    for (int k = 0; k < 250; ++k) too_long += "\xC3\xA9";
    auto run = [](const std::string& label) {
        return run_pelox("--work " + scratch_dir().string() + " " +
                         write_program("label.pelox",
                                       "proc pelox data=scores;\n path x1 ===> x2;\n"
                                       " pathdiagram label=[x1=\"" +
                                           label + "\"];\nrun;\n"));
    };
    PeloxRun r = run(too_long);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SYNTAX_PROBLEM") << r.log;
    EXPECT_TRUE(catalogue_messages(r, 352, 3909).empty()) << r.log;
    const auto found = catalogue_messages(r, 352, 3929);
    ASSERT_EQ(found.size(), 1u) << r.log;
    const nlohmann::json& args = found[0]["args"];
    EXPECT_EQ(args[2], too_long.substr(0, 40) + "...");
    EXPECT_EQ(args[3], "x1");
    EXPECT_EQ(args[4], 500);
    EXPECT_EQ(args[5], 255);
    r = run(fits);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
}

}  // namespace
// A statement the model's language does not read, in a plain model or in one
// defined by REFMODEL, is an error: the model would otherwise be fitted
// without what the user wrote.  Every language counts it alike.
TEST(BadInput, StatementsOfAnotherLanguageStopTheStep) {
    const std::string two_groups =
        "proc pelox method=ml; group 1 / data=holzinger_swineford_1939;"
        " group 2 / data=holzinger_swineford_1939; model 1 / group=1; ";
    const struct {
        const char* what;
        std::string program;
        int message;
    } cases[] = {
        {"PATH with VARIANCE",
         "proc pelox data=holzinger_swineford_1939; var x1-x3;"
         " path x1 ===> x2, x2 ===> x3; variance x1 = v1;",
         2590},
        {"exploratory FACTOR with COV",
         "proc pelox data=holzinger_swineford_1939; var x1-x6; factor n=2;"
         " cov Factor1 Factor2;",
         2590},
        {"LINEQS REFMODEL with PVAR",
         two_groups + "lineqs x2 = b x1 + e2; model 2 / group=2; refmodel 1; pvar x1 = 1.;", 2590},
        {"FACTOR REFMODEL with a MATRIX statement",
         two_groups + "factor f ===> x1-x3; model 2 / group=2; refmodel 1;"
                      " matrix _cov_ [1,1] = 1.;",
         2591},
        {"LISMOD REFMODEL with PVAR",
         two_groups + "lismod xvar = x1-x3, xivar = f; matrix _lambdax_ [1,1] = 1., [2,1], [3,1];"
                      " model 2 / group=2; refmodel 1; pvar x1 = 1.;",
         2590},
        {"COSAN REFMODEL with PVAR",
         two_groups + "cosan var=x1-x3, F(1) * P(1,SYM) + U(3,DIA);"
                      " matrix F [1 to 3, 1] = 1 l2 l3; matrix P [1,1] = p;"
                      " matrix U [1,1] = u1-u3; model 2 / group=2; refmodel 1; pvar x1 = 3;",
         2590},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                     write_program("other_language", c.program + " run;"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_GE(messages(r, c.message).size(), 1u) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
    }
}

}  // namespace pelox::test
