// MSTRUCT models end to end: the saturated model of three Holzinger-
// Swineford tests, written with an MSTRUCT statement or implied by a step
// without model statements, fits the sample covariance matrix; the checks
// of the variable list end the step with their messages.  Patterns set
// with MATRIX statements fit as the default models of the same pattern, and
// a model defined by REFMODEL fits as the same model written out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// Standard errors of a saturated model against their closed form sqrt(v / (N - 1)).
constexpr double kStdErrTol = 1e-6;
// One model written two ways, both at the default criteria.
constexpr double kSameModelTol = 1e-6;
// Estimates written with six decimals against ours at the default criteria.
constexpr double kPrintedEstimate = 2e-6;

// The sample covariances (divisor N - 1) of x1-x3, six decimals.
constexpr double kMstructRounding6 = 6e-7;
// Half a unit in the fourth decimal, and a little.
constexpr double kRounding4 = 6e-5;

PeloxRun run_program_mstruct(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("mstruct.pelox", program));
}

TEST(MstructModel, SaturatedModelFitsTheSampleCovariances) {
    const PeloxRun example = run_pelox("--work " + source_path("examples/data") + " " +
                                       source_path("examples/saturated_mstruct.pelox"));
    const PeloxRun implied = run_program_mstruct(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df; var x1-x3; run;");
    for (const PeloxRun* r : {&example, &implied}) {
        ASSERT_TRUE(r->json.is_object()) << r->log;
        EXPECT_EQ(r->exit_code, 0) << r->log;
        EXPECT_EQ(r->json["missing_catalogue_texts"], 0);
        EXPECT_EQ(messages(*r, 2328).size(), 1u) << r->log;
        // Six default parameters in packed order: (1,1), (2,1), (2,2), ...
        const auto est = by_parameter(*r, {"ParameterEstimatesStart"}, "Estimate");
        const std::vector<std::pair<const char*, double>> want = {
            {"_Add1", 1.362898}, {"_Add2", 0.408729}, {"_Add3", 1.386390},
            {"_Add4", 0.581832}, {"_Add5", 0.452567}, {"_Add6", 1.279114}};
        ASSERT_EQ(est.size(), want.size()) << r->log;
        for (const auto& [name, value] : want)
            EXPECT_NEAR(est.at(name), value, kMstructRounding6) << name;
        const auto fit = fit_values(*r);
        EXPECT_NEAR(fit.at(203), 0.0, tol::kExactFit);
        EXPECT_EQ(fit.at(204), 0.0);
    }
    // The step without model statements says so and takes the VAR variables.
    EXPECT_EQ(messages(implied, 1592).size(), 1u);
    EXPECT_EQ(messages(implied, 2327).size(), 1u);
    EXPECT_EQ(messages(example, 2327).size(), 0u);
}

// The MSTRUCTVariables table lists the model's variables in one row, two
// blanks apart (a lone name is two wider than itself), in every form of the
// model: the MSTRUCT statement, the implied saturated model and a numbered
// default model, whose title names the model.
TEST(MstructModel, VariablesTableListsTheModelVariables) {
    const struct {
        const char* program;
        const char* row;
        size_t width;
        int nvar;
        const char* title;
    } cases[] = {
        {"var x1-x3; mstruct var = x1 x2 x3;", "x1  x2  x3", 10, 3, ""},
        {"var x1-x3;", "x1  x2  x3", 10, 3, ""},
        {"var x1; mstruct var = x1;", "x1", 4, 1, ""},
        {"covpattern=compsym; var x3 x1;", "x3  x1", 6, 2, ""},
        {"covpattern=saturated; var x1-x2; model 2;", "x1  x2", 6, 2, "Model 2. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::string text = "proc pelox data=holzinger_swineford_1939 method=ml vardef=df ";
        if (std::string(c.program).rfind("covpattern", 0) != 0) text += "; ";
        const PeloxRun r = run_program_mstruct(text + c.program + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const nlohmann::json* t = table(r, "MSTRUCTVariables");
        ASSERT_NE(t, nullptr) << r.log;
        ASSERT_EQ((*t)["rows"].size(), 1u);
        const int v = column(*t, "Variables");
        ASSERT_GE(v, 0);
        EXPECT_EQ((*t)["rows"][0][v], c.row);
        // Cells drop their trailing blanks; the column keeps the full width.
        EXPECT_EQ((*t)["columns"][v]["width"], c.width);
        EXPECT_EQ((*t)["variables"]["Nvar"], c.nvar);
        // Short names: the floor of 23 characters for a one-digit count.
        EXPECT_EQ((*t)["variables"]["WidthMax"], 23);
        EXPECT_EQ((*t)["variables"]["TitleText"], c.title);
    }
}

// The covariance matrix _COV_ shown with its estimates: the saturated model's
// cells are the sample covariances, the compound-symmetry model's the mean
// variance and the mean covariance with their standard errors; the
// specification shows each cell's parameter name, mirrored.
TEST(MstructModel, CovarianceMatrixShowsTheEstimates) {
    PeloxRun r = run_program_mstruct(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df; var x1-x3; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const nlohmann::json* cov = matrix_output(r, "MSTRUCTCov");
    ASSERT_NE(cov, nullptr) << r.log;
    EXPECT_EQ((*cov)["nrows"], 3);
    EXPECT_EQ((*cov)["row_labels"], (std::vector<std::string>{"x1", "x2", "x3"}));
    const double s[3][3] = {{1.362898, 0.408729, 0.581832},
                            {0.408729, 1.386390, 0.452567},
                            {0.581832, 0.452567, 1.279114}};
    const nlohmann::json* values = matrix_layer(*cov, "");
    ASSERT_NE(values, nullptr);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR((*values)[i][j].get<double>(), s[i][j], kMstructRounding6) << i << "," << j;
    const nlohmann::json* init = matrix_output(r, "MSTRUCTCovInit");
    ASSERT_NE(init, nullptr);
    const nlohmann::json* names = matrix_layer(*init, "N");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ((*names)[2][1], "[_Add5]");
    EXPECT_EQ((*names)[1][2], "[_Add5]");
    EXPECT_NE(matrix_output(r, "MSTRUCTCovStd"), nullptr);

    r = run_pelox("--work " + source_path("examples/data") + " " +
                  source_path("examples/compound_symmetry.pelox"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    cov = matrix_output(r, "MSTRUCTCov");
    ASSERT_NE(cov, nullptr) << r.log;
    values = matrix_layer(*cov, "");
    const nlohmann::json* se = matrix_layer(*cov, "S");
    ASSERT_TRUE(values != nullptr && se != nullptr);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            EXPECT_NEAR((*values)[i][j].get<double>(), i == j ? 1.342801 : 0.481043,
                        kMstructRounding6);
            EXPECT_NEAR((*se)[i][j].get<double>(), i == j ? 0.070960 : 0.064886, kMstructRounding6);
        }
    }
    EXPECT_EQ((*cov)["variables"]["Format2"], "D9. ");
}

// With a mean structure the mean vector _MEAN_ is a table of one row per
// variable: each mean with its parameter, estimate (the sample mean, the
// start value of the saturated model) and standard error sqrt(s_ii / (N - 1))
// of the saturated model under VARDEF=DF.
TEST(MstructModel, MeanVectorTableShowsTheMeans) {
    const PeloxRun r = run_program_mstruct(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df covpattern=saturated"
        " meanstr; var x1-x3; model 2; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    ASSERT_NE(table(r, "MSTRUCTMeanInit"), nullptr) << r.log;
    const nlohmann::json* t = table(r, "MSTRUCTMean");
    ASSERT_NE(t, nullptr) << r.log;
    const auto start = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
    const int var = column(*t, "Variable"), parm = column(*t, "Parameter");
    const int e = column(*t, "Estimate"), s = column(*t, "StdErr");
    ASSERT_EQ((*t)["rows"].size(), 3u);
    const char* names[] = {"x1", "x2", "x3"};
    const double variances[] = {1.362898, 1.386390, 1.279114};
    constexpr double kCases = 301.0;
    for (size_t k = 0; k < 3; ++k) {
        const auto& row = (*t)["rows"][k];
        const std::string name = "_mean_" + std::to_string(k + 1) + "_mdl2";
        EXPECT_EQ(row[var], names[k]);
        EXPECT_EQ(row[parm], name);
        EXPECT_NEAR(row[e].get<double>(), start.at(name), kMstructRounding6);
        EXPECT_NEAR(row[s].get<double>(), std::sqrt(variances[k] / (kCases - 1.0)), kStdErrTol);
    }
    EXPECT_NEAR((*t)["rows"][0][e].get<double>(), 4.935770, kMstructRounding6);
    EXPECT_EQ((*t)["rows"][0][0], 2);  // the Model column of a numbered model
    // Means are not standardized.
    EXPECT_EQ(table(r, "MSTRUCTMeanStd"), nullptr);
}

// The default models of COVPATTERN= and MEANPATTERN=: their names and,
// where the minimum has a closed form, their estimates and fit.
TEST(DefaultModel, CovariancePatterns) {
    // Compound symmetry: two parameters, the fit of the closed-form minimum
    // (the mean of the sample variances and of the sample covariances).
    PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                           source_path("examples/compound_symmetry.pelox"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    auto est = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
    auto fit = fit_values(r);
    ASSERT_EQ(est.size(), 2u) << r.log;
    EXPECT_NEAR(fit.at(203), 7.3969, kRounding4);
    EXPECT_EQ(fit.at(204), 4.0);

    // Uncorrelated variables: the fit of the baseline model.
    r = run_program_mstruct(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df covpattern=uncorr;"
        " var x1-x9; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    est = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
    EXPECT_EQ(est.size(), 9u);
    EXPECT_TRUE(est.count("_varparm_9"));
    fit = fit_values(r);
    EXPECT_NEAR(fit.at(203), 915.7989, kRounding4);
    EXPECT_EQ(fit.at(204), 36.0);

    // A numbered default model with a mean structure: suffixed names in
    // packed order, then the means.
    r = run_program_mstruct(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df covpattern=saturated"
        " meanstr; var x1-x3; model 2; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* start = table(r, "ParameterEstimatesStart");
    ASSERT_NE(start, nullptr) << r.log;
    const int p = column(*start, "Parameter");
    std::vector<std::string> names;
    for (const auto& row : (*start)["rows"]) names.push_back(row[p].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"_cov_1_1_mdl2", "_cov_2_1_mdl2", "_cov_2_2_mdl2",
                                               "_cov_3_1_mdl2", "_cov_3_2_mdl2", "_cov_3_3_mdl2",
                                               "_mean_1_mdl2", "_mean_2_mdl2", "_mean_3_mdl2"}));
    est = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
    EXPECT_NEAR(est.at("_mean_1_mdl2"), 4.935770, kMstructRounding6);

    // Mean patterns: one shared mean (6 + 3 moments, 6 + 1 parameters), or
    // means fixed at zero; one shared variance for uncorrelated variables.
    const struct {
        const char* option;
        const char* name;
        double df;
    } patterns[] = {{"meanpattern=uniform", "_meanparm", 2.0},
                    {"meanpattern=zero", "_cov_3_3", 3.0},
                    {"covpattern=sphericity", "_varparm", 5.0}};
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern.option);
        r = run_program_mstruct(std::string("proc pelox data=holzinger_swineford_1939 method=ml ") +
                                pattern.option + "; var x1-x3; run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_TRUE(by_parameter(r, {"ParameterEstimatesStart"}, "Estimate").count(pattern.name));
        EXPECT_EQ(fit_values(r).at(204), pattern.df);
    }

    // Equal covariance matrices match the groups' variables by name.
    r = run_program_mstruct(
        "proc pelox method=ml vardef=df covpattern=eqcovmat;"
        " group 1 / data=holzinger_swineford_first_half; var x1-x3;"
        " group 2 / data=holzinger_swineford_second_half; var x3 x2 x1; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(by_parameter(r, {"ParameterEstimatesStart"}, "Estimate").size(), 6u);
    EXPECT_EQ(fit_values(r).at(204), 6.0);
}

TEST(DefaultModel, EqualCovarianceMatricesNeedTheSameVariables) {
    const PeloxRun r = run_program_mstruct(
        "proc pelox method=ml covpattern=eqcovmat;"
        " group 1 / data=holzinger_swineford_first_half; var x1-x3;"
        " group 2 / data=holzinger_swineford_second_half; var x1 x2 x4; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto found = messages(r, 1852);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"][1], "x4");
    EXPECT_EQ(table(r, "Fit"), nullptr);
}

// A model of its own (specification statements of any language, or an
// INMODEL= data set) is fitted even when COVPATTERN= or MEANPATTERN= asks
// for a default model: note 1524, and the fit of the same step without the
// pattern option.  With MODEL statements a group that no model claims is
// fitted by the pattern model.
TEST(DefaultModel, ModelOfItsOwnIsFittedInsteadOfThePattern) {
    auto run = [](const std::string& options, const std::string& statements) {
        return run_pelox(
            "--work " + source_path("examples/data") + " --lib out=" + scratch_dir().string() +
            " " +
            write_program("own_model.pelox", "proc pelox data=holzinger_swineford_1939 method=ml " +
                                                 options + "; var x1-x3;" + statements + " run;"));
    };
    const std::string chain = " path x1 ===> x2, x2 ===> x3;";
    const PeloxRun written = run("outmodel=out.own_chain", chain);
    ASSERT_EQ(written.exit_code, 0) << written.log;
    const struct {
        const char* what;
        std::string options;  // of both runs
        std::string statements;
        const char* pattern;
    } cases[] = {
        {"PATH", "", chain, "covpattern=compsym"},
        {"PATH, mean pattern", "", chain, "meanpattern=zero"},
        {"PATH in a MODEL statement", "", " model 1;" + chain, "covpattern=compsym"},
        {"LINEQS", "", " lineqs x2 = b1 x1 + e2, x3 = b2 x2 + e3;", "covpattern=compsym"},
        {"RAM", "", " ram var = x1-x3, _A_ 2 1 b1, _A_ 3 2 b2;", "covpattern=compsym"},
        {"COSAN", "",
         " cosan var=x1-x3, B(3,GEN,IMI) * P(3,DIA); matrix B [2,1] = b1, [3,2] = b2;"
         " matrix P [1,1] = v1-v3;",
         "covpattern=compsym"},
        {"FACTOR", "", " factor f ===> x1-x3 = 1.0 1.0 1.0;", "covpattern=compsym"},
        {"LISMOD", "",
         " lismod xvar = x1-x3, xivar = f; matrix _lambdax_ [1,1] = 1.0, [2,1] = 1.0,"
         " [3,1] = 1.0;",
         "covpattern=compsym"},
        {"MSTRUCT", "", " mstruct var = x1-x3; matrix _cov_ [1,1] = v1-v3;", "covpattern=compsym"},
        {"INMODEL=", "inmodel=out.own_chain", "", "covpattern=compsym"},
        {"INMODEL= of a MODEL statement", "", " model 1 / inmodel=out.own_chain;",
         "covpattern=compsym"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun own = run(c.options, c.statements);
        ASSERT_TRUE(own.json.is_object()) << own.log;
        ASSERT_EQ(own.exit_code, 0) << own.log;
        EXPECT_TRUE(messages(own, 1524).empty());
        const PeloxRun r = run(c.options + " " + c.pattern, c.statements);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(messages(r, 1524).size(), 1u) << r.log;
        // The same model fitted from the same start: the same minimum.
        EXPECT_NEAR(fit_value(r, 203), fit_value(own, 203), 1e-9 * fit_value(own, 203)) << r.log;
        EXPECT_EQ(fit_value(r, 204), fit_value(own, 204));
    }

    // Group 2, which no model claims, gets the compound-symmetry model: the
    // chain's 1 degree of freedom and the pattern's 4.
    const PeloxRun r =
        run_pelox("--work " + source_path("examples/data") + " " +
                  write_program("own_model.pelox",
                                "proc pelox method=ml covpattern=compsym;"
                                " group 1 / data=holzinger_swineford_first_half; var x1-x3;"
                                " group 2 / data=holzinger_swineford_second_half; var x1-x3;"
                                " model 1 / groups=1;" +
                                    chain + " run;"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_TRUE(messages(r, 1524).empty());
    ASSERT_EQ(messages(r, 1522).size(), 1u) << r.log;
    EXPECT_EQ(messages(r, 1522)[0]["args"], nlohmann::json({2, 2}));
    EXPECT_EQ(fit_value(r, 204), 5.0);
}

TEST(MstructModel, BadVariableListsStopTheStep) {
    struct Case {
        const char* what;
        const char* statements;
        int number;
    };
    const Case cases[] = {
        {"VAR= name not in the data", "var x1-x3; mstruct var = x1 x2 x3 y;", 2310},
        {"VAR= name twice", "var x1-x3; mstruct var = x1 x2 x3 x2;", 2543},
        {"analysis variable not in the model", "var x1-x3; mstruct var = x1 x2;", 2311},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program_mstruct("proc pelox data=holzinger_swineford_1939; " +
                                               std::string(c.statements) + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_GE(messages(r, c.number).size(), 1u) << r.log;
        EXPECT_EQ(table(r, "Fit"), nullptr);
    }
}

// Patterns written with MATRIX statements fit as the default models of the
// same pattern: same chi-square, same degrees of freedom, same estimates.
TEST(MstructMatrix, PatternsFitAsTheDefaultModels) {
    struct Case {
        const char* what;
        const char* matrix;
        const char* pattern;
        size_t parameters;
    };
    const Case cases[] = {
        {"compound symmetry", "matrix _cov_ [1,1] = v v v, [2,1] = c, [3,] = c c;", "compsym", 2},
        {"uncorrelated, fixed zero covariances",
         "matrix _cov_ [1,1] = v1 v2 v3, [2,1] = 0, [3,] = 0 0;", "uncorr", 3},
        {"sphericity", "matrix _cov_ [1,1] = s s s;", "sphericity", 1},
        {"saturated, no location", "matrix _cov_;", "saturated", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun own = run_program_mstruct(
            "proc pelox data=holzinger_swineford_1939 method=ml vardef=df; mstruct var = x1-x3; " +
            std::string(c.matrix) + " run;");
        const PeloxRun def = run_program_mstruct(
            "proc pelox data=holzinger_swineford_1939 method=ml vardef=df covpattern=" +
            std::string(c.pattern) + "; var x1-x3; run;");
        for (const PeloxRun* r : {&own, &def}) {
            ASSERT_TRUE(r->json.is_object()) << r->log;
            EXPECT_EQ(r->exit_code, 0) << r->log;
            EXPECT_EQ(r->json["missing_catalogue_texts"], 0);
        }
        EXPECT_EQ(messages(own, 2328).size(), 0u);
        const auto a = fit_values(own), b = fit_values(def);
        EXPECT_NEAR(a.at(203), b.at(203), kSameModelTol);
        EXPECT_EQ(a.at(204), b.at(204));
        auto sorted = [](const std::map<std::string, double>& m) {
            std::vector<double> v;
            for (const auto& [name, value] : m) v.push_back(value);
            std::sort(v.begin(), v.end());
            return v;
        };
        const auto ea = sorted(by_parameter(own, {"ParameterEstimatesStart"}, "Estimate"));
        const auto eb = sorted(by_parameter(def, {"ParameterEstimatesStart"}, "Estimate"));
        ASSERT_EQ(ea.size(), c.parameters) << own.log;
        ASSERT_EQ(eb.size(), c.parameters) << def.log;
        for (size_t k = 0; k < ea.size(); ++k) EXPECT_NEAR(ea[k], eb[k], kSameModelTol);
    }
}

// Start values after names go to the last names; a name ending in two
// underscores is a prefix for generated names, numbered in entry order.
TEST(MstructMatrix, StartValuesGoToTheLastNamesAndPrefixesGenerate) {
    const PeloxRun r = run_program_mstruct(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df; mstruct var = x1-x3;"
        " matrix _cov_ [1,1] = a b c (1.5 2.5), [2,1] = p__, [3, ] = p__ (0.3) p__; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto est = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
    ASSERT_EQ(est.size(), 6u) << r.log;
    EXPECT_NEAR(est.at("a"), 1.362898, kMstructRounding6);  // no start value given: computed
    EXPECT_EQ(est.at("b"), 1.5);
    EXPECT_EQ(est.at("c"), 2.5);
    EXPECT_NEAR(est.at("p1"), 0.408729, kMstructRounding6);
    EXPECT_EQ(est.at("p2"), 0.3);
    EXPECT_NEAR(est.at("p3"), 0.452567, kMstructRounding6);
    EXPECT_NEAR(fit_values(r).at(203), 0.0, tol::kConvergedEstimates);
    EXPECT_EQ(fit_values(r).at(204), 0.0);
}

// The example: compound symmetry written with a MATRIX statement fits as
// the COVPATTERN=COMPSYM example, with the closed-form estimates.
TEST(MstructMatrix, StructuredCovarianceExample) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/structured_mstruct.pelox"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto est = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
    ASSERT_EQ(est.size(), 2u) << r.log;
    EXPECT_NEAR(est.at("v"), 1.342801, kPrintedEstimate);
    EXPECT_NEAR(est.at("c"), 0.481043, kPrintedEstimate);
    const auto fit = fit_values(r);
    EXPECT_NEAR(fit.at(203), 7.3969, kRounding4);
    EXPECT_EQ(fit.at(204), 4.0);
}

// Compound symmetry has its closed form: the mean variance and the mean
// covariance, with start values given and _MEAN_ set with a mean structure.
TEST(MstructMatrix, StartValuesAndMeans) {
    const PeloxRun r = run_program_mstruct(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df meanstr;"
        " mstruct var = x1-x3; matrix _cov_ [1,1] = v v v (1 1 1), [2,1] = c, [3,] = c c;"
        " matrix _mean_ [1,] = m1 m2 m3; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(messages(r, 2329).size(), 0u);
    // The given start value stands in the initial estimates; c is computed.
    const auto est = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
    ASSERT_EQ(est.size(), 5u) << r.log;
    EXPECT_EQ(est.at("v"), 1.0);
    EXPECT_NEAR(est.at("c"), 0.481043, kPrintedEstimate);
    // Means free: the fit is that of the covariance pattern alone.
    const auto fit = fit_values(r);
    EXPECT_NEAR(fit.at(203), 7.3969, kRounding4);
    EXPECT_EQ(fit.at(204), 4.0);
}

TEST(MstructMatrix, BadMatrixStatementsStopTheStep) {
    struct Case {
        const char* what;
        const char* matrix;
        int number;
    };
    const Case cases[] = {
        {"an element set twice", "matrix _cov_ [1,1] = a, [@1,@1] = b;", 2241},
        {"a fixed and a free element at one place", "matrix _cov_ [2,1] = 0, [@2,@1] = b;", 2241},
        {"a mean set twice", "matrix _mean_ [1,1] = a, [@1,@1] = 2;", 2241},
        {"a second statement for _COV_", "matrix _cov_ [1,1] = a; matrix _cov_ [2,2] = b;", 2307},
        {"an element above the diagonal", "matrix _cov_ [1,2] = a;", 2233},
        {"an element outside the matrix", "matrix _cov_ [4,1] = a;", 2231},
        {"a plain row runs out of _MEAN_", "matrix _mean_ [@1, ] = a b;", 2231},
        {"a missing fixed value", "matrix _cov_ [1,1] = .;", 2235},
        {"a fixed value left over", "matrix _cov_ [@1,@1] = 1 2;", 2305},
        {"a start value left over", "matrix _cov_ [@1,@1] = (1 2);", 2302},
        {"a name left over", "matrix _cov_ [@1,@1] = a b;", 2306},
        {"more start values than names", "matrix _cov_ [1,1] = a (1 2);", 2234},
        {"a matrix MSTRUCT does not have", "matrix _bogus_ [1,1] = 1;", 2591},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program_mstruct(
            "proc pelox data=holzinger_swineford_1939 meanstr; mstruct var = x1-x3; " +
            std::string(c.matrix) + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_GE(messages(r, c.number).size(), 1u) << r.log;
        EXPECT_EQ(table(r, "Fit"), nullptr);
    }
    // A continuing row goes on at the next row: (1,1) and (2,1) of _MEAN_.
    const PeloxRun ok = run_program_mstruct(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df meanstr; mstruct var = x1-x3;"
        " matrix _mean_ [1, ] = a b c; run;");
    ASSERT_TRUE(ok.json.is_object()) << ok.log;
    EXPECT_EQ(ok.exit_code, 0) << ok.log;
    EXPECT_EQ(by_parameter(ok, {"ParameterEstimatesStart"}, "Estimate").size(), 9u);
}

// Two groups: model 1 for the first half of the sample, model 2 for the
// second, written out in full or as model 1 changed by REFMODEL.
PeloxRun run_two_groups(const std::string& models) {
    return run_program_mstruct(
        "proc pelox method=ml vardef=df;"
        " group 1 / data=holzinger_swineford_first_half; var x1-x3;"
        " group 2 / data=holzinger_swineford_second_half; var x1-x3; " +
        models + " run;");
}

TEST(MstructReference, CopiesAndMergesTheReferencedMatrices) {
    const std::string model1 =
        "model 1 / group=1; mstruct var = x1-x3;"
        " matrix _cov_ [1,1] = v v v, [2,1] = c, [3,] = c c;";
    struct Case {
        const char* what;
        const char* by_reference;
        const char* written_out;
        size_t parameters;
    };
    const Case cases[] = {
        {"copied as it stands", "refmodel 1;",
         "mstruct var = x1-x3; matrix _cov_ [1,1] = v v v, [2,1] = c, [3,] = c c;", 2},
        {"a parameter replaced in place, a parameter fixed",
         "refmodel 1; matrix _cov_ [1,1] = w, [3,2] = 0;",
         "mstruct var = x1-x3; matrix _cov_ [1,1] = w, [2,2] = v, [3,3] = v, [2,1] = c,"
         " [3,1] = c, [3,2] = 0;",
         3},
        {"an element deleted", "refmodel 1; matrix _cov_ [3,2] = .;",
         "mstruct var = x1-x3; matrix _cov_ [1,1] = v v v, [2,1] = c, [3,1] = c;", 2},
        {"a parameter renamed in place", "refmodel 1; matrix _cov_ [2,1] = d;",
         "mstruct var = x1-x3; matrix _cov_ [1,1] = v v v, [2,1] = d, [3,] = c c;", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun merged = run_two_groups(model1 + " model 2 / group=2; " + c.by_reference);
        const PeloxRun full = run_two_groups(model1 + " model 2 / group=2; " + c.written_out);
        for (const PeloxRun* r : {&merged, &full}) {
            ASSERT_TRUE(r->json.is_object()) << r->log;
            EXPECT_EQ(r->exit_code, 0) << r->log;
            EXPECT_EQ(r->json["missing_catalogue_texts"], 0);
        }
        const auto a = fit_values(merged), b = fit_values(full);
        EXPECT_NEAR(a.at(203), b.at(203), kSameModelTol);
        EXPECT_EQ(a.at(204), b.at(204));
        EXPECT_EQ(by_parameter(merged, {"ParameterEstimatesStart"}, "Estimate").size(),
                  c.parameters);
    }
}

TEST(MstructReference, DefaultsAreMadeAgainAndDeletionsChecked) {
    // A referenced model with defaults only: the referring model makes its
    // own (2328 twice) and both groups fit the saturated model.
    PeloxRun r =
        run_two_groups("model 1 / group=1; mstruct var = x1-x3; model 2 / group=2; refmodel 1;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(messages(r, 2328).size(), 2u) << r.log;
    EXPECT_EQ(by_parameter(r, {"ParameterEstimatesStart"}, "Estimate").size(), 12u);
    EXPECT_NEAR(fit_values(r).at(203), 0.0, tol::kExactFit);

    // A statement of another language in the referring model is an error,
    // as in a plain model: the step stops before fitting without it.
    r = run_two_groups(
        "model 1 / group=1; mstruct var = x1-x3; matrix _cov_ [1,1] = v v v, [2,1] = c;"
        " model 2 / group=2; refmodel 1; cov x1 x2;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(messages(r, 2590).size(), 1u) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
    EXPECT_EQ(table(r, "Fit"), nullptr);

    // Deleting an element the referenced model leaves unset: a warning.
    r = run_two_groups(
        "model 1 / group=1; mstruct var = x1-x3; matrix _cov_ [1,1] = v v v, [2,1] = c;"
        " model 2 / group=2; refmodel 1; matrix _cov_ [3,1] = .;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    ASSERT_EQ(messages(r, 2319).size(), 1u) << r.log;
    EXPECT_EQ(messages(r, 2319)[0]["args"][2], 3);

    struct Case {
        const char* what;
        const char* model2;
        int number;
    };
    const Case cases[] = {
        {"an element claimed twice", "refmodel 1; matrix _cov_ [1,1] = w, [@1,@1] = u;", 2236},
        {"VAR= over a model with MATRIX statements", "refmodel 1; mstruct var = x1-x3;", 2318},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r = run_two_groups(
            "model 1 / group=1; mstruct var = x1-x3; matrix _cov_ [1,1] = v v v;"
            " model 2 / group=2; " +
            std::string(c.model2));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_GE(messages(r, c.number).size(), 1u) << r.log;
        EXPECT_EQ(table(r, "Fit"), nullptr);
    }
}

}  // namespace
}  // namespace pelox::test
