// LM tests of COSAN models: the three-factor model written as F P F' + U
// has the PATH model's statistics; a chain written with (I - B)^-1 has the
// closed-form partial-correlation statistic; matrix names as a new user
// writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/output/lmtest/lm_e2e_closed_forms.h"

namespace pelox::test {
namespace {

// The same model written in COSAN and in PATH, both fitted at the default criteria: relative, with
// an absolute floor near zero.
constexpr double kLmCosanSameModelRel = 1e-6;
// An LM statistic near 36 from a fit at the default criteria against the reference written with six
// decimals.
constexpr double kLmCosanReferenceLm = 5e-5;
// The chain's statistic against its closed form: the fit converged at GCONV=1e-14, relative.
constexpr double kChainRel = 1e-6;
// A statistic or change of a saturated or linear case against its closed form from the sample
// moments, relative: the fit and its information are exact up to rounding.
constexpr double kLmCosanClosedFormRel = 1e-9;
// A COSAN equality test against the PATH one, both at the default criteria: statistics and changes
// differ by the two fits' stopping points.
constexpr double kEqualityRel = 5e-5;

PeloxRun run_program(const std::string& file, const std::string& text) {
    return run_pelox("--work " + source_path("examples/data") + " " + write_program(file, text));
}

const std::string kCosan =
    "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=1e-14;\n"
    "   cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA);\n"
    "   matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;\n"
    "   matrix P [1,1] = phi11 phi22 phi33, [2,1] = phi21, [3,] = phi31 phi32;\n"
    "   matrix U [1,1] = e1-e9;\n"
    "   varnames F = [visual textual speed], P = F;\n"
    "   nloptions absgconv=0;\n";
const std::string kLmCosanPath =
    "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=1e-14;\n"
    "   var x1-x9;\n"
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n"
    "   nloptions absgconv=0;\n";

const nlohmann::json* text_layer(const nlohmann::json& m) { return matrix_layer(m, "N"); }

TEST(LmCosanE2e, FactorModelHasThePathModelsStatistics) {
    const PeloxRun cosan =
        run_program("lm_cosan_hs.pelox", kCosan + "   lmtests lmmat default;\nrun;\n");
    const PeloxRun path =
        run_program("lm_cosan_path.pelox", kLmCosanPath + "   lmtests lmmat default;\nrun;\n");
    ASSERT_EQ(cosan.exit_code, 0) << cosan.log;
    ASSERT_EQ(path.exit_code, 0) << path.log;
    EXPECT_EQ(cosan.json["missing_catalogue_texts"], 0);
    // The loadings cell by cell, by the names of their rows and columns.
    const nlohmann::json* f = matrix_output(cosan, "F");
    const nlohmann::json* a = matrix_output(path, "_RAMA_");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(a, nullptr);
    int compared = 0;
    for (const char* id : {"LM", "C"}) {
        const nlohmann::json* lf = matrix_layer(*f, id);
        const nlohmann::json* la = matrix_layer(*a, id);
        ASSERT_TRUE(lf != nullptr && la != nullptr);
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 3; ++j) {
                const int ai = label_index((*a)["row_labels"], (*f)["row_labels"][i]);
                const int aj = label_index((*a)["col_labels"], (*f)["col_labels"][j]);
                ASSERT_TRUE(ai >= 0 && aj >= 0);
                const auto& x = (*lf)[i][j];
                const auto& y = (*la)[ai][aj];
                if (!x.is_number()) {
                    EXPECT_FALSE(y.is_number()) << id << " " << i << "," << j;
                    continue;
                }
                ASSERT_TRUE(y.is_number()) << id << " " << i << "," << j;
                EXPECT_NEAR(x.get<double>(), y.get<double>(),
                            kLmCosanSameModelRel * std::max(1.0, std::fabs(y.get<double>())));
                ++compared;
            }
    }
    EXPECT_EQ(compared, 2 * 18);  // the 18 fixed cross-loadings
    // The fixed first loadings duplicate the factor variances.
    EXPECT_EQ((*text_layer(*f))[0][0], "Singular");
    // One ranked table per matrix; F ranks x9 on visual first.
    const nlohmann::json* t = table(cosan, "LMRankCosanMatrix");
    ASSERT_NE(t, nullptr);
    const auto& first = (*t)["rows"][0];
    EXPECT_EQ(first[column(*t, "ParmType")], "F");
    EXPECT_EQ(first[column(*t, "Var1")], "x9");
    EXPECT_EQ(first[column(*t, "Var2")], "visual");
    EXPECT_EQ(first[column(*t, "Row")], 9);
    EXPECT_EQ(first[column(*t, "Col")], 1);
    EXPECT_NEAR(first[column(*t, "LMStat")].get<double>(), 36.290068, kLmCosanReferenceLm);
    // Every element of P is free and U's off-diagonal cells are zero by
    // its type: notes instead of tables.
    int notes = 0;
    for (const auto& o : cosan.json["steps"][0]["output"]["objects"])
        if (o["type"] == "text" &&
            o["text"].get<std::string>().find("every element of this set") != std::string::npos) {
            ++notes;
            EXPECT_NE(o["text"].get<std::string>().find("Matrix "), std::string::npos) << o["text"];
        }
    EXPECT_EQ(notes, 2);
    const nlohmann::json* u = matrix_output(cosan, "U");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ((*text_layer(*u))[1][0], "Struct. 0");
}

// In the chain x1 -> x4 -> x2 written as (I - B)^-1 P (I - B)^-T, freeing
// either B element that joins x1 and x2 has the score statistic
// N r^2(x1, x2 | x4), with N = 300 under VARDEF=DF.
TEST(LmCosanE2e, ChainThroughAnInverseHasThePartialCorrelationScoreTest) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    ASSERT_EQ(rows.size(), 301u);
    const double want = chain_partial_correlation_score(rows);
    const PeloxRun run =
        run_program("lm_cosan_chain.pelox",
                    "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=1e-14;\n"
                    "   cosan var=x1 x4 x2, B(3,GEN,IMI) * P(3,DIA);\n"
                    "   matrix B [2,1] = b1, [3,2] = b2;\n"
                    "   matrix P [1,1] = v_x1 v_e4 v_e2;\n"
                    "   nloptions absgconv=0;\nrun;\n");
    ASSERT_EQ(run.exit_code, 0) << run.log;
    const nlohmann::json* t = table(run, "LMRankCosanMatrix");
    ASSERT_NE(t, nullptr);
    int found = 0;
    for (const auto& row : (*t)["rows"]) {
        const int i = row[column(*t, "Row")], j = row[column(*t, "Col")];
        // B[3,1] (x2 on x1) and B[1,3] (x1 on x2): the rows of the outer
        // factor are the observed variables.
        if (!((i == 3 && j == 1) || (i == 1 && j == 3))) continue;
        EXPECT_EQ(row[column(*t, "Var1")], i == 3 ? "x2" : "x1");
        EXPECT_NEAR(row[column(*t, "LMStat")].get<double>(), want, kChainRel * want);
        ++found;
    }
    EXPECT_EQ(found, 2);
}

