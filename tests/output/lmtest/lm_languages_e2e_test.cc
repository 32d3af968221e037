// LM tests of LINEQS and FACTOR models: the same model written in PATH has
// the same statistics, cell by cell in the LM matrices; LINEQS names the
// covariances of errors by the error terms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The three-factor model of Holzinger and Swineford (1939).
const std::string kPath =
    "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed   ===> x7-x9 = 1.0 l8 l9;\n";
const std::string kLineqs =
    "   lineqs\n"
    "      x1 = Fvisual + e1,   x2 = l2 Fvisual + e2,  x3 = l3 Fvisual + e3,\n"
    "      x4 = Ftextual + e4,  x5 = l5 Ftextual + e5, x6 = l6 Ftextual + e6,\n"
    "      x7 = Fspeed + e7,    x8 = l8 Fspeed + e8,   x9 = l9 Fspeed + e9;\n"
    "   cov Fvisual Ftextual Fspeed;\n";
const std::string kFactor =
    "   factor visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "          textual ===> x4-x6 = 1.0 l5 l6,\n"
    "          speed   ===> x7-x9 = 1.0 l8 l9;\n";
// Tightly converged fits of one model written three ways.
constexpr double kSameModelTol = 1e-6;

PeloxRun run_model(const std::string& file, const std::string& model, const std::string& extra) {
    const std::string prog = write_program(
        file,
        "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=1e-14;\n"
        "   var x1-x9;\n" +
            model + "   nloptions absgconv=0;\n" + extra + "run;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// The PATH model's name of a LINEQS variable: the factors lose their
// leading F, the error term e<k> stands for the covariance of x<k>.
std::string path_name(const std::string& n) {
    if (n.size() > 1 && n[0] == 'F') return n.substr(1);
    if (n.size() > 1 && n[0] == 'e') return "x" + n.substr(1);
    return n;
}

int label_index(const nlohmann::json& labels, const std::string& name) {
    for (size_t k = 0; k < labels.size(); ++k)
        if (labels[k] == name) return static_cast<int>(k);
    return -1;
}

// Every cell of matrix `a` of run ra against the cell of matrix `b` of the
// PATH run with the same row and column variables, in the LM and change
// layers: numbers agree to the tolerance, and a cell without a statistic
// has none in both.
void expect_same_cells(const PeloxRun& ra, const std::string& a, const PeloxRun& rb,
                       const std::string& b) {
    const nlohmann::json* ma = matrix_output(ra, a);
    const nlohmann::json* mb = matrix_output(rb, b);
    ASSERT_NE(ma, nullptr) << a;
    ASSERT_NE(mb, nullptr) << b;
    int compared = 0;
    for (const char* id : {"LM", "C"}) {
        const nlohmann::json* la = matrix_layer(*ma, id);
        const nlohmann::json* lb = matrix_layer(*mb, id);
        ASSERT_NE(la, nullptr);
        ASSERT_NE(lb, nullptr);
        const auto& rows = (*ma)["row_labels"];
        const auto& cols = (*ma)["col_labels"];
        for (size_t i = 0; i < rows.size(); ++i)
            for (size_t j = 0; j < cols.size(); ++j) {
                const int bi = label_index((*mb)["row_labels"], path_name(rows[i]));
                const int bj = label_index((*mb)["col_labels"], path_name(cols[j]));
                ASSERT_TRUE(bi >= 0 && bj >= 0) << a << " " << rows[i] << "/" << cols[j];
                const auto& x = (*la)[i][j];
                const auto& y = (*lb)[bi][bj];
                const std::string where = a + " " + id + " " + rows[i].get<std::string>() + "/" +
                                          cols[j].get<std::string>();
                if (x.is_number() && y.is_number()) {
                    EXPECT_NEAR(x.get<double>(), y.get<double>(),
                                kSameModelTol * std::max(1.0, std::fabs(y.get<double>())))
                        << where;
                    ++compared;
                } else {
                    EXPECT_EQ(x, y) << where;
                }
            }
    }
    EXPECT_GT(compared, 0) << a;
}

TEST(LmLanguagesE2e, LineqsAndFactorModelsHaveThePathModelsStatistics) {
    const std::string lmmat = "   lmtests lmmat default;\n";
    const PeloxRun path = run_model("lm_lang_path.pelox", kPath, lmmat);
    const PeloxRun lineqs = run_model("lm_lang_lineqs.pelox", kLineqs, lmmat);
    const PeloxRun factor = run_model("lm_lang_factor.pelox", kFactor, lmmat);
    for (const PeloxRun* r : {&path, &lineqs, &factor}) {
        ASSERT_EQ(r->exit_code, 0) << r->log;
        EXPECT_EQ(r->json["missing_catalogue_texts"], 0);
    }
    for (const char* m : {"_EQSBETA_", "_EQSGAMMA_SUB_", "_EQSNEWDEP_"})
        expect_same_cells(lineqs, m, path, "_RAMA_");
    expect_same_cells(lineqs, "_EQSPHI22_", path, "_RAMP11_");
    expect_same_cells(factor, "_FACTLOAD_", path, "_RAMA_");
    expect_same_cells(factor, "_FACTERRV_", path, "_RAMP11_");
    // The ranked lists: the largest loading is x9 on visual in all three.
    for (const auto& [r, name] :
         {std::pair{&path, "LMRankPaths"}, std::pair{&lineqs, "LMRankPathsFromExog"},
          std::pair{&factor, "LMRankLoadings"}}) {
        const nlohmann::json* t = table(*r, name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_NEAR((*t)["rows"][0][column(*t, "LMStat")].get<double>(), 36.290068, 5e-5) << name;
    }
}

TEST(LmLanguagesE2e, LineqsNamesCovariancesOfErrorsByTheirErrorTerms) {
    const PeloxRun r =
        run_model("lm_lang_lineqs_phi.pelox", kLineqs, "   lmtests lmmat phi = [EQSPHI];\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    // The default set of the covariances of errors.
    const nlohmann::json* t = table(r, "LMRankCovErr");
    ASSERT_NE(t, nullptr);
    const auto& first = (*t)["rows"][0];
    EXPECT_EQ(first[column(*t, "ParmType")], "COVERR");
    EXPECT_EQ(first[column(*t, "Var1")], "e8");
    EXPECT_EQ(first[column(*t, "Var2")], "e7");
    EXPECT_NEAR(first[column(*t, "LMStat")].get<double>(), 34.031644, 5e-5);
    // The statement set: independent variables and errors in one symmetric
    // matrix, the errors last.
    const nlohmann::json* m = matrix_output(r, "_EQSPHI_");
    ASSERT_NE(m, nullptr);
    const auto& labels = (*m)["row_labels"];
    ASSERT_EQ(labels.size(), 12u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(labels[3 + i], "e" + std::to_string(i + 1));
    const nlohmann::json* lm = matrix_layer(*m, "LM");
    const nlohmann::json* text = matrix_layer(*m, "N");
    ASSERT_NE(lm, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR((*lm)[3 + 7][3 + 6].get<double>(), 34.031644, 5e-5);  // e8 with e7
    // Error variances and factor covariances are parameters; a factor with
    // an error term is a covariance the model can take.
    EXPECT_EQ((*text)[3][3].get<std::string>().front(), '[');
    EXPECT_EQ((*text)[1][0].get<std::string>().front(), '[');
    EXPECT_TRUE((*lm)[3][0].is_number() || (*text)[3][0] == "Singular");
    const nlohmann::json* ranked = table(r, "LMRankCustomSet");
    ASSERT_NE(ranked, nullptr);
    EXPECT_EQ((*ranked)["rows"][0][column(*ranked, "Var1")], "e8");
}

// A LINEQS set of the paths from latent to observed variables hides the
// other path blocks while it is ranked (the PATH model's cross-loadings),
// and a later set of every path finds them restored.
TEST(LmLanguagesE2e, LineqsStatementSetMasksAndRestores) {
    const PeloxRun r =
        run_model("lm_lang_lineqs_cross.pelox", kLineqs,
                  "   lmtests maxrank=3 nodefault cross = [LV > MV], all = [EQUATION NEWDEP];\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    std::vector<const nlohmann::json*> sets;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "table" && o["name"] == "LMRankCustomSet") sets.push_back(&o);
    ASSERT_EQ(sets.size(), 2u) << r.log;
    const nlohmann::json& cross = *sets[0];
    const char* var1[3] = {"x9", "x7", "x3"};
    const char* var2[3] = {"Fvisual", "Fvisual", "Ftextual"};
    const double lm[3] = {36.290068, 18.568752, 9.120482};
    for (int k = 0; k < 3; ++k) {
        const auto& row = cross["rows"][k];
        EXPECT_EQ(row[column(cross, "ParmType")], "DV_IV");
        EXPECT_EQ(row[column(cross, "Var1")], var1[k]);
        EXPECT_EQ(row[column(cross, "Var2")], var2[k]);
        EXPECT_NEAR(row[column(cross, "LMStat")].get<double>(), lm[k], 5e-5);
    }
    const nlohmann::json& all = *sets[1];
    EXPECT_EQ(all["rows"][1][column(all, "ParmType")], "DV_DV");
    EXPECT_NEAR(all["rows"][1][column(all, "LMStat")].get<double>(), 34.0316, 1e-3);
}

}  // namespace
}  // namespace pelox::test
