// RAM models end to end: the three-factor model of the Holzinger-Swineford
// tests written in RAM fits as it does in PATH, with the published
// estimates; the default entries, generated names and VAR= positions; and
// every check of the RAM statement with its message and return code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr double kRamEstimateRel = 1e-5;
constexpr double kStdErrRel = 1e-4;
constexpr double kRounding6 = 6e-7;
// Two fits of one model by one optimizer agree far below the convergence
// tolerance of either.
constexpr double kSameFit = 1e-7;

PeloxRun run_example_ram(const std::string& file) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     source_path("examples/" + file));
}

PeloxRun run_scores(const std::string& program) {
    std::string csv = "x1,x2,x3\n";
    for (int i = 0; i < 30; ++i) {
        const int a = (i * 7) % 11, b = (i * 5) % 13, c = (i * 3) % 7;
        csv += std::to_string(a) + "," + std::to_string(a + b) + "," + std::to_string(c + b) + "\n";
    }
    std::ofstream(scratch_dir() / "scores.csv", std::ios::binary) << csv;
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("ram.pelox", program));
}

PeloxRun run_on_examples_ram(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("ram_ref.pelox", program));
}

// The rows of a RAM list table as (Var1, Row, Var2, Col, Parameter).
struct ListedEntry {
    std::string var1;
    int row;
    std::string var2;
    int col;
    std::string parameter;
    double estimate;
};
std::vector<ListedEntry> ram_list(const PeloxRun& r, const std::string& name = "RAMList") {
    std::vector<ListedEntry> out;
    const nlohmann::json* t = table(r, name);
    if (t == nullptr) return out;
    const int v1 = column(*t, "Var1"), ro = column(*t, "Row"), v2 = column(*t, "Var2"),
              co = column(*t, "Col"), p = column(*t, "Parameter"), e = column(*t, "Estimate");
    auto text = [](const nlohmann::json& cell) {
        std::string s = cell.is_string() ? cell.get<std::string>() : "";
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    for (const auto& row : (*t)["rows"]) {
        out.push_back({text(row[v1]), static_cast<int>(row[ro].get<double>()),
                       v2 >= 0 ? text(row[v2]) : "", static_cast<int>(row[co].get<double>()),
                       text(row[p]), row[e].is_number() ? row[e].get<double>() : NAN});
    }
    return out;
}

TEST(RamModel, ThreeFactorModelAgreesWithPublishedEstimatesAndWithPath) {
    const PeloxRun ram = run_example_ram("holzinger_three_factor_ram.pelox");
    ASSERT_TRUE(ram.json.is_object()) << ram.log;
    EXPECT_EQ(ram.exit_code, 0) << ram.log;
    EXPECT_EQ(ram.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << ram.log;
    EXPECT_EQ(ram.json["missing_catalogue_texts"], 0);

    // Loadings, then the 15 default entries: error variances of x1-x9, the
    // factor variances and the covariances (2,1), (3,1), (3,2) of the factors.
    const std::map<std::string, std::pair<double, double>> want = {
        {"l2", {0.553501, 0.099831}},     {"l3", {0.729370, 0.109291}},
        {"l5", {1.113077, 0.065529}},     {"l6", {0.926146, 0.055541}},
        {"l8", {1.179951, 0.165261}},     {"l9", {1.081530, 0.151419}},
        {"_Add01", {0.550884, 0.114169}}, {"_Add02", {1.137616, 0.102232}},
        {"_Add03", {0.847138, 0.091077}}, {"_Add04", {0.372410, 0.047957}},
        {"_Add05", {0.447743, 0.058685}}, {"_Add06", {0.357390, 0.043250}},
        {"_Add07", {0.802056, 0.081789}}, {"_Add08", {0.489323, 0.074565}},
        {"_Add09", {0.568018, 0.071091}}, {"_Add10", {0.812014, 0.146190}},
        {"_Add11", {0.982756, 0.112667}}, {"_Add12", {0.385027, 0.086641}},
        {"_Add13", {0.409593, 0.073892}}, {"_Add14", {0.263099, 0.056558}},
        {"_Add15", {0.174073, 0.049561}}};
    const auto est = by_parameter(ram, {"RAMList"}, "Estimate");
    const auto se = by_parameter(ram, {"RAMList"}, "StdErr");
    ASSERT_EQ(est.size(), want.size()) << ram.log;
    for (const auto& [name, value] : want) {
        ASSERT_TRUE(est.count(name)) << name;
        EXPECT_NEAR(est.at(name), value.first, std::max(kRamEstimateRel * value.first, kRounding6))
            << name;
        EXPECT_NEAR(se.at(name), value.second, std::max(kStdErrRel * value.second, kRounding6))
            << name;
    }
    const std::vector<ListedEntry> rows = ram_list(ram);
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0].var1, "x1");
    EXPECT_EQ(rows[0].var2, "visual");
    EXPECT_EQ(rows[0].col, 10);
    EXPECT_EQ(rows[0].parameter, "");
    EXPECT_DOUBLE_EQ(rows[0].estimate, 1.0);
    EXPECT_EQ(rows[21].parameter, "_Add13");
    EXPECT_EQ(rows[21].row, 11);
    EXPECT_EQ(rows[21].col, 10);
    {
        // The listing names each entry's matrix.
        std::ifstream in(scratch_dir() / "listing.txt");
        const std::string listing((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        EXPECT_NE(listing.find("Matrix"), std::string::npos) << listing;
        EXPECT_NE(listing.find("_P_     textual"), std::string::npos) << listing;
    }
    EXPECT_NE(table(ram, "RAMListInit"), nullptr);
    EXPECT_NE(table(ram, "RAMListStd"), nullptr);
    EXPECT_NE(table(ram, "RAMVariables"), nullptr);

    // The same model in PATH: the same minimum, every fit statistic alike.
    const PeloxRun path = run_example_ram("holzinger_three_factor.pelox");
    const auto fit_ram = fit_values(ram);
    const auto fit_path = fit_values(path);
    ASSERT_FALSE(fit_path.empty()) << path.log;
    EXPECT_EQ(fit_ram.size(), fit_path.size());
    for (const auto& [code, value] : fit_path) {
        ASSERT_TRUE(fit_ram.count(code)) << code;
        EXPECT_NEAR(fit_ram.at(code), value, kSameFit * std::max(1.0, std::fabs(value))) << code;
    }
    // The squared multiple correlations list the RAM model's endogenous
    // variables as they list the PATH model's.
    const nlohmann::json* smc_ram = table(ram, "SqMultCorr");
    const nlohmann::json* smc_path = table(path, "SqMultCorr");
    ASSERT_TRUE(smc_ram != nullptr && smc_path != nullptr) << ram.log;
    ASSERT_EQ((*smc_ram)["rows"].size(), 9u);
    ASSERT_EQ((*smc_ram)["rows"].size(), (*smc_path)["rows"].size());
    const int rsq = column(*smc_ram, "RSquare");
    ASSERT_GE(rsq, 0);
    for (size_t i = 0; i < (*smc_ram)["rows"].size(); ++i) {
        EXPECT_EQ((*smc_ram)["rows"][i][0], (*smc_path)["rows"][i][0]);
        EXPECT_NEAR((*smc_ram)["rows"][i][rsq].get<double>(),
                    (*smc_path)["rows"][i][rsq].get<double>(), kSameFit);
    }
    const auto path_est = by_parameter(path, {"PATHList"}, "Estimate");
    for (const char* loading : {"l2", "l3", "l5", "l6", "l8", "l9"})
        EXPECT_NEAR(est.at(loading), path_est.at(loading), kSameFit) << loading;
}

// Defaults: the error variance of the endogenous variable before the
// variance of the exogenous one.  Unnamed positions get generated names,
// a fixed value within 0.0001 of 1 is a unit entry, and a _W_ column other
// than 1 is noted and taken as 1.
// The Row and Col columns of every RAM list table carry the format of the
// model's largest variable number: one digit up to 9 variables, two for 10
// to 99.
TEST(RamModel, RowAndColFormatsFollowTheNumberOfVariables) {
    const PeloxRun twelve = run_example_ram("holzinger_three_factor_ram.pelox");
    const PeloxRun six = run_scores(
        "proc pelox data=scores; var x1 x2; ram var=[x1 = 2, x2 = 5], _A_ 2 1, _A_ 5 3,"
        " _A_ 5 4, _A_ 2 6, _P_ 1 1 1, _P_ 3 3 1, _P_ 4 4 1, _P_ 6 6 1, _A_ 3 1 0.5, _A_ 4 6 0.5;"
        " run;");
    const struct {
        const PeloxRun* run;
        const char* table_name;
        const char* format;
    } cases[] = {{&twelve, "RAMListInit", "2.0"},
                 {&twelve, "RAMList", "2.0"},
                 {&twelve, "RAMListStd", "2.0"},
                 {&six, "RAMListInit", "1.0"},
                 {&six, "RAMList", "1.0"}};
    for (const auto& c : cases) {
        const nlohmann::json* t = table(*c.run, c.table_name);
        ASSERT_NE(t, nullptr) << c.table_name << "\n" << c.run->log;
        const int row = column(*t, "Row"), col = column(*t, "Col");
        ASSERT_GE(row, 0) << c.table_name;
        ASSERT_GE(col, 0) << c.table_name;
        EXPECT_EQ((*t)["columns"][row]["variables"]["RowFormat"], c.format) << c.table_name;
        EXPECT_EQ((*t)["columns"][col]["variables"]["ColFormat"], c.format) << c.table_name;
    }
}

TEST(RamModel, DefaultsGeneratedNamesAndNotes) {
    PeloxRun r = run_scores("proc pelox data=scores; var x1 x2; ram _A_ 2 1; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(messages(r, 2284).size(), 1u) << r.log;
    std::vector<ListedEntry> rows = ram_list(r);
    ASSERT_EQ(rows.size(), 3u) << r.log;
    EXPECT_EQ(rows[1].parameter, "_Add1");
    EXPECT_EQ(rows[1].var1, "x2");
    EXPECT_EQ(rows[1].row, 2);
    EXPECT_EQ(rows[2].parameter, "_Add2");
    EXPECT_EQ(rows[2].var1, "x1");

    // Positions 1 to 3 are the data's variables, 4 a latent factor.
    r = run_scores(
        "proc pelox data=scores meanstr; var x1-x3; ram _A_ 1 4 1.00005, _A_ 2 4, _A_ 3 4,"
        " _P_ 4 4 1, _W_ 1 2 m1; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto notes = messages(r, 2529);
    ASSERT_EQ(notes.size(), 1u) << r.log;
    rows = ram_list(r);
    ASSERT_FALSE(rows.empty()) << r.log;
    EXPECT_EQ(rows[0].var2, "_Factor1");
    // A unit entry: the model fixes the loading at 1.
    EXPECT_DOUBLE_EQ(rows[0].estimate, 1.0);
    bool mean_found = false;
    for (const ListedEntry& e : rows) {
        if (e.parameter != "m1") continue;
        mean_found = true;
        EXPECT_EQ(e.row, 1);
        EXPECT_EQ(e.col, 1) << "the column of a _W_ entry stays 1";
    }
    EXPECT_TRUE(mean_found);

    // In a numbered model the generated names carry the model's number.
    r = run_scores(
        "proc pelox data=scores; var x1-x3; model 3; ram _A_ 1 4 1, _A_ 2 4, _A_ 3 4; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    rows = ram_list(r);
    ASSERT_FALSE(rows.empty()) << r.log;
    EXPECT_EQ(rows[0].var2, "_MDL3_F1");

    // VAR= positions: x1 at 2, x2 at 5; positions 1, 3, 4 and 6 are named
    // in position order.
    r = run_scores(
        "proc pelox data=scores; var x1 x2; ram var=[x1 = 2, x2 = 5], _A_ 2 1, _A_ 5 3,"
        " _A_ 5 4, _A_ 2 6, _P_ 1 1 1, _P_ 3 3 1, _P_ 4 4 1, _P_ 6 6 1, _A_ 3 1 0.5, _A_ 4 6 0.5;"
        " run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const nlohmann::json* vars = table(r, "RAMVariables");
    ASSERT_NE(vars, nullptr) << r.log;
    const std::string dump = vars->dump();
    for (const char* name : {"_Factor1", "_Factor2", "_Factor3", "_Factor4"})
        EXPECT_NE(dump.find(name), std::string::npos) << name;
}

// A RAM model defined by REFMODEL: the referenced entries in their order,
// those the model names again replaced in place (or deleted by the missing
// value), the model's other entries after them, and defaults of its own.
TEST(RamModel, ReferenceMergeReplacesDeletesAndAppends) {
    const std::string head =
        "proc pelox method=ml vardef=df;"
        " group 1 / data=holzinger_swineford_first_half; var x1-x3;"
        " group 2 / data=holzinger_swineford_second_half; var x1-x3;"
        " model 1 / group=1;"
        " ram var = x1-x3 f, _A_ 1 4 1, _A_ 2 4 l2, _A_ 3 4 l3, _P_ 2 1 c21, _P_ 3 3 v3;"
        " model 2 / group=2; refmodel 1; ";
    PeloxRun r =
        run_on_examples_ram(head + "ram _P_ 1 2 ., _A_ 3 4 l3b, _P_ 3 3 0.5, _A_ 2 1 .; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(messages(r, 2538).size(), 1u) << "the deletion of a path the reference lacks";
    // One table per model; the second model's rows.
    std::vector<std::string> second;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "table" || !o.contains("name") || o["name"] != "RAMListInit") continue;
        const int model = column(o, "Model"), parm = column(o, "Parameter");
        for (const auto& row : o["rows"]) {
            if (row[model] == 2) second.push_back(row[parm].get<std::string>());
        }
    }
    EXPECT_EQ(second, (std::vector<std::string>{"", "l2", "l3b", "", "_Add4", "_Add5", "_Add6"}));

    // The variables are the referenced model's: no VAR= list, no position
    // beyond them.
    r = run_on_examples_ram(head + "ram var = x1 x2, _A_ 2 1; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
    EXPECT_EQ(messages(r, 2318).size(), 1u) << r.log;
    r = run_on_examples_ram(head + "ram _A_ 2 5; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
    EXPECT_EQ(messages(r, 2540).size(), 1u) << r.log;
}

// A VAR= list that gives one name a position far above the others (x1 at
// 100 or 1000 for 1) leaves every position between unnamed and unused: each
// would be a latent variable that measures nothing, with default variances
// and covariances by the thousand.  The first three are named and the step
// stops before any parameter is made.
TEST(RamModel, PositionsNoNameAndNoEntryUsesStopTheStep) {
    for (const int position : {100, 1000}) {
        SCOPED_TRACE(position);
        const PeloxRun r = run_on_examples_ram(
            "proc pelox data=holzinger_swineford_1939 method=ml; var x1-x3;"
            " ram var = [x1 = " +
            std::to_string(position) + ", x2 = 2, x3 = 3], _A_ 2 1; run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = messages(r, 8580);
        ASSERT_EQ(found.size(), 3u) << r.log;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(found[static_cast<size_t>(k)]["args"], nlohmann::json({"", 4 + k, position}));
        EXPECT_EQ(messages(r, 2162).size(), 0u) << "no parameter count: none was made";
        EXPECT_EQ(table(r, "Fit"), nullptr);
    }
}

TEST(RamModel, BadEntriesStopTheStepWithTheirMessages) {
    struct Case {
        const char* what;
        const char* statement;
        int number;
    };
    const Case cases[] = {
        {"path from a variable to itself", "ram _A_ 1 1, _A_ 2 1;", 2530},
        {"unused position below the highest", "ram var = x1 x2, _A_ 2 1, _A_ 1 4;", 2593},
        {"VAR= position far above the others", "ram var = [x1 = 9, x2 = 2, x3 = 3], _A_ 2 1;",
         8580},
        {"covariance in both orientations", "ram _A_ 2 1, _P_ 3 1, _P_ 1 3;", 2535},
        {"variance twice", "ram _A_ 2 1, _P_ 1 1, 2 1 1 v;", 2534},
        {"path twice", "ram _A_ 2 1 a, 1 2 1 b;", 2536},
        {"mean twice", "ram _A_ 2 1, _W_ 1 1, _W_ 1 1;", 2531},
        {"deletion mark outside REFMODEL", "ram _A_ 2 1 .;", 2229},
        {"one name twice in VAR=", "ram var = x1 x2 x1, _A_ 2 1;", 2539},
        {"two names at one position", "ram var = [x1 x2 = 1 2, x3 = 2], _A_ 2 1;", 2320},
        {"segment with too few positions", "ram var = [x1 x2 = 1], _A_ 2 1;", 2237},
        {"no observed variable", "ram var = f1 f2, _A_ 2 1;", 2299},
        {"analysis variable left out", "ram var = x1 x2, _A_ 2 1;", 2311},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_scores(std::string("proc pelox data=scores meanstr; var x1-x3; ") +
                                      c.statement + " run;");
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

namespace pelox::test {
namespace {

// With PRIMAT the three-factor model shows A and P as matrices over the
// variables in VAR= order; every entry of the RAM list of the same fit sits
// in its cell (both cells of a covariance) with its estimate and standard
// error, raw and standardized.
TEST(RamModel, MatrixFormHoldsTheListEntries) {
    const std::string model =
        " var x1-x9; ram var = x1-x9 visual textual speed,"
        " _A_ 1 10 1.0, _A_ 2 10 l2, _A_ 3 10 l3, _A_ 4 11 1.0, _A_ 5 11 l5, _A_ 6 11 l6,"
        " _A_ 7 12 1.0, _A_ 8 12 l8, _A_ 9 12 l9; run;";
    const PeloxRun list = run_on_examples_ram(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;" + model);
    const PeloxRun mats = run_on_examples_ram(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df primat;" + model);
    ASSERT_TRUE(list.json.is_object() && mats.json.is_object()) << mats.log;
    EXPECT_EQ(mats.exit_code, 0) << mats.log;
    EXPECT_EQ(mats.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(table(mats, "RAMList"), nullptr);
    for (const std::string suffix : {"", "Std"}) {
        SCOPED_TRACE("RAMList" + suffix);
        const nlohmann::json* t = table(list, "RAMList" + suffix);
        const nlohmann::json* a = matrix_output(mats, "RAMAMat" + suffix);
        const nlohmann::json* p = matrix_output(mats, "RAMPMat" + suffix);
        ASSERT_TRUE(t != nullptr && a != nullptr && p != nullptr) << mats.log;
        EXPECT_EQ((*a)["nrows"], 12);
        EXPECT_EQ((*p)["row_labels"][9], "visual");
        const int code = column(*t, "SpecType"), row = column(*t, "Row"), col = column(*t, "Col");
        const int est = column(*t, "Estimate"), se = column(*t, "StdErr");
        int seen = 0;
        for (const auto& entry : (*t)["rows"]) {
            const int c = entry[code].get<int>();
            const int i = entry[row].get<int>() - 1, j = entry[col].get<int>() - 1;
            const nlohmann::json& m = c == 5 || c == 6 ? *a : *p;
            const std::vector<std::pair<int, int>> cells =
                i == j || &m == a ? std::vector<std::pair<int, int>>{{i, j}}
                                  : std::vector<std::pair<int, int>>{{i, j}, {j, i}};
            for (const auto& [r, k] : cells) {
                SCOPED_TRACE(std::to_string(r) + "," + std::to_string(k));
                EXPECT_NEAR((*matrix_layer(m, ""))[r][k].get<double>(), entry[est].get<double>(),
                            kSameFit);
                if (entry[se].is_number())
                    EXPECT_NEAR((*matrix_layer(m, "S"))[r][k].get<double>(),
                                entry[se].get<double>(), kSameFit);
                else
                    EXPECT_EQ((*matrix_layer(m, "S"))[r][k], entry[se]);
            }
            ++seen;
        }
        EXPECT_EQ(seen, 24);  // nine paths, fifteen variances and covariances
    }
    // The model set-up output names each free cell, a covariance in both cells.
    const nlohmann::json* init = matrix_output(mats, "RAMPMatInit");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ((*matrix_layer(*init, "N"))[9][10], (*matrix_layer(*init, "N"))[10][9]);
    EXPECT_EQ((*init)["variables"]["AddFoot"], true);
}

// With a mean structure and PRIMAT the W vector lists every variable in
// VAR= order with the intercept or mean of the RAM list of the same fit
// (own and added entries); a variable without one shows 0.
TEST(RamModel, MeanVectorHoldsTheListMeans) {
    const std::string model =
        " var x1-x3; ram var = x1-x3 f, _A_ 1 4 1, _A_ 2 4 l2, _A_ 3 4 l3, _W_ 2 1 m2; run;";
    const std::string head = "proc pelox data=holzinger_swineford_1939 method=ml vardef=df meanstr";
    const PeloxRun list = run_on_examples_ram(head + ";" + model);
    const PeloxRun mats = run_on_examples_ram(head + " primat;" + model);
    ASSERT_TRUE(list.json.is_object() && mats.json.is_object()) << mats.log;
    EXPECT_EQ(mats.exit_code, 0) << mats.log;
    EXPECT_EQ(mats.json["missing_catalogue_texts"], 0);
    const nlohmann::json* t = table(list, "RAMList");
    const nlohmann::json* w = table(mats, "RAMWVec");
    ASSERT_TRUE(t != nullptr && w != nullptr) << mats.log;
    ASSERT_EQ((*w)["rows"].size(), 4u);
    const int code = column(*t, "SpecType"), row = column(*t, "Row");
    const int est = column(*t, "Estimate"), se = column(*t, "StdErr");
    const int west = column(*w, "Estimate"), wse = column(*w, "StdErr");
    const int wparm = column(*w, "Parameter"), parm = column(*t, "Parameter");
    int means = 0;
    for (const auto& entry : (*t)["rows"]) {
        const int c = entry[code].get<int>();
        if (c != 1 && c != 2) continue;
        const auto& shown = (*w)["rows"][entry[row].get<int>() - 1];
        EXPECT_EQ(shown[wparm], entry[parm]);
        EXPECT_NEAR(shown[west].get<double>(), entry[est].get<double>(), kSameFit);
        EXPECT_NEAR(shown[wse].get<double>(), entry[se].get<double>(), kSameFit);
        ++means;
    }
    EXPECT_EQ(means, 3);
    EXPECT_EQ((*w)["rows"][3][west], 0.0);
    EXPECT_TRUE((*w)["rows"][3][wse].is_null());
    EXPECT_EQ((*w)["variables"]["AddFoot"], true);
    EXPECT_EQ(table(mats, "RAMWVecStd"), nullptr);
    EXPECT_NE(matrix_output(mats, "RAMAMatStd"), nullptr);
}

}  // namespace
}  // namespace pelox::test