// Closed form with a mean vector: two variables with their covariance and
// means fixed at 0 and free variances fit the raw second moments
// T = S + m m'.  Freeing the covariance gives N t12^2/(t11 t22) (with the ML
// mean term e' dSigma e) and the change t12; freeing a mean N m_i^2 / t_ii
// and the change m_i.
TEST(LmCosanE2e, FixedMeanVectorHasTheRawMomentScoreTests) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    ASSERT_EQ(rows.size(), 301u);
    double m[2] = {0, 0}, s[2][2] = {};
    for (const auto& v : rows)
        for (int i = 0; i < 2; ++i) m[i] += v[i] / 301.0;
    for (const auto& v : rows)
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) s[i][j] += (v[i] - m[i]) * (v[j] - m[j]) / 300.0;
    double t[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) t[i][j] = s[i][j] + m[i] * m[j];
    const PeloxRun r =
        run_program("lm_cosan_means.pelox",
                    "proc pelox data=holzinger_swineford_1939 method=ml modification;\n"
                    "   cosan var=x1 x2, P(2,SYM) [mu];\n   matrix P [1,1] = v1 v2;\n"
                    "   matrix mu [1 to 2, 1] = 0.0 0.0;\nrun;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    // Every ranked row of the matrices' default sets, by matrix and row.
    std::map<std::string, std::pair<double, double>> got;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "table" || o["name"] != "LMRankCosanMatrix") continue;
        for (const auto& row : o["rows"])
            got[row[column(o, "ParmType")].get<std::string>() +
                row[column(o, "Var1")].get<std::string>()] = {
                row[column(o, "LMStat")].get<double>(), row[column(o, "Change")].get<double>()};
    }
    const std::map<std::string, std::pair<double, double>> want = {
        {"Px2", {300.0 * t[0][1] * t[0][1] / (t[0][0] * t[1][1]), t[0][1]}},
        {"mux1", {300.0 * m[0] * m[0] / t[0][0], m[0]}},
        {"mux2", {300.0 * m[1] * m[1] / t[1][1], m[1]}}};
    ASSERT_EQ(got.size(), want.size()) << r.log;
    for (const auto& [key, value] : want) {
        ASSERT_TRUE(got.count(key)) << key;
        EXPECT_NEAR(got[key].first, value.first, kLmCosanClosedFormRel * value.first) << key;
        EXPECT_NEAR(got[key].second, value.second, kLmCosanClosedFormRel * std::fabs(value.second))
            << key;
    }
}

