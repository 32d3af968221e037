// Models that other models take through REFMODEL, run through the pelox
// program: a model that a REFMODEL statement names and that fits no group
// lends its specification and is fitted to nothing itself, and models that
// would fit one group together are refused by name.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

constexpr int kFitFunction = 201;
constexpr int kChiSquare = 203;
constexpr int kLanguageInferred = 2039;
constexpr int kMethodNotEvaluable = 2657;
constexpr int kTwoModels = 1469;
constexpr int kTwoModelsDefault = 1470;

const std::string kTwoFactors =
    "path visual ===> x1 x2 x3 = 1.0 l2 l3, textual ===> x4 x5 x6 = 1.0 l5 l6;";
const std::string kErrorCovariance = "pcov x1 x4 = c14;";

PeloxRun run_on_examples(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("refmodel.pelox", program));
}

std::map<std::string, double> estimates(const PeloxRun& r) {
    return by_parameter(r, {"PATHList", "PATHCovErrors"}, "Estimate");
}

void expect_fitted(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_EQ(status["PELOX_SE"], "SE_OK") << r.log;
    EXPECT_TRUE(messages(r, kMethodNotEvaluable).empty()) << r.log;
    // A REFMODEL model's language is its base model's: no note says its
    // supplementary statements chose one.
    EXPECT_TRUE(messages(r, kLanguageInferred).empty()) << r.log;
    EXPECT_EQ(r.log.find("phase is not available"), std::string::npos) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The two-factor model of the nine tests with the errors of x1 and x4
// correlated (lavaan's x1 ~~ x4), fitted as a REFMODEL copy of the model
// without the covariance, which no GROUPS= option gives a group: the base
// model fits nothing, the copy fits the data, and the fit is that of the
// model written out, under every method.  Under ML it is lavaan's
// (likelihood = "wishart", rel.tol 1e-10).
TEST(Refmodel, BaseModelWithoutGroupsFitsNothing) {
    const std::string base =
        "model 1;\n" + kTwoFactors + "\nmodel 2;\nrefmodel 1;\n" + kErrorCovariance;
    const std::string written = kTwoFactors + "\n" + kErrorCovariance;
    for (const char* method : {"ml", "gls", "uls", "fiml"}) {
        SCOPED_TRACE(method);
        const std::string proc = std::string("proc pelox data=holzinger_swineford_1939 method=") +
                                 method + " modification;\nnloptions gconv=1e-12;\n";
        const PeloxRun r = run_on_examples(proc + base + "\nrun;\n");
        const PeloxRun direct = run_on_examples(proc + written + "\nrun;\n");
        expect_fitted(r);
        expect_fitted(direct);
        EXPECT_NEAR(fit_value(r, kFitFunction), fit_value(direct, kFitFunction),
                    tol::kSameFit * fit_value(direct, kFitFunction));
        const auto got = estimates(r), want = estimates(direct);
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [name, value] : want)
            EXPECT_NEAR(got.at(name), value, tol::kConvergedEstimates * std::abs(value)) << name;
        // The base model is neither fitted nor reported; the copy's LM
        // statistics are (ULS has none).
        if (std::string(method) != "uls") {
            EXPECT_NE(table(r, "LMRankCovErrOfVar"), nullptr);
        }
        for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
            if (o["type"] == "folder") {
                EXPECT_NE(o["name"], "Model 1");
            }
        }
    }
    const PeloxRun ml = run_on_examples(
        "proc pelox data=holzinger_swineford_1939 method=ml;\nnloptions gconv=1e-12;\n" + base +
        "\nrun;\n");
    EXPECT_NEAR(fit_value(ml, kChiSquare), 20.9608288893, tol::kConverged * 20.9608288893);
    const std::map<std::string, double> lavaan = {{"l2", 0.6004820814},
                                                  {"l3", 0.7538350739},
                                                  {"l5", 1.1298738810},
                                                  {"l6", 0.9388793841},
                                                  {"c14", 0.0793652263}};
    const auto got = estimates(ml);
    for (const auto& [name, value] : lavaan)
        EXPECT_NEAR(got.at(name), value, tol::kConvergedEstimates * std::abs(value)) << name;
}

// With GROUP statements a base model without GROUPS= fits no group while
// the models that name it fit theirs.
TEST(Refmodel, BaseModelWithoutGroupsBesideFittedModels) {
    const std::string groups =
        "proc pelox method=ml;\nnloptions gconv=1e-12;\n"
        "group 1 / data=holzinger_swineford_first_half;\n"
        "group 2 / data=holzinger_swineford_second_half;\n";
    const PeloxRun r = run_on_examples(
        groups + "model 3;\n" + kTwoFactors + "\nmodel 1 / groups=1;\nrefmodel 3;\n" +
        kErrorCovariance + "\nmodel 2 / groups=2;\nrefmodel 3;\n" + kErrorCovariance + "\nrun;\n");
    const PeloxRun direct = run_on_examples(groups + "model 1 / groups=1;\n" + kTwoFactors + "\n" +
                                            kErrorCovariance + "\nmodel 2 / groups=2;\n" +
                                            kTwoFactors + "\n" + kErrorCovariance + "\nrun;\n");
    expect_fitted(r);
    expect_fitted(direct);
    EXPECT_NEAR(fit_value(r, kChiSquare), fit_value(direct, kChiSquare),
                tol::kSameFit * fit_value(direct, kChiSquare));
}

// Models that would each fit the same group are refused, named, before the
// fit: without GROUP statements every model without GROUPS= that no REFMODEL
// names fits the data; with them, every model that names the group.
TEST(Refmodel, ModelsThatWouldFitOneGroupAreNamed) {
    const struct {
        const char* what;
        std::string statements;
        int number;
        nlohmann::json args;
    } cases[] = {
        {"two models without GROUPS=",
         "model 1;\n" + kTwoFactors + "\nmodel 2;\n" + kTwoFactors + "\n" + kErrorCovariance,
         kTwoModelsDefault,
         {"1 and 2"}},
        {"two REFMODEL copies of one base",
         "model 1;\n" + kTwoFactors + "\nmodel 2;\nrefmodel 1;\n" + kErrorCovariance +
             "\nmodel 3;\nrefmodel 1;\npcov x2 x5;",
         kTwoModelsDefault,
         {"2 and 3"}},
        {"three models naming group 1",
         "group 1;\nmodel 1 / groups=1;\n" + kTwoFactors + "\nmodel 2 / groups=1;\nrefmodel 1;\n" +
             kErrorCovariance + "\nmodel 4 / groups=1;\nrefmodel 1;",
         kTwoModels,
         {1, "1, 2 and 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_on_examples("proc pelox data=holzinger_swineford_1939;\n" +
                                           c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        const auto found = messages(r, c.number);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args);
        EXPECT_EQ(table(r, "Fit"), nullptr) << "refused before the fit";
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    }
}

}  // namespace
}  // namespace pelox::test
