// A misspelt statement, option or value, as a user types it: the syntax
// error keeps its own text and arguments, and the note right after it names
// what was probably meant or lists the values the option accepts.  The step
// ends as any syntax error ends it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

struct Expected {
    int number;
    std::vector<nlohmann::json> args;  // every argument, in order
};

struct MisspeltNamesCase {
    const char* what;
    const char* statements;  // between the PROC statement's options and RUN
    const char* proc_options;
    Expected error;
    Expected note;
};

// The statements of the first step, in log order.
std::vector<nlohmann::json> step_log(const PeloxRun& r) {
    std::vector<nlohmann::json> out;
    for (const auto& m : r.json["steps"][0]["messages"]) out.push_back(m);
    return out;
}

// A case's program run, the first step's log, and the place of the case's
// error in it (the log's size when it is not there).
struct MisspeltRun {
    PeloxRun run;
    std::vector<nlohmann::json> log;
    size_t at;
};
MisspeltRun run_misspelt(const MisspeltNamesCase& c) {
    const std::string program = std::string("proc pelox data=holzinger_swineford_1939 ") +
                                c.proc_options + ";\n" + c.statements + "\nrun;\n";
    MisspeltRun m{run_pelox("--work " + source_path("examples/data") + " " +
                            write_program("misspelt.pelox", program)),
                  {},
                  0};
    if (m.run.json.is_object()) m.log = step_log(m.run);
    m.at = m.log.size();
    for (size_t k = 0; k < m.log.size(); ++k) {
        if (m.log[k]["catalogue"] == 352 && m.log[k]["number"] == c.error.number) m.at = k;
    }
    return m;
}

// A case's step ends as a syntax error ends it, with the case's error and,
// right after it, its note, each with every argument.
void expect_error_and_note(const MisspeltNamesCase& c) {
    SCOPED_TRACE(c.what);
    const MisspeltRun m = run_misspelt(c);
    const PeloxRun& r = m.run;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SYNTAX_PROBLEM") << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const std::vector<nlohmann::json>& log = m.log;
    ASSERT_LT(m.at + 1, log.size()) << r.log;
    EXPECT_EQ(log[m.at]["args"], nlohmann::json(c.error.args)) << r.log;
    EXPECT_EQ(log[m.at + 1]["catalogue"], 352);
    EXPECT_EQ(log[m.at + 1]["number"], c.note.number) << r.log;
    EXPECT_EQ(log[m.at + 1]["severity"], "note");
    EXPECT_EQ(log[m.at + 1]["args"], nlohmann::json(c.note.args)) << r.log;
}

