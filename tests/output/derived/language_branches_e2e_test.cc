// The derived results of LINEQS, RAM and COSAN models: the same model
// written in PATH, LINEQS and RAM gives the same effects, stability,
// determination coefficients and latent-variable moments and scores; a
// COSAN model has no latent variables and no effects, and its request for
// determination coefficients is answered with a note.  Data: Holzinger and
// Swineford (1939).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"
#include "tests/output/derived/statistics_rows.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

using nlohmann::json;

// The languages fit the same model to GCONV=1e-12 with ABSGCONV off; their
// derived numbers agree far below the printed digits.
constexpr double kSameModelTol = 1e-7;
// Published references carry 6 decimals.
constexpr double kLanguageBranchesReferenceTol = 1.5e-6;

// The outputs compared across languages.
const std::vector<std::string> kDerived = {
    "Determination",   "Stability",           "PredCovLatent",    "PredCovLatMan",
    "PredMeanLatent",  "LatentScoresRegCoef", "TotalEffects",     "DirectEffects",
    "IndirectEffects", "TotalEffectsStd",     "DirectEffectsStd", "IndirectEffectsStd",
    "EffectsOf",       "EffectsOn",           "StdEffectsOf",     "StdEffectsOn"};

// LINEQS names its factors F...: the PATH name is the rest.
std::string path_name(const std::string& label, bool lineqs) {
    return lineqs && label.size() > 1 && label[0] == 'F' ? label.substr(1) : label;
}

// Every numeric cell (and special missing value) of the derived outputs of
// one step, keyed by output (with its occurrence), layer, row and column
// label in the order shown.
std::vector<std::pair<std::string, json>> derived_cells(const PeloxRun& r, size_t step,
                                                        bool lineqs) {
    std::vector<std::pair<std::string, json>> out;
    std::map<std::string, int> seen;
    for (const auto& o : r.json["steps"][step]["output"]["objects"]) {
        const std::string name = o.value("name", "");
        if (std::find(kDerived.begin(), kDerived.end(), name) == kDerived.end()) continue;
        const std::string object = name + "#" + std::to_string(seen[name]++);
        if (o["type"] == "table") {
            for (const auto& row : o["rows"])
                for (size_t c = 1; c < row.size(); ++c)
                    out.emplace_back(object + "/" + row[0].dump() + "/" + std::to_string(c),
                                     row[c]);
            continue;
        }
        std::vector<std::string> rows, cols;
        for (const auto& l : o.value("row_labels", json::array()))
            rows.push_back(path_name(l.get<std::string>(), lineqs));
        for (const auto& l : o["col_labels"])
            cols.push_back(path_name(l.get<std::string>(), lineqs));
        if (rows.empty()) rows.push_back("");
        for (const auto& layer : o["layers"]) {
            if (layer.value("kind", "") != "numeric") continue;
            const auto& v = layer["values"];
            for (size_t i = 0; i < rows.size() && i < v.size(); ++i)
                for (size_t j = 0; j < cols.size() && j < v[i].size(); ++j)
                    out.emplace_back(object + "/" + layer["id"].get<std::string>() + "/" + rows[i] +
                                         "/" + cols[j],
                                     v[i][j]);
        }
    }
    return out;
}

void expect_same_cells(const PeloxRun& r, size_t path_step, size_t step, bool lineqs) {
    const auto want = derived_cells(r, path_step, false);
    const auto got = derived_cells(r, step, lineqs);
    ASSERT_EQ(got.size(), want.size()) << "step " << step;
    for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k].first, want[k].first) << "step " << step;
        if (want[k].second.is_number() && got[k].second.is_number())
            EXPECT_NEAR(got[k].second.get<double>(), want[k].second.get<double>(), kSameModelTol)
                << want[k].first << " step " << step;
        else
            EXPECT_EQ(got[k].second, want[k].second) << want[k].first << " step " << step;
    }
}

double cell_of(const PeloxRun& r, size_t step, const std::string& key) {
    for (const auto& [k, v] : derived_cells(r, step, false))
        if (k == key && v.is_number()) return v.get<double>();
    ADD_FAILURE() << "no number at " << key;
    return 0.0;
}

std::map<int, int> message_counts(const PeloxRun& r, size_t step) {
    std::map<int, int> counts;
    for (const auto& m : r.json["steps"][step]["messages"]) ++counts[m["number"].get<int>()];
    return counts;
}

