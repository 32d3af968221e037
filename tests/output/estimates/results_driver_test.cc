// The results driver in real runs: model folders, the model summary, the
// modeling information and the Variables table, read from the JSON report.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// The example data directory is passed as the work library, so the programs can name
// holzinger_swineford_1939 without a library and need no step that reads it in.
PeloxRun run_program(const std::string& text) {
    const std::string prog = write_program("results.pelox", text);
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// Looks at the first step only, which is enough because each program here has a single PROC. The
// name is tested for first, since operator[] on a const JSON object must not be used with a key
// that is not there.
std::vector<nlohmann::json> objects_named(const PeloxRun& r, const std::string& name) {
    std::vector<nlohmann::json> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o.contains("name") && o["name"] == name) out.push_back(o);
    return out;
}

// Folders come in output order and repeated names are kept, so a test can see that a model folder
// opens again in each phase.
std::vector<std::string> folders(const PeloxRun& r) {
    std::vector<std::string> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "folder") out.push_back(o["name"]);
    return out;
}

// With a single model and no MODEL statement the tables sit directly in the phase folders. The
// chain x1 to x4 to x2 has no latent variables.
TEST(ResultsDriver, OneModelWithoutModelStatementHasNoFolderAndNoSummary) {
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n   path x1 ===> x4, x4 ===> "
        "x2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The blank in the prefix keeps ModelSpec from counting as a model folder.
    for (const std::string& f : folders(r)) EXPECT_NE(f.rfind("Model ", 0), 0u) << f;
    EXPECT_TRUE(objects_named(r, "ModelSummary").empty());

    const auto info = objects_named(r, "ModelingInfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["path"], nlohmann::json::array({"ModelSpec"}));
    EXPECT_EQ(info[0]["variables"]["Estimation"], "Maximum Likelihood Estimation");
    std::vector<std::string> labels;
    for (const auto& row : info[0]["rows"]) labels.push_back(row[0]);
    // For one group the table is a list of labels, with a number in column 1 and a text in column
    // 2. That is why the checks below read 301 from column 1 and the names from column 2.
    EXPECT_EQ(labels, (std::vector<std::string>{"Data Set", "N Records Read", "N Records Used",
                                                "N Obs", "Model Type", "Analysis"}));
    EXPECT_EQ(info[0]["rows"][0][2], "WORK.holzinger_swineford_1939");
    EXPECT_EQ(info[0]["rows"][3][1], 301.0);
    EXPECT_EQ(info[0]["rows"][4][2], "PATH");
    EXPECT_EQ(info[0]["rows"][5][2], "Covariance Structures");

    const auto vars = objects_named(r, "PATHVariables");
    ASSERT_EQ(vars.size(), 1u);
    // x4 is both a target and a source and counts as endogenous. Roles without variables keep
    // their row with an empty list, and the names are separated by two blanks.
    EXPECT_EQ(vars[0]["rows"], pelox::test::parse_json(R"([["Endogenous", "Manifest", "x2  x4"],
        ["Endogenous", "Latent", ""], ["Exogenous", "Manifest", "x1"], ["Exogenous", "Latent", ""]])"));
    EXPECT_EQ(vars[0]["variables"]["NEndo"], 2);
    EXPECT_EQ(vars[0]["variables"]["NExog"], 1);
    // The longest list has only 6 characters here, yet 11 is expected. In the test with latent
    // variables the value equals the 14 characters of its longest list.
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
    // The first row is the path from x1 to x4. With a single predictor its standardized
    // coefficient equals the correlation of the two variables.
    EXPECT_NEAR(std_list[0]["rows"][0][5].get<double>(), 0.3727063, tol::kPrintedUnit6);
}

TEST(ResultsDriver, NoPrintShowsNoModelTables) {
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml noprint;\n   path x1 ===> x4;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    // The run itself has to succeed; otherwise the missing tables below would prove nothing about
    // NOPRINT.
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_TRUE(objects_named(r, "ModelingInfo").empty());
    EXPECT_TRUE(objects_named(r, "PATHListInit").empty());
    EXPECT_TRUE(objects_named(r, "PATHList").empty());
}

// A reference model and its base in two groups: the summary of the
// reference model in label/value form.
TEST(ResultsDriver, ReferenceModelIsSummarizedWithItsBase) {
    // Model 2 has no paths of its own and takes them from model 1 through REFMODEL, with a suffix
    // that keeps its parameter names apart.
    const PeloxRun r = run_program(
        "proc pelox method=ml;\n   group 1 / data=holzinger_swineford_1939;\n"
        "   group 2 / data=holzinger_swineford_1939;\n"
        "   model 1 / group=1 label='base';\n      path x1 ===> x2;\n"
        "   model 2 / group=2;\n      refmodel 1 / parm_suffix=_g2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto summary = objects_named(r, "ModelSummary");
    ASSERT_EQ(summary.size(), 1u) << r.log;
    // Only model 2 is summarized. Rows hold a label, a number and a text, so the model number
    // appears twice and the purely textual entries have null as their number.
    EXPECT_EQ(summary[0]["rows"],
              pelox::test::parse_json(R"([["Model Number", 2.0, "2"], ["Model Type", null, "PATH"],
        ["Base Model", null, "Model 1"], ["Base Model Label", null, "base"]])"));
}

// f1 is listed as latent, and as exogenous because no path points to it. x3 is a target of f1 and
// also the source for x9, and it is listed once, as endogenous.
TEST(ResultsDriver, LatentVariablesAreListedByRole) {
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n   path f1 ===> x1 x2 x3, x3 ===> "
        "x9;\n"
        "   pvar f1 = 1.0;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto vars = objects_named(r, "PATHVariables");
    ASSERT_EQ(vars.size(), 1u) << r.log;
    EXPECT_EQ(vars[0]["rows"],
              pelox::test::parse_json(R"([["Endogenous", "Manifest", "x1  x2  x3  x9"],
        ["Endogenous", "Latent", ""], ["Exogenous", "Manifest", ""], ["Exogenous", "Latent", "f1"]])"));
    EXPECT_EQ(vars[0]["variables"]["NEndo"], 4);
    EXPECT_EQ(vars[0]["variables"]["NExog"], 1);
    // The width of "x1  x2  x3  x9": four names of 2 characters and three gaps of 2 make 14.
    EXPECT_EQ(vars[0]["variables"]["WidthMax"], 14);
}

// Two labelled models in two groups: the model summary lists them in print
// order, and each model's tables go into its own folder.
TEST(ResultsDriver, TwoModelsAreSummarizedInPrintOrder) {
    // Extra PROC options, and the model numbers in the order in which they are then expected to
    // print.
    struct Case {
        const char* proc_options;
        std::vector<int> numbers;
    };
    // The program states model 2 before model 1. By default this order is kept, giving 2, 1;
    // ORDERMODELS sorts by number, giving 1, 2.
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
            // The label is looked up by model number and not by row, so a summary with sorted
            // numbers but unsorted labels would fail.
            EXPECT_EQ(summary[0]["rows"][k][1], n == 1 ? "first one" : "second");
            EXPECT_EQ(summary[0]["rows"][k][2], "PATH");
        }
        // The longer label, "first one", has 9 characters.
        EXPECT_EQ(summary[0]["columns"][1]["variables"]["Namewidth"], 9);
        // Model folders in every phase, in print order.
        std::vector<std::string> model_folders;
        // The phase folders are left out, so that only the order of the models is compared.
        for (const std::string& f : folders(r))
            if (f.rfind("Model ", 0) == 0) model_folders.push_back(f);
        const std::string a = "Model " + std::to_string(c.numbers[0]),
                          b = "Model " + std::to_string(c.numbers[1]);
        // Two models in three phases give six folders, with both models shown in one phase before
        // the next phase starts.
        EXPECT_EQ(model_folders, (std::vector<std::string>{a, b, a, b, a, b})) << c.proc_options;
        const auto lists = objects_named(r, "PATHListInit");
        ASSERT_EQ(lists.size(), 2u);
        // Unlike in the run with one model, the path has the model folder below the phase folder.
        EXPECT_EQ(lists[0]["path"], nlohmann::json::array({"ModelSpec", a}));
        // The multi-group modeling information has one row per group.
        const auto info = objects_named(r, "ModelingInfo");
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0]["rows"].size(), 2u);
    }
}