TEST(MisspeltNames, TheErrorIsFollowedByANoteOnWhatWasMeant) {
    const MisspeltNamesCase cases[] = {
        {"misspelt PROC option",
         "path x1 ===> x4;",
         "mehtod=ml",
         {3901, {1, 42, "mehtod", "PROC"}},
         {8700, {"PROC", "mehtod", "METHOD, LINESEARCH or TECHNIQUE"}}},
        {"abbreviated PROC option",
         "path x1 ===> x4;",
         "modif",
         {3901, {1, 42, "modif", "PROC"}},
         {8700, {"PROC", "modif", "MODIFICATION"}}},
        {"PROC option spelt like none",
         "path x1 ===> x4;",
         "zqxjv=3",
         {3901, {1, 42, "zqxjv", "PROC"}},
         {8701, {"PROC", "zqxjv"}}},
        {"bad METHOD= value",
         "path x1 ===> x4;",
         "method=mll",
         {3905, {1, 49, "mll", "METHOD"}},
         {8702,
          {"METHOD",
           "NONE, ULS, GLS, ML, LSGLS, LSML, DWLS, LSDWLS, FIML, LSFIML, WLS, LSWLS or "
           "MXLIRLS"}}},
        {"bad VARDEF= value",
         "path x1 ===> x4;",
         "vardef=nminus1",
         {3905, {1, 49, "nminus1", "VARDEF"}},
         {8702, {"VARDEF", "DF, N, WEIGHT, WGT or WDF"}}},
        {"misspelt statement",
         "pathh x1 ===> x4;",
         "",
         {3912, {2, 1, "pathh"}},
         {8705, {"pathh", "PATH"}}},
        {"statement spelt like none",
         "zqxjv x1 x4;",
         "",
         {3912, {2, 1, "zqxjv"}},
         {8706, {"zqxjv"}}},
        {"misspelt MODEL option",
         "group 1; model 1 / grup=1; path x1 ===> x4;",
         "",
         {3901, {2, 20, "grup", "MODEL"}},
         {8700, {"MODEL", "grup", "GROUP"}}},
        {"misspelt GROUP option",
         "group 1 / lable='all'; path x1 ===> x4;",
         "",
         {3901, {2, 11, "lable", "GROUP"}},
         {8700, {"GROUP", "lable", "LABEL"}}},
        {"misspelt PATHDIAGRAM option",
         "path x1 ===> x4; pathdiagram diagrm=all;",
         "",
         {3901, {2, 30, "diagrm", "PATHDIAGRAM"}},
         {8700, {"PATHDIAGRAM", "diagrm", "DIAGRAM"}}},
        {"PROC option on a GROUP statement",
         "group 1 / method=ml; path x1 ===> x4;",
         "",
         {3901, {2, 11, "method", "GROUP"}},
         {8931, {"method", "PROC", "GROUP"}}},
        {"FITINDEX option on the PROC statement",
         "path x1 ===> x4;",
         "offlist=[gfi]",
         {3901, {1, 42, "offlist", "PROC"}},
         {8931, {"offlist", "FITINDEX", "PROC"}}},
        {"bad LMTESTS region, one of many",
         "path x1 ===> x4; lmtests set1 = [pahts];",
         "",
         {3905, {2, 34, "pahts", "an LMTESTS region"}},
         {8703, {"an LMTESTS region", "pahts", "PATHS", 65}}},
    };
    for (const MisspeltNamesCase& c : cases) expect_error_and_note(c);
}

