// LM tests of LINEQS, FACTOR and LISMOD models: the same model written in
// PATH has the same statistics, cell by cell in the LM matrices; LINEQS
// names the covariances of errors by the error terms, LISMOD names every
// element by its matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/output/lmtest/lm_e2e_closed_forms.h"

namespace pelox::test {
namespace {

// An LM statistic near 35 from a fit at the default criteria against the reference written with six
// decimals.
constexpr double kReferenceLm = 5e-5;
// A reference statistic written with four decimals, against ours at the default criteria.
constexpr double kPrintedLm = 1e-3;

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

PeloxRun run_model_lm_languages(const std::string& file, const std::string& model,
                                const std::string& extra, const std::string& variables = "x1-x9",
                                const std::string& gconv = "1e-14") {
    const std::string prog = write_program(
        file, "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=" + gconv +
                  ";\n   var " + variables + ";\n" + model + "   nloptions absgconv=0;\n" + extra +
                  "run;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// The PATH model's name of a LINEQS variable: the factors lose their
// leading F, the error term e<k> stands for the covariance of x<k>.
std::string path_name(const std::string& n) {
    if (n.size() > 1 && n[0] == 'F') return n.substr(1);
    if (n.size() > 1 && n[0] == 'e') return "x" + n.substr(1);
    return n;
}

// Every cell of matrix `a` of run ra against the cell of matrix `b` of the
// PATH run with the same row and column variables, in the LM and change
// layers: numbers agree to the tolerance, and a cell without a statistic
// has none in both.  `numbers`: some cell holds a statistic.
void expect_same_cells(const PeloxRun& ra, const std::string& a, const PeloxRun& rb,
                       const std::string& b, bool numbers = true) {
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
    if (numbers) {
        EXPECT_GT(compared, 0) << a;
    }
}

TEST(LmLanguagesE2e, LineqsAndFactorModelsHaveThePathModelsStatistics) {
    const std::string lmmat = "   lmtests lmmat default;\n";
    const PeloxRun path = run_model_lm_languages("lm_lang_path.pelox", kPath, lmmat);
    const PeloxRun lineqs = run_model_lm_languages("lm_lang_lineqs.pelox", kLineqs, lmmat);
    const PeloxRun factor = run_model_lm_languages("lm_lang_factor.pelox", kFactor, lmmat);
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
        EXPECT_NEAR((*t)["rows"][0][column(*t, "LMStat")].get<double>(), 36.290068, kReferenceLm)
            << name;
    }
}

TEST(LmLanguagesE2e, LineqsNamesCovariancesOfErrorsByTheirErrorTerms) {
    const PeloxRun r = run_model_lm_languages("lm_lang_lineqs_phi.pelox", kLineqs,
                                              "   lmtests lmmat phi = [EQSPHI];\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    // The default set of the covariances of errors.
    const nlohmann::json* t = table(r, "LMRankCovErr");
    ASSERT_NE(t, nullptr);
    const auto& first = (*t)["rows"][0];
    EXPECT_EQ(first[column(*t, "ParmType")], "COVERR");
    EXPECT_EQ(first[column(*t, "Var1")], "e8");
    EXPECT_EQ(first[column(*t, "Var2")], "e7");
    EXPECT_NEAR(first[column(*t, "LMStat")].get<double>(), 34.031644, kReferenceLm);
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
    EXPECT_NEAR((*lm)[3 + 7][3 + 6].get<double>(), 34.031644, kReferenceLm);  // e8 with e7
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
    const PeloxRun r = run_model_lm_languages(
        "lm_lang_lineqs_cross.pelox", kLineqs,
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
        EXPECT_NEAR(row[column(cross, "LMStat")].get<double>(), lm[k], kReferenceLm);
    }
    const nlohmann::json& all = *sets[1];
    EXPECT_EQ(all["rows"][1][column(all, "ParmType")], "DV_DV");
    EXPECT_NEAR(all["rows"][1][column(all, "LMStat")].get<double>(), 34.0316, kPrintedLm);
}

// These fits stop making progress short of 1e-14.
const std::string kLismodGconv = "1e-12";

// A structural model: visual measured by the x variables, textual and
// speed by the y variables, visual -> textual and speed.
const std::string kStructuralPath =
    "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed   ===> x7-x9 = 1.0 l8 l9,\n"
    "        visual  ===> textual speed = g1 g2;\n";
const std::string kStructuralLismod =
    "   lismod xvar = x1-x3, xivar = visual, yvar = x4-x9, etavar = textual speed;\n"
    "   matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3;\n"
    "   matrix _lambday_ [1,1] = 1.0, [2,1] = l5, [3,1] = l6,\n"
    "                    [4,2] = 1.0, [5,2] = l8, [6,2] = l9;\n"
    "   matrix _gamma_ [1,1] = g1, [2,1] = g2;\n";

// The LISMOD LM matrices of a run, in their order.
std::vector<std::string> lismod_matrices(const PeloxRun& r) {
    std::vector<std::string> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "matrix" && o["name"].get<std::string>().rfind("_LIS", 0) == 0)
            out.push_back(o["name"]);
    return out;
}

// Every LISMOD matrix reads the element of the PATH model's matrices with
// the same variables: y, x and eta sit in different blocks of the form.
TEST(LmLanguagesE2e, LismodModelHasThePathModelsStatistics) {
    const std::string lmmat = "   lmtests lmmat default;\n";
    const PeloxRun path = run_model_lm_languages("lm_lang_spath.pelox", kStructuralPath, lmmat,
                                                 "x1-x9", kLismodGconv);
    const PeloxRun lismod = run_model_lm_languages("lm_lang_lismod.pelox", kStructuralLismod, lmmat,
                                                   "x1-x9", kLismodGconv);
    for (const PeloxRun* r : {&path, &lismod}) {
        ASSERT_EQ(r->exit_code, 0) << r->log;
        EXPECT_EQ(r->json["missing_catalogue_texts"], 0);
    }
    // The x loadings, the paths from visual and its variance are all
    // parameters or fixed: their cells say so alike.
    for (const char* m : {"_LISLAMBDAY_", "_LISBETA_"})
        expect_same_cells(lismod, m, path, "_RAMA_");
    for (const char* m : {"_LISLAMBDAX_", "_LISGAMMA_"})
        expect_same_cells(lismod, m, path, "_RAMA_", false);
    for (const char* m : {"_LISTHETAY_", "_LISTHETAX_", "_LISPSI_"})
        expect_same_cells(lismod, m, path, "_RAMP11_");
    expect_same_cells(lismod, "_LISPHI_", path, "_RAMP22_", false);
    // No mean structure: no mean set; the sets in their order.
    EXPECT_EQ(
        lismod_matrices(lismod),
        (std::vector<std::string>{"_LISLAMBDAY_", "_LISTHETAY_", "_LISLAMBDAX_", "_LISTHETAX_",
                                  "_LISBETA_", "_LISGAMMA_", "_LISPSI_", "_LISPHI_"}));
    // The ranked lists name the elements by matrix and variables.
    const nlohmann::json* t = table(lismod, "LMRankLisLambdaY");
    ASSERT_NE(t, nullptr);
    const auto& first = (*t)["rows"][0];
    EXPECT_EQ(first[column(*t, "ParmType")], "_LAMBDAY_");
    EXPECT_EQ(first[column(*t, "Var1")], "x9");
    EXPECT_EQ(first[column(*t, "Var2")], "textual");
    const nlohmann::json* rama = matrix_output(path, "_RAMA_");
    ASSERT_NE(rama, nullptr);
    const int x9 = label_index((*rama)["row_labels"], "x9");
    const int textual = label_index((*rama)["col_labels"], "textual");
    EXPECT_NEAR(first[column(*t, "LMStat")].get<double>(),
                (*matrix_layer(*rama, "LM"))[x9][textual].get<double>(), kSameModelTol);
    const nlohmann::json* thetax = table(lismod, "LMRankLisThetaX");
    ASSERT_NE(thetax, nullptr);
    EXPECT_EQ((*thetax)["rows"][0][column(*thetax, "ParmType")], "_THETAX_");
    EXPECT_EQ((*thetax)["rows"][0][column(*thetax, "Var1")], "x3");
    EXPECT_EQ((*thetax)["rows"][0][column(*thetax, "Var2")], "x2");
}

// A regression written with x and y only (the xi are the x, the eta the y):
// _GAMMA_ and _BETA_ are the paths, _PSI_ the errors, _PHI_ the covariances
// of the predictors, and only those sets run.
TEST(LmLanguagesE2e, LismodRegressionOfYOnXHasThePathModelsStatistics) {
    const std::string lmmat = "   lmtests lmmat default;\n";
    const PeloxRun path = run_model_lm_languages(
        "lm_lang_rpath.pelox",
        "   path x1 x2 ===> x4 = g11 g12, x3 ===> x5 = g23, x4 ===> x5 = b21;\n"
        "   pcov x1 x2 x3;\n",
        lmmat, "x1-x5", kLismodGconv);
    const PeloxRun lismod =
        run_model_lm_languages("lm_lang_rlismod.pelox",
                               "   lismod yvar = x4 x5, xvar = x1-x3;\n"
                               "   matrix _gamma_ [1,1] = g11, [1,2] = g12, [2,3] = g23;\n"
                               "   matrix _beta_ [2,1] = b21;\n",
                               lmmat, "x1-x5", kLismodGconv);
    for (const PeloxRun* r : {&path, &lismod}) {
        ASSERT_EQ(r->exit_code, 0) << r->log;
        EXPECT_EQ(r->json["missing_catalogue_texts"], 0);
    }
    expect_same_cells(lismod, "_LISGAMMA_", path, "_RAMA_");
    expect_same_cells(lismod, "_LISBETA_", path, "_RAMA_");
    expect_same_cells(lismod, "_LISPSI_", path, "_RAMP11_");
    EXPECT_EQ(lismod_matrices(lismod),
              (std::vector<std::string>{"_LISBETA_", "_LISGAMMA_", "_LISPSI_", "_LISPHI_"}));
}

// y measured by independent etas (no _BETA_): the etas are the form's
// independent variables, so _PSI_ is their covariance matrix.
TEST(LmLanguagesE2e, LismodYOnIndependentEtasHasThePathModelsStatistics) {
    const std::string lmmat = "   lmtests lmmat default;\n";
    const PeloxRun path =
        run_model_lm_languages("lm_lang_epath.pelox", kPath, lmmat, "x1-x9", kLismodGconv);
    const PeloxRun lismod = run_model_lm_languages(
        "lm_lang_elismod.pelox",
        "   lismod yvar = x1-x9, etavar = visual textual speed;\n"
        "   matrix _lambday_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3, [4,2] = 1.0, [5,2] = l5,\n"
        "                    [6,2] = l6, [7,3] = 1.0, [8,3] = l8, [9,3] = l9;\n"
        "   matrix _psi_ [1,1] = p11, [2,1] = p21, [2,2] = p22, [3,1] = p31, [3,2] = p32,\n"
        "                [3,3] = p33;\n",
        lmmat, "x1-x9", kLismodGconv);
    for (const PeloxRun* r : {&path, &lismod}) {
        ASSERT_EQ(r->exit_code, 0) << r->log;
        EXPECT_EQ(r->json["missing_catalogue_texts"], 0);
    }
    expect_same_cells(lismod, "_LISLAMBDAY_", path, "_RAMA_");
    expect_same_cells(lismod, "_LISTHETAY_", path, "_RAMP11_");
    expect_same_cells(lismod, "_LISPSI_", path, "_RAMP22_", false);
    EXPECT_EQ(lismod_matrices(lismod),
              (std::vector<std::string>{"_LISLAMBDAY_", "_LISTHETAY_", "_LISPSI_"}));
}

// An LMTESTS set of LISMOD matrices ranks their elements only; a set of
// means in a model without a mean structure is reported (2206), the
// default sets still print, and the step ends without a problem.
TEST(LmLanguagesE2e, LismodStatementSetsAndAnEmptySet) {
    const PeloxRun r = run_model_lm_languages(
        "lm_lang_lismod_sets.pelox", kStructuralLismod,
        "   lmtests maxrank=3 load = [_LAMBDAY_ _LAMBDAX_], m = [_ALPHA_ _NUY_];\n", "x1-x9",
        kLismodGconv);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log;
    const auto empty = messages(r, 2206);
    ASSERT_EQ(empty.size(), 1u) << r.log;
    EXPECT_NE(empty[0]["text"].get<std::string>().find(" m "), std::string::npos)
        << empty[0]["text"];
    EXPECT_NE(table(r, "LMRankLisThetaY"), nullptr);
    const nlohmann::json* t = table(r, "LMRankCustomSet");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ((*t)["rows"].size(), 3u);
    // x9 on textual leads; every entry is a loading.
    EXPECT_EQ((*t)["rows"][0][column(*t, "Var1")], "x9");
    for (const auto& row : (*t)["rows"]) {
        const std::string type = row[column(*t, "ParmType")];
        EXPECT_TRUE(type == "_LAMBDAY_" || type == "_LAMBDAX_") << type;
    }
}

}  // namespace
}  // namespace pelox::test