// The rows of a PATH list table as "Var1 Arrow Var2 Parameter".
std::vector<std::string> list_rows(const nlohmann::json& t) {
    // Columns are found by name because the tables compared here need not have the same columns in
    // the same places.
    const int v1 = column(t, "Var1"), arrow = column(t, "Arrow"), v2 = column(t, "Var2"),
              parm = column(t, "Parameter");
    std::vector<std::string> out;
    // The arrow is a numeric code: in the expected lists 9 stands for a path, 5 for a variance, 3
    // for a covariance and 2 for a mean. A fixed entry has an empty parameter name, so its text
    // ends in a blank, as in "visual 9 x1 ".
    for (const auto& row : t["rows"])
        out.push_back(row[v1].get<std::string>() + " " + std::to_string(row[arrow].get<int>()) +
                      " " + row[v2].get<std::string>() + " " + row[parm].get<std::string>());
    return out;
}

// Keeps the order of the parts, so each expected table reads as a sequence of blocks.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// EXTENDPATH puts the merged list in place of the path list while the
// PATH list table prints: the paths, then the variances (PVAR, then the
// added ones of exogenous variables, then the added error variances), the
// covariances (PCOV, then the added ones) and, outside the standardized
// table, the means; ORDERSPEC puts the means after the paths.  The variance,
// covariance and mean tables follow as before, and without EXTENDPATH the
// list holds the paths alone.
TEST(ResultsDriver, ExtendPathListsEveryEntryAfterThePaths) {
    // The model names only some of its parameters: two variances and one covariance. The rest has
    // to be added by the procedure, so each block of the merged list can hold both given and added
    // entries.
    const std::string model =
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6, x7 ===> x1 = "
        "b17;\n   pvar visual = phi1, x1 = e1;\n   pcov visual textual = phi12;\nrun;\n";
    // MEANSTR is in every run, so the means exist in all of them and only the options under test
    // change where they are listed.
    auto run_with = [&](const std::string& options) {
        return run_program("proc pelox data=holzinger_swineford_1939 method=ml meanstr " + options +
                           ";\n" + model);
    };
    const std::vector<std::string> paths = {"visual 9 x1 ",  "visual 9 x2 l2",  "visual 9 x3 l3",
                                            "textual 9 x4 ", "textual 9 x5 l5", "textual 9 x6 l6",
                                            "x7 9 x1 b17"};
    // Two variances are given. Then come the added ones of the exogenous x7 and textual, then the
    // error variances of x2 to x6, which makes 9 entries and uses up _Add01 to _Add07.
    const std::vector<std::string> variances = {
        "visual 5 visual phi1",     "x1 5 x1 e1",     "x7 5 x7 _Add01",
        "textual 5 textual _Add02", "x2 5 x2 _Add03", "x3 5 x3 _Add04",
        "x4 5 x4 _Add05",           "x5 5 x5 _Add06", "x6 5 x6 _Add07"};
    // The three exogenous variables visual, textual and x7 form three pairs. One covariance is
    // given, so two are added.
    const std::vector<std::string> covariances = {"textual 3 visual phi12", "visual 3 x7 _Add08",
                                                  "textual 3 x7 _Add09"};
    // Only the seven observed variables get a mean parameter; the two factors have none. The
    // constant 1 stands in the place of the first variable.
    const std::vector<std::string> means = {"1 2 x1 _Add10", "1 2 x2 _Add11", "1 2 x3 _Add12",
                                            "1 2 x4 _Add13", "1 2 x5 _Add14", "1 2 x6 _Add15",
                                            "1 2 x7 _Add16"};

    const PeloxRun merged = run_with("extendpath");
    ASSERT_EQ(merged.exit_code, 0) << merged.log;
    // Checked before the lists are indexed below, because element 0 of an empty vector would be
    // undefined behaviour.
    for (const char* name : {"PATHListInit", "PATHList", "PATHListStd"})
        ASSERT_EQ(objects_named(merged, name).size(), 1u) << name;
    // Held by value: the vector returned by objects_named is gone after this statement, and a
    // reference into it would dangle.
    const nlohmann::json list = objects_named(merged, "PATHList")[0];
    EXPECT_EQ(list_rows(list), joined({paths, variances, covariances, means}));
    EXPECT_EQ(list_rows(objects_named(merged, "PATHListInit")[0]),
              joined({paths, variances, covariances, means}));
    // The standardized list leaves the means out of the merged list itself,
    // so it has no footnote about left-out means.
    const nlohmann::json std_list = objects_named(merged, "PATHListStd")[0];
    EXPECT_EQ(list_rows(std_list), joined({paths, variances, covariances}));
    EXPECT_EQ(std_list["variables"]["AddFoot"], false);
    EXPECT_EQ(std_list["variables"]["PrintAdd"], false);
    // Each entry shows its own estimate: the one its own table shows.
    const std::map<std::string, double> own =
        by_parameter(merged, {"PATHVarParms", "PATHCovVars", "PATHMeansIntercepts"}, "Estimate");
    // The map is keyed by parameter name, so the size of 9 + 3 + 7 = 19 also shows that no two
    // entries share a name.
    ASSERT_EQ(own.size(), variances.size() + covariances.size() + means.size());
    const int parm = column(list, "Parameter"), estimate = column(list, "Estimate");
    for (const auto& row : list["rows"]) {
        const auto it = own.find(row[parm].get<std::string>());
        // The path rows have no match in the map, either because their parameter belongs to a path
        // or because a fixed path has an empty name. They are passed over.
        if (it != own.end()) {
            // Compared exactly, since both tables should show the same stored number and not two
            // separately computed ones.
            EXPECT_EQ(row[estimate].get<double>(), it->second) << it->first;
        }
    }

    const PeloxRun ordered = run_with("extendpath orderspec");
    ASSERT_EQ(ordered.exit_code, 0) << ordered.log;
    ASSERT_EQ(objects_named(ordered, "PATHList").size(), 1u);
    // Only the place of the means changes; the order within each block is the same as without
    // ORDERSPEC.
    EXPECT_EQ(list_rows(objects_named(ordered, "PATHList")[0]),
              joined({paths, means, variances, covariances}));

    const PeloxRun plain = run_with("");
    ASSERT_EQ(plain.exit_code, 0) << plain.log;
    ASSERT_EQ(objects_named(plain, "PATHList").size(), 1u);
    // The list ends after the seven paths, although the run has the same model and mean structure.
    EXPECT_EQ(list_rows(objects_named(plain, "PATHList")[0]), paths);
    // The separate tables have to appear once with and without the merged list, so EXTENDPATH adds
    // to the output and does not replace them.
    for (const char* name : {"PATHVarParms", "PATHCovVars", "PATHMeansIntercepts"}) {
        EXPECT_EQ(objects_named(plain, name).size(), 1u) << name;
        EXPECT_EQ(objects_named(merged, name).size(), 1u) << name;
    }
}

}  // namespace
}  // namespace pelox::test