bool has_output(const PeloxRun& r, size_t step, const std::string& name) {
    for (const auto& o : r.json["steps"][step]["output"]["objects"])
        if (o.value("name", "") == name) return true;
    return false;
}

// A second-order factor model (the three factors load on g), so that the
// form has latent dependent and latent independent variables; then the
// three-factor model in COSAN.
TEST(LanguageBranchesE2E, LatentMomentsDeterminationAndEffectsOfEveryLanguage) {
    const std::string options =
        "data=holzinger_swineford_1939 method=ml vardef=df platcov pdeterm effpart gconv=1e-12";
    const std::string prog = write_program("language_branches_latent.pelox", R"(
proc pelox )" + options + R"(;
   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
        speed ===> x7-x9 = 1.0 l8 l9, g ===> visual textual speed = 1.0 g2 g3;
   nloptions absgconv=0;
run;
proc pelox )" + options + R"(;
   var x1-x9;
   lineqs
      x1 = Fvisual + e1,  x2 = l2 Fvisual + e2,   x3 = l3 Fvisual + e3,
      x4 = Ftextual + e4, x5 = l5 Ftextual + e5,  x6 = l6 Ftextual + e6,
      x7 = Fspeed + e7,   x8 = l8 Fspeed + e8,    x9 = l9 Fspeed + e9,
      Fvisual = Fg + d1,  Ftextual = g2 Fg + d2,  Fspeed = g3 Fg + d3;
   nloptions absgconv=0;
run;
proc pelox )" + options + R"(;
   var x1-x9;
   ram var = x1-x9 visual textual speed g,
      _A_ 1 10 1.0, _A_ 2 10 l2, _A_ 3 10 l3, _A_ 4 11 1.0, _A_ 5 11 l5, _A_ 6 11 l6,
      _A_ 7 12 1.0, _A_ 8 12 l8, _A_ 9 12 l9, _A_ 10 13 1.0, _A_ 11 13 g2, _A_ 12 13 g3;
   nloptions absgconv=0;
run;
proc pelox )" + options + R"(;
   cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA);
   matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;
   matrix P [1,1] = phi11 phi22 phi33, [2,1] = phi21, [3,] = phi31 phi32;
   matrix U [1,1] = e1-e9;
   varnames F = [visual textual speed], P = F;
   nloptions absgconv=0;
run;
)");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 4u);
    for (const char* name : {"Determination", "PredCovLatent", "PredCovLatMan",
                             "LatentScoresRegCoef", "TotalEffects", "Stability"})
        EXPECT_TRUE(has_output(r, 0, name)) << name;
    // The second-order model is just identified above the three factors: its
    // factor covariances and score weights are those of the three-factor
    // model (independent software, regression-method scores).
    EXPECT_NEAR(cell_of(r, 0, "PredCovLatent#0//visual/visual"), 0.812014,
                kLanguageBranchesReferenceTol);
    EXPECT_NEAR(cell_of(r, 0, "PredCovLatent#0//visual/textual"), 0.409593,
                kLanguageBranchesReferenceTol);
    EXPECT_NEAR(cell_of(r, 0, "LatentScoresRegCoef#0//x1/visual"), 0.410479,
                kLanguageBranchesReferenceTol);
    EXPECT_NEAR(cell_of(r, 0, "LatentScoresRegCoef#0//x5/textual"), 0.274328,
                kLanguageBranchesReferenceTol);
    EXPECT_NEAR(cell_of(r, 0, "Determination#0/\"Manifest Variables\"/1"), 0.986142,
                kLanguageBranchesReferenceTol);
    expect_same_cells(r, 0, 1, true);
    expect_same_cells(r, 0, 2, false);
    // COSAN: no latent variables, no effects; determination is not defined.
    for (const std::string& name : kDerived) EXPECT_FALSE(has_output(r, 3, name)) << name;
    EXPECT_EQ(message_counts(r, 3)[msg::kNotSupported], 1);
}