// One loading name at two places of F: the LM test of releasing the
// equality has the PATH model's statistics, and names the places by matrix,
// row and column.  Both fits stop at GCONV=1e-12, which bounds the
// agreement.
TEST(LmCosanE2e, EqualityPlacesMatchThePathModel) {
    const std::string one = "1 l2 l2";
    std::string cosan = kCosan;
    cosan.replace(cosan.find("1 l2 l3"), 7, one);
    cosan.replace(cosan.find(" gconv=1e-14"), 12, "");
    cosan.replace(cosan.find("absgconv=0"), 10, "gconv=1e-12");
    std::string path = kLmCosanPath;
    path.replace(path.find("1.0 l2 l3"), 9, "1.0 l2 l2");
    path.replace(path.find(" gconv=1e-14"), 12, "");
    path.replace(path.find("absgconv=0"), 10, "gconv=1e-12");
    const PeloxRun c = run_program("lm_cosan_eq.pelox", cosan + "run;\n");
    const PeloxRun p = run_program("lm_cosan_eq_path.pelox", path + "run;\n");
    ASSERT_EQ(c.exit_code, 0) << c.log;
    ASSERT_EQ(p.exit_code, 0) << p.log;
    EXPECT_EQ(c.log.find("not available"), std::string::npos) << c.log;
    const nlohmann::json* ct = table(c, "LagrangeEquality");
    const nlohmann::json* pt = table(p, "LagrangeEquality");
    ASSERT_NE(ct, nullptr) << c.log;
    ASSERT_NE(pt, nullptr) << p.log;
    ASSERT_EQ((*ct)["rows"].size(), 2u);
    for (const auto& row : (*ct)["rows"]) {
        EXPECT_EQ(row[column(*ct, "RelParmType")], "F");
        const std::string var1 = row[column(*ct, "Var1")];
        EXPECT_EQ(row[column(*ct, "Row")].get<double>(), var1 == "x2" ? 2.0 : 3.0);
        EXPECT_EQ(row[column(*ct, "Col")].get<double>(), 1.0);
        bool matched = false;
        for (const auto& other : (*pt)["rows"]) {
            if (other[column(*pt, "Var1")] != var1) continue;
            matched = true;
            for (const char* name : {"LMStat", "ParmChange", "RelParmChange"}) {
                const double want = other[column(*pt, name)].get<double>();
                EXPECT_NEAR(row[column(*ct, name)].get<double>(), want,
                            kEqualityRel * std::fabs(want))
                    << var1 << " " << name;
            }
        }
        EXPECT_TRUE(matched) << var1;
    }
}

// Matrix names a new user might get wrong: an unknown name (2667) and an
// identity matrix (2668) are ignored, a set left with nothing is reported
// (2206), and the step ends without a problem.
TEST(LmCosanE2e, BadMatrixNamesAreReportedAndIgnored) {
    const PeloxRun run = run_program(
        "lm_cosan_names.pelox",
        "proc pelox data=holzinger_swineford_1939 method=ml modification;\n"
        "   cosan var=x1-x9, F(3,GEN) * I(3,IDE) * P(3,SYM) + U(9,DIA);\n"
        "   matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;\n"
        "   matrix P [1,1] = phi11 phi22 phi33, [2,1] = phi21, [3,] = phi31 phi32;\n"
        "   matrix U [1,1] = e1-e9;\n"
        "   lmtests nodefault f = [matrix = [nosuch F]], i = [matrix = [I]], c = [CENTRAL];\n"
        "run;\n");
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_EQ(run.json["missing_catalogue_texts"], 0);
    EXPECT_NE(run.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << run.log;
    const auto unknown = messages(run, 2667), identity = messages(run, 2668);
    ASSERT_EQ(unknown.size(), 1u) << run.log;
    ASSERT_EQ(identity.size(), 1u) << run.log;
    EXPECT_NE(unknown[0]["text"].get<std::string>().find("nosuch"), std::string::npos);
    EXPECT_NE(identity[0]["text"].get<std::string>().find("matrix I,"), std::string::npos);
    EXPECT_EQ(messages(run, 2206).size(), 1u) << run.log;
    // Set f still ranks F; set c (the central P and U) has nothing to test.
    const nlohmann::json* t = table(run, "LMRankCustomSet");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ((*t)["rows"][0][column(*t, "Var1")], "x9");
    bool note = false;
    for (const auto& o : run.json["steps"][0]["output"]["objects"])
        note = note || (o["type"] == "text" && o["text"] ==
                                                   "Set c: every element of this set is a "
                                                   "free parameter or cannot be freed, so "
                                                   "there is nothing to test.");
    EXPECT_TRUE(note);
}

}  // namespace
}  // namespace pelox::test
