// A column of the data is never a latent variable.  A name of a model that
// is a variable of its groups' data sets but not one the model analyzes (a
// VAR statement leaves it out) is refused before the fit with its statement,
// its line and the way to analyze it, in every language; a column of R's
// CSV files whose name has points is read with underscores for them, so that
// the name the note gives is that column.  A name that is no variable of the
// data is named with the data's variable spelt like it, and a factor of
// factors whose scale is free is said to be one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test::data_columns {
namespace {

constexpr int kDataCatalogue = 230;
constexpr int kDottedHeaderLeftOut = 129, kDottedHeaderRead = 139;
constexpr int kNotAnalyzed = 8582, kLatentHasRole = 8593, kColumnsTakenAsLatent = 8589;
constexpr int kNameLatentAndObserved = 8599, kNameObservedInOneGroup = 8579;
constexpr int kRoleInDerivedVar = 2138;
constexpr int kLineqsSecondError = 2255, kLineqsErrorParameter = 2267;
constexpr int kMoreNotAnalyzed = 8592;
constexpr int kMisspeltNotInData = 8590;
constexpr int kMeasuresNothingNear = 8587, kWithoutIndicatorNear = 8588;
constexpr int kSecondOrder = 8591;
constexpr int kScaleNotSet = 8424;
constexpr int kTermNotAnalyzed = 8594, kTermMisspelt = 8595;
constexpr int kFactorNotObservedMisspelt = 8596;
constexpr int kListNameNotAnalyzed = 8597, kListNameMisspelt = 8598;
constexpr int kLatentIsCharacter = 1457;
constexpr int kParseUnexpected = 3900, kParseDottedName = 8990;
constexpr int kChiSquare = 203, kChiSquareDf = 204;

// lavaan 0.6-14, cfa() with likelihood = "wishart" (its chi-square on N - 1,
// as pelox's) on the nine tests: the three-factor model, x1, x4 and x7
// fixed at 1, and its loadings.
constexpr double kThreeFactorChiSquare = 85.0221147221;
constexpr double kThreeFactorL2 = 0.5535006072, kThreeFactorL3 = 0.7293699586;
constexpr double kThreeFactorL5 = 1.1130767074, kThreeFactorL9 = 1.0815300403;
// The same model with uncorrelated factors whose variances are fixed at 1
// (orthogonal = TRUE, std.lv = TRUE).
constexpr double kOrthogonalChiSquare = 153.0170411402;
// The same as two groups (the first 150 rows and the other 151), loadings
// equal across the groups.
constexpr double kTwoGroupChiSquare = 125.1029949860;
// visual =~ x1 + x2 + x3; visual ~ x4.
constexpr double kMimicChiSquare = 11.7590230216;
// The latent change of x1 to x2 (d2 =~ 1*x2; x2 ~ 1*x1; x2 ~~ 0*x2): the
// variance of x2 - x1 and its covariance with x1, closed forms of the
// sample moments.
constexpr double kChangeVariance = 1.9318290876, kChangeCovariance = -0.9541685104;
// Estimates against lavaan's converged ones.
constexpr double kEstimateRel = 1e-5;

// The Holzinger-Swineford data (x1-x9) in the scratch library as `hs`.
void write_hs() {
    write_rescaled_holzinger("hs", [](int) { return 1.0; });
}

void write_member(const std::string& name, const std::string& csv) {
    std::filesystem::remove(scratch_dir() / (name + ".meta.json"));
    std::ofstream(scratch_dir() / (name + ".csv"), std::ios::binary) << csv;
}

PeloxRun run_in_scratch(const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("data_columns.pelox", program));
}

std::string step_status(const PeloxRun& r, size_t step) {
    return r.json["steps"][step]["status"]["PELOX_RC"];
}

// The observed variables of a step's model, as its simple statistics list
// them.
nlohmann::json observed_variables(const PeloxRun& r, size_t step) {
    nlohmann::json names = nlohmann::json::array();
    const nlohmann::json* t = table(r, "SimpleStatistics", step);
    if (t == nullptr) return names;
    const int at = column(*t, "Variable");
    for (const auto& row : (*t)["rows"]) {
        std::string name = row[static_cast<size_t>(at)].get<std::string>();
        name.erase(name.find_last_not_of(' ') + 1);
        names.push_back(name);
    }
    return names;
}

// The Holzinger-Swineford data with two more columns, named by
// `header_tail`: one made from x4 (its values changed a little per row, so
// that it is no copy) and one of text.
std::string hs_with(const std::string& header_tail) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::string line, out;
    std::getline(in, line);
    out = line + "," + header_tail + "\n";
    int row = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const size_t a = [&] {
            size_t p = 0;
            for (int k = 0; k < 3; ++k) p = line.find(',', p) + 1;
            return p;
        }();
        const std::string x4 = line.substr(a, line.find(',', a) - a);
        out += line + "," + std::to_string(std::stod(x4) + 0.01 * (row % 7)) + ",t" +
               std::to_string(row % 3) + "\n";
        ++row;
    }
    return out;
}