// The regression chain x1 -> x4 -> x5 -> x9 (and x1 -> x9): effects, the
// EFFPART decomposition and a STRUCTEQ set.  The LINEQS model writes the
// first path with a minus sign, so its parameter is the negated effect.
TEST(LanguageBranchesE2E, ChainEffectsAndSetsOfEveryLanguage) {
    const std::string options =
        "data=holzinger_swineford_1939 method=ml effpart pdeterm gconv=1e-12";
    const std::string requests = R"(
   effpart x9 <=== x1 x4, x1 ===> x9;
   structeq x4 x5 x9;
   nloptions absgconv=0;
run;
)";
    const std::string head = "proc pelox " + options + ";\n";
    std::string text = head;
    text += "   path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;";
    text += requests + head;
    text += "   lineqs x4 = - b41 x1 + e4, x5 = b54 x4 + e5, x9 = b95 x5 + b91 x1 + e9;";
    text += requests + head;
    text += "   var x1 x4 x5 x9;\n";
    text += "   ram var = x1 x4 x5 x9, _A_ 2 1 b41, _A_ 3 2 b54, _A_ 4 3 b95, _A_ 4 1 b91;";
    text += requests + R"(
proc pelox data=holzinger_swineford_1939 method=ml;
   lineqs x4 = b41 x1 + e4, x5 = b54 x4 + e5, x9 = b95 x5 + b91 x1 + e9;
   determ e4 x4;
run;
)";
    const std::string prog = write_program("language_branches_chain.pelox", text);
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 4u);
    for (const char* name : {"Determination", "Stability", "TotalEffects", "IndirectEffectsStd",
                             "EffectsOf", "EffectsOn"})
        EXPECT_TRUE(has_output(r, 0, name)) << name;
    // Independent software: total effect of x1 on x9 and the determination
    // coefficient of the three equations together.
    EXPECT_NEAR(cell_of(r, 0, "TotalEffects#0//x9/x1"), 0.335262, kLanguageBranchesReferenceTol);
    EXPECT_NEAR(cell_of(r, 0, "Determination#0/\"x4 x5 x9\"/1"), 0.237633,
                kLanguageBranchesReferenceTol);
    expect_same_cells(r, 0, 1, false);
    expect_same_cells(r, 0, 2, false);
    // An error term is no variable of a set: a note, and x4 alone gives its
    // R-square.
    int notes = 0;
    for (const auto& m : r.json["steps"][3]["messages"])
        if (m["number"] == msg::kDetermUnknownName) {
            ++notes;
            EXPECT_NE(m.dump().find("e4"), std::string::npos) << m.dump();
        }
    EXPECT_EQ(notes, 1);
    EXPECT_NEAR(cell_of(r, 3, "Determination#0/\"x4\"/1"), 0.138910, kLanguageBranchesReferenceTol);
}

// Latent means of a LINEQS model with a mean structure: those of the PATH
// model, and with the first loadings' intercepts fixed at 0 they are the
// sample means of x1 and x4.
TEST(LanguageBranchesE2E, LatentMeansOfALineqsModel) {
    const std::string prog = write_program("language_branches_means.pelox", R"(
proc pelox data=hs.holzinger_swineford_1939 method=ml platcov gconv=1e-12;
   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
        visual ===> textual = b;
   mean visual = mv, textual = it, x1 = 0, x4 = 0;
   nloptions absgconv=0;
run;
proc pelox data=hs.holzinger_swineford_1939 method=ml platcov gconv=1e-12
               outstat=lineqs_rows;
   var x1-x6;
   lineqs
      x1 = 0 Intercept + Fvisual + e1,  x2 = a2 Intercept + l2 Fvisual + e2,
      x3 = a3 Intercept + l3 Fvisual + e3,
      x4 = 0 Intercept + Ftextual + e4, x5 = a5 Intercept + l5 Ftextual + e5,
      x6 = a6 Intercept + l6 Ftextual + e6,
      Ftextual = it Intercept + b Fvisual + d2;
   mean Fvisual = mv;
   nloptions absgconv=0;
run;
)");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() +
                                 " --lib hs=" + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_TRUE(has_output(r, 1, "PredMeanLatent"));
    expect_same_cells(r, 0, 1, true);
    // Sample means of x1 and x4 over the 301 cases.
    EXPECT_NEAR(cell_of(r, 0, "PredMeanLatent#0///visual"), 4.9357696564, tol::kConvergedEstimates);
    EXPECT_NEAR(cell_of(r, 0, "PredMeanLatent#0///textual"), 3.0609080868,
                tol::kConvergedEstimates);
    // The statistics rows of the LINEQS model are its printed numbers.
    const SetRows set = read_rows("lineqs_rows");
    EXPECT_NEAR(set.at("MAXPRED/_Mean_").at("Fvisual"), cell_of(r, 0, "PredMeanLatent#0///visual"),
                kSameModelTol);
    EXPECT_NEAR(set.at("SCORE/Ftextual").at("x5"),
                cell_of(r, 0, "LatentScoresRegCoef#0//x5/textual"), kSameModelTol);
}

