// LM tests of a RAM model: the same statistics as the model written in
// PATH, elements numbered by the RAM statement's VAR= list, and matrices in
// that order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// A statistic from a fit at the default criteria against the reference written with six decimals.
constexpr double kReferenceLm = 1e-4;
// The LM matrix cell against the statistic written with four decimals.
constexpr double kLmRamPrintedLm = 1e-3;

// The three-factor model of Holzinger and Swineford (1939) with the factors
// numbered first, so the RAM numbers differ from the internal order (which
// puts the dependent indicators first).
const std::string kRamModel =
    "   var x1-x9;\n"
    "   ram var = visual textual speed x1-x9,\n"
    "      _A_ 4 1 1.0, _A_ 5 1 l2, _A_ 6 1 l3,\n"
    "      _A_ 7 2 1.0, _A_ 8 2 l5, _A_ 9 2 l6,\n"
    "      _A_ 10 3 1.0, _A_ 11 3 l8, _A_ 12 3 l9;\n";
const std::string kPathModel =
    "   var x1-x9;\n"
    "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed   ===> x7-x9 = 1.0 l8 l9;\n";
// Both fits converge tightly, so their statistics agree far below the
// printed precision; the tolerance allows for the two optimization paths.
constexpr double kSameModelTol = 1e-6;

