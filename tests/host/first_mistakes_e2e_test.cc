// Mistakes a new user makes in a first program, run through the pelox
// program: each is answered with a message that names what is wrong and the
// step ends with the status and exit code of its kind, or the fit goes on
// with a note that shows the mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kNamesTakenAsLatent = 8585;
constexpr int kMoreParametersThanMoments = 2162;
constexpr int kMoreConstrainedThanMoments = 2164;
constexpr int kLinconContradiction = 2165;
constexpr int kComponentNeedsLeastSquares = 2303;
constexpr int kTooManyPath = 2910;
constexpr int kTooManyOther = 2912;
constexpr int kMisspeltLatentWithoutIndicator = 8588;

PeloxRun run_first_program(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("first.pelox", program));
}

std::string on_holzinger(const std::string& options, const std::string& statements) {
    return "proc pelox data=holzinger_swineford_1939" + options + ";\n" + statements + "\nrun;\n";
}

void expect_refused(const PeloxRun& r, const char* rc) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], rc) << r.log;
    EXPECT_EQ(table(r, "Fit"), nullptr) << "refused before the fit";
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The one message of the first step with this number: its arguments.
nlohmann::json only_args(const PeloxRun& r, int number) {
    const auto found = step_messages(r, 0, number);
    EXPECT_EQ(found.size(), 1u) << number << "\n" << r.log;
    return found.empty() ? nlohmann::json() : found[0]["args"];
}

// Names that are no variables of the data become latent variables: a note
// lists them, so that a misspelt predictor (x22 for x2) shows in the log,
// and since it measures nothing and has no scale the step stops before the
// fit; the identification warning speaks of LINCON constraints only when
// there are some.  A model of observed variables alone gets no note.
TEST(FirstMistakes, NamesTakenAsLatentVariablesAreNoted) {
    const PeloxRun typo = run_first_program(on_holzinger("", "path x9 <=== x1 x22;"));
    expect_refused(typo, "SPEC_PROBLEM");
    EXPECT_EQ(only_args(typo, kNamesTakenAsLatent), nlohmann::json::array({"", 1, "x22"}));
    const nlohmann::json misspelt = only_args(typo, kMisspeltLatentWithoutIndicator);
    EXPECT_EQ(misspelt[1], "x22");
    EXPECT_EQ(misspelt[8], "x2");  // the data's variable spelt like it

    const PeloxRun two = run_first_program(on_holzinger("", "path f ===> x1 x2 = 1.0 b;"));
    ASSERT_TRUE(two.json.is_object()) << two.log;
    EXPECT_EQ(only_args(two, kMoreParametersThanMoments), nlohmann::json::array({4, 3}));
    EXPECT_TRUE(step_messages(two, 0, kMoreConstrainedThanMoments).empty()) << two.log;

    const PeloxRun cfa = run_first_program(
        on_holzinger("",
                     "path visual ===> x1-x3 = 1.0 a a, textual ===> x4-x6 = 1.0, "
                     "speed ===> x7-x9 = 1.0;"));
    ASSERT_TRUE(cfa.json.is_object()) << cfa.log;
    EXPECT_EQ(cfa.exit_code, 0) << cfa.log;
    EXPECT_EQ(only_args(cfa, kNamesTakenAsLatent),
              nlohmann::json::array({"", 3, "visual, textual, speed"}));

    const PeloxRun observed = run_first_program(on_holzinger("", "path x9 <=== x1 x2;"));
    ASSERT_TRUE(observed.json.is_object()) << observed.log;
    EXPECT_EQ(observed.exit_code, 0) << observed.log;
    EXPECT_TRUE(step_messages(observed, 0, kNamesTakenAsLatent).empty()) << observed.log;

    // With a LINCON equality the warning counts it.
    const PeloxRun constrained =
        run_first_program(on_holzinger("", "path f ===> x1 x2 = a b; lincon a = b;"));
    ASSERT_TRUE(constrained.json.is_object()) << constrained.log;
    EXPECT_EQ(only_args(constrained, kMoreConstrainedThanMoments),
              nlohmann::json::array({4, 3, 1}));
    EXPECT_TRUE(step_messages(constrained, 0, kMoreParametersThanMoments).empty());
}