// The Holzinger-Swineford tests with what survey files often carry beside
// them: the three scale scores named like the factors (`visual`, `textual`,
// `speed`, each the sum of its tests changed a little per row, so that it is
// no copy), their sum `g`, `Fvis` (a score named as LINEQS names a factor),
// the change `d2` from x1 to x2 and a weight `w` of 1.  `header` names the
// extra columns (the same names in another case, or fewer); the columns
// kept are the first `extra` of them.
void write_scores(const std::string& name,
                  const std::string& header = "visual,textual,speed,g,Fvis,d2,w") {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::string line;
    std::getline(in, line);
    std::string out = line + "," + header + "\n";
    const size_t extra = static_cast<size_t>(std::count(header.begin(), header.end(), ',')) + 1;
    int row = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<double> x;
        for (size_t a = 0; a <= line.size();) {
            const size_t b = std::min(line.find(',', a), line.size());
            x.push_back(std::stod(line.substr(a, b - a)));
            a = b + 1;
        }
        const double change = 0.01 * (row % 7);
        const double visual = x[0] + x[1] + x[2] + change, textual = x[3] + x[4] + x[5] - change,
                     speed = x[6] + x[7] + x[8] + 2 * change;
        const double values[] = {
            visual,      textual, speed, visual + textual + speed + change, visual - change / 2,
            x[1] - x[0], 1.0};
        out += line;
        for (size_t k = 0; k < extra && k < std::size(values); ++k)
            out += "," + std::to_string(values[k]);
        out += "\n";
        ++row;
    }
    write_member(name, out);
}

// The three-factor model's paths, its factors named as given.
std::string three_factors(const char* visual = "visual", const char* textual = "textual",
                          const char* speed = "speed") {
    return std::string("path ") + visual + " ===> x1-x3 = 1.0 l2 l3, " + textual +
           " ===> x4-x6 = 1.0 l5 l6, " + speed + " ===> x7-x9 = 1.0 l8 l9";
}

