// The results driver in real runs: model folders, the model summary, the
// modeling information and the Variables table, read from the JSON report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

PeloxRun run_program(const std::string& text) {
    const std::string prog = write_program("results.pelox", text);
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

std::vector<nlohmann::json> objects_named(const PeloxRun& r, const std::string& name) {
    std::vector<nlohmann::json> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o.contains("name") && o["name"] == name) out.push_back(o);
    return out;
}

std::vector<std::string> folders(const PeloxRun& r) {
    std::vector<std::string> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "folder") out.push_back(o["name"]);
    return out;
}

TEST(ResultsDriver, OneModelWithoutModelStatementHasNoFolderAndNoSummary) {
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n   path x1 ===> x4, x4 ===> "
        "x2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    for (const std::string& f : folders(r)) EXPECT_NE(f.rfind("Model ", 0), 0u) << f;
    EXPECT_TRUE(objects_named(r, "ModelSummary").empty());

    const auto info = objects_named(r, "ModelingInfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["path"], nlohmann::json::array({"ModelSpec"}));
    EXPECT_EQ(info[0]["variables"]["Estimation"], "Maximum Likelihood Estimation");
    std::vector<std::string> labels;
    for (const auto& row : info[0]["rows"]) labels.push_back(row[0]);
    EXPECT_EQ(labels, (std::vector<std::string>{"Data Set", "N Records Read", "N Records Used",
                                                "N Obs", "Model Type", "Analysis"}));
    EXPECT_EQ(info[0]["rows"][0][2], "WORK.holzinger_swineford_1939");
    EXPECT_EQ(info[0]["rows"][3][1], 301.0);
    EXPECT_EQ(info[0]["rows"][4][2], "PATH");
    EXPECT_EQ(info[0]["rows"][5][2], "Covariance Structures");

    const auto vars = objects_named(r, "PATHVariables");
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0]["rows"], nlohmann::json::parse(R"([["Endogenous", "Manifest", "x2  x4"],
        ["Endogenous", "Latent", ""], ["Exogenous", "Manifest", "x1"], ["Exogenous", "Latent", ""]])"));
    EXPECT_EQ(vars[0]["variables"]["NEndo"], 2);
    EXPECT_EQ(vars[0]["variables"]["NExog"], 1);
    EXPECT_EQ(vars[0]["variables"]["WidthMax"], 11);
    // The three phases each show the path list.
    EXPECT_EQ(objects_named(r, "PATHListInit").size(), 1u);
    EXPECT_EQ(objects_named(r, "PATHList").size(), 1u);
    const auto std_list = objects_named(r, "PATHListStd");
    ASSERT_EQ(std_list.size(), 1u);
    // The standardized path of x4 on x1 is their sample correlation.
    EXPECT_EQ(r.log.find("standardized solution could not be computed"), std::string::npos)
        << r.log;
    ASSERT_EQ(std_list[0]["rows"].size(), 2u);
    EXPECT_NEAR(std_list[0]["rows"][0][5].get<double>(), 0.3727063, tol::kPrintedUnit6);
}

TEST(ResultsDriver, NoPrintShowsNoModelTables) {
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml noprint;\n   path x1 ===> x4;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_TRUE(objects_named(r, "ModelingInfo").empty());
    EXPECT_TRUE(objects_named(r, "PATHListInit").empty());
    EXPECT_TRUE(objects_named(r, "PATHList").empty());
}

// A reference model and its base in two groups: the summary of the
// reference model in label/value form.
TEST(ResultsDriver, ReferenceModelIsSummarizedWithItsBase) {
    const PeloxRun r = run_program(
        "proc pelox method=ml;\n   group 1 / data=holzinger_swineford_1939;\n"
        "   group 2 / data=holzinger_swineford_1939;\n"
        "   model 1 / group=1 label='base';\n      path x1 ===> x2;\n"
        "   model 2 / group=2;\n      refmodel 1 / parm_suffix=_g2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto summary = objects_named(r, "ModelSummary");
    ASSERT_EQ(summary.size(), 1u) << r.log;
    EXPECT_EQ(summary[0]["rows"],
              nlohmann::json::parse(R"([["Model Number", 2.0, "2"], ["Model Type", "._", "PATH"],
        ["Base Model", "._", "Model 1"], ["Base Model Label", "._", "base"]])"));
}

TEST(ResultsDriver, LatentVariablesAreListedByRole) {
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n   path f1 ===> x1 x2 x3, x3 ===> "
        "x9;\n"
        "   pvar f1 = 1.0;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto vars = objects_named(r, "PATHVariables");
    ASSERT_EQ(vars.size(), 1u) << r.log;
    EXPECT_EQ(vars[0]["rows"],
              nlohmann::json::parse(R"([["Endogenous", "Manifest", "x1  x2  x3  x9"],
        ["Endogenous", "Latent", ""], ["Exogenous", "Manifest", ""], ["Exogenous", "Latent", "f1"]])"));
    EXPECT_EQ(vars[0]["variables"]["NEndo"], 4);
    EXPECT_EQ(vars[0]["variables"]["NExog"], 1);
    EXPECT_EQ(vars[0]["variables"]["WidthMax"], 14);
}

// Two labelled models in two groups: the model summary lists them in print
// order, and each model's tables go into its own folder.
TEST(ResultsDriver, TwoModelsAreSummarizedInPrintOrder) {
    struct Case {
        const char* proc_options;
        std::vector<int> numbers;
    };
    for (const Case& c : {Case{"", {2, 1}}, Case{" ordermodels", {1, 2}}}) {
        const PeloxRun r =
            run_program(std::string("proc pelox method=ml") + c.proc_options +
                        ";\n   group 1 / data=holzinger_swineford_1939;\n   group 2 / "
                        "data=holzinger_swineford_1939;\n"
                        "   model 2 / group=2 label='second';\n      path x4 ===> x5;\n"
                        "   model 1 / group=1 label='first one';\n      path x1 ===> x2;\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        const auto summary = objects_named(r, "ModelSummary");
        ASSERT_EQ(summary.size(), 1u) << r.log;
        ASSERT_EQ(summary[0]["rows"].size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            const int n = c.numbers[k];
            EXPECT_EQ(summary[0]["rows"][k][0], n) << c.proc_options;
            EXPECT_EQ(summary[0]["rows"][k][1], n == 1 ? "first one" : "second");
            EXPECT_EQ(summary[0]["rows"][k][2], "PATH");
        }
        EXPECT_EQ(summary[0]["columns"][1]["variables"]["Namewidth"], 9);
        // Model folders in every phase, in print order.
        std::vector<std::string> model_folders;
        for (const std::string& f : folders(r))
            if (f.rfind("Model ", 0) == 0) model_folders.push_back(f);
        const std::string a = "Model " + std::to_string(c.numbers[0]),
                          b = "Model " + std::to_string(c.numbers[1]);
        EXPECT_EQ(model_folders, (std::vector<std::string>{a, b, a, b, a, b})) << c.proc_options;
        const auto lists = objects_named(r, "PATHListInit");
        ASSERT_EQ(lists.size(), 2u);
        EXPECT_EQ(lists[0]["path"], nlohmann::json::array({"ModelSpec", a}));
        // The multi-group modeling information has one row per group.
        const auto info = objects_named(r, "ModelingInfo");
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0]["rows"].size(), 2u);
    }
}

}  // namespace
}  // namespace pelox::test