// lavaan's model syntax and option names where pelox expects its own: after
// the error a note gives the line as pelox writes it, with the user's own
// names (or, for a line of another form, an example of its kind), and the
// pelox form of a defined parameter and of the estimator option.
TEST(MisspeltNames, LavaanLinesAreAnsweredInPeloxsWay) {
    const char* const kArrow = "an arrow (->, <-, <->)";
    const MisspeltNamesCase cases[] = {
        {"=~ in PATH",
         "path speed =~ x7 + x8 + x9;",
         "",
         {3900, {2, 12, "=", kArrow}},
         {8940, {"path", "speed ===> x7 x8 x9 = 1.0 l2 l3"}}},
        {"~~ in PATH",
         "path x1 ~~ x2;",
         "",
         {3900, {2, 9, "~", kArrow}},
         {8941, {"pcov", "x1 x2"}}},
        {"~~ in PCOV",
         "path x1 ===> x4; pcov x1 ~~ x2;",
         "",
         {3900, {2, 26, "~", "\";\""}},
         {8941, {"pcov", "x1 x2"}}},
        {"~ in PATH",
         "path x4 ~ x1;",
         "",
         {3900, {2, 9, "~", kArrow}},
         {8942, {"path", "x4 <=== x1"}}},
        {"=~ after a path of the list",
         "path x1 ===> x4, visual =~ x1 + l2*x2 + l3*x3;",
         "",
         {3900, {2, 25, "=", kArrow}},
         {8940, {"path", "visual ===> x1 x2 x3 = 1.0 l2 l3"}}},
        // The lines as they stand in lavaan's model string, without PATH: no
        // statement of either kind ("=~" is no assignment of NOT).
        {"=~ alone",
         "speed =~ x7 + x8 + x9;",
         "",
         {3912, {2, 1, "speed"}},
         {8940, {"path", "speed ===> x7 x8 x9 = 1.0 l2 l3"}}},
        {"a lavaan model string pasted without semicolons",
         "visual =~ x1 + x2 + x3\n   textual =~ x4 + x5 + x6;",
         "",
         {3912, {2, 1, "visual"}},
         {8940, {"path", "visual ===> x1 x2 x3 = 1.0 l2 l3"}}},
        {"=~ alone, unspaced",
         "visual=~x1+x2+x3;",
         "",
         {3912, {2, 1, "visual"}},
         {8940, {"path", "visual ===> x1 x2 x3 = 1.0 l2 l3"}}},
        {"~~ alone",
         "path visual ===> x1-x3 = 1.0; x1 ~~ x1;",
         "",
         {3912, {2, 31, "x1"}},
         {8941, {"pvar", "x1"}}},
        {"~ alone", "x4 ~ x1 + x2;", "", {3912, {2, 1, "x4"}}, {8942, {"path", "x4 <=== x1 x2"}}},
        {"~ alone, two outcomes",
         "x4 + x5 ~ x1;",
         "",
         {3912, {2, 1, "x4"}},
         {8942, {"path", "x4 x5 <=== x1"}}},
        {"an intercept", "x4 ~ 1;", "", {3912, {2, 1, "x4"}}, {8942, {"mean", "x4"}}},
        // Lines of forms the note cannot rewrite: an example of the kind.
        // NA* frees a loading, the first one too.
        {"=~ with NA*",
         "f =~ NA*x1 + x2;",
         "",
         {3912, {2, 1, "f"}},
         {8940, {"path", "f ===> x1 x2 = l1 l2"}}},
        // start() gives a start value, in the line's own names; c(), values
        // for each group, is left out and said so.
        {"~~ with start()",
         "x1 ~~ start(0.5)*x2;",
         "",
         {3912, {2, 1, "x1"}},
         {8941, {"pcov", "x1 x2 = (0.5)"}}},
        {"=~ with start()",
         "speed =~ x7 + start(0.8)*x8 + x9;",
         "",
         {3912, {2, 1, "speed"}},
         {8940, {"path", "speed ===> x7 x8 x9 = 1.0 l2(0.8) l3"}}},
        {"=~ with c()",
         "visual =~ c(1, NA)*x1 + x2 + x3;",
         "",
         {3912, {2, 1, "visual"}},
         {8961, {"path", "visual ===> x1 x2 x3 = 1.0 l2 l3"}}},
        {"=~ of another form", "f =~ x1 + x2 + 2;", "", {3912, {2, 1, "f"}}, {8935, {}}},
        {"~ with an intercept and a predictor",
         "x4 ~ 1 + x1;",
         "",
         {3912, {2, 1, "x4"}},
         {8937, {}}},
        {":= alone",
         "path x1 ===> x4 = a, x4 ===> x2 = b; ind := a*b;",
         "",
         {3912, {2, 38, "ind"}},
         {8943, {"ind", "a*b"}}},
        {"ESTIMATOR= on the PROC statement",
         "path x1 ===> x4;",
         "estimator=ml",
         {3901, {1, 42, "estimator", "PROC"}},
         {8944, {}}},
        {"MISSING= on the PROC statement",
         "path x1 ===> x4;",
         "missing=fiml",
         {3901, {1, 42, "missing", "PROC"}},
         {8950, {}}},
        {"std.lv on the PROC statement",
         "path x1 ===> x4;",
         "std.lv",
         {3901, {1, 42, "std", "PROC"}},
         {8951, {}}},
        {"MEANSTRUCTURE on the PROC statement",
         "path x1 ===> x4;",
         "meanstructure",
         {3901, {1, 42, "meanstructure", "PROC"}},
         {8952, {}}},
        {"ORTHOGONAL on the PROC statement",
         "path x1 ===> x4;",
         "orthogonal",
         {3901, {1, 42, "orthogonal", "PROC"}},
         {8953, {}}},
        {"GROUP= on the PROC statement",
         "path x1 ===> x4;",
         "group=school",
         {3901, {1, 42, "group", "PROC"}},
         {8954, {}}},
        {"LIKELIHOOD= on the PROC statement",
         "path x1 ===> x4;",
         "likelihood=wishart",
         {3901, {1, 42, "likelihood", "PROC"}},
         {8967, {}}},
        {"fixed.x on the PROC statement",
         "path x1 ===> x4;",
         "fixed.x=false",
         {3901, {1, 42, "fixed", "PROC"}},
         {8968, {}}},
        // SE is pelox's option too, one that takes no value.
        {"se=robust on the PROC statement",
         "path x1 ===> x4;",
         "se=robust",
         {3924, {1, 44, "STDERR"}},
         {8969, {}}},
        {"a variable for GROUP= of the MODEL statement",
         "model 1 / group=school;\n path x1 ===> x4;",
         "",
         {3900, {2, 17, "school", "a number"}},
         {8955, {"school"}}},
        // lavaan's constraint lines, read before any programming statement.
        {"== alone",
         "path x1 ===> x4 = b1;\nb1 == b2;",
         "",
         {3912, {3, 1, "b1"}},
         {8958, {"b1", "b2"}}},
        {"== in a model string without semicolons",
         "path x1 ===> x4 = b1;\nb1 == b2\n b1 > 0;",
         "",
         {3912, {3, 1, "b1"}},
         {8958, {"b1", "b2"}}},
        {"> alone", "pvar x1 = th1;\nth1 > 0;", "", {3912, {3, 1, "th1"}}, {8959, {"th1 > 0"}}},
        // R's and C++'s comments.
        {"# as a comment",
         "# the model\npath x1 ===> x4;",
         "",
         {3919, {2, 1, "#", "U+0023"}},
         {8956, {}}},
        {"// as a comment", "path x1 ===> x4; // the model", "", {3912, {2, 18, "/"}}, {8957, {}}},
    };
    for (const MisspeltNamesCase& c : cases) expect_error_and_note(c);
    // An "=" that is no lavaan operator gets no such note.
    const auto lavaan_note = [](const nlohmann::json& m) {
        const int n = m["number"];
        return (n >= 8935 && n <= 8937) || (n >= 8940 && n <= 8944) || (n >= 8950 && n <= 8961) ||
               (n >= 8967 && n <= 8969);
    };
    const MisspeltRun plain = run_misspelt({"= in PATH", "path visual = x1;", "", {3900, {}}, {}});
    for (const nlohmann::json& m : plain.log) EXPECT_FALSE(lavaan_note(m)) << plain.run.log;
    EXPECT_LT(plain.at, plain.log.size()) << plain.run.log;
    // A programming statement that assigns NOT x ("= ~x", apart) stays one.
    const MisspeltRun negation =
        run_misspelt({"= ~ apart", "path x1 ===> x4; y = ~ x1;", "", {3912, {}}, {}});
    EXPECT_EQ(negation.at, negation.log.size()) << negation.run.log;
    for (const nlohmann::json& m : negation.log) EXPECT_FALSE(lavaan_note(m)) << negation.run.log;
}