// A name the model gives indicators and a scale is a latent variable even
// where a column of the data that the VAR statement leaves out has that
// name, as lavaan's =~ reads a factor: in every language that names latent
// variables the step fits the model written, with lavaan's numbers, and a
// note names the columns not used.  The ordinary forms beside the rule fit
// as before: a second-order factor, a phantom variable, a latent change
// score, a MIMIC model, a factor variance fixed instead of a loading; a
// column the VAR statement lists, or any column the model names without a
// VAR statement, is the observed variable.
TEST(DataColumns, AFactorNamedLikeAColumnTheModelDoesNotAnalyzeIsALatentVariable) {
    write_scores("scores");
    write_scores("scores_case", "Visual,Textual,Speed");
    const std::vector<std::string> tests = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
    const struct {
        const char* what;
        const char* data;
        std::string statements;
        double chi_square;
        double df;
        nlohmann::json noted;     // the names of note 8589, null for none
        nlohmann::json observed;  // null: the nine tests
    } cases[] = {
        {"PATH",
         "scores",
         "var x1-x9;\n " + three_factors() + ";",
         kThreeFactorChiSquare,
         24,
         {"visual", "textual", "speed"},
         nullptr},
        {"PATH, columns named in another case",
         "scores_case",
         "var x1-x9;\n " + three_factors() + ";",
         kThreeFactorChiSquare,
         24,
         {"visual", "textual", "speed"},
         nullptr},
        {"PATH, a second-order factor named like a column",
         "scores",
         "var x1-x9;\n " + three_factors() + ", g ===> visual textual speed = 1.0 g2 g3;",
         kThreeFactorChiSquare,
         24,
         {"visual", "textual", "speed", "g"},
         nullptr},
        {"PATH, a phantom variable beside them",
         "scores",
         "var x1-x9;\n " + three_factors() +
             ", x1 <=== ph = s;\n pvar x1 = 0, ph = 1.0;\n"
             " pcov ph visual = 0, ph textual = 0, ph speed = 0;",
         kThreeFactorChiSquare,
         24,
         {"visual", "textual", "speed"},
         nullptr},
        {"RAM",
         "scores",
         "var x1-x9;\n ram var = x1-x9 visual textual speed, _A_ 1 10 1.0, _A_ 2 10 l2, "
         "_A_ 3 10 l3, _A_ 4 11 1.0, _A_ 5 11 l5, _A_ 6 11 l6, _A_ 7 12 1.0, _A_ 8 12 l8, "
         "_A_ 9 12 l9;",
         kThreeFactorChiSquare,
         24,
         {"visual", "textual", "speed"},
         nullptr},
        {"LINEQS",
         "scores",
         "var x1-x9;\n lineqs x1 = Fvis + e1, x2 = l2 Fvis + e2, x3 = l3 Fvis + e3, "
         "x4 = Ftext + e4, x5 = l5 Ftext + e5, x6 = l6 Ftext + e6, x7 = Fspeed + e7, "
         "x8 = l8 Fspeed + e8, x9 = l9 Fspeed + e9;",
         kThreeFactorChiSquare,
         24,
         {"Fvis"},
         nullptr},
        {"FACTOR",
         "scores",
         "var x1-x9;\n factor visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6, "
         "speed ===> x7-x9 = 1.0 l8 l9;",
         kThreeFactorChiSquare,
         24,
         {"visual", "textual", "speed"},
         nullptr},
        {"LISMOD",
         "scores",
         "var x1-x9;\n lismod xvar = x1-x9, xivar = visual textual speed;\n"
         " matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3, [4,2] = 1.0, [5,2] = l5, "
         "[6,2] = l6, [7,3] = 1.0, [8,3] = l8, [9,3] = l9;",
         kThreeFactorChiSquare,
         24,
         {"visual", "textual", "speed"},
         nullptr},
        {"COSAN",
         "scores",
         "var x1-x9;\n cosan var = x1-x9, L(3,GEN) * P(3,SYM) + U(9,DIA);\n"
         " matrix L [1,1] = 1.0, [2,1] = l2, [3,1] = l3, [4,2] = 1.0, [5,2] = l5, [6,2] = l6, "
         "[7,3] = 1.0, [8,3] = l8, [9,3] = l9;\n"
         " matrix P [1,1] = p1-p3, [2, ] = p21, [3, ] = p31 p32;\n matrix U [1,1] = u1-u9;\n"
         " varnames L = [visual textual speed], P = L;",
         kThreeFactorChiSquare,
         24,
         {"visual", "textual", "speed"},
         nullptr},
        {"COSAN, the factor variances fixed",
         "scores",
         "var x1-x9;\n cosan var = x1-x9, L(3,GEN) * P(3,IDE) + U(9,DIA);\n"
         " matrix L [1,1] = l1, [2,1] = l2, [3,1] = l3, [4,2] = l4, [5,2] = l5, [6,2] = l6, "
         "[7,3] = l7, [8,3] = l8, [9,3] = l9;\n"
         " matrix U [1,1] = u1-u9;\n varnames L = [visual textual speed], P = L;",
         kOrthogonalChiSquare,
         27,
         {"visual", "textual", "speed"},
         nullptr},
        {"PATH, a latent change score named like a column",
         "scores",
         "var x1 x2;\n path x2 <=== x1 = 1.0, x2 <=== d2 = 1.0;\n pvar x2 = 0, d2 = vd2;\n"
         " pcov x1 d2 = c12;",
         0,
         0,
         {"d2"},
         {"x1", "x2"}},
        {"PATH, a MIMIC model whose factor is named like a column",
         "scores",
         "var x1-x4;\n path visual ===> x1-x3 = 1.0 l2 l3, visual <=== x4;",
         kMimicChiSquare,
         2,
         {"visual"},
         {"x1", "x2", "x3", "x4"}},
        {"PATH, a second-order factor of its own name", "scores",
         "var x1-x9;\n " + three_factors("vis", "text", "spd") +
             ", gen ===> vis text spd = 1.0 g2 g3;",
         kThreeFactorChiSquare, 24, nullptr, nullptr},
        {"PATH, a latent change score of its own name",
         "scores",
         "var x1 x2;\n path x2 <=== x1 = 1.0, x2 <=== dx = 1.0;\n pvar x2 = 0;",
         0,
         0,
         nullptr,
         {"x1", "x2"}},
        {"PATH, a MIMIC model of its own names",
         "scores",
         "var x1-x4;\n path vis ===> x1-x3 = 1.0 l2 l3, vis <=== x4;",
         kMimicChiSquare,
         2,
         nullptr,
         {"x1", "x2", "x3", "x4"}},
        {"PATH, the column in the VAR list",
         "scores",
         "var x1-x9 visual;\n " + three_factors() + ";",
         -1,
         -1,
         {"textual", "speed"},
         {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "visual"}},
        {"PATH, no VAR statement",
         "scores",
         "path visual ===> x1-x3 = 1.0 l2 l3;",
         -1,
         -1,
         nullptr,
         {"x1", "x2", "x3", "visual"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_in_scratch(std::string("proc pelox data=") + c.data +
                                          " method=ml gconv=1e-12;\n " + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(step_status(r, 0), "NO_PROBLEM") << r.log;
        EXPECT_TRUE(step_messages(r, 0, kNotAnalyzed).empty()) << r.log;
        EXPECT_EQ(observed_variables(r, 0),
                  c.observed.is_null() ? nlohmann::json(tests) : c.observed)
            << r.log;
        if (c.chi_square >= 0) {
            EXPECT_NEAR(fit_value(r, kChiSquare), c.chi_square, 1e-6 * (1 + c.chi_square)) << r.log;
            EXPECT_EQ(fit_value(r, kChiSquareDf), c.df) << r.log;
        }
        const auto noted = step_messages(r, 0, kColumnsTakenAsLatent);
        if (c.noted.is_null()) {
            EXPECT_TRUE(noted.empty()) << r.log;
            continue;
        }
        ASSERT_EQ(noted.size(), 1u) << r.log;
        std::string names;
        for (const auto& n : c.noted) names += (names.empty() ? "" : ", ") + n.get<std::string>();
        EXPECT_EQ(noted[0]["args"],
                  nlohmann::json({"", "WORK", c.data, static_cast<int>(c.noted.size()), names}));
    }
    // The loadings and the change's moments against lavaan's.
    const PeloxRun r = run_in_scratch(
        "proc pelox data=scores method=ml gconv=1e-12;\n var x1-x9;\n " + three_factors() +
        ";\nrun;\nproc pelox data=scores method=ml gconv=1e-12;\n var x1 x2;\n"
        " path x2 <=== x1 = 1.0, x2 <=== d2 = 1.0;\n pvar x2 = 0, d2 = vd2;\n"
        " pcov x1 d2 = c12;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto loadings = by_parameter(r, {"PATHList"}, "Estimate");
    const std::pair<const char*, double> lavaan[] = {{"l2", kThreeFactorL2},
                                                     {"l3", kThreeFactorL3},
                                                     {"l5", kThreeFactorL5},
                                                     {"l9", kThreeFactorL9}};
    for (const auto& [name, value] : lavaan) {
        ASSERT_EQ(loadings.count(name), 1u) << name << r.log;
        EXPECT_NEAR(loadings.at(name), value, kEstimateRel * value) << name;
    }
    const auto change = by_parameter(r, {"PATHVarParms", "PATHCovVars"}, "Estimate", 1);
    ASSERT_EQ(change.count("vd2"), 1u) << r.log;
    ASSERT_EQ(change.count("c12"), 1u) << r.log;
    EXPECT_NEAR(change.at("vd2"), kChangeVariance, kEstimateRel * kChangeVariance);
    EXPECT_NEAR(change.at("c12"), kChangeCovariance, kEstimateRel * -kChangeCovariance);
}

// A name that is a variable of the data which the model does not analyze,
// and no factor with indicators and a scale of its own (a forgotten
// covariate, a factor whose scale was forgotten), is refused in every
// language, whether it would reach the data or not, with the statement,
// line and data set and both fixes; with the column in the VAR list, or no
// VAR statement, the same model is fitted with it observed.
TEST(DataColumns, AColumnTheModelDoesNotAnalyzeIsRefusedUnlessItIsAFactor) {
    write_hs();
    const struct {
        const char* what;
        const char* statements;
        int message;          // 0: fitted
        nlohmann::json args;  // of the message; for a fit, the observed variables
    } cases[] = {
        {"PATH: a covariate of a factor",
         "var x1-x3;\n path visual ===> x1-x3 = 1.0 l2 l3, visual <=== x4;",
         kNotAnalyzed,
         {"", "x4", "PATH", 3, "WORK", "hs"}},
        {"PATH: a second predictor beside a factor",
         "var x1-x3 x5;\n path visual ===> x1-x3 = 1.0 l2 l3, x5 <=== visual x4;",
         kNotAnalyzed,
         {"", "x4", "PATH", 3, "WORK", "hs"}},
        {"PATH: a covariance with an analyzed variable",
         "var x1-x3;\n path visual ===> x1-x3 = 1.0 l2 l3;\n pcov x9 x1;",
         kNotAnalyzed,
         {"", "x9", "PCOV", 4, "WORK", "hs"}},
        {"RAM: a cause of a factor",
         "var x1-x3;\n ram var = x1-x3 visual x4, _A_ 1 4 1.0, _A_ 2 4 l2, _A_ 3 4 l3, "
         "_A_ 4 5 b;",
         kNotAnalyzed,
         {"", "x4", "RAM", 3, "WORK", "hs"}},
        {"PATH: a factor named like a column, without a scale",
         "var x1-x3;\n path x4 ===> x1-x3;",
         kNotAnalyzed,
         {"", "x4", "PATH", 3, "WORK", "hs"}},
        {"PATH: a covariate of three indicators",
         "var x1-x3;\n path x1-x3 <=== x4;",
         kNotAnalyzed,
         {"", "x4", "PATH", 3, "WORK", "hs"}},
        {"COSAN: a factor named like a column, its loadings and variance free",
         "var x1-x3;\n cosan var = x1-x3, L(1,GEN) * P(1,SYM) + U(3,DIA);\n"
         " matrix L [1,1] = l1, [2,1] = l2, [3,1] = l3;\n matrix P [1,1] = p;\n"
         " matrix U [1,1] = u1-u3;\n varnames L = [x4], P = L;",
         kNotAnalyzed,
         {"", "x4", "VARNAMES", 7, "WORK", "hs"}},
        {"LISMOD: a xi variable named like a column, without a scale",
         "var x1-x3;\n lismod xvar = x1-x3, xivar = x4;\n"
         " matrix _lambdax_ [1,1] = l1, [2,1] = l2, [3,1] = l3;",
         kNotAnalyzed,
         {"", "x4", "LISMOD", 3, "WORK", "hs"}},
        {"FACTOR: a factor named like a column, without a scale",
         "var x1-x3;\n factor x4 ===> x1-x3 = l1 l2 l3;",
         kNotAnalyzed,
         {"", "x4", "FACTOR", 3, "WORK", "hs"}},
        {"LINEQS: a factor named like a column",
         "var x1-x3 x5;\n lineqs x1 = Fx + e1, x2 = l2 Fx + e2, x3 = l3 Fx + e3, "
         "x5 = b Fvis + e5, Fvis = c Fx + d1;",
         0,
         {"x1", "x2", "x3", "x5"}},
        {"PATH: the column in the VAR list",
         "var x1-x4;\n path visual ===> x1-x3 = 1.0 l2 l3, visual <=== x4;",
         0,
         {"x1", "x2", "x3", "x4"}},
        {"PATH: no VAR statement",
         "path visual ===> x1-x3 = 1.0 l2 l3, visual <=== x4;",
         0,
         {"x1", "x2", "x3", "x4"}},
        {"RAM: no VAR statement, the column observed",
         "ram var = x1-x3 visual x4, _A_ 1 4 1.0, _A_ 2 4 l2, _A_ 3 4 l3, _A_ 4 5 b;",
         0,
         {"x1", "x2", "x3", "x4"}},
        {"LINEQS: a covariate of a factor, no VAR statement",
         "lineqs x1 = Fvis + e1, x2 = l2 Fvis + e2, x3 = l3 Fvis + e3, Fvis = b x4 + d1;",
         0,
         {"x1", "x2", "x3", "x4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_in_scratch(std::string("proc pelox data=hs method=ml;\n ") +
                                          c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        if (c.message == 0) {
            EXPECT_EQ(r.exit_code, 0) << r.log;
            EXPECT_EQ(step_status(r, 0), "NO_PROBLEM") << r.log;
            EXPECT_NE(table(r, "Fit", 0), nullptr) << r.log;
            EXPECT_EQ(observed_variables(r, 0), c.args) << r.log;
            EXPECT_TRUE(step_messages(r, 0, kNotAnalyzed).empty()) << r.log;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(step_status(r, 0), "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(table(r, "Fit", 0), nullptr) << "refused before the fit";
        const auto found = step_messages(r, 0, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args) << r.log;
        const std::string name = c.args[1];
        EXPECT_NE(r.log.find("Add " + name +
                             " to the VAR statement to analyze it, or, if a latent variable is "
                             "meant, give it a name that no variable of the data has."),
                  std::string::npos)
            << r.log;
    }
}

// The same for LINEQS, whose terms that are not named as factors, errors or
// disturbances must be observed: a column the VAR statement leaves out is
// named as such, a misspelt one with the data's variable spelt like it.
// Several columns left out are named up to three, and the rest counted; a
// column with a role is named with it; a text column named as a latent
// variable is a fault of the data.
TEST(DataColumns, LineqsTermsAndSeveralColumnsAreNamed) {
    write_hs();
    write_member("hs_text", hs_with("x4b,kind"));
    write_scores("hse", "educ,dose");
    const struct {
        const char* what;
        const char* data;
        const char* statements;
        int message;
        const char* rc;
        nlohmann::json args;
    } cases[] = {
        {"LINEQS: a covariate the VAR statement leaves out", "hs",
         "var x1-x3;\n lineqs x1 = Fvis + e1, x2 = l2 Fvis + e2, x3 = l3 Fvis + e3, "
         "Fvis = b x4 + d1;",
         kTermNotAnalyzed, "SPEC_PROBLEM", nlohmann::json({"", "x4", "Fvis"})},
        {"LINEQS: a covariate left out, named like an error term", "hse",
         "var x1 x4;\n lineqs x4 = b1 x1 + b2 educ + e4;", kTermNotAnalyzed, "SPEC_PROBLEM",
         nlohmann::json({"", "educ", "x4"})},
        {"LINEQS: a covariate left out, named like a disturbance", "hse",
         "var x1 x4;\n lineqs x4 = b1 x1 + b2 dose + e4;", kTermNotAnalyzed, "SPEC_PROBLEM",
         nlohmann::json({"", "dose", "x4"})},
        {"LINEQS: a covariate left out with the coefficient 1, beside the error", "hse",
         "var x1 x4;\n lineqs x4 = b1 x1 + educ + e4;", kTermNotAnalyzed, "SPEC_PROBLEM",
         nlohmann::json({"", "educ", "x4"})},
        {"LINEQS: two error terms", "hse", "var x1 x4;\n lineqs x4 = b1 x1 + e4 + e5;",
         kLineqsSecondError, "SPEC_PROBLEM", nlohmann::json({"", "x4"})},
        {"LINEQS: a misspelt covariate", "hs",
         "var x1-x4;\n lineqs x1 = Fvis + e1, x2 = l2 Fvis + e2, x3 = l3 Fvis + e3, "
         "Fvis = b xx4 + d1;",
         kTermMisspelt, "SPEC_PROBLEM", nlohmann::json({"", "xx4", "Fvis", "x4"})},
        {"PATH: five columns left out, three named", "hs",
         "var x1-x3;\n path visual ===> x1-x3 = 1.0 l2 l3, visual <=== x4-x8;", kMoreNotAnalyzed,
         "SPEC_PROBLEM", nlohmann::json({"", 2, "x8"})},
        {"PATH: the PARTIAL variable as a covariate", "hs_text",
         "var x1-x3;\n partial x4b;\n path visual ===> x1-x3 = 1.0 l2 l3, visual <=== x4b;",
         kLatentHasRole, "SPEC_PROBLEM",
         nlohmann::json({"", "x4b", "PATH", 4, "WORK", "hs_text", "PARTIAL"})},
        {"PATH: a text column as a covariate", "hs_text",
         "var x1-x3;\n path visual ===> x1-x3 = 1.0 l2 l3, visual <=== kind;", kLatentIsCharacter,
         "DATA_PROBLEM", nlohmann::json({"", "kind"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_in_scratch(std::string("proc pelox data=") + c.data +
                                          " method=ml;\n " + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(step_status(r, 0), c.rc) << r.log;
        EXPECT_EQ(table(r, "Fit", 0), nullptr) << "refused before the fit";
        const auto found = step_messages(r, 0, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args) << r.log;
        if (c.message == kTermNotAnalyzed) {
            EXPECT_TRUE(step_messages(r, 0, kLineqsSecondError).empty()) << r.log;
            EXPECT_TRUE(step_messages(r, 0, kLineqsErrorParameter).empty()) << r.log;
        }
    }
    // With the covariate in the VAR list the equation fits, its error term
    // as before.
    const PeloxRun r = run_in_scratch(
        "proc pelox data=hse method=ml;\n var x1 x4 educ;\n lineqs x4 = b1 x1 + b2 educ + e4;"
        "\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(observed_variables(r, 0), nlohmann::json({"x1", "x4", "educ"})) << r.log;
}

// A variable with a role in the group (FREQ, WEIGHT) named as a latent
// variable is refused with one message whether a VAR statement is given or
// not: a name means one thing in a model.  Both fixes it names work.
TEST(DataColumns, AVariableWithARoleIsNamedAsSuchWithOrWithoutAVarStatement) {
    write_scores("scores");
    const char* factor = "path w ===> x1-x3 = 1.0 l2 l3;";
    const struct {
        const char* what;
        std::string statements;
        nlohmann::json args;  // of 8593; null: fitted
    } cases[] = {
        {"WEIGHT, no VAR statement",
         std::string("weight w;\n ") + factor,
         {"", "w", "PATH", 3, "WORK", "scores", "WEIGHT"}},
        {"WEIGHT, a VAR statement",
         std::string("var x1-x9;\n weight w;\n ") + factor,
         {"", "w", "PATH", 4, "WORK", "scores", "WEIGHT"}},
        {"FREQ, no VAR statement",
         std::string("freq w;\n ") + factor,
         {"", "w", "PATH", 3, "WORK", "scores", "FREQ"}},
        {"the latent variable renamed", "weight w;\n path f ===> x1-x3 = 1.0 l2 l3;", nullptr},
        {"w out of the WEIGHT statement", std::string("var x1-x9;\n ") + factor, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_in_scratch("proc pelox data=scores method=ml;\n " + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_TRUE(step_messages(r, 0, kRoleInDerivedVar).empty()) << r.log;
        if (c.args.is_null()) {
            EXPECT_EQ(r.exit_code, 0) << r.log;
            EXPECT_EQ(step_status(r, 0), "NO_PROBLEM") << r.log;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(step_status(r, 0), "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(table(r, "Fit", 0), nullptr) << r.log;
        const auto found = step_messages(r, 0, kLatentHasRole);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args) << r.log;
    }
}

// A name means one thing in every group of a model.  Two groups whose
// data sets differ by a column `speed` that the factor of the model is
// named like: without a VAR statement the step is refused, naming the
// column, its data set and the group or model that lacks it, whether the
// groups have a model each (written twice, or by REFMODEL) or share one;
// with a VAR statement that leaves the column out, or the factor renamed,
// the two-group model fits with lavaan's chi-square.
TEST(DataColumns, ANameMeansOneThingInEveryGroup) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::string line;
    std::getline(in, line);
    std::string g1 = line + "\n", g2 = line + ",speed\n";
    for (int row = 0; std::getline(in, line); ++row) {
        if (line.empty()) continue;
        if (row < 150)
            g1 += line + "\n";
        else
            g2 += line + "," + std::to_string(row % 11) + "\n";
    }
    write_member("g1", g1);
    write_member("g2", g2);
    const std::string groups = "group 1 / data=g1;\n group 2 / data=g2;\n";
    const std::string model = three_factors() + ";\n";
    const struct {
        const char* what;
        std::string statements;
        int message;  // 0: fitted
        nlohmann::json args;
    } cases[] = {
        {"a model for each group",
         groups + " model 1 / group=1;\n " + model + " model 2 / group=2;\n " + model,
         kNameLatentAndObserved,
         {"speed", 1, "WORK.g1", 2, "WORK.g2"}},
        {"the second model by REFMODEL",
         groups + " model 1 / group=1;\n " + model + " model 2 / group=2;\n refmodel 1;\n",
         kNameLatentAndObserved,
         {"speed", 1, "WORK.g1", 2, "WORK.g2"}},
        {"one model for both groups",
         groups + " model 1 / group=1 2;\n " + model,
         kNameObservedInOneGroup,
         {"speed", 1, 2, "WORK.g2", 1, "WORK.g1"}},
        {"a VAR statement",
         " var x1-x9;\n" + groups + " model 1 / group=1;\n " + model + " model 2 / group=2;\n " +
             model,
         0,
         {}},
        {"the factor renamed",
         groups + " model 1 / group=1;\n " + three_factors("visual", "textual", "spd") +
             ";\n model 2 / group=2;\n " + three_factors("visual", "textual", "spd") + ";\n",
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_in_scratch("proc pelox method=ml gconv=1e-12;\n" + c.statements + "run;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        if (c.message == 0) {
            EXPECT_EQ(r.exit_code, 0) << r.log;
            EXPECT_EQ(step_status(r, 0), "NO_PROBLEM") << r.log;
            EXPECT_NEAR(fit_value(r, kChiSquare), kTwoGroupChiSquare, 1e-6 * kTwoGroupChiSquare)
                << r.log;
            EXPECT_EQ(fit_value(r, kChiSquareDf), 54) << r.log;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(step_status(r, 0), "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(table(r, "Fit", 0), nullptr) << r.log;
        const auto found = step_messages(r, 0, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args) << r.log;
    }
}

// A latent variable named like a column of another group's data set (one
// its model does not describe) is a latent variable of its own model.
TEST(DataColumns, ALatentNamedLikeAColumnOfAnotherGroupIsFitted) {
    write_hs();
    write_member("hs_visual", hs_with("visual,kind"));
    const PeloxRun r = run_in_scratch(
        "proc pelox method=ml;\n"
        " group 1 / data=hs; group 2 / data=hs_visual;\n"
        " model 1 / group=1;\n path visual ===> x1-x3 = 1.0 l2 l3;\n"
        " model 2 / group=2;\n path f ===> x1-x3 = 1.0 m2 m3;\n"
        "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(step_status(r, 0), "NO_PROBLEM") << r.log;
    EXPECT_NE(table(r, "Fit", 0), nullptr) << r.log;
    EXPECT_TRUE(step_messages(r, 0, kNotAnalyzed).empty()) << r.log;
}

// A misspelt name is refused with the data's variable spelt like it in
// every statement and language: an indicator, a covariance, a LINEQS term,
// a FACTOR indicator; and a misspelt predictor of two observed variables
// (whose scale nothing sets) as one of one.
TEST(DataColumns, MisspeltNamesAreRefusedWithTheNearestVariable) {
    write_hs();
    const struct {
        const char* what;
        const char* statements;
        int message;
        nlohmann::json args;
    } cases[] = {
        {"PATH: an indicator", "path visual ===> x1 x2 xx3 = 1.0 l2 l3;", kMisspeltNotInData,
         nlohmann::json({"", "xx3", "PATH", 2, "WORK", "hs", "x3"})},
        {"PCOV: a covariance", "path visual ===> x1-x3 = 1.0 l2 l3;\n pcov visual xx4;",
         kMisspeltNotInData, nlohmann::json({"", "xx4", "PCOV", 3, "WORK", "hs", "x4"})},
        {"LINEQS: a covariate",
         "lineqs x1 = Fvis + e1, x2 = l2 Fvis + e2, x3 = l3 Fvis + e3, Fvis = b xx4 + d1;",
         kTermMisspelt, nlohmann::json({"", "xx4", "Fvis", "x4"})},
        {"FACTOR: an indicator", "factor visual ===> x1 x2 xx3 = 1.0 l2 l3;",
         kFactorNotObservedMisspelt, nlohmann::json({"", "xx3", "x3"})},
        {"PATH: a predictor of two outcomes",
         "path x5 x6 <=== visual xx4, visual ===> x1-x3 = "
         "1.0 l2 l3;",
         kMeasuresNothingNear,
         nlohmann::json({"", "xx4", "PATH", 2, "WORK", "hs", "x5, x6", "x4"})},
        {"PATH: a predictor of two outcomes that it alone predicts", "path x5 x6 <=== xx4;",
         kMeasuresNothingNear,
         nlohmann::json({"", "xx4", "PATH", 2, "WORK", "hs", "x5, x6", "x4"})},
        {"PATH: a predictor of one outcome that it alone predicts", "path x5 <=== xx4;",
         kMeasuresNothingNear, nlohmann::json({"", "xx4", "PATH", 2, "WORK", "hs", "x5", "x4"})},
        {"PATH: a predictor of two outcomes alone, beside a factor",
         "path visual ===> x1-x3 = 1.0 l2 l3, x5 x6 <=== xx4;", kMeasuresNothingNear,
         nlohmann::json({"", "xx4", "PATH", 2, "WORK", "hs", "x5, x6", "x4"})},
        {"PATH: a predictor of two outcomes of an observed predictor", "path x5 x6 <=== x1 xx4;",
         kWithoutIndicatorNear,
         nlohmann::json({"", "xx4", "PATH", 2, "WORK", "hs", "x6", "x1", "x4"})},
        {"MSTRUCT: a misspelt variable", "mstruct var = x1 x2 xx3;", kListNameMisspelt,
         nlohmann::json({"", "xx3", "VAR=", "x3"})},
        {"MSTRUCT: a variable the VAR statement leaves out", "var x1-x3;\n mstruct var = x1 x2 x4;",
         kListNameNotAnalyzed, nlohmann::json({"", "x4", "VAR="})},
        {"COSAN: a misspelt variable",
         "cosan var = x1 x2 xx3, F(1,GEN) * P(1,SYM) + U(3,DIA);\n"
         " matrix F [1 to 3, 1] = 1 l2 l3; matrix U [1,1] = u1-u3;",
         kListNameMisspelt, nlohmann::json({"", "xx3", "COSAN VAR=", "x3"})},
        {"LISMOD: a misspelt x variable",
         "lismod xvar = x1 x2 xx3, xivar = visual;\n"
         " matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3;",
         kListNameMisspelt, nlohmann::json({"", "xx3", "XVAR", "x3"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_in_scratch(std::string("proc pelox data=hs method=ml;\n ") +
                                          c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(step_status(r, 0), "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(table(r, "Fit", 0), nullptr) << "refused before the fit";
        const auto found = step_messages(r, 0, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args) << r.log;
    }
}

// Factors whose scale nothing sets, named as lavaan users name them, keep
// the warning that says how to set it (the model is fitted, and the
// information matrix is singular), although a variable of the data is
// spelt like each (x1, x2, x3): whether the model names those variables or
// not, f2 is no slip for x2.
TEST(DataColumns, FactorsWithoutScaleKeepTheWarning) {
    write_hs();
    const struct {
        const char* what;
        const char* paths;
        size_t factors;
    } cases[] = {
        {"x1-x3 named", "f1 ===> x1-x3, f2 ===> x4-x6, f3 ===> x7-x9", 3},
        {"x2 and x3 named nowhere", "f2 ===> x4-x6, f3 ===> x7-x9", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_in_scratch(std::string("proc pelox data=hs method=ml;\n path ") +
                                          c.paths + ";\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(step_status(r, 0), "NO_PROBLEM") << r.log;
        const auto warned = step_messages(r, 0, kScaleNotSet);
        ASSERT_EQ(warned.size(), c.factors) << r.log;
        EXPECT_EQ(warned[c.factors - 2]["args"], nlohmann::json({"", "f2", "x4"}));
        EXPECT_TRUE(step_messages(r, 0, kMeasuresNothingNear).empty()) << r.log;
    }
}

// A factor of factors without a fixed path or variance is refused as what
// it is, with every factor it leads into and the way to set its scale; set
// either way, it is fitted.  A first-order factor with the same omission
// keeps the warning; a general factor beside specific ones too.
TEST(DataColumns, ASecondOrderFactorWithoutScaleIsSaidToBeOne) {
    write_hs();
    const std::string first_order =
        "path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
        " speed ===> x7-x9 = 1.0 l8 l9";
    const struct {
        const char* what;
        std::string statements;
        int message;  // 0: fitted without it
        nlohmann::json args;
    } cases[] = {
        {"PATH", first_order + ", gen ===> visual textual speed;", kSecondOrder,
         nlohmann::json(
             {"", "gen", "PATH", 2, "WORK", "hs", "visual, textual, speed", 3, "visual"})},
        {"PATH, its first path fixed",
         first_order + ", gen ===> visual textual speed = 1.0 g2 g3;",
         0,
         {}},
        {"PATH, its variance fixed",
         first_order + ", gen ===> visual textual speed;\n pvar gen = 1.0;",
         0,
         {}},
        {"LINEQS",
         "lineqs x1 = F1 + e1, x2 = l2 F1 + e2, x3 = l3 F1 + e3, x4 = F2 + e4, x5 = l5 F2 + e5,"
         " x6 = l6 F2 + e6, F1 = a Fg + d1, F2 = b Fg + d2;",
         kSecondOrder, nlohmann::json({"", "Fg", "LINEQS", 2, "WORK", "hs", "F2, F1", 2, "F2"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_in_scratch("proc pelox data=hs method=ml;\n " + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        if (c.message == 0) {
            EXPECT_EQ(r.exit_code, 0) << r.log;
            EXPECT_EQ(step_status(r, 0), "NO_PROBLEM") << r.log;
            EXPECT_TRUE(step_messages(r, 0, kSecondOrder).empty()) << r.log;
            EXPECT_TRUE(step_messages(r, 0, kScaleNotSet).empty()) << r.log;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(step_status(r, 0), "SPEC_PROBLEM") << r.log;
        const auto found = step_messages(r, 0, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args) << r.log;
        EXPECT_TRUE(step_messages(r, 0, kMeasuresNothingNear).empty()) << r.log;
    }
}

// R's write.csv: the row names as a first column without a name, and names
// with points.  A column whose name is valid with underscores for its
// points is read under that name, with a note, in every language; written
// with its points in a statement, the syntax error says why.  Where another
// column has that name, the column with points is left out, and the name
// reads the other column.
TEST(DataColumns, RColumnsWithPointsAreReadWithUnderscores) {
    std::string csv = "\"\",\"visual.perception\",\"x2\",\"x3\",\"x4\"\n";
    std::string both = "\"\",\"visual.perception\",\"visual_perception\",\"x2\",\"x3\",\"x4\"\n";
    for (int i = 0; i < 40; ++i) {
        const double v = (i * 7) % 11, e2 = (i * 5) % 13, e3 = (i * 3) % 7, e4 = (i * 11) % 17;
        const std::string row = std::to_string(v) + "," + std::to_string(v + e2) + "," +
                                std::to_string(0.5 * v + e3) + "," + std::to_string(v - e4);
        csv += "\"" + std::to_string(i + 1) + "\"," + row + "\n";
        both += "\"" + std::to_string(i + 1) + "\"," + std::to_string(v) + "," + row + "\n";
    }
    write_member("r_dotted", csv);
    write_member("r_both", both);
    const PeloxRun r = run_in_scratch(
        "proc pelox data=r_dotted method=ml;\n"
        " path visual_perception ===> x2 x3 x4;\nrun;\n"
        "proc pelox data=r_dotted method=ml;\n"
        " ram var = x2 x3 x4 visual_perception, _A_ 1 4 b1, _A_ 2 4 b2, _A_ 3 4 b3;\nrun;\n"
        "proc pelox data=r_dotted method=ml;\n"
        " path x2 <=== visual.perception;\nrun;\n"
        "proc pelox data=r_both method=ml;\n"
        " path visual_perception ===> x2 x3 x4;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    ASSERT_EQ(r.json["steps"].size(), 4u) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    for (size_t step : {0u, 1u}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(step_status(r, step), "NO_PROBLEM") << r.log;
        EXPECT_EQ(observed_variables(r, step),
                  nlohmann::json({"visual_perception", "x2", "x3", "x4"}))
            << "observed, not latent\n"
            << r.log;
        // Three regressions on an observed variable: saturated, 0 df.
        EXPECT_EQ(fit_value(r, kChiSquareDf, step), 3.0) << r.log;
        const auto read = catalogue_messages(r, kDataCatalogue, kDottedHeaderRead, step);
        ASSERT_EQ(read.size(), 1u) << r.log;
        EXPECT_EQ(read[0]["args"], nlohmann::json::array({"WORK.r_dotted", "visual.perception",
                                                          "visual_perception", 2}));
    }
    EXPECT_EQ(step_status(r, 2), "SYNTAX_PROBLEM") << r.log;
    const auto dotted = step_messages(r, 2, kParseDottedName);
    ASSERT_EQ(dotted.size(), 1u) << r.log;
    EXPECT_EQ(dotted[0]["args"], nlohmann::json({"visual.perception", "visual_perception"}));
    EXPECT_EQ(step_messages(r, 2, kParseUnexpected).size(), 1u) << r.log;
    EXPECT_EQ(step_status(r, 3), "NO_PROBLEM") << r.log;
    const auto left = catalogue_messages(r, kDataCatalogue, kDottedHeaderLeftOut, 3);
    ASSERT_EQ(left.size(), 1u) << r.log;
    EXPECT_EQ(left[0]["args"],
              nlohmann::json::array({"WORK.r_both", "visual.perception", "visual_perception", 2}));
    EXPECT_TRUE(catalogue_messages(r, kDataCatalogue, kDottedHeaderRead, 3).empty()) << r.log;
}

}  // namespace
}  // namespace pelox::test::data_columns
