// Names that are not variables of the data: a latent variable with no
// directed path to an observed variable does not enter the moments of the
// data, so the step stops before any parameter is made, with an error that
// names it, its statement and line and the data set.  Latent variables that
// do reach the data, however far, stay accepted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kNotInData = 8581;
constexpr int kNotAnalyzed = 8582;
constexpr int kRunReadAsVariable = 8583;
constexpr int kMoreNames = 8584;
constexpr int kUnnamedColumn = 8880;
constexpr int kMoreUnnamedColumns = 8881;
constexpr int kTermColumn = 8889;
constexpr int kNotInDataNear = 8590;
// Chi-squares of one model written in several languages: their fits agree
// to the convergence criterion, far above this.
constexpr double kSameChiSquare = 1e-4;

PeloxRun run_on_examples_latent_reach(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("latent_reach.pelox", program));
}

// Every message of the latent-variable check in step `step`.
size_t latent_messages(const PeloxRun& r, size_t step) {
    size_t n = 0;
    for (const int number : {kNotInData, kNotInDataNear, kNotAnalyzed, kRunReadAsVariable,
                             kMoreNames, kUnnamedColumn, kMoreUnnamedColumns, kTermColumn})
        n += step_messages(r, step, number).size();
    return n;
}

void expect_refused(const PeloxRun& r, size_t step) {
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
    EXPECT_EQ(table(r, "Fit", step), nullptr) << "refused before the fit";
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The reproducer: a misspelt indicator (x3y for x3), and a PATH statement
// without its semicolon, so that RUN becomes a second outcome of x4.  Both
// were fitted "successfully" with absurd estimates; now each step stops
// with the name, its statement and line, and the data set.
TEST(LatentReach, AMisspeltNameAndAMissingSemicolonStopTheStep) {
    const std::string program =
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "   path\n"
        "      visual  ===> x1 x2 x3y = 1.0 l2 l3,\n"
        "      textual ===> x4-x6 = 1.0 l5 l6,\n"
        "      speed   ===> x7-x9 = 1.0 l8 l9;\n"
        "run;\n"
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "   path x1 ===> x4, x4 ===> x2\n"
        "run;\n";
    const PeloxRun r = run_on_examples_latent_reach(program);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    for (size_t step : {0u, 1u}) expect_refused(r, step);
    const auto typo = step_messages(r, 0, kNotInDataNear);
    ASSERT_EQ(typo.size(), 1u) << r.log;
    EXPECT_EQ(typo[0]["args"],
              nlohmann::json({"", "x3y", "PATH", 2, "WORK", "holzinger_swineford_1939", "x3"}));
    EXPECT_EQ(latent_messages(r, 0), 1u) << "only x3y measures nothing";
    const auto run = step_messages(r, 1, kRunReadAsVariable);
    ASSERT_EQ(run.size(), 1u) << r.log;
    EXPECT_EQ(run[0]["args"],
              nlohmann::json({"", "run", "PATH", 8, "WORK", "holzinger_swineford_1939"}));
    EXPECT_EQ(r.log.find("nan"), std::string::npos) << r.log;
}

// A misspelt predictor (xx2 for x2) reaches the data through its path into
// x9, but measures nothing: x9 has the observed predictor x1 too, and
// nothing sets the scale of xx2.  The step stops before the fit with the
// name, its statement, line and data set, as a misspelt indicator does, and
// the data's variable spelt like it when there is one.
// A latent variable with an indicator, or one whose scale a fixed path
// sets, keeps the warning on its scale or is fitted.
TEST(LatentReach, AMisspeltPredictorThatMeasuresNothingStopsTheStep) {
    constexpr int kWithoutIndicator = 9064, kWithoutIndicatorNear = 8588;
    constexpr int kMeasuresNothing = 8586, kMeasuresNothingNear = 8587;
    constexpr int kScaleNotSet = 8424;
    const struct {
        const char* what;
        const char* statements;
        int rc;  // 0: fitted
        int message;
        nlohmann::json args;  // of the first such message
        size_t count = 1;
    } cases[] = {
        {"a misspelt predictor",
         "path x9 <=== x1 xx2;",
         1,
         kWithoutIndicatorNear,
         {"", "xx2", "PATH", 2, "WORK", "holzinger_swineford_1939", "x9", "x1", "x2"}},
        // gg, which predicts f alone, measures nothing either.
        {"through a latent variable",
         "path x9 <=== x1 f, f <=== gg;",
         1,
         kWithoutIndicator,
         {"", "f", "PATH", 2, "WORK", "holzinger_swineford_1939", "x9", "x1"},
         2},
        {"a factor whose scale is not set",
         "path visual ===> x1-x3;",
         0,
         kScaleNotSet,
         {"", "visual", "x1"}},
        {"a factor of a direct effect whose scale is not set",
         "path visual ===> x1-x3, x3 <=== x7;",
         0,
         kScaleNotSet,
         {"", "visual", "x1"}},
        {"a single-indicator variable whose scale a path sets",
         "path x9 <=== x1 t = b1 1.0;\n   pvar x9 = 0.5;",
         0,
         0,
         {}},
        // A name that measures no observed variable directly: a covariate
        // of a factor (a MIMIC model), or a predictor of an indicator beside
        // its factor, is named with the data's variable spelt like it.
        {"a misspelt covariate of a factor",
         "path visual ===> x1-x3 = 1.0 l2 l3, visual <=== xx4;",
         1,
         kMeasuresNothingNear,
         {"", "xx4", "PATH", 2, "WORK", "holzinger_swineford_1939", "visual", "x4"}},
        {"a misspelt predictor beside a factor",
         "path visual ===> x1-x3 = 1.0 l2 l3, x5 <=== visual xx4;",
         1,
         kMeasuresNothingNear,
         {"", "xx4", "PATH", 2, "WORK", "holzinger_swineford_1939", "x5", "x4"}},
        {"a covariate spelt like no variable",
         "path visual ===> x1-x3 = 1.0 l2 l3, visual <=== income;",
         1,
         kMeasuresNothing,
         {"", "income", "PATH", 2, "WORK", "holzinger_swineford_1939", "visual"}},
        {"RAM: a misspelt covariate of a factor",
         "ram var = x1-x3 visual xx4, _A_ 1 4 1.0, _A_ 2 4 l2, _A_ 3 4 l3, _A_ 4 5 b;",
         1,
         kMeasuresNothingNear,
         {"", "xx4", "RAM", 2, "WORK", "holzinger_swineford_1939", "visual", "x4"}},
        // A general factor beside specific ones measures each indicator with
        // another factor: it keeps the warning on its scale.
        {"a general factor whose scale is not set",
         "path g ===> x1-x6, visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6;\n"
         "   pvar visual textual = 1.0 1.0; pcov g visual = 0.0, g textual = 0.0, visual textual = "
         "0.0;",
         0,
         kScaleNotSet,
         {"", "g", "x1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_on_examples_latent_reach(
            std::string("proc pelox data=holzinger_swineford_1939 method=ml;\n   ") + c.statements +
            "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        if (c.rc == 1) {
            expect_refused(r, 0);
        } else {
            for (const int refusal :
                 {kWithoutIndicator, kWithoutIndicatorNear, kMeasuresNothing, kMeasuresNothingNear})
                EXPECT_TRUE(step_messages(r, 0, refusal).empty()) << refusal << "\n" << r.log;
            EXPECT_NE(table(r, "Fit", 0), nullptr) << r.log;
        }
        if (c.message == 0) continue;
        const auto found = step_messages(r, 0, c.message);
        ASSERT_EQ(found.size(), c.count) << r.log;
        EXPECT_EQ(found[0]["args"], c.args) << r.log;
    }
}

// The check is the same in every language that names latent variables, for
// a model of its own and for one defined by REFMODEL, COSAN among them (a
// factor VARNAMES names); COSAN, MSTRUCT and FACTOR refuse a name that is not
// a variable of the data with messages of their own.
TEST(LatentReach, EveryLanguageRefusesALatentVariableThatMeasuresNothing) {
    const struct {
        const char* what;
        std::string statements;
        int message;
        const char* name;       // the name reported (8581, 8582)
        const char* statement;  // and its statement
    } cases[] = {
        {"PATH: a variance of a misspelt name",
         "var x1-x3; path visual ===> x1-x3 = 1 l2 l3; pvar visal = 1.;", kNotInData, "visal",
         "PVAR"},
        // f1 and F2 are spelt like x1 and x2, which the errors name.
        {"PATH: a latent variable joined to a factor only by a covariance",
         "var x1-x3; path visual ===> x1-x3 = 1 l2 l3; pcov f1 visual;", kNotInDataNear, "f1",
         "PCOV"},
        {"PATH: a data variable the VAR statement leaves out",
         "var x1-x3; path visual ===> x1-x3 = 1 l2 l3, visual ===> x4;", kNotAnalyzed, "x4",
         "PATH"},
        {"LINEQS: a factor that is the dependent of no term",
         "var x1-x3; lineqs x1 = F1 + e1, x2 = l2 F1 + e2, x3 = l3 F1 + e3, F2 = b F1 + d2;",
         kNotInDataNear, "F2", "LINEQS"},
        {"RAM: a VAR= name with no path to the data",
         "var x1-x3; ram var = x1-x3 visual f2, _A_ 1 4 1.0, _A_ 2 4 l2, _A_ 3 4 l3,"
         " _A_ 5 4 b;",
         kNotInDataNear, "f2", "RAM"},
        {"LISMOD: a xi variable without loadings",
         "lismod xvar = x1-x3, xivar = visual other;"
         " matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3;",
         kNotInData, "other", "LISMOD"},
        {"REFMODEL: a misspelt name in the referring model",
         "group 1; group 2; model 1 / group=1; var x1-x3; path visual ===> x1-x3 = 1 l2 l3;"
         " model 2 / group=2; refmodel 1; pvar visal = 1.;",
         kNotInData, "visal", "PVAR"},
        {"FACTOR: a misspelt indicator", "var x1-x3; factor visual ===> x1 x2 x3y = 1 l2 l3;", 8596,
         nullptr, nullptr},
        {"COSAN: a misspelt variable",
         "cosan var = x1 x2 x3y, F(1,GEN) * P(1,SYM) + U(3,DIA);"
         " matrix F [1 to 3, 1] = 1 l2 l3; matrix U [1,1] = u1-u3;",
         8598, nullptr, nullptr},
        {"MSTRUCT: a misspelt variable", "mstruct var = x1 x2 x3y;", 8598, nullptr, nullptr},
        {"COSAN: a factor named by VARNAMES whose column of loadings is empty",
         "cosan var = x1-x3, L(2,GEN) * P(2,SYM) + U(3,DIA);"
         " matrix L [1 to 3, 1] = 1.0 l2 l3; matrix P [1,1] = p1 p2, [2,1] = p21;"
         " matrix U [1,1] = u1-u3; varnames L = [Fvis Fsp], P = L;",
         kNotInData, "Fsp", "VARNAMES"},
        {"COSAN: a second-order factor with no path through I - B",
         "cosan var = x1-x6, L(3,GEN) * B(3,GEN,IMI) * P(3,DIA) + U(6,DIA);"
         " matrix L [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6;"
         " matrix B [2,1] = c2; matrix P [1,1] = d1-d2 pg; matrix U [1,1] = u1-u6;"
         " varnames L = [F1 F2 G], B = L, P = L;",
         kNotInData, "G", "VARNAMES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_on_examples_latent_reach(
            "proc pelox data=holzinger_swineford_1939 method=ml;\n" + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        expect_refused(r, 0);
        const auto found = step_messages(r, 0, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        if (c.name == nullptr) continue;
        const nlohmann::json& args = found[0]["args"];
        EXPECT_EQ(args[1], c.name) << r.log;
        EXPECT_EQ(args[2], c.statement) << r.log;
        EXPECT_EQ(args[3], 2) << "the line of the statement";
        EXPECT_EQ(args[5], "holzinger_swineford_1939");
        EXPECT_EQ(latent_messages(r, 0), 1u) << r.log;
    }
}

// A range that runs past the data's variables names thousands of latent
// variables.  The step stops before any parameter is made (before the
// default variances and covariances of thousands of variables), naming the
// first three and counting the rest up to the range's end.
TEST(LatentReach, ARangePastTheDataStopsBeforeAnyParameterIsMade) {
    const struct {
        const char* what;
        const char* statements;
        int first;  // the first three names are x4 .. x6, not in the VAR list
        int more;
        const char* last;
    } cases[] = {
        {"dependents", "var x1-x3; path f ===> x1-x10000;", kNotAnalyzed, 9994, "x10000"},
        {"variances", "var x1-x3; path f ===> x1-x3; pvar x1-x5000;", kNotAnalyzed, 4994, "x5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_on_examples_latent_reach("proc pelox data=holzinger_swineford_1939 method=ml;\n" +
                                         std::string(c.statements) + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        expect_refused(r, 0);
        const auto named = step_messages(r, 0, c.first);
        ASSERT_EQ(named.size(), 3u) << r.log;
        EXPECT_EQ(named[0]["args"][1], "x4");
        EXPECT_EQ(named[2]["args"][1], "x6");
        const auto more = step_messages(r, 0, kMoreNames);
        ASSERT_EQ(more.size(), 1u) << r.log;
        EXPECT_EQ(more[0]["args"], nlohmann::json({"", c.more, c.last}));
        EXPECT_EQ(step_messages(r, 0, 2162).size(), 0u) << "no parameter count: none was made";
    }
}

// Legitimate latent structures are accepted: a factor that reaches the
// data only through other factors (second order), a phantom variable that
// gives a factor of zero variance its variance, a chain of latent variables,
// structural paths between the latent variables of LISMOD, and a COSAN
// factor G that reaches the data only through (I - B)^-1 and F.  The same
// second-order model in PATH, LINEQS and RAM gives one fit.
TEST(LatentReach, LatentVariablesThatReachTheDataAreAccepted) {
    const std::string second_order_path =
        "path g ===> visual textual speed = 1 c2 c3,"
        " visual ===> x1-x3 = 1 l2 l3, textual ===> x4-x6 = 1 l5 l6, speed ===> x7-x9 = 1 l8 l9;";
    const std::string second_order_lineqs =
        "var x1-x9; lineqs x1 = F1 + e1, x2 = l2 F1 + e2, x3 = l3 F1 + e3,"
        " x4 = F2 + e4, x5 = l5 F2 + e5, x6 = l6 F2 + e6,"
        " x7 = F3 + e7, x8 = l8 F3 + e8, x9 = l9 F3 + e9,"
        " F1 = Fg + d1, F2 = c2 Fg + d2, F3 = c3 Fg + d3;";
    const std::string second_order_ram =
        "var x1-x9; ram var = x1-x9 visual textual speed g,"
        " _A_ 1 10 1.0, _A_ 2 10 l2, _A_ 3 10 l3, _A_ 4 11 1.0, _A_ 5 11 l5, _A_ 6 11 l6,"
        " _A_ 7 12 1.0, _A_ 8 12 l8, _A_ 9 12 l9, _A_ 10 13 1.0, _A_ 11 13 c2, _A_ 12 13 c3;";
    const std::string cases[] = {
        second_order_path,
        second_order_lineqs,
        second_order_ram,
        "var x1-x6; path visual ===> x1-x3 = 1 l2 l3, textual ===> x4-x6 = 1 l5 l6,"
        " ph ===> visual = a; pvar visual = 0, ph = 1.;",
        "var x1-x6; path f1 ===> f2 = b, f2 ===> x1-x3 = 1 l2 l3, f3 ===> x4-x6 = 1 l5 l6;"
        " pvar f1 = 1.;",
        "lismod yvar = x4-x6, xvar = x1-x3, etavar = textual, xivar = visual;"
        " matrix _lambday_ [1,1] = 1., [2,1], [3,1]; matrix _lambdax_ [1,1] = 1., [2,1], [3,1];"
        " matrix _gamma_ [1,1];",
        "var x1-x3; factor visual ===> x1-x3 = 1 l2 l3;",
        "mstruct var = x1-x3;",
        "cosan var = x1-x6, L(2,GEN) * B(2,GEN,IMI) * P(2,DIA) + U(6,DIA);"
        " matrix L [1 to 6, 1] = 1 l2-l6; matrix B [1,2] = 1.; matrix P [1,1] = 0. pg;"
        " matrix U [1,1] = u1-u6; varnames L = [F G], B = L, P = L;",
        // The same without names: G is column 2 of B.
        "cosan var=x1-x6, L(2,GEN) * B(2,GEN,IMI) * P(2,DIA) + U(6,DIA);"
        " matrix L [1 to 6, 1] = 1 l2-l6; matrix B [1,2] = 1.; matrix P [1,1] = 0. pg;"
        " matrix U [1,1] = u1-u6;",
        // The RAM form: F selects the observed variables among the four
        // variables of (I - A)^-1, the factor (column 4 of F) among them.
        "cosan var=x1-x3, F(4,IDE) * A(4,GEN,IMI) * P(4,DIA);"
        " matrix A [1 to 3, 4] = 1 l2 l3; matrix P [1,1] = e1-e3 phi;",
    };
    std::vector<double> chi_squares;
    for (const std::string& statements : cases) {
        SCOPED_TRACE(statements);
        const PeloxRun r = run_on_examples_latent_reach(
            "proc pelox data=holzinger_swineford_1939 method=ml gconv=1e-12;\n" + statements +
            "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(latent_messages(r, 0), 0u) << r.log;
        if (chi_squares.size() < 3) chi_squares.push_back(fit_value(r, 203));
    }
    ASSERT_EQ(chi_squares.size(), 3u);
    EXPECT_NEAR(chi_squares[1], chi_squares[0], kSameChiSquare);
    EXPECT_NEAR(chi_squares[2], chi_squares[0], kSameChiSquare);
}

// COSAN columns without a name stand for latent variables too: a column of
// L never set, a zero column of L under a middle factor B, a column set only
// to a fixed 0, and a zero column of L under (I - B)^-1, each fitted before
// with a variance near -1e7 and success.  Each column that reaches no
// observed variable is named by its matrix, its number and the COSAN
// statement's line; past three, a count names the last.
TEST(LatentReach, CosanColumnsWithoutANameMustReachTheData) {
    const std::string u = " matrix U [1,1] = e1-e4;";
    const struct {
        const char* what;
        std::string statements;
        std::vector<std::pair<const char*, int>> columns;  // (matrix, column) in order
    } cases[] = {
        {"a column of L never set",
         "cosan var=x1-x4, L(2,GEN) * P(2,SYM) + U(4,DIA);"
         " matrix L [1 to 4, 1] = 1.0 l2 l3 l4;"
         " matrix P [1,1] = phi, [2,2] = phi2, [2,1] = c21;" +
             u,
         {{"L", 2}}},
        {"L * B * P with a zero column of L",
         "cosan var=x1-x4, L(2,GEN) * B(2,GEN) * P(2,SYM) + U(4,DIA);"
         " matrix L [1 to 4, 1] = 1.0 l2 l3 l4; matrix B [1,1] = 1.0, [2,2] = b22;"
         " matrix P [1,1] = phi, [2,2] = phi2;" +
             u,
         {{"L", 2}, {"B", 2}}},
        {"a column set to a fixed 0",
         "cosan var=x1-x4, L(2,GEN) * P(2,SYM) + U(4,DIA);"
         " matrix L [1 to 4, 1] = 1.0 l2 l3 l4, [1,2] = 0.0;"
         " matrix P [1,1] = phi, [2,2] = phi2;" +
             u,
         {{"L", 2}}},
        {"L * (I - B)^-1 * P with a zero column of L",
         "cosan var=x1-x4, L(2,GEN) * B(2,GEN,IMI) * P(2,SYM) + U(4,DIA);"
         " matrix L [1 to 4, 1] = 1.0 l2 l3 l4; matrix B [2,1] = b21;"
         " matrix P [1,1] = phi, [2,2] = phi2;" +
             u,
         {{"L", 2}, {"B", 2}}},
        // A parameter that a constraint holds at 0 is a fixed 0: these were
        // fitted with a wandering variance and a tiny standard error.
        {"a column whose only element equal bounds hold at 0",
         "cosan var=x1-x4, L(2,GEN) * P(2,SYM) + U(4,DIA);"
         " matrix L [1 to 4, 1] = 1.0 l2 l3 l4, [1,2] = lz;"
         " matrix P [1,1] = phi, [2,2] = phi2; bounds 0 <= lz <= 0;" +
             u,
         {{"L", 2}}},
        {"a column whose only element a LINCON row holds at 0",
         "cosan var=x1-x4, L(2,GEN) * P(2,SYM) + U(4,DIA);"
         " matrix L [1 to 4, 1] = 1.0 l2 l3 l4, [1,2] = lz;"
         " matrix P [1,1] = phi, [2,2] = phi2; lincon 2 lz = 0;" +
             u,
         {{"L", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_on_examples_latent_reach(
            "proc pelox data=holzinger_swineford_1939 method=ml;\n" + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        expect_refused(r, 0);
        const auto found = step_messages(r, 0, kUnnamedColumn);
        ASSERT_EQ(found.size(), c.columns.size()) << r.log;
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_EQ(found[k]["args"],
                      nlohmann::json({"", c.columns[k].first, c.columns[k].second, "COSAN", 2}));
        EXPECT_EQ(latent_messages(r, 0), c.columns.size()) << r.log;
    }
    // Five empty columns: three named, the other two counted.
    const PeloxRun r = run_on_examples_latent_reach(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "cosan var=x1-x4, L(6,GEN) * P(6,DIA) + U(4,DIA); matrix L [1 to 4, 1] = 1.0 l2 l3 l4;" +
        u + "\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    expect_refused(r, 0);
    EXPECT_EQ(step_messages(r, 0, kUnnamedColumn).size(), 3u) << r.log;
    const auto more = step_messages(r, 0, kMoreUnnamedColumns);
    ASSERT_EQ(more.size(), 1u) << r.log;
    EXPECT_EQ(more[0]["args"], nlohmann::json({"", 2, 6, "L"}));
}

// The terms of a COSAN model are added: a column that VARNAMES names is a
// variable of its term alone.  Column C of L, never set, reaches nothing in
// L P L'; the name C reaches x7-x9 only through M in the other term.  The
// model was fitted with p3, c31 and c32 counted and p3 near -1e5; now the
// column is named with its term.  The same names in two terms that each
// reach the data stay accepted.
TEST(LatentReach, CosanTermsAreCheckedEachOnItsOwn) {
    const PeloxRun r = run_on_examples_latent_reach(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "   cosan var=x1-x9, L(3,GEN) * P(3,SYM) + M(1,GEN) * Q(1,DIA) + U(9,DIA);\n"
        "   matrix L [1 to 3, 1] = 1.0 l2 l3, [4 to 6, 2] = 1.0 l5 l6;\n"
        "   matrix P [1,1] = p1-p3, [2,1] = c21, [3,1] = c31, [3,2] = c32;\n"
        "   matrix M [7 to 9, 1] = 1.0 m8 m9; matrix Q [1,1] = q3; matrix U [1,1] = u1-u9;\n"
        "   varnames L = [A B C], P = L, M = [C], Q = M;\n"
        "run;\n"
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "   cosan var=x1-x6, L(1,GEN) * P(1,DIA) + M(1,GEN) * Q(1,DIA) + U(6,DIA);\n"
        "   matrix L [1 to 3, 1] = 1.0 l2 l3; matrix M [4 to 6, 1] = 1.0 m5 m6;\n"
        "   matrix P [1,1] = p1; matrix Q [1,1] = q1; matrix U [1,1] = u1-u6;\n"
        "   varnames L = [F], P = L, M = [F], Q = M;\n"
        "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
    EXPECT_EQ(table(r, "Fit", 0), nullptr) << "refused before the fit";
    const auto found = step_messages(r, 0, kTermColumn);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"], nlohmann::json({"", "L", 3, "C", 1, "VARNAMES", 6}));
    EXPECT_EQ(latent_messages(r, 0), 1u) << r.log;
    EXPECT_EQ(r.json["steps"][1]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(latent_messages(r, 1), 0u) << r.log;
    EXPECT_NE(table(r, "Fit", 1), nullptr) << r.log;
}

// A COSAN model read from a model data set (INMODEL=) is checked as one
// read from statements: the model data set of a two-factor model with the
// rows of the second factor's loadings taken out is refused.
TEST(LatentReach, CosanModelFromAModelDataSetIsChecked) {
    const std::filesystem::path dir = scratch_dir() / "latent_reach_inmodel";
    std::filesystem::create_directories(dir);
    const std::string options =
        "--work " + source_path("examples/data") + " --lib out=" + dir.string() + " ";
    const PeloxRun written = run_pelox(
        options +
        write_program("latent_reach_outmodel.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml outmodel=out.two;\n"
                      "cosan var=x1-x6, L(2,GEN) * P(2,SYM) + U(6,DIA);"
                      " matrix L [1 to 3, 1] = 1.0 l2 l3, [4 to 6, 2] = 1.0 l5 l6;"
                      " matrix P [1,1] = phi1 phi2, [2,1] = c21; matrix U [1,1] = e1-e6;\nrun;\n"));
    ASSERT_EQ(written.exit_code, 0) << written.log;
    // The ESTIM rows of matrix 1 (L), column 2.
    std::ifstream in(dir / "two.csv");
    std::string line, kept;
    size_t dropped = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = split_csv_line(line);
        if (cells.size() > 4 && cells[0] == "ESTIM" && cells[2] == "1" && cells[4] == "2") {
            ++dropped;
            continue;
        }
        kept += line + "\n";
    }
    in.close();
    ASSERT_EQ(dropped, 3u) << "1.0, l5 and l6";
    std::ofstream(dir / "one.csv") << kept;
    nlohmann::json sidecar = nlohmann::json::parse(std::ifstream(dir / "two.meta.json"));
    sidecar.erase("csv");  // the rows were changed on purpose
    std::ofstream(dir / "one.meta.json") << sidecar.dump();
    const PeloxRun r =
        run_pelox(options + write_program("latent_reach_inmodel.pelox",
                                          "proc pelox data=holzinger_swineford_1939 method=ml"
                                          " inmodel=out.one;\nrun;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    expect_refused(r, 0);
    const auto found = step_messages(r, 0, kUnnamedColumn);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"], nlohmann::json({"", "L", 2, "COSAN", 1}));
}

}  // namespace
}  // namespace pelox::test