// The notes' entries, joined as they say (one statement of each kind, its
// entries separated by commas), run as they stand and fit lavaan's model:
// no second PATH statement, no note on unnamed parameters, and lavaan's
// NA* a free loading, not a fixed one or a parameter named NA.
TEST(MisspeltNames, LavaanLinesJoinedAsTheNotesSayFitLavaansModel) {
    const struct {
        const char* what;
        const char* lines;
        double chisq;  // lavaan 0.6.14, cfa(likelihood = "wishart"), six decimals
        int df;
    } cases[] = {
        {"three factors and a residual covariance",
         "visual =~ x1 + x2 + x3;\n textual =~ x4 + x5 + x6;\n speed =~ x7 + x8 + x9;\n"
         " x7 ~~ x8;",
         53.095252, 23},
        {"std.lv written with NA* and a fixed variance",
         "visual =~ NA*x1 + x2 + x3;\n textual =~ NA*x4 + x5 + x6;\n visual ~~ 1*visual;\n"
         " textual ~~ 1*textual;",
         24.280369, 8},
        {"NA* on a later indicator", "visual =~ x2 + NA*x1 + x3;\n textual =~ x5 + NA*x4 + x6;",
         24.280369, 8},
        {"start values",
         "visual =~ x1 + start(0.5)*x2 + x3;\n textual =~ x4 + x5 + x6;\n"
         " speed =~ x7 + x8 + start(1.2)*x9;\n x7 ~~ start(0.3)*x8;",
         53.095252, 23},
    };
    const std::string work = "--work " + source_path("examples/data") + " ";
    const std::string proc = "proc pelox data=holzinger_swineford_1939 method=ml;\n ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun pasted =
            run_pelox(work + write_program("pasted.pelox", proc + c.lines + "\nrun;\n"));
        ASSERT_TRUE(pasted.json.is_object()) << pasted.log;
        // The entries of each statement, in the order of the notes.
        std::map<std::string, std::string> statements;
        for (const auto& m : pasted.json["steps"][0]["messages"]) {
            const int n = m["number"];
            if (m["catalogue"] != 352 || n < 8940 || n > 8942) continue;
            std::string& entries = statements[m["args"][0].get<std::string>()];
            entries += (entries.empty() ? "" : ", ") + m["args"][1].get<std::string>();
        }
        ASSERT_FALSE(statements.empty()) << pasted.log;
        std::string program = proc;
        for (const auto& [statement, entries] : statements)
            program += statement + " " + entries + ";\n ";
        const PeloxRun joined = run_pelox(work + write_program("joined.pelox", program + "run;\n"));
        EXPECT_EQ(joined.exit_code, 0) << program << joined.log;
        constexpr int kFewerSpecifications = 2225;
        for (const auto& m : joined.json["steps"][0]["messages"]) {
            EXPECT_NE(m["severity"], "warning") << program << joined.log;
            EXPECT_NE(m["number"], kFewerSpecifications) << program << joined.log;
        }
        // Within lavaan's printed digits: both fits converged at the default criteria.
        EXPECT_NEAR(fit_value(joined, 203), c.chisq, 2e-6 * c.chisq) << program;
        EXPECT_EQ(fit_value(joined, 204), c.df) << program;
    }
}