PeloxRun run_model_lm_ram(const std::string& file, const std::string& model,
                          const std::string& extra) {
    const std::string prog =
        write_program(file,
                      "proc pelox data=holzinger_swineford_1939 method=ml modification "
                      "gconv=1e-14;\n" +
                          model + "   nloptions absgconv=0;\n" + extra + "run;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

int ram_number(const std::string& name) {
    const std::vector<std::string> order = {"visual", "textual", "speed", "x1", "x2", "x3",
                                            "x4",     "x5",      "x6",    "x7", "x8", "x9"};
    for (size_t k = 0; k < order.size(); ++k)
        if (order[k] == name) return static_cast<int>(k) + 1;
    return -1;
}

// Statistic by "Var1/Var2", with the Row and Col of a RAM table checked
// against the VAR= list.
std::map<std::string, double> statistics(const nlohmann::json& t, bool ram) {
    std::map<std::string, double> out;
    const int v1 = column(t, "Var1"), v2 = column(t, "Var2"), lm = column(t, "LMStat");
    const int row = column(t, "Row"), col = column(t, "Col");
    EXPECT_EQ(row >= 0, ram);
    EXPECT_EQ(col >= 0, ram);
    for (const auto& r : t["rows"]) {
        const std::string a = r[v1].get<std::string>(), b = r[v2].get<std::string>();
        out[a + "/" + b] = r[lm].get<double>();
        if (!ram) continue;
        EXPECT_EQ(r[row].get<int>(), ram_number(a)) << a;
        EXPECT_EQ(r[col].get<int>(), ram_number(b)) << b;
    }
    return out;
}

TEST(LmRamE2e, RamModelHasThePathModelsStatistics) {
    const PeloxRun ram = run_model_lm_ram("lm_ram.pelox", kRamModel, "");
    const PeloxRun path = run_model_lm_ram("lm_ram_path.pelox", kPathModel, "");
    ASSERT_EQ(ram.exit_code, 0) << ram.log;
    ASSERT_EQ(path.exit_code, 0) << path.log;
    EXPECT_EQ(ram.json["missing_catalogue_texts"], 0);
    const std::vector<std::pair<std::string, std::string>> same = {
        {"LMRankRamA", "LMRankPaths"}, {"LMRankRamP11", "LMRankCovErrOfVar"}};
    for (const auto& [r_name, p_name] : same) {
        const nlohmann::json* rt = table(ram, r_name);
        const nlohmann::json* pt = table(path, p_name);
        ASSERT_NE(rt, nullptr) << r_name;
        ASSERT_NE(pt, nullptr) << p_name;
        const auto r_stats = statistics(*rt, true);
        const auto p_stats = statistics(*pt, false);
        ASSERT_EQ(r_stats.size(), 10u) << r_name;
        // Ties at the list's end may fall either way; every RAM entry above
        // the last one is in the PATH list with the same statistic.
        double last = 1e300;
        for (const auto& [k, v] : r_stats) last = std::min(last, v);
        for (const auto& [k, v] : r_stats) {
            const auto it = p_stats.find(k);
            if (v <= last + 1e-6) continue;
            ASSERT_NE(it, p_stats.end()) << k;
            EXPECT_NEAR(v, it->second, kSameModelTol * v) << k;
        }
    }
    // The reference value of the largest statistic.
    const auto r_stats = statistics(*table(ram, "LMRankRamA"), true);
    EXPECT_NEAR(r_stats.at("x9/visual"), 36.290068, kReferenceLm);
    // A covariance lists the larger RAM number first: x8 (11) with x7 (10).
    const nlohmann::json& p11 = *table(ram, "LMRankRamP11");
    const int row = column(p11, "Row"), col = column(p11, "Col");
    for (const auto& r : p11["rows"]) EXPECT_GT(r[row].get<int>(), r[col].get<int>());
    EXPECT_EQ(p11["rows"][0][row], 11);
    EXPECT_EQ(p11["rows"][0][col], 10);
    EXPECT_EQ(p11["columns"][row]["variables"]["RowFormat"], "2.0");
    EXPECT_EQ(p11["columns"][col]["variables"]["ColFormat"], "2.0");
}

TEST(LmRamE2e, RamMatricesFollowTheVarList) {
    const PeloxRun r =
        run_model_lm_ram("lm_ram_mat.pelox", kRamModel,
                         "   lmtests maxrank=3 lmmat nodefault cross = [LV > MV] errs = [_P_];\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    std::vector<const nlohmann::json*> mats;
    const nlohmann::json* custom = nullptr;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "matrix") mats.push_back(&o);
        if (o["type"] == "table" && o["name"] == "LMRankCustomSet" && custom == nullptr)
            custom = &o;
    }
    ASSERT_EQ(mats.size(), 2u) << r.log;
    const nlohmann::json* mat = mats[0];
    EXPECT_EQ((*mat)["name"], "_RAMA_");
    EXPECT_EQ((*mat)["template"], "Vetr.Pelox.LMRamA");
    EXPECT_EQ((*mat)["variables"]["MatrixType"], "Square matrix, 12 x 12");
    EXPECT_EQ((*mat)["variables"]["SetName"], "cross");
    EXPECT_EQ((*mat)["variables"]["PrintH1"], true);
    EXPECT_EQ((*mat)["variables"]["PrintH3"], true);
    EXPECT_EQ((*mat)["variables"]["Format"], "$9. ");
    EXPECT_EQ((*mats[1])["name"], "_RAMP_");
    EXPECT_EQ((*mats[1])["variables"]["MatrixType"], "Symmetric matrix, 12 x 12");
    EXPECT_EQ((*mats[1])["variables"]["SetName"], "errs");
    EXPECT_EQ((*mats[1])["row_labels"], (*mat)["row_labels"]);
    const auto& labels = (*mat)["row_labels"];
    ASSERT_EQ(labels.size(), 12u);
    for (size_t k = 0; k < labels.size(); ++k)
        EXPECT_EQ(ram_number(labels[k].get<std::string>()), static_cast<int>(k) + 1) << k;
    EXPECT_EQ((*mat)["col_labels"], labels);
    const auto& text = (*mat)["layers"][3]["values"];
    const auto& lm = (*mat)["layers"][0]["values"];
    // Rows are the path's target, columns its source (x9 is 12, visual 1).
    EXPECT_EQ(text[4][0], "[l2]");
    EXPECT_EQ(text[3][0], "Singular");
    EXPECT_EQ(text[0][0], "Struct. 0");
    EXPECT_EQ(text[0][11], "Excluded");
    EXPECT_NEAR(lm[11][0].get<double>(), 36.2901, kLmRamPrintedLm);

    ASSERT_NE(custom, nullptr);
    EXPECT_EQ((*custom)["template"], "Vetr.Pelox.LMRankCustomSet2");
    EXPECT_EQ((*custom)["variables"]["SetName"], "cross");
    EXPECT_EQ((*custom)["variables"]["PrintVar2"], true);
    const auto stats = statistics(*custom, true);
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_NEAR(stats.at("x9/visual"), 36.290068, kReferenceLm);
    EXPECT_NEAR(stats.at("x7/visual"), 18.568752, kReferenceLm);
    EXPECT_NEAR(stats.at("x3/textual"), 9.120482, kReferenceLm);
}

// A model that refers to a RAM model numbers its elements by the referred
// model's VAR= list.
TEST(LmRamE2e, ReferencedRamModelKeepsItsNumbers) {
    const std::string prog =
        write_program("lm_ram_ref.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml modification;\n"
                      "   group 1 / data=holzinger_swineford_1939;\n"
                      "   group 2 / data=holzinger_swineford_1939;\n"
                      "   model 1 / group=1;\n" +
                          kRamModel +
                          "   model 2 / group=2;\n"
                          "   refmodel 1;\n"
                          "   lmtests maxrank=2 nodefault cross = [LV > MV];\n"
                          "run;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    int sets = 0;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "table" || o["name"] != "LMRankCustomSet") continue;
        ++sets;
        const auto stats = statistics(o, true);  // checks Row and Col by name
        EXPECT_EQ(stats.size(), 2u);
        EXPECT_EQ(stats.count("x9/visual"), 1u);
    }
    EXPECT_EQ(sets, 1);
}

// The same set of a PATH model: no numbers, and the other template.
TEST(LmRamE2e, PathStatementSetHasNoNumbers) {
    const PeloxRun r = run_model_lm_ram("lm_path_set.pelox", kPathModel,
                                        "   lmtests maxrank=3 nodefault cross = [LV > MV];\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* custom = table(r, "LMRankCustomSet");
    ASSERT_NE(custom, nullptr) << r.log;
    EXPECT_EQ((*custom)["template"], "Vetr.Pelox.LMRankCustomSet1");
    EXPECT_EQ((*custom)["variables"]["SetName"], "cross");
    EXPECT_EQ((*custom)["variables"]["PrintVar2"], true);
    const auto stats = statistics(*custom, false);
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_NEAR(stats.at("x9/visual"), 36.290068, kReferenceLm);
}

}  // namespace
}  // namespace pelox::test