// COSAN and MSTRUCT models have only observed variables: nothing to print,
// but their predicted moments are rows of OUTSTAT=, as those of a PATH
// model.  Compound symmetry's predicted moments are the mean sample variance
// and covariance.
TEST(LanguageBranchesE2E, CosanAndMstructWritePredictedMoments) {
    const std::string prog = write_program("language_branches_rows.pelox", R"(
proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df outstat=path_rows gconv=1e-12;
   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
        speed ===> x7-x9 = 1.0 l8 l9;
   nloptions absgconv=0;
run;
proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df outstat=cosan_rows gconv=1e-12;
   cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA);
   matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;
   matrix P [1,1] = phi11 phi22 phi33, [2,1] = phi21, [3,] = phi31 phi32;
   matrix U [1,1] = e1-e9;
   nloptions absgconv=0;
run;
proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df outstat=mstruct_rows;
   mstruct var = x1-x3;
   matrix _cov_ [1,1] = v v v, [2,1] = c, [3, ] = c c;
run;
)");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() +
                                 " --lib hs=" + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const SetRows path = read_rows("path_rows"), cosan = read_rows("cosan_rows");
    for (int i = 1; i <= 9; ++i)
        for (int j = 1; j <= 9; ++j) {
            const std::string row = "MAXPRED/x" + std::to_string(i), col = "x" + std::to_string(j);
            ASSERT_TRUE(cosan.count(row)) << row;
            EXPECT_NEAR(cosan.at(row).at(col), path.at(row).at(col), kSameModelTol) << row << col;
        }
    const SetRows ms = read_rows("mstruct_rows");
    double var = 0.0, cov = 0.0;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            const double sample = ms.at("COV/x" + std::to_string(i)).at("x" + std::to_string(j));
            (i == j ? var : cov) += sample / (i == j ? 3.0 : 6.0);
        }
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_NEAR(ms.at("MAXPRED/x" + std::to_string(i)).at("x" + std::to_string(j)),
                        i == j ? var : cov, kSameModelTol);
}

// The latent rows and columns of OUTSTAT= for the three-factor model written
// in RAM and LISMOD: those of the PATH model.
TEST(LanguageBranchesE2E, LatentRowsOfRamAndLismodModels) {
    const std::string head =
        "proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df gconv=1e-12 outstat=";
    const std::string text = head + R"(path_lat;
   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
        speed ===> x7-x9 = 1.0 l8 l9;
   nloptions absgconv=0;
run;
)" + head + R"(ram_lat;
   var x1-x9;
   ram var = x1-x9 visual textual speed,
      _A_ 1 10 1.0, _A_ 2 10 l2, _A_ 3 10 l3, _A_ 4 11 1.0, _A_ 5 11 l5, _A_ 6 11 l6,
      _A_ 7 12 1.0, _A_ 8 12 l8, _A_ 9 12 l9;
   nloptions absgconv=0;
run;
)" + head + R"(lismod_lat;
   lismod xvar = x1-x9, xivar = visual textual speed;
   matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3, [4,2] = 1.0, [5,2] = l5, [6,2] = l6,
                    [7,3] = 1.0, [8,3] = l8, [9,3] = l9;
   nloptions absgconv=0;
run;
)";
    const std::string prog = write_program("language_branches_latent_rows.pelox", text);
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() +
                                 " --lib hs=" + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const SetRows path = read_rows("path_lat");
    std::vector<std::string> columns;
    for (int i = 1; i <= 9; ++i) columns.push_back("x" + std::to_string(i));
    const std::vector<std::string> latent = {"visual", "textual", "speed"};
    columns.insert(columns.end(), latent.begin(), latent.end());
    for (const char* member : {"ram_lat", "lismod_lat"}) {
        const SetRows set = read_rows(member);
        for (const std::string& l : latent)
            for (const std::string type : {"MAXPRED/", "SCORE/"}) {
                ASSERT_TRUE(set.count(type + l)) << member << " " << type << l;
                for (const std::string& c : columns) {
                    const double want = path.at(type + l).at(c), got = set.at(type + l).at(c);
                    if (std::isnan(want))
                        EXPECT_TRUE(std::isnan(got)) << member << " " << type << l << " " << c;
                    else
                        EXPECT_NEAR(got, want, kSameModelTol) << member << " " << type << l << c;
                }
            }
    }
}

}  // namespace
}  // namespace pelox::test