// A component analysis has no unique variances: with fewer components than
// variables its implied covariance matrix is singular, which no start value
// mends and maximum likelihood cannot use.  The step is refused before the
// fit with a message that names the methods that can; ULS fits it.
TEST(FirstMistakes, ComponentAnalysisNeedsALeastSquaresMethod) {
    const struct {
        const char* options;
        const char* factor;
        const char* refused;  // the method named; null: fitted
    } cases[] = {
        {"", "factor n=2 component;", "ML"},
        {" method=fiml", "factor n=2 component;", "FIML"},
        {" method=lsml", "factor n=2 component;", "LSML"},
        {" method=uls", "factor n=2 component;", nullptr},
        {" method=gls", "factor n=2 component;", nullptr},
        // As many components as variables: the implied matrix can be full.
        {"", "factor n=6 component;", nullptr},
        {"", "factor n=2;", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.factor);
        const PeloxRun r =
            run_first_program(on_holzinger(c.options, std::string("var x1-x6;\n") + c.factor));
        if (c.refused != nullptr) {
            expect_refused(r, "SPEC_PROBLEM");
            EXPECT_EQ(only_args(r, kComponentNeedsLeastSquares),
                      nlohmann::json::array({"", 2, 6, c.refused}));
            continue;
        }
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_TRUE(step_messages(r, 0, kComponentNeedsLeastSquares).empty()) << r.log;
        EXPECT_NE(table(r, "Fit"), nullptr) << r.log;
    }
}

// LINCON equalities that no parameter values meet together stop the step
// with the constraints named as written, those the contradiction is made of
// and no others; equalities that only repeat one another are accepted.
TEST(FirstMistakes, ContradictoryLinconEqualitiesAreNamed) {
    const char* const kPaths = "path F ===> x1-x3 = 1.0 a b, G ===> x4-x6 = 1.0 c d;\n";
    const struct {
        const char* lincon;
        const char* named;  // null: accepted
    } cases[] = {
        {"lincon a = 2, a = 3;", "a = 2 (constraint 1) and a = 3 (constraint 2)"},
        {"lincon c = 1, a + b = 1, a = 0, b = 0.5;",
         "a + b = 1 (constraint 2), a = 0 (constraint 3) and b = 0.5 (constraint 4)"},
        {"lincon 2 a - b = 0, -4 a + 2 b = 1;",
         "2 a - b = 0 (constraint 1) and -4 a + 2 b = 1 (constraint 2)"},
        {"lincon a = 0.75, 2 a = 1.5, b = a;", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lincon);
        const PeloxRun r =
            run_first_program(on_holzinger(" method=ml", std::string(kPaths) + c.lincon));
        if (c.named == nullptr) {
            ASSERT_TRUE(r.json.is_object()) << r.log;
            EXPECT_TRUE(step_messages(r, 0, kLinconContradiction).empty()) << r.log;
            EXPECT_NE(table(r, "Fit"), nullptr) << r.log;
            continue;
        }
        expect_refused(r, "SPEC_PROBLEM");
        EXPECT_EQ(only_args(r, kLinconContradiction), nlohmann::json::array({c.named}));
    }
}

// One specification too many in a list: the message names the surplus item,
// the one to remove, whether a name or a number, and the last entry that
// took its own.
TEST(FirstMistakes, ASurplusSpecificationIsNamed) {
    const struct {
        const char* statements;
        int number;
        nlohmann::json args;
    } cases[] = {
        {"path visual ===> x1-x3 = 1.0 l2 l3 l4;",
         kTooManyPath,
         {"", "the path visual ===> x3", "the parameter l4"}},
        {"path visual ===> x1-x3 = 1.0 l2 l3 0.5;",
         kTooManyPath,
         {"", "the path visual ===> x3", "the fixed value 0.5"}},
        {"path visual ===> x1-x3 = 1.0; pvar x1 x2 = v1 v2 v3;",
         kTooManyOther,
         {"", "PVAR", "the parameter v3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        const PeloxRun r = run_first_program(on_holzinger("", c.statements));
        expect_refused(r, "SPEC_PROBLEM");
        EXPECT_EQ(only_args(r, c.number), c.args);
    }
}

}  // namespace
}  // namespace pelox::test