// The notes' lines pasted one after the other, each its own PATH statement,
// are refused with the error that says how to join them (the statement's
// name its argument); a "#" comment before the first submission is a usage
// error that says how pelox writes comments.
TEST(MisspeltNames, PastedNotesAndCommentsOutsideTheStepSayWhatToWrite) {
    const std::string work = "--work " + source_path("examples/data") + " ";
    const PeloxRun pasted =
        run_pelox(work + write_program("pasted_notes.pelox",
                                       "proc pelox data=holzinger_swineford_1939 method=ml;\n"
                                       " path visual ===> x1 x2 x3 = 1.0 l2 l3;\n"
                                       " path textual ===> x4 x5 x6 = 1.0 l5 l6;\nrun;\n"));
    ASSERT_TRUE(pasted.json.is_object()) << pasted.log;
    EXPECT_EQ(pasted.exit_code, 1) << pasted.log;
    EXPECT_EQ(pasted.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << pasted.log;
    constexpr int kSecondStatement = 1587;
    const auto second = step_messages(pasted, 0, kSecondStatement);
    ASSERT_EQ(second.size(), 1u) << pasted.log;
    EXPECT_EQ(second[0]["args"], nlohmann::json::array({"", "PATH"}));
    EXPECT_NE(pasted.log.find("joined by commas: path f1 ===> x1 x2 x3 = 1.0 l2 l3, f2 ===>"),
              std::string::npos)
        << pasted.log;

    for (const char* comment : {"#", "//"}) {
        SCOPED_TRACE(comment);
        const PeloxRun r = run_pelox(
            work + write_program("commented.pelox",
                                 std::string(comment) +
                                     " one factor\nproc pelox data=holzinger_swineford_1939;\n"
                                     " path visual ===> x1-x3 = 1.0 l2 l3;\nrun;\n"));
        // A usage error goes to standard error, beside the listing.
        const std::string said = read_file(scratch_dir() / "listing.txt");
        EXPECT_EQ(r.exit_code, 2) << said;
        EXPECT_NE(said.find("line 1: \"" + std::string(comment) +
                            "\" does not start a comment in a pelox program: a comment is "
                            "written /* ... */"),
                  std::string::npos)
            << said;
    }
}

// A name over the 255-character limit is no misspelling: it is refused as
// too long, with its start shown and no note, before the search for names
// it may have meant (which took seconds for a name of 200,000 characters).
// A name at the limit is still an unknown name with its note.
TEST(MisspeltNames, ANameOverTheLimitIsRefusedAsTooLong) {
    const std::string huge(200000, 'n');
    const std::string limit(255, 'n');
    // Messages show a name's first 40 characters.
    const std::string shown = std::string(40, 'n') + "...";
    const std::string statement = huge + " x1;\npath x1 ===> x4;";
    const std::string region = "path x1 ===> x4; lmtests set1 = [" + huge + "];";
    const MisspeltNamesCase cases[] = {
        {"PROC option", "path x1 ===> x4;", huge.c_str(), {3909, {1, 42, shown, 255}}, {}},
        {"statement", statement.c_str(), "", {3909, {2, 1, shown, 255}}, {}},
        {"LMTESTS region", region.c_str(), "", {3909, {2, 34, shown, 255}}, {}},
        {"PROC option at the limit",
         "path x1 ===> x4;",
         limit.c_str(),
         {3901, {1, 42, shown, "PROC"}},
         {8701, {"PROC", shown}}},
    };
    for (const MisspeltNamesCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MisspeltRun m = run_misspelt(c);
        EXPECT_EQ(m.run.exit_code, 1);
        ASSERT_TRUE(m.run.json.is_object());
        EXPECT_EQ(m.run.json["steps"][0]["status"]["PELOX_RC"], "SYNTAX_PROBLEM");
        const std::vector<nlohmann::json>& log = m.log;
        const size_t at = m.at;
        ASSERT_LT(at, log.size());
        EXPECT_EQ(log[at]["args"], nlohmann::json(c.error.args));
        const bool noted =
            at + 1 < log.size() && log[at + 1]["number"] >= 8700 && log[at + 1]["number"] <= 8709;
        EXPECT_EQ(noted, c.note.number != 0);
        if (noted) EXPECT_EQ(log[at + 1]["args"], nlohmann::json(c.note.args));
    }
}

// A statement that runs on past the end of its line into the next
// statement: after the error, a note names the line where a semicolon may be
// missing, the statement and the word it ran into.
TEST(MisspeltNames, MissingSemicolonIsNoted) {
    const struct {
        const char* what;
        const char* program;
        nlohmann::json note;
    } cases[] = {
        {"PATH into PCOV",
         "proc pelox data=holzinger_swineford_1939;\n"
         "path visual ===> x1-x3, textual ===> x4-x6\n   pcov x4 x5;\nrun;\n",
         {2, "PATH", "pcov"}},
        {"PATH into PVAR",
         "proc pelox data=holzinger_swineford_1939;\n"
         "path visual ===> x1-x3, textual ===> x4-x6\n   pvar visual = 1.0;\nrun;\n",
         {2, "PATH", "pvar"}},
        {"PROC into PATH",
         "proc pelox data=holzinger_swineford_1939 method=ml\n"
         "path visual ===> x1-x3, textual ===> x4-x6;\nrun;\n",
         {1, "PROC", "path"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                     write_program("semicolon.pelox", c.program));
        // The statement may still read as one, and fail later on.
        EXPECT_EQ(r.exit_code, 1) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        const std::vector<nlohmann::json> notes = messages(r, 8930);
        ASSERT_EQ(notes.size(), 1u) << r.log;
        EXPECT_EQ(notes[0]["args"], c.note) << r.log;
    }
    // Statements ended in time get no such note, whether they are right or
    // wrong, on one line or on more.
    for (const char* program :
         {"proc pelox data=holzinger_swineford_1939 modifcation;\npath x1 ===> x4;\nrun;\n",
          "proc pelox data=holzinger_swineford_1939\n  method=ml\n  cov;\n"
          "path x1 ===> x4,\n  x4 ===> x2;\nrun;\n"}) {
        const PeloxRun ok = run_pelox("--work " + source_path("examples/data") + " " +
                                      write_program("semicolon.pelox", program));
        ASSERT_TRUE(ok.json.is_object()) << ok.log;
        EXPECT_TRUE(messages(ok, 8930).empty()) << ok.log;
    }
}

// A misspelling the parser has no note for keeps the log as it was: an
// unexpected token is followed by the count of syntax errors alone.
TEST(MisspeltNames, OtherSyntaxErrorsHaveNoNote) {
    const PeloxRun r = run_pelox(
        "--work " + source_path("examples/data") + " " +
        write_program(
            "misspelt.pelox",
            "proc pelox data=holzinger_swineford_1939 alpha=;\npath x1 ===> x4;\nrun;\n"));
    EXPECT_EQ(r.exit_code, 1) << r.log;
    ASSERT_TRUE(r.json.is_object()) << r.log;
    for (const auto& m : r.json["steps"][0]["messages"]) {
        EXPECT_FALSE(m["number"] >= 8700 && m["number"] <= 8709) << m.dump();
    }
}

}  // namespace
}  // namespace pelox::test
