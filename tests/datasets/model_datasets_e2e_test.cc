// The model data set as users reach it from a program: the three-factor
// model of the Holzinger-Swineford tests written with OUTMODEL= and fitted
// again from INMODEL=, the language of hand-made sets, the readers' checks
// and BY groups.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pelox_codes.h"
#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// A model read back at its written estimates starts at the minimum: the optimizer stops at once and
// F differs by the rounding of the written values only.
constexpr double kReadBackF = 1e-10;
// Estimates of such a read-back fit against the written ones.
constexpr double kReadBackEstimate = 1e-8;

using Row = WrittenRow;

std::vector<Row> read_set(const std::string& member) { return read_written_set(member); }

void remove_set(const std::string& member) {
    std::filesystem::remove(scratch_dir() / (member + ".csv"));
    std::filesystem::remove(scratch_dir() / (member + ".meta.json"));
}

// A hand-made model data set: its sidecar makes the name fields character
// (_VAR1_ often holds only numbers) and the value fields numeric.
void write_set(const std::string& member, const std::string& csv) {
    remove_set(member);
    std::ofstream(scratch_dir() / (member + ".csv")) << csv;
    const auto header = split_csv_line(csv.substr(0, csv.find('\n')));
    std::string meta = "{\"type\": \"PELOXMDL\", \"variables\": [";
    for (size_t k = 0; k < header.size(); ++k) {
        const std::string& v = header[k];
        const bool numeric = v == "_ESTIM_" || v == "_MDLNUM_" || v == "_MATNR_" || v == "half";
        meta += std::string(k > 0 ? ", " : "") + "{\"name\": \"" + v + "\", \"type\": \"" +
                (numeric ? "numeric\", \"length\": 8}" : "character\", \"length\": 32}");
    }
    std::ofstream(scratch_dir() / (member + ".meta.json")) << meta << "]}\n";
}

PeloxRun run_program(const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " --lib hs=" +
                     source_path("examples/data") + " " + write_program("mdl.pelox", program));
}

// The fit function value of a step, NaN when it has none.
double step_fit(const PeloxRun& r, int step) {
    for (const auto& o : r.json["steps"][step]["output"]["objects"]) {
        if (o["type"] != "table" || !o.contains("name") || o["name"] != "Fit") continue;
        const int code = column(o, "IndexCode"), value = column(o, "FitValue");
        for (const auto& row : o["rows"])
            if (row[code].is_number() && row[code].get<double>() == 201 && row[value].is_number())
                return row[value].get<double>();
    }
    return NAN;
}

int step_rc(const PeloxRun& r, int step) { return r.json["steps"][step]["rc"].get<int>(); }

const Row* find_row(const std::vector<Row>& rows, const std::string& type, const std::string& var1,
                    const std::string& var2 = "") {
    for (const Row& r : rows)
        if (r.at("_TYPE_") == type && r.at("_VAR1_") == var1 && r.at("_VAR2_") == var2) return &r;
    return nullptr;
}

const char* const kProc =
    "proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df gconv=1e-14";
const char* const kThreeFactor =
    "   var x1-x9;\n"
    "   path visual ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n";

// The minimum of the ML fit function (Wishart likelihood, divisor N - 1),
// agreed by independent software.
constexpr double kThreeFactorF = 0.283407;
// The printed F has six decimals.
constexpr double kPublishedTolerance = 1e-6;
// Estimates and standardized values agreed by independent software.
constexpr double kAgreedTolerance = 1e-5;

// The agreed rows of the three-factor model in any language: the loading
// l2 of x2 on visual, the error variance of x2, the variance of the factor
// visual (standardized to 1) and the covariance of textual and visual.
void expect_three_factor_rows(const Row* l2, const Row* e2, const Row* visual, const Row* cov) {
    ASSERT_NE(l2, nullptr);
    ASSERT_NE(e2, nullptr);
    ASSERT_NE(visual, nullptr);
    ASSERT_NE(cov, nullptr);
    EXPECT_EQ(l2->at("_NAME_"), "l2");
    EXPECT_NEAR(l2->num("_ESTIM_"), 0.553501, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_STDERR_"), 0.099831, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_SDEST_"), 0.423602, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_SDSE_"), 0.059718, kAgreedTolerance);
    EXPECT_NEAR(e2->num("_ESTIM_"), 1.137616, kAgreedTolerance);
    EXPECT_NEAR(e2->num("_SDEST_"), 0.820562, kAgreedTolerance);
    EXPECT_NEAR(e2->num("_SDSE_"), 0.050594, kAgreedTolerance);
    EXPECT_EQ(visual->num("_SDEST_"), 1.0);
    EXPECT_TRUE(std::isnan(visual->num("_SDSE_")));
    EXPECT_NEAR(cov->num("_ESTIM_"), 0.409593, kAgreedTolerance);
    EXPECT_NEAR(cov->num("_SDEST_"), 0.458509, kAgreedTolerance);
    EXPECT_NEAR(cov->num("_SDSE_"), 0.063886, kAgreedTolerance);
}

TEST(ModelDataSet, ThreeFactorModelRows) {
    remove_set("mdl_hs");
    const PeloxRun r =
        run_program(std::string(kProc) + " outmodel=mdl_hs;\n" + kThreeFactor + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto set = read_set("mdl_hs");
    ASSERT_FALSE(set.empty()) << r.log;
    EXPECT_EQ(set[0].at("_TYPE_"), "MDLTYPE");
    EXPECT_EQ(set[0].at("_NAME_"), "PATH");
    EXPECT_TRUE(std::isnan(set[0].num("_ESTIM_")));
    std::map<std::string, std::string> roles;
    for (const Row& row : set)
        if (row.at("_TYPE_") == "PATHVAR") roles[row.at("_NAME_")] = row.at("_VAR2_");
    ASSERT_EQ(roles.size(), 12u);
    for (const char* v : {"x1", "x5", "x9"}) EXPECT_EQ(roles[v], "DEPV") << v;
    for (const char* f : {"visual", "textual", "speed"}) EXPECT_EQ(roles[f], "INDF") << f;

    expect_three_factor_rows(find_row(set, "RIGHT", "visual", "x2"), find_row(set, "ADDPVAR", "x2"),
                             find_row(set, "ADDPVAR", "visual"),
                             find_row(set, "ADDPCOV", "textual", "visual"));
    const Row* x1 = find_row(set, "RIGHT", "visual", "x1");
    ASSERT_NE(x1, nullptr);
    EXPECT_EQ(x1->at("_NAME_"), "");
    EXPECT_EQ(x1->num("_ESTIM_"), 1.0);
    EXPECT_TRUE(std::isnan(x1->num("_STDERR_")));
    EXPECT_NEAR(x1->num("_SDEST_"), 0.771881, kAgreedTolerance);
    EXPECT_NEAR(x1->num("_SDSE_"), 0.055064, kAgreedTolerance);
}

// Read back with READADDPARM the model starts exactly at the written
// estimates; without it the added parameters get default start values and
// the fit reaches the same minimum.
TEST(ModelDataSet, ThreeFactorModelReadBack) {
    remove_set("mdl_back");
    remove_set("est_back");
    const PeloxRun r =
        run_program(std::string(kProc) + " outmodel=mdl_back;\n" + kThreeFactor + "run;\n" + kProc +
                    " inmodel=mdl_back readaddparm outest=est_back;\n   var x1-x9;\nrun;\n" +
                    kProc + " inmodel=mdl_back;\n   var x1-x9;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto note = step_messages(r, 1, 2441);
    ASSERT_EQ(note.size(), 1u) << r.log;
    EXPECT_EQ(note[0]["args"][2], "PATH");
    const double written = step_fit(r, 0);
    EXPECT_NEAR(written, kThreeFactorF, kPublishedTolerance);
    EXPECT_NEAR(step_fit(r, 1), written, kReadBackF);
    EXPECT_NEAR(step_fit(r, 2), written, tol::kConverged);

    const auto set = read_set("mdl_back");
    const auto est = read_set("est_back");
    const Row* initial = nullptr;
    for (const Row& row : est)
        if (row.at("_TYPE_") == "INITIAL") initial = &row;
    ASSERT_NE(initial, nullptr) << r.log;
    int compared = 0;
    for (const Row& row : set) {
        if (row.at("_NAME_").empty() || row.at("_TYPE_") == "MDLTYPE" ||
            row.at("_TYPE_") == "PATHVAR")
            continue;
        EXPECT_EQ(initial->at(row.at("_NAME_")), row.at("_ESTIM_")) << row.at("_NAME_");
        ++compared;
    }
    EXPECT_EQ(compared, 21);
}

// Two models of two languages in one set: each model reads its own block
// by its number and ends at the same estimates.
TEST(ModelDataSet, TwoModelsOfTwoLanguagesInOneSet) {
    remove_set("mdl_both");
    remove_set("mdl_both2");
    const std::string groups =
        "   group 1 / data=hs.holzinger_swineford_first_half;\n"
        "   group 2 / data=hs.holzinger_swineford_second_half;\n";
    const PeloxRun r = run_program(
        "proc pelox method=ml vardef=df gconv=1e-14 outmodel=mdl_both;\n" + groups +
        "   model 1 / group=1;\n      path f ===> x1 x2 x3 = 1.0 a2 a3;\n"
        "   model 2 / group=2;\n      lineqs x2 = b3 x3 + e2;\nrun;\n"
        "proc pelox method=ml vardef=df gconv=1e-14 inmodel=mdl_both outmodel=mdl_both2;\n" +
        groups + "   model 1 / group=1;\n   model 2 / group=2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto notes = step_messages(r, 1, 2441);
    ASSERT_EQ(notes.size(), 2u) << r.log;
    EXPECT_EQ(notes[0]["args"][2], "PATH");
    EXPECT_EQ(notes[1]["args"][2], "LINEQS");
    const auto first = read_set("mdl_both");
    const auto second = read_set("mdl_both2");
    ASSERT_EQ(first.size(), second.size()) << r.log;
    for (size_t k = 0; k < first.size(); ++k) {
        for (const char* c : {"_MDLNUM_", "_TYPE_", "_NAME_", "_VAR1_", "_VAR2_"})
            EXPECT_EQ(second[k].at(c), first[k].at(c)) << k << c;
        if (first[k].at("_ESTIM_") != ".") {
            EXPECT_NEAR(second[k].num("_ESTIM_"), first[k].num("_ESTIM_"), kReadBackEstimate) << k;
        }
    }
}

// Without standard errors (ULS) _STDERR_ and _SDSE_ are missing while
// _SDEST_ is filled; under NOSTAND the rule S columns are missing while the
// unit and zero rules still hold.
TEST(ModelDataSet, StandardErrorsAndStandardizationSwitches) {
    remove_set("mdl_uls");
    remove_set("mdl_nostand");
    const std::string proc = "proc pelox data=hs.holzinger_swineford_1939 vardef=df";
    const PeloxRun r =
        run_program(proc + " method=uls outmodel=mdl_uls;\n" + kThreeFactor + "run;\n" + proc +
                    " method=ml nostand outmodel=mdl_nostand;\n" + kThreeFactor + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto uls = read_set("mdl_uls");
    ASSERT_FALSE(uls.empty()) << r.log;
    for (const Row& row : uls) {
        EXPECT_TRUE(std::isnan(row.num("_STDERR_"))) << row.at("_TYPE_") << row.at("_NAME_");
        EXPECT_TRUE(std::isnan(row.num("_SDSE_"))) << row.at("_TYPE_") << row.at("_NAME_");
    }
    const Row* l2 = find_row(uls, "RIGHT", "visual", "x2");
    ASSERT_NE(l2, nullptr);
    EXPECT_FALSE(std::isnan(l2->num("_SDEST_")));
    const auto nostand = read_set("mdl_nostand");
    const Row* path = find_row(nostand, "RIGHT", "visual", "x2");
    const Row* factor = find_row(nostand, "ADDPVAR", "visual");
    const Row* error = find_row(nostand, "ADDPVAR", "x2");
    ASSERT_NE(path, nullptr) << r.log;
    ASSERT_NE(factor, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(std::isnan(path->num("_SDEST_")));
    EXPECT_FALSE(std::isnan(path->num("_STDERR_")));
    EXPECT_EQ(factor->num("_SDEST_"), 1.0);
    EXPECT_TRUE(std::isnan(error->num("_SDEST_")));
}

// MODEL statements with numbers: every row carries _MDLNUM_, and OUTFILES
// sends model 2 to a set of its own; a later step reads model 1 from the
// shared set by its number.
TEST(ModelDataSet, ModelNumbersAndOutfiles) {
    remove_set("mdl_first");
    remove_set("mdl_second");
    const PeloxRun r = run_program(
        "proc pelox method=ml vardef=df outmodel=mdl_first;\n"
        "   group 1 / data=hs.holzinger_swineford_first_half;\n"
        "   group 2 / data=hs.holzinger_swineford_second_half;\n"
        "   model 1 / group=1;\n      path f ===> x1 x2 x3 = 1.0 a2 a3;\n"
        "   model 2 / group=2;\n      path f ===> x2 x3 x4 = 1.0 b3 b4;\n"
        "   outfiles outmodel=mdl_second [model=2];\nrun;\n"
        "proc pelox method=ml vardef=df inmodel=mdl_first;\n"
        "   group 1 / data=hs.holzinger_swineford_first_half;\n   model 1 / group=1;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto first = read_set("mdl_first");
    const auto second = read_set("mdl_second");
    ASSERT_FALSE(first.empty()) << r.log;
    ASSERT_FALSE(second.empty()) << r.log;
    for (const Row& row : first) EXPECT_EQ(row.num("_MDLNUM_"), 1);
    for (const Row& row : second) EXPECT_EQ(row.num("_MDLNUM_"), 2);
    EXPECT_NE(find_row(first, "RIGHT", "f", "x2"), nullptr);
    EXPECT_NE(find_row(second, "RIGHT", "f", "x4"), nullptr);
    EXPECT_EQ(step_messages(r, 1, 2441).size(), 1u) << r.log;
    EXPECT_NEAR(step_fit(r, 1), 0.0, tol::kConverged);
}

// A stored model is fitted as it is stored: the model statements (PATH,
// RAM and the like) beside INMODEL= are not read, and the warning names them
// and the line of the first (from the PROC statement and from a MODEL
// statement alike), while a BOUNDS statement is read and changes the fit.
TEST(ModelDataSet, StatementsBesideAStoredModelAreNamedAsUnread) {
    constexpr int kInModelAndSpecification = 2038;
    remove_set("mdl_chain_stored");
    const std::string data = "data=hs.holzinger_swineford_1939";
    const PeloxRun r =
        run_program("proc pelox method=ml " + data +
                    " outmodel=mdl_chain_stored;\n"
                    "   path x1 ===> x4 = b1, x4 ===> x2 = b2;\nrun;\n"
                    "proc pelox method=ml " +
                    data +
                    " inmodel=mdl_chain_stored;\n"
                    "   pvar x2 = 1.0;\n   pcov x4 x2;\nrun;\n"
                    "proc pelox method=ml;\n   group 1 / " +
                    data +
                    ";\n"
                    "   model 1 / group=1 inmodel=mdl_chain_stored;\n      pcov x4 x2;\nrun;\n"
                    "proc pelox method=ml " +
                    data +
                    " inmodel=mdl_chain_stored;\n"
                    "   bounds b1 < 0.25;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const struct {
        int step;
        nlohmann::json args;
    } cases[] = {{1, {"", "PVAR, PCOV", 5}}, {2, {"Model 1:", "PCOV", 11}}};
    for (const auto& c : cases) {
        const auto found = step_messages(r, c.step, kInModelAndSpecification);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["severity"], "warning");
        EXPECT_EQ(found[0]["args"], c.args) << r.log;
        EXPECT_NEAR(step_fit(r, c.step), step_fit(r, 0), tol::kConverged);
    }
    EXPECT_TRUE(step_messages(r, 3, kInModelAndSpecification).empty());
    EXPECT_GT(step_fit(r, 3), step_fit(r, 0) + 1e-3);
}

// The example program: the model written by the first step is read by the
// second, which ends at the same minimum.
TEST(ModelDataSet, ExampleProgram) {
    const auto work = scratch_dir() / "model_example_data";
    std::filesystem::remove_all(work);
    std::filesystem::copy(source_path("examples/data"), work);
    const PeloxRun r =
        run_pelox("--work " + work.string() + " " + source_path("examples/model_data_sets.pelox"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u);
    EXPECT_NEAR(step_fit(r, 0), kThreeFactorF, kPublishedTolerance);
    EXPECT_NEAR(step_fit(r, 1), step_fit(r, 0), tol::kConverged);
    EXPECT_EQ(step_messages(r, 1, 2441).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(work / "hs_model.csv"));
}

// A RAM model written and read back: the same entries at the same places
// and the same fit.
TEST(ModelDataSet, RamModelRoundTrip) {
    remove_set("mdl_ram");
    remove_set("mdl_ram2");
    const std::string ram =
        "   var x1-x9;\n"
        "   ram var = x1-x9 visual textual speed,\n"
        "      _A_ 1 10 1.0, _A_ 2 10 l2, _A_ 3 10 l3,\n"
        "      _A_ 4 11 1.0, _A_ 5 11 l5, _A_ 6 11 l6,\n"
        "      _A_ 7 12 1.0, _A_ 8 12 l8, _A_ 9 12 l9;\n";
    const PeloxRun r =
        run_program(std::string(kProc) + " outmodel=mdl_ram;\n" + ram + "run;\n" + kProc +
                    " inmodel=mdl_ram readaddparm outmodel=mdl_ram2;\n"
                    "   var x1-x9;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_NEAR(step_fit(r, 0), kThreeFactorF, kPublishedTolerance);
    EXPECT_NEAR(step_fit(r, 1), step_fit(r, 0), kReadBackF);
    const auto first = read_set("mdl_ram");
    const auto second = read_set("mdl_ram2");
    ASSERT_EQ(first.size(), 1u + 12u + 9u + 15u) << r.log;
    ASSERT_EQ(first.size(), second.size());
    for (size_t k = 0; k < first.size(); ++k) {
        SCOPED_TRACE(k);
        // Added rows come back as the user's rows.
        std::string type = first[k].at("_TYPE_");
        if (type == "ADD_P_") type = "_P_";
        EXPECT_EQ(second[k].at("_TYPE_"), type);
        for (const char* c : {"_NAME_", "_VAR1_", "_VAR2_"})
            EXPECT_EQ(second[k].at(c), first[k].at(c)) << c;
        if (first[k].at("_ESTIM_") != ".") {
            EXPECT_NEAR(second[k].num("_ESTIM_"), first[k].num("_ESTIM_"),
                        tol::kConvergedEstimates);
        }
    }
    const Row* a = find_row(first, "_A_", "2", "10");
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->num("_SDEST_"), 0.423602, kAgreedTolerance);
    EXPECT_NEAR(a->num("_SDSE_"), 0.059718, kAgreedTolerance);
}

// A LINEQS model with a coefficient written with a minus sign and an added
// intercept: the negated estimate with a standard error that stays
// positive, and the same entries and fit after reading it back.
TEST(ModelDataSet, LineqsModelRoundTrip) {
    remove_set("mdl_lineqs");
    remove_set("mdl_lineqs2");
    const std::string proc =
        "proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df gconv=1e-14 meanstr";
    const PeloxRun r = run_program(proc + " outmodel=mdl_lineqs;\n   var x1-x3;\n" +
                                   "   lineqs x1 = b1 x2 - b2 x3 + e1;\nrun;\n" + proc +
                                   " inmodel=mdl_lineqs readaddparm outmodel=mdl_lineqs2;\n" +
                                   "   var x1-x3;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_NEAR(step_fit(r, 1), step_fit(r, 0), kReadBackF);
    const auto first = read_set("mdl_lineqs");
    const auto second = read_set("mdl_lineqs2");
    const Row* b2 = find_row(first, "EQUATION", "x1", "x3");
    const Row* b2_again = find_row(second, "EQUATION", "x1", "x3");
    ASSERT_NE(b2, nullptr) << r.log;
    ASSERT_NE(b2_again, nullptr) << r.log;
    // The effect of x3 is positive, so b2 itself is negative.
    EXPECT_GT(b2->num("_ESTIM_"), 0.0);
    EXPECT_GT(b2->num("_STDERR_"), 0.0);
    EXPECT_GT(b2->num("_SDEST_"), 0.0);
    // Read back, the term enters with a plus sign and the same effect.
    EXPECT_NEAR(b2_again->num("_ESTIM_"), b2->num("_ESTIM_"), tol::kConvergedEstimates);
    EXPECT_NEAR(b2_again->num("_STDERR_"), b2->num("_STDERR_"), tol::kConvergedEstimates);
    EXPECT_NEAR(b2_again->num("_SDEST_"), b2->num("_SDEST_"), tol::kConvergedEstimates);
    EXPECT_NEAR(b2_again->num("_SDSE_"), b2->num("_SDSE_"), tol::kConvergedEstimates);
    const Row* intercept = find_row(first, "ADDINTE", "x1", "Intercept");
    ASSERT_NE(intercept, nullptr);
    EXPECT_EQ(intercept->num("_SDEST_"), 0.0);
    const Row* intercept_again = find_row(second, "EQUATION", "x1", "Intercept");
    ASSERT_NE(intercept_again, nullptr);
    EXPECT_NEAR(intercept_again->num("_ESTIM_"), intercept->num("_ESTIM_"),
                tol::kConvergedEstimates);
    std::map<std::string, int> types;
    for (const Row& row : first) ++types[row.at("_TYPE_")];
    EXPECT_EQ(types["EQSVAR"], 4);
    EXPECT_EQ(types["EQUATION"], 3);
    EXPECT_EQ(types["ADDVARIA"], 3);
    EXPECT_EQ(types["ADDCOV"], 1);
    EXPECT_EQ(types["ADDMEAN"], 2);
}

// The three-factor model in LINEQS gives the PATH form's standardized
// values, also for the error variances (numbered among the error terms).
TEST(ModelDataSet, LineqsThreeFactorModelAgreesWithPath) {
    remove_set("mdl_lineqs_hs");
    const PeloxRun r =
        run_program(std::string(kProc) + " outmodel=mdl_lineqs_hs;\n   var x1-x9;\n   lineqs\n" +
                    "      x1 = Fvisual + e1, x2 = l2 Fvisual + e2, x3 = l3 Fvisual + e3,\n" +
                    "      x4 = Ftextual + e4, x5 = l5 Ftextual + e5, x6 = l6 Ftextual + e6,\n" +
                    "      x7 = Fspeed + e7, x8 = l8 Fspeed + e8, x9 = l9 Fspeed + e9;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto set = read_set("mdl_lineqs_hs");
    const Row* e2 = find_row(set, "EQUATION", "x2", "e2");
    ASSERT_NE(e2, nullptr) << r.log;
    EXPECT_EQ(e2->num("_SDEST_"), 1.0);
    expect_three_factor_rows(find_row(set, "EQUATION", "x2", "Fvisual"),
                             find_row(set, "ADDVARIA", "e2"), find_row(set, "ADDVARIA", "Fvisual"),
                             find_row(set, "ADDCOV", "Ftextual", "Fvisual"));
}

// An MSTRUCT model with given and with default matrices: the default
// (sequential) covariance entries are written (1,1), (2,1), (2,2), ...;
// read back, every entry is at its place and the fit is the same.
TEST(ModelDataSet, MstructModelRoundTrip) {
    for (const char* member : {"mdl_ms", "mdl_ms2", "mdl_ms3", "mdl_ms4"}) remove_set(member);
    const std::string proc =
        "proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df gconv=1e-14";
    const PeloxRun r = run_program(
        proc + " outmodel=mdl_ms;\n   var x1-x3;\n   mstruct var = x1-x3;\n" +
        "   matrix _COV_ [1,1] = v1, [2,2] = v2, [3,3] = v3, [2,1] = c, [3,1] = c, [3,2] = 0.5;\n" +
        "run;\n" + proc + " inmodel=mdl_ms outmodel=mdl_ms2;\n   var x1-x3;\nrun;\n" + proc +
        " meanstr outmodel=mdl_ms3;\n   var x1-x3;\n   mstruct var = x1-x3;\nrun;\n" + proc +
        " meanstr inmodel=mdl_ms3 readaddparm outmodel=mdl_ms4;\n   var x1-x3;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_NEAR(step_fit(r, 1), step_fit(r, 0), kReadBackF);
    EXPECT_NEAR(step_fit(r, 3), step_fit(r, 2), kReadBackF);
    const auto given = read_set("mdl_ms");
    const auto given_again = read_set("mdl_ms2");
    ASSERT_EQ(given.size(), given_again.size()) << r.log;
    for (size_t k = 0; k < given.size(); ++k)
        for (const char* c : {"_TYPE_", "_NAME_", "_VAR1_", "_VAR2_", "_ESTIM_"})
            EXPECT_EQ(given_again[k].at(c), given[k].at(c)) << k << c;
    const Row* fixed = find_row(given, "COVMAT", "3", "2");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->at("_NAME_"), "");
    EXPECT_EQ(fixed->num("_ESTIM_"), 0.5);

    const auto defaults = read_set("mdl_ms3");
    std::vector<std::string> places;
    for (const Row& row : defaults)
        if (row.at("_TYPE_") == "ADCOVMAT") places.push_back(row.at("_VAR1_") + row.at("_VAR2_"));
    EXPECT_EQ(places, (std::vector<std::string>{"11", "21", "22", "31", "32", "33"}));
    const Row* mean = find_row(defaults, "AMEANVEC", "2", "1");
    ASSERT_NE(mean, nullptr);
    EXPECT_EQ(mean->num("_SDEST_"), 0.0);
    const auto defaults_again = read_set("mdl_ms4");
    ASSERT_EQ(defaults_again.size(), defaults.size());
    for (size_t k = 0; k < defaults.size(); ++k) {
        std::string type = defaults[k].at("_TYPE_");
        if (type == "ADCOVMAT") type = "COVMAT";
        if (type == "AMEANVEC") type = "MEANVEC";
        EXPECT_EQ(defaults_again[k].at("_TYPE_"), type) << k;
        for (const char* c : {"_NAME_", "_VAR1_", "_VAR2_", "_ESTIM_"})
            EXPECT_EQ(defaults_again[k].at(c), defaults[k].at(c)) << k << c;
    }
}

// Every row of a set read back and written again: the same words (added
// rows come back as the user's rows), names, places and estimates.
void expect_same_rows(const std::vector<Row>& first, const std::vector<Row>& second,
                      const std::map<std::string, std::string>& added) {
    ASSERT_EQ(first.size(), second.size());
    for (size_t k = 0; k < first.size(); ++k) {
        SCOPED_TRACE(k);
        std::string type = first[k].at("_TYPE_");
        if (added.count(type) > 0) type = added.at(type);
        EXPECT_EQ(second[k].at("_TYPE_"), type);
        for (const char* c : {"_NAME_", "_VAR1_", "_VAR2_"})
            EXPECT_EQ(second[k].at(c), first[k].at(c)) << c;
        if (first[k].at("_ESTIM_") != ".") {
            EXPECT_NEAR(second[k].num("_ESTIM_"), first[k].num("_ESTIM_"),
                        tol::kConvergedEstimates);
        }
    }
}

// The three-factor model in FACTOR: the PATH form's estimates and
// standardized values, and the same rows and fit after reading it back; an
// exploratory model (rotated when it was written) comes back exploratory and
// unrotated with its fit.
TEST(ModelDataSet, FactorModelRoundTrip) {
    for (const char* member : {"mdl_cf", "mdl_cf2", "mdl_ef", "mdl_ef2"}) remove_set(member);
    const PeloxRun r = run_program(
        std::string(kProc) + " outmodel=mdl_cf;\n   var x1-x9;\n   factor\n" +
        "      visual ===> x1-x3 = 1.0 l2 l3,\n      textual ===> x4-x6 = 1.0 l5 l6,\n" +
        "      speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n" + kProc +
        " inmodel=mdl_cf readaddparm outmodel=mdl_cf2;\n   var x1-x9;\nrun;\n" + kProc +
        " outmodel=mdl_ef;\n   var x1-x6;\n   factor n=2 rotate=varimax;\nrun;\n" + kProc +
        " inmodel=mdl_ef outmodel=mdl_ef2;\n   var x1-x6;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_NEAR(step_fit(r, 0), kThreeFactorF, kPublishedTolerance);
    EXPECT_NEAR(step_fit(r, 1), step_fit(r, 0), kReadBackF);
    EXPECT_NEAR(step_fit(r, 3), step_fit(r, 2), tol::kConverged);
    EXPECT_EQ(step_messages(r, 1, 2441).size(), 1u);

    const auto first = read_set("mdl_cf");
    // MDLTYPE, 9 + 3 FACTVAR, 9 LOADING, 3 + 9 ADDPVAR, 3 ADDCOV.
    ASSERT_EQ(first.size(), 1u + 12u + 9u + 12u + 3u) << r.log;
    EXPECT_EQ(first[0].at("_NAME_"), "CFACTOR");
    expect_same_rows(first, read_set("mdl_cf2"), {{"ADDPVAR", "PVAR"}, {"ADDCOV", "COV"}});
    expect_three_factor_rows(find_row(first, "LOADING", "x2", "visual"),
                             find_row(first, "ADDPVAR", "x2"), find_row(first, "ADDPVAR", "visual"),
                             find_row(first, "ADDCOV", "textual", "visual"));

    const auto efa = read_set("mdl_ef");
    ASSERT_FALSE(efa.empty()) << r.log;
    EXPECT_EQ(efa[0].at("_NAME_"), "EFACTOR");
    // Written unrotated; a rotated model's loadings have no standard errors
    // of their standardized values.
    const Row* x5 = find_row(efa, "LOADING", "x5", "Factor2");
    ASSERT_NE(x5, nullptr);
    EXPECT_GT(x5->num("_STDERR_"), 0.0);
    EXPECT_FALSE(std::isnan(x5->num("_SDEST_")));
    EXPECT_TRUE(std::isnan(x5->num("_SDSE_")));
    expect_same_rows(efa, read_set("mdl_ef2"), {});
}

// A LISMOD model with lists of its own for eta and xi, a path among the
// etas and a mean structure: the standardized loadings of the three-factor
// model, and the same rows and fit after reading it back.
TEST(ModelDataSet, LismodModelRoundTrip) {
    remove_set("mdl_lismod");
    remove_set("mdl_lismod2");
    const std::string proc = std::string(kProc) + " meanstr";
    const PeloxRun r = run_program(
        proc + " outmodel=mdl_lismod;\n" +
        "   lismod xvar = x1-x3, xivar = visual, yvar = x4-x9, etavar = textual speed;\n" +
        "   matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3;\n" +
        "   matrix _lambday_ [1,1] = 1.0, [2,1] = l5, [3,1] = l6, [4,2] = 1.0, [5,2] = l8,\n" +
        "      [6,2] = l9;\n   matrix _gamma_ [1,1] = g1, [2,1] = g2;\n" +
        "   matrix _beta_ [2,1] = b21;\nrun;\n" + proc +
        " inmodel=mdl_lismod readaddparm outmodel=mdl_lismod2;\n   var x1-x9;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    // The structural part is saturated: the three-factor model's fit.
    EXPECT_NEAR(step_fit(r, 0), kThreeFactorF, kPublishedTolerance);
    EXPECT_NEAR(step_fit(r, 1), step_fit(r, 0), kReadBackF);
    const auto first = read_set("mdl_lismod");
    std::map<std::string, int> types;
    for (const Row& row : first) ++types[row.at("_TYPE_")];
    EXPECT_EQ(types["YVAR"], 6);
    EXPECT_EQ(types["XVAR"], 3);
    EXPECT_EQ(types["ETAVAR"], 2);
    EXPECT_EQ(types["XIVAR"], 1);
    EXPECT_EQ(types["BETA"], 1);
    EXPECT_EQ(types["ADDNUX"], 3);
    EXPECT_EQ(types["ADDNUY"], 6);
    expect_same_rows(first, read_set("mdl_lismod2"),
                     {{"ADDNUY", "NUY"},
                      {"ADTHETAY", "THETAY"},
                      {"ADDNUX", "NUX"},
                      {"ADTHETAX", "THETAX"},
                      {"ADDALPHA", "ALPHA"},
                      {"ADDKAPPA", "KAPPA"},
                      {"ADDPSI", "PSI"},
                      {"ADDPHI", "PHI"}});
    const Row* l2 = find_row(first, "LAMBDAX", "2", "1");
    ASSERT_NE(l2, nullptr) << r.log;
    EXPECT_EQ(l2->at("_NAME_"), "l2");
    EXPECT_NEAR(l2->num("_ESTIM_"), 0.553501, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_SDEST_"), 0.423602, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_SDSE_"), 0.059718, kAgreedTolerance);
    const Row* nux = find_row(first, "ADDNUX", "1", "1");
    ASSERT_NE(nux, nullptr);
    EXPECT_EQ(nux->num("_SDEST_"), 0.0);
}

// COSAN models: the three-factor model F*P*F` + U and a chain through the
// IMI transform, each read back to the same rows (with _MATNR_) and fit.
TEST(ModelDataSet, CosanModelRoundTrip) {
    for (const char* member :
         {"mdl_cosan", "mdl_cosan2", "mdl_chain", "mdl_chain2", "mdl_cmean", "mdl_cmean2"})
        remove_set(member);
    const PeloxRun r = run_program(
        std::string(kProc) + " outmodel=mdl_cosan;\n" +
        "   cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA);\n" +
        "   matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;\n" +
        "   matrix P [1,1] = phi11 phi22 phi33, [2,1] = phi21, [3,] = phi31 phi32;\n" +
        "   matrix U [1,1] = e1-e9;\n   varnames F = [visual textual speed], P = F;\nrun;\n" +
        kProc + " inmodel=mdl_cosan outmodel=mdl_cosan2;\n   var x1-x9;\nrun;\n" + kProc +
        " outmodel=mdl_chain;\n   cosan var=x1 x4 x2, B(3,GEN,IMI) * P(3,DIA);\n" +
        "   matrix B [2,1] = b1, [3,2] = b2;\n   matrix P [1,1] = v_x1 v_e4 v_e2;\nrun;\n" + kProc +
        " inmodel=mdl_chain outmodel=mdl_chain2;\n   var x1 x4 x2;\nrun;\n" + kProc +
        " outmodel=mdl_cmean;\n   cosan var=x1-x3, F(1,GEN) * P(1,SYM) + U(3,DIA) [mu];\n" +
        "   matrix F [1,1] = 1, [2,1] = l2, [3,1] = l3;\n   matrix P [1,1] = p;\n" +
        "   matrix U [1,1] = u1 u2 u3;\n   matrix mu [1 to 3, 1] = m1 m2 m3;\nrun;\n" + kProc +
        " inmodel=mdl_cmean outmodel=mdl_cmean2;\n   var x1-x3;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_NEAR(step_fit(r, 0), kThreeFactorF, kPublishedTolerance);
    EXPECT_NEAR(step_fit(r, 1), step_fit(r, 0), kReadBackF);
    EXPECT_NEAR(step_fit(r, 3), step_fit(r, 2), kReadBackF);
    EXPECT_NEAR(step_fit(r, 5), step_fit(r, 4), kReadBackF);
    for (const auto& [member, again] :
         {std::pair<const char*, const char*>{"mdl_cosan", "mdl_cosan2"},
          {"mdl_chain", "mdl_chain2"},
          {"mdl_cmean", "mdl_cmean2"}}) {
        SCOPED_TRACE(member);
        const auto first = read_set(member);
        const auto second = read_set(again);
        ASSERT_FALSE(first.empty()) << r.log;
        expect_same_rows(first, second, {});
        for (size_t k = 0; k < first.size() && k < second.size(); ++k)
            EXPECT_EQ(second[k].at("_MATNR_"), first[k].at("_MATNR_")) << k;
        for (const Row& row : first) {
            // Every COSAN row follows rule none.
            EXPECT_TRUE(std::isnan(row.num("_SDEST_")));
            EXPECT_TRUE(std::isnan(row.num("_SDSE_")));
        }
    }
    // The second term's mean vector is matrix 4 (F, P, U, mu in the table).
    const auto means = read_set("mdl_cmean");
    std::vector<std::string> mean_rows;
    for (const Row& row : means)
        if (row.at("_TYPE_") == "MODEL" && row.at("_NAME_") == "MEAN")
            mean_rows.push_back(row.at("_VAR1_") + ":" + row.at("_MATNR_"));
    EXPECT_EQ(mean_rows, (std::vector<std::string>{"1:0", "2:4"}));
    const auto set = read_set("mdl_cosan");
    EXPECT_EQ(set[0].at("_TYPE_"), "MDLTYPE");
    EXPECT_EQ(set[0].at("_MATNR_"), ".");
    EXPECT_EQ(set[1].at("_TYPE_"), "VAR");
    EXPECT_EQ(set[1].num("_MATNR_"), 0.0);
    const Row* l2 = nullptr;
    for (const Row& row : set)
        if (row.at("_TYPE_") == "ESTIM" && row.at("_NAME_") == "l2") l2 = &row;
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->at("_VAR1_"), "2");
    EXPECT_EQ(l2->at("_VAR2_"), "1");
    EXPECT_NEAR(l2->num("_ESTIM_"), 0.553501, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_STDERR_"), 0.099831, kAgreedTolerance);
}

const char* const kHead = "_TYPE_,_NAME_,_VAR1_,_VAR2_,_ESTIM_\n";

constexpr int kUnknownRow = 8904;
constexpr int kRepeatedPlace = 8905;

// The arguments of the one message `number` that refused the hand-made set,
// after what every refusal shares: the set named, the step stopped with rc,
// exit status 1.  Null when the message is not there once.
nlohmann::json refusal(const PeloxRun& r, int number, int rc) {
    if (!r.json.is_object()) {
        ADD_FAILURE() << r.log;
        return {};
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(step_rc(r, 0), rc) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    const auto found = step_messages(r, 0, number);
    EXPECT_EQ(found.size(), 1u) << r.log;
    if (found.size() != 1) return {};
    EXPECT_EQ(found[0]["args"][1], "WORK.mdl_hand");
    return found[0]["args"];
}

PeloxRun run_hand_made(const std::string& csv, const std::string& options = "") {
    write_set("mdl_hand", std::string(kHead) + csv);
    return run_program("proc pelox data=hs.holzinger_swineford_1939 inmodel=mdl_hand " + options +
                       ";\n   var x1-x3;\nrun;\n");
}

// The language of a set without MDLTYPE rows comes from its words; MDLTYPE
// rows decide otherwise, compared without regard to case.
TEST(ModelDataSetReader, LanguageOfHandMadeSets) {
    const struct {
        const char* what;
        const char* csv;
        const char* language;  // of note 2441, or null when there is none
        int message;           // a further message, 0 for none
    } cases[] = {
        {"RAM words", "RAMVAR,x1,1,,\nRAMVAR,x2,2,,\n_A_,b,2,1,.\n_P_,v,1,1,.\n", "RAM", 0},
        {"PVAR and MEAN", "PVAR,v,x1,,.\nMEAN,m,x1,,.\n", "PATH", 0},
        {"COV alone", "COV,c,x1,x2,.\n", "LINEQS", 0},
        {"VAR alone", "VAR,x1,1,,\nVAR,x2,2,,\n", "MSTRUCT", 0},
        {"LOADING and LEFT", "LOADING,a,x1,f,.\nLEFT,b,x1,x2,.\n", nullptr, 2430},
        {"PATH with EQUATION rows", "MDLTYPE,PATH,,,\nLEFT,b,x1,x2,.\nEQUATION,c,x1,x2,.\n", "PATH",
         2426},
        {"PATH then PATH", "MDLTYPE,PATH,,,\nLEFT,b,x1,x2,.\nMDLTYPE,path,,,\n", "PATH", 0},
        {"PATH then RAM", "MDLTYPE,PATH,,,\nLEFT,b,x1,x2,.\nMDLTYPE,RAM,,,\n", nullptr, 2424},
        {"lower-case lineqs", "MDLTYPE,lineqs,,,\n", "LINEQS", 0},
        {"unknown MDLTYPE", "MDLTYPE,MIXTURE,,,\n", nullptr, 2755},
        {"no language words", "OTHER,a,x1,,1\n", nullptr, 2429},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_hand_made(c.csv);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto note = step_messages(r, 0, 2441);
        if (c.language == nullptr) {
            EXPECT_TRUE(note.empty()) << r.log;
            EXPECT_EQ(step_rc(r, 0), 1008) << r.log;
            EXPECT_EQ(r.exit_code, 1);
        } else {
            ASSERT_EQ(note.size(), 1u) << r.log;
            EXPECT_EQ(note[0]["args"][2], c.language);
        }
        if (c.message != 0) {
            EXPECT_EQ(step_messages(r, 0, c.message).size(), 1u) << r.log;
        }
    }
    const PeloxRun r = run_hand_made("MDLTYPE,PATH,,,\nLEFT,b,x1,x2,.\nEQUATION,c,x1,x2,.\n");
    const auto warning = step_messages(r, 0, 2426);
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(warning[0]["args"][1], "PATH");
    EXPECT_EQ(warning[0]["args"][2], "LINEQS");
    // A set without rows holds no model: the model is a saturated MSTRUCT one.
    const PeloxRun empty = run_hand_made("");
    ASSERT_TRUE(empty.json.is_object()) << empty.log;
    EXPECT_EQ(empty.exit_code, 0) << empty.log;
    EXPECT_EQ(step_messages(empty, 0, 2403).size(), 1u) << empty.log;
    EXPECT_EQ(step_messages(empty, 0, 1592).size(), 1u) << empty.log;
}

// A data set that is no model data set: the variable it lacks or has in
// the wrong type is named, and the step stops.
TEST(ModelDataSetReader, SetsThatAreNoModelDataSets) {
    const struct {
        const char* what;
        const char* program;
        int message;
        const char* variable;
    } cases[] = {
        {"the raw data", "inmodel=hs.holzinger_swineford_1939", 2421, "_TYPE_"},
        {"character _ESTIM_", "inmodel=mdl_bad_type", 2420, "_ESTIM_"},
    };
    write_set("mdl_bad_type", "_TYPE_,_NAME_,_VAR1_,_VAR2_,_ESTIM_\nLEFT,b,x1,x2,.\n");
    // The sidecar makes _ESTIM_ numeric; this set's says character.
    std::ofstream(scratch_dir() / "mdl_bad_type.meta.json")
        << "{\"type\": \"PELOXMDL\", \"variables\": [{\"name\": \"_TYPE_\", \"type\": "
           "\"character\", \"length\": 8}, {\"name\": \"_NAME_\", \"type\": \"character\", "
           "\"length\": 32}, {\"name\": \"_VAR1_\", \"type\": \"character\", \"length\": 32}, "
           "{\"name\": \"_VAR2_\", \"type\": \"character\", \"length\": 32}, {\"name\": "
           "\"_ESTIM_\", \"type\": \"character\", \"length\": 8}]}\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program(std::string("proc pelox data=hs.holzinger_swineford_1939 ") +
                                       c.program + ";\n   var x1-x3;\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = step_messages(r, 0, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"][1], c.variable);
        EXPECT_EQ(step_rc(r, 0), 1008);
        EXPECT_EQ(r.exit_code, 1);
    }
}

// Rows a reader cannot take: each gives its message and stops the step,
// none crashes.
TEST(ModelDataSetReader, RowsTheReadersRefuse) {
    const struct {
        const char* what;
        const char* csv;
        int message;
        int rc;
    } cases[] = {
        {"PATH LEFT from a variable to itself", "LEFT,b,x1,x1,.\n", 2447, 1008},
        {"PATH fixed ONEPATH without value", "ONEPATH,,_ONE_,x1,.\n", 2401, 1008},
        {"PATH RIGHT without _VAR2_", "RIGHT,b,x1,,.\n", 2423, 1008},
        {"RAM _A_ without name and value", "RAMVAR,x1,1,,\nRAMVAR,x2,2,,\n_A_,,2,1,.\n", 2685,
         1008},
        {"RAM _A_ from a variable to itself", "RAMVAR,x1,1,,\nRAMVAR,x2,2,,\n_A_,b,1,1,.\n", 2686,
         1008},
        {"RAM row number outside", "RAMVAR,x1,1,,\nRAMVAR,x2,2,,\n_A_,b,3,1,.\n", 2405, 1008},
        {"blank _VAR1_ in a name list", "RAMVAR,x1,,,\nRAMVAR,x2,2,,\n_A_,b,2,1,.\n", 2688, 2000},
        {"name list position beyond the names", "RAMVAR,x1,3,,\nRAMVAR,x2,2,,\n_A_,b,2,1,.\n", 2448,
         2000},
        {"name list position left without a name", "RAMVAR,,1,,\nRAMVAR,x2,2,,\n_A_,b,2,1,.\n",
         2687, 2000},
        {"PATH parameter name that is no name", "RIGHT,2b,x1,x2,.\n", 2688, 2000},
        {"LINEQS variable name that is no name", "EQUATION,b,x1,x 2,.\n", 2688, 2000},
        {"LINEQS equation term of its own dependent", "EQUATION,b,x1,x1,.\n", 2442, 1008},
        {"LINEQS fixed variance without value", "VARIANCE,,x1,,.\n", 2449, 1008},
        {"LINEQS COV without _VAR2_", "COV,c,x1,,.\n", 2423, 1008},
        {"MSTRUCT COVMAT row outside", "VAR,x1,1,,\nVAR,x2,2,,\nCOVMAT,c,3,1,.\n", 2405, 2000},
        {"MSTRUCT fixed MEANVEC without value", "VAR,x1,1,,\nMEANVEC,,1,1,.\n", 2446, 2000},
        {"LISMOD BETA diagonal element", "BETA,b,2,2,.\n", 2398, 2000},
        {"LISMOD element of a matrix without rows", "BETA,b,2,1,.\n", 2399, 2000},
        {"LISMOD PHI row outside the xi taken from x",
         "XVAR,x1,1,,\nXVAR,x2,2,,\nXVAR,x3,3,,\nPHI,p,3,3,.\nPHI,q,4,1,.\n", 2405, 2000},
        {"LISMOD fixed NUX without value", "XVAR,x1,1,,\nNUX,,1,,.\n", 2446, 2000},
        {"FACTOR LOADING without _VAR2_", "LOADING,a,x1,,.\n", 2423, 1008},
        {"FACTOR fixed PVAR without value", "LOADING,a,x1,f,.\nPVAR,,x1,,.\n", 2443, 1008},
        {"FACTOR fixed COV without value", "LOADING,a,x1,f,.\nLOADING,b,x2,g,.\nCOV,,f,g,.\n", 2444,
         1008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_hand_made(c.csv);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(step_messages(r, 0, c.message).size(), 1u) << r.log;
        EXPECT_EQ(step_rc(r, 0), c.rc) << r.log;
        EXPECT_EQ(r.exit_code, 1);
    }
}

// The messages of element rows name the row's own word under MSTRUCT and
// the matrix's word under LISMOD, also for the rows of added entries.
TEST(ModelDataSetReader, ElementMessagesNameTheirWord) {
    const struct {
        const char* what;
        const char* csv;
        const char* word;
    } cases[] = {
        {"MSTRUCT ADCOVMAT", "VAR,x1,1,,\nVAR,x2,2,,\nADCOVMAT,c,3,1,.\n", "ADCOVMAT"},
        {"LISMOD ADDPHI", "XVAR,x1,1,,\nXVAR,x2,2,,\nXVAR,x3,3,,\nADDPHI,p,4,1,.\n", "PHI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_hand_made(c.csv, "readaddparm");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        const auto outside = step_messages(r, 0, 2405);
        ASSERT_EQ(outside.size(), 1u) << r.log;
        EXPECT_EQ(outside[0]["args"][2], c.word);
        EXPECT_EQ(step_rc(r, 0), 2000);
    }
}

// A vector row with a column other than 1 is warned about and read in
// column 1; a column too large for an integer is shown as 0.
TEST(ModelDataSetReader, VectorRowsWithAnotherColumn) {
    const struct {
        const char* what;
        const char* csv;
        int shown;
        const char* word;
    } cases[] = {
        {"MSTRUCT MEANVEC",
         "VAR,x1,1,,\nVAR,x2,2,,\nVAR,x3,3,,\nMEANVEC,m1,1,,.\n"
         "MEANVEC,m2,2,3,.\nMEANVEC,m3,3,1,.\n",
         3, "MEANVEC"},
        {"LISMOD NUX", "XVAR,x1,1,,\nXVAR,x2,2,,\nXVAR,x3,3,,\nNUX,n,2,-4,.\n", -4, "NUX"},
        {"LISMOD huge column", "XVAR,x1,1,,\nXVAR,x2,2,,\nXVAR,x3,3,,\nNUX,n,2,1e12,.\n", 0, "NUX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_hand_made(c.csv);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto warning = step_messages(r, 0, 2404);
        ASSERT_EQ(warning.size(), 1u) << r.log;
        EXPECT_EQ(warning[0]["args"][1], c.shown);
        EXPECT_EQ(warning[0]["args"][2], c.word);
    }
    // The row is taken: the saturated model is estimated with its mean in
    // column 1.
    const PeloxRun r = run_hand_made(cases[0].csv);
    EXPECT_LT(step_rc(r, 0), 1000) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_NEAR(step_fit(r, 0), 0.0, tol::kConverged) << r.log;
}

// COSAN sets by hand (with _MATNR_): a type code out of range is read as a
// general matrix; the rows the reader refuses stop the step with their
// message.
TEST(ModelDataSetReader, CosanRows) {
    const std::string head =
        "_TYPE_,_NAME_,_MATNR_,_VAR1_,_VAR2_,_ESTIM_\n"
        "VAR,x1,0,1,,.\nVAR,x2,0,2,,.\nVAR,x3,0,3,,.\n";
    const std::string saturated =
        "MODEL,COV,1,1,1,0\nESTIM,v1,1,1,1,.\nESTIM,v2,1,2,2,.\nESTIM,v3,1,3,3,.\n"
        "ESTIM,c21,1,2,1,.\nESTIM,c31,1,3,1,.\nESTIM,c32,1,3,2,.\n";
    const struct {
        const char* what;
        std::string csv;
        int message;
        int rc;
    } cases[] = {
        {"MATRIX type 12", "MATRIX,P,1,3,3,12\n" + saturated, 2742, 0},
        {"missing _MATNR_", "MATRIX,P,1,3,3,7\nMATRIX,Q,.,3,3,7\n" + saturated, 2740, 0},
        {"element row outside", "MATRIX,P,1,3,3,7\n" + saturated + "ESTIM,d,1,4,1,.\n", 2751, 2000},
        {"element column outside", "MATRIX,P,1,3,3,7\n" + saturated + "ESTIM,d,1,1,4,.\n", 2752,
         2000},
        {"fixed element without value", "MATRIX,P,1,3,3,7\n" + saturated + "ESTIM,,1,1,1,.\n", 2753,
         2000},
        {"matrix number beyond every limit", "MATRIX,P,1e300,3,3,7\n" + saturated, 2745, 2000},
        {"matrix larger than any COSAN statement allows", "MATRIX,P,1,3,2000000000,7\n" + saturated,
         2745, 2000},
        {"MODEL row of a matrix without MATRIX row",
         "MATRIX,P,1,3,3,7\nMODEL,COV,5,1,2,0\n" + saturated, 2747, 2000},
        {"used matrix without MATRIX row", "MATRIX,P,2,3,3,7\n" + saturated, 2749, 2000},
        {"used matrix without MATRIX row but with name rows",
         "MATRIX,P,2,3,3,7\nVAR,a,1,1,,.\nVAR,b,1,,1,.\n" + saturated, 2749, 2000},
        {"used matrix whose MATRIX row is refused",
         "MATRIX,P,1,0,3,7\nMATRIX,Q,2,3,3,7\nVAR,a,1,1,,.\nVAR,b,1,,1,.\n" + saturated, 2749,
         2000},
        {"factor without matrix", "MATRIX,P,1,3,3,7\nMODEL,COV,1,1,3,0\n" + saturated, 2748, 2000},
        {"variable position without name", "MATRIX,P,1,3,3,7\n" + saturated + "VAR,x3,0,5,,.\n",
         2750, 2000},
        {"no VAR, MATRIX or MODEL row", "MDLTYPE,COSAN,.,,,.\nESTIM,v1,1,1,1,.\n", 2754, 2000},
        {"element given twice", "MATRIX,P,1,3,3,7\n" + saturated + "ESTIM,v1b,1,1,1,.\n", 8905,
         2000},
        {"symmetric element given as (2,1) and (1,2)",
         "MATRIX,P,1,3,3,7\n" + saturated + "ESTIM,c12,1,1,2,.\n", 8905, 2000},
        {"MATRIX row given twice", "MATRIX,P,1,3,3,7\nMATRIX,Q,1,3,3,7\n" + saturated, 8905, 2000},
        {"factor matrix given twice",
         "MATRIX,P,1,3,3,7\nMATRIX,Q,2,3,3,7\nMODEL,COV,2,1,1,0\n" + saturated, 8905, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool bare = c.csv.rfind("MDLTYPE", 0) == 0;
        write_set("mdl_hand_cosan",
                  bare ? "_TYPE_,_NAME_,_MATNR_,_VAR1_,_VAR2_,_ESTIM_\n" + c.csv : head + c.csv);
        const PeloxRun r = run_program(
            "proc pelox data=hs.holzinger_swineford_1939 inmodel=mdl_hand_cosan"
            " outmodel=mdl_hand_out;\n   var x1-x3;\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(step_messages(r, 0, c.message).size(), 1u) << r.log;
        EXPECT_EQ(step_rc(r, 0), c.rc) << r.log;
        EXPECT_EQ(r.exit_code, c.rc == 0 ? 0 : 1) << r.log;
        if (c.rc != 0) continue;
        // The saturated model fits exactly.
        EXPECT_NEAR(step_fit(r, 0), 0.0, tol::kConverged);
        const auto out = read_set("mdl_hand_out");
        const Row* matrix = find_row(out, "MATRIX", "3", "3");
        ASSERT_NE(matrix, nullptr) << r.log;
        EXPECT_EQ(matrix->num("_ESTIM_"), c.message == 2742 ? 8.0 : 7.0);
    }
}

// A place of the model given by two rows (in any of its forms) is refused
// with both rows named, as the same duplicate in a program is refused, and
// with the program's return code in every language: the later row would
// otherwise replace the earlier and change the model.
TEST(ModelDataSetReader, PlacesGivenTwiceAreRefusedAsInAProgram) {
    const struct {
        const char* what;
        const char* csv;
        int64_t first, second;   // the observations named
        const char* statements;  // the same duplicate in a program, null for none
        int program_message;
    } cases[] = {
        {"PATH path as RIGHT and as LEFT", "RIGHT,b,x1,x2,.\nLEFT,c,x2,x1,0.5\n", 1, 2,
         "path x1 ===> x2 = b, x2 <=== x1 = c;", 2283},
        {"PATH variance as PVARPATH and PVAR", "RIGHT,b,x1,x2,.\nPVARPATH,w,,x1,.\nPVAR,v,x1,,.\n",
         2, 3, "path x1 <==> x1 = w, x1 ===> x2; pvar x1 = v;", 2920},
        {"PATH covariance in both orders", "RIGHT,b,x1,x2,.\nPCOV,c,x1,x3,.\nPCOV,d,x3,x1,.\n", 2,
         3, "path x1 ===> x2; pcov x1 x3 = c, x3 x1 = d;", 2277},
        {"PATH mean as ONEPATH and MEAN", "RIGHT,b,x1,x2,.\nONEPATH,n,_ONE_,x1,.\nMEAN,m,x1,,.\n",
         2, 3, "path 1 ===> x1 = n, x1 ===> x2; mean x1 = m;", 2922},
        {"RAM covariance as (1,2) and (2,1)",
         "RAMVAR,x1,1,,\nRAMVAR,x2,2,,\nRAMVAR,x3,3,,\n_A_,b,3,1,.\n_P_,first,1,2,.\n"
         "_P_,second,2,1,0.1\n",
         5, 6, "ram var=x1-x3, _A_ 3 1 b, _P_ 1 2 first, _P_ 2 1 second;", 2535},
        {"RAM variable at two positions",
         "RAMVAR,x1,1,,\nRAMVAR,x2,2,,\nRAMVAR,x1,3,,\n_A_,b,2,1,.\n", 1, 3, nullptr, 0},
        // The lists of PATH, LINEQS and FACTOR count positions by role.
        {"PATH list position given twice",
         "PATHVAR,x2,1,DEPV,.\nPATHVAR,x3,1,DEPV,.\nRIGHT,b,x1,x2,.\nRIGHT,c,x1,x3,.\n", 1, 2,
         nullptr, 0},
        {"PATH variable listed twice",
         "PATHVAR,x2,1,DEPV,.\nPATHVAR,x1,1,INDV,.\nPATHVAR,x2,2,DEPV,.\nRIGHT,b,x1,x2,.\n", 1, 3,
         nullptr, 0},
        {"LINEQS variable listed twice",
         "EQSVAR,x1,1,DEPV,.\nEQSVAR,x1,2,DEPV,.\nEQUATION,a,x1,x2,.\nEQUATION,,x1,e1,1\n", 1, 2,
         nullptr, 0},
        {"FACTOR list position given twice",
         "FACTVAR,x1,1,DEPV,.\nFACTVAR,x2,1,DEPV,.\nLOADING,a,x1,f1,.\nLOADING,b,x2,f1,.\n", 1, 2,
         nullptr, 0},
        {"LINEQS predictor twice in one equation",
         "EQUATION,a,x1,x2,.\nEQUATION,b,x1,x3,.\nEQUATION,,x1,e1,1\nEQUATION,c,x1,x2,0.4\n", 1, 4,
         "lineqs x1 = a x2 + b x3 + c x2 + e1;", 2256},
        {"LINEQS variance as VARIANCE and STD",
         "EQUATION,a,x1,x2,.\nEQUATION,,x1,e1,1\nVARIANCE,f,x2,,.\nSTD,g,x2,,1.5\n", 3, 4,
         "lineqs x1 = a x2 + e1; variance x2 = f, x2 = g;", 2285},
        {"LINEQS covariance in both orders",
         "EQUATION,a,x1,x2,.\nEQUATION,,x1,e1,1\nCOV,d,x2,x3,.\nCOV,e,x3,x2,0.2\n", 3, 4,
         "lineqs x1 = a x2 + e1; cov x2 x3 = d, x3 x2 = e;", 2261},
        {"FACTOR loading twice", "LOADING,a,x1,f1,.\nLOADING,b,x2,f1,.\nLOADING,d,x1,f1,0.7\n", 1,
         3, "factor f1 ===> x1 = a, f1 ===> x2 = b, f1 ===> x1 = d;", 2294},
        {"LISMOD symmetric element as (1,2) and (2,1)",
         "XVAR,x1,1,,\nXVAR,x2,2,,\nXVAR,x3,3,,\nPHI,first,1,2,.\nPHI,second,2,1,0.1\n", 4, 5,
         "lismod xvar = x1-x3; matrix _PHI_ [2,1] = first, [2,1] = second;", 2241},
        {"MSTRUCT covariance as (2,1) and (1,2)",
         "VAR,x1,1,,\nVAR,x2,2,,\nVAR,x3,3,,\nCOVMAT,c1,2,1,.\nCOVMAT,c2,1,2,.\n", 4, 5,
         "mstruct var=x1-x3; matrix _COV_ [2,1] = c1, [2,1] = c2;", 2241},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nlohmann::json args = refusal(run_hand_made(c.csv), kRepeatedPlace, RC_SPECIFICATION);
        if (args.is_null()) continue;
        EXPECT_EQ(args[2], c.first);
        EXPECT_EQ(args[3], c.second);
        if (c.statements == nullptr) continue;
        const PeloxRun program = run_program(
            std::string("proc pelox data=hs.holzinger_swineford_1939;\n   var x1-x3;\n   ") +
            c.statements + "\nrun;\n");
        ASSERT_TRUE(program.json.is_object()) << program.log;
        EXPECT_EQ(step_messages(program, 0, c.program_message).size(), 1u) << program.log;
        EXPECT_EQ(step_rc(program, 0), RC_SPECIFICATION) << program.log;
        EXPECT_EQ(program.exit_code, 1);
    }
    // One position in each of two roles is no place given twice.
    const PeloxRun roles =
        run_hand_made("PATHVAR,x2,1,DEPV,.\nPATHVAR,x1,1,INDV,.\nRIGHT,b,x1,x2,.\n");
    ASSERT_TRUE(roles.json.is_object()) << roles.log;
    EXPECT_EQ(roles.exit_code, 0) << roles.log;
    EXPECT_TRUE(step_messages(roles, 0, kRepeatedPlace).empty()) << roles.log;
    // The message shows both rows as the data set gives them.
    const nlohmann::json args =
        refusal(run_hand_made(cases[0].csv), kRepeatedPlace, RC_SPECIFICATION);
    ASSERT_FALSE(args.is_null());
    EXPECT_EQ(args[4], "_TYPE_ RIGHT, _NAME_ b, _VAR1_ x1, _VAR2_ x2");
    EXPECT_EQ(args[5], "_TYPE_ LEFT, _NAME_ c, _VAR1_ x2, _VAR2_ x1");
}

// A row of a variable list with roles (PATHVAR, EQSVAR, FACTVAR) that no
// model can have is refused, named by the data set, its observation and
// the value: a role its list has not, a position outside 1 to the count of
// its role's rows, a variable that no other row of the model names.  The
// readers take the model from its other rows, so such a row was once
// passed over in silence.
TEST(ModelDataSetReader, ListRowsThatCannotBeAreRefused) {
    constexpr int kListRole = 8975, kListPosition = 8976, kListName = 8977;
    const char* const path = "PATHVAR,x1,1,INDV,.\nRIGHT,b,x1,x2,.\n";
    const struct {
        const char* what;
        std::string csv;
        int message;
        nlohmann::json value;  // the arguments after the row, in order
    } cases[] = {
        {"PATH position -1",
         std::string("PATHVAR,x2,-1,DEPV,.\n") + path,
         kListPosition,
         {-1, "DEPV", 1}},
        {"PATH position 0",
         std::string("PATHVAR,x2,0,DEPV,.\n") + path,
         kListPosition,
         {0, "DEPV", 1}},
        {"PATH position 1e9",
         std::string("PATHVAR,x2,1000000000,DEPV,.\n") + path,
         kListPosition,
         {1000000000, "DEPV", 1}},
        {"PATH role XXXX",
         std::string("PATHVAR,x2,1,XXXX,.\n") + path,
         kListRole,
         {"PATHVAR", "DEPV, INDV, DEPF or INDF"}},
        {"PATH name of no variable",
         std::string("PATHVAR,nosuch,1,DEPV,.\n") + path,
         kListName,
         {"nosuch"}},
        {"LINEQS position beyond its role's rows",
         "EQSVAR,x1,2,DEPV,.\nEQUATION,a,x1,x2,.\nEQUATION,,x1,e1,1\n",
         kListPosition,
         {2, "DEPV", 1}},
        {"FACTOR role of LINEQS",
         "FACTVAR,x1,1,INDE,.\nLOADING,a,x1,f1,.\n",
         kListRole,
         {"FACTVAR", "DEPV or INDF"}},
        {"FACTOR name of no variable",
         "FACTVAR,x9,1,DEPV,.\nLOADING,a,x1,f1,.\n",
         kListName,
         {"x9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nlohmann::json args = refusal(run_hand_made(c.csv), c.message, RC_SPECIFICATION);
        if (args.is_null()) continue;
        EXPECT_EQ(args[2], 1);
        EXPECT_EQ(args[3].get<std::string>().rfind("_TYPE_ ", 0), 0u) << args[3];
        for (size_t k = 0; k < c.value.size(); ++k) EXPECT_EQ(args[4 + k], c.value[k]) << k;
    }
    // The roles each list has, every position of each role, and names of the
    // model's variables (latent ones among them) are taken.
    const char* const taken[] = {
        "PATHVAR,x2,1,DEPV,.\nPATHVAR,x1,1,INDV,.\nPATHVAR,x3,2,DEPV,.\n"
        "RIGHT,b,x1,x2,.\nRIGHT,c,x1,x3,.\n",
        "EQSVAR,x1,1,DEPV,.\nEQSVAR,x2,1,INDV,.\nEQSVAR,e1,1,INDE,.\n"
        "EQUATION,a,x1,x2,.\nEQUATION,,x1,e1,1\n",
        "FACTVAR,x1,1,DEPV,.\nFACTVAR,x2,2,DEPV,.\nFACTVAR,x3,3,DEPV,.\nFACTVAR,f1,1,INDF,.\n"
        "LOADING,a,x1,f1,.\nLOADING,b,x2,f1,.\nLOADING,c,x3,f1,.\n",
    };
    for (const char* csv : taken) {
        SCOPED_TRACE(csv);
        const PeloxRun r = run_hand_made(csv);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_LT(step_rc(r, 0), 1000) << r.log;
        for (const int number : {kListRole, kListPosition, kListName})
            EXPECT_TRUE(step_messages(r, 0, number).empty()) << r.log;
    }
}

// A row whose _TYPE_ no reader of the model's language takes is refused,
// named by its observation and its _TYPE_, with the count of such rows:
// read without it, the model would lack the element silently.
TEST(ModelDataSetReader, RowsOfNoWordOfTheLanguageAreRefused) {
    const struct {
        const char* what;
        const char* csv;
        int64_t observation;
        const char* type;
        const char* language;
        int64_t count;
    } cases[] = {
        {"PATH row with a mistyped _TYPE_", "RIGHT,b,x1,x2,.\nRIGTH,c,x2,x3,.\n", 2, "RIGTH",
         "PATH", 1},
        {"two unknown rows", "RIGHT,b,x1,x2,.\nBOGUS,z,x1,x2,1\nBOGUS,y,x1,x3,1\n", 2, "BOGUS",
         "PATH", 2},
        {"a word of other languages", "MDLTYPE,PATH,,,\nRIGHT,b,x1,x2,.\nCOV,c,x1,x3,.\n", 3, "COV",
         "PATH", 1},
        {"the variable rows of another language", "EQUATION,a,x1,x2,.\nPATHVAR,x1,1,DEPV,\n", 2,
         "PATHVAR", "LINEQS", 1},
        {"a blank _TYPE_", ",b,x1,x3,.\nRIGHT,b,x1,x2,.\n", 1, "", "PATH", 1},
        {"RAM", "RAMVAR,x1,1,,\nRAMVAR,x2,2,,\n_A_,b,2,1,.\n_B_,c,1,2,.\n", 4, "_B_", "RAM", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nlohmann::json args = refusal(run_hand_made(c.csv), kUnknownRow, 1008);
        if (args.is_null()) continue;
        EXPECT_EQ(args[2], c.observation);
        EXPECT_EQ(args[3], c.type);
        EXPECT_EQ(args[4], c.language);
        EXPECT_EQ(args[5], c.count);
    }
}

// The model data set OUTMODEL= writes, edited by hand: a mistyped _TYPE_
// would leave a path out (another model, another chi-square) and a path
// given twice would keep one of its parameters; both stop the step.
TEST(ModelDataSetReader, EditedOutmodelSetIsRefused) {
    remove_set("mdl_edited");
    PeloxRun r =
        run_program(std::string(kProc) + " outmodel=mdl_edited;\n" + kThreeFactor + "run;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    // The sidecar's stamp would refuse the edited file as torn.
    std::filesystem::remove(scratch_dir() / "mdl_edited.meta.json");
    const auto path = scratch_dir() / "mdl_edited.csv";
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    size_t l3 = 0;
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].rfind("RIGHT,l3,visual,x3,", 0) == 0) l3 = k;
    ASSERT_GT(l3, 0u);
    auto fit = [&](const std::vector<std::string>& edited) {
        std::ofstream out(path);
        for (const std::string& line : edited) out << line << "\n";
        out.close();
        return run_program(std::string(kProc) + " inmodel=mdl_edited readaddparm;\nrun;\n");
    };
    std::vector<std::string> typo = lines;
    typo[l3].replace(0, 5, "RIGTH");
    r = fit(typo);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto unknown = step_messages(r, 0, kUnknownRow);
    ASSERT_EQ(unknown.size(), 1u) << r.log;
    EXPECT_EQ(unknown[0]["args"][2], static_cast<int64_t>(l3));  // line l3 + 1: observation l3
    EXPECT_EQ(unknown[0]["args"][3], "RIGTH");
    EXPECT_TRUE(std::isnan(step_fit(r, 0)));
    EXPECT_EQ(r.exit_code, 1);

    std::vector<std::string> twice = lines;
    twice.insert(twice.begin() + static_cast<std::ptrdiff_t>(l3), "RIGHT,l3b,visual,x3,0.5,.,.,.");
    r = fit(twice);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto repeated = step_messages(r, 0, kRepeatedPlace);
    ASSERT_EQ(repeated.size(), 1u) << r.log;
    EXPECT_EQ(repeated[0]["args"][2], static_cast<int64_t>(l3));
    EXPECT_EQ(repeated[0]["args"][3], static_cast<int64_t>(l3 + 1));
    EXPECT_TRUE(std::isnan(step_fit(r, 0)));
    EXPECT_EQ(r.exit_code, 1);

    // As written, the set fits the model it was written from.
    r = fit(lines);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_NEAR(step_fit(r, 0), kThreeFactorF, kPublishedTolerance);
}

// FACTOR rows: the factors are numbered in the order of their first
// loading; "efactor" (any case) marks an exploratory model.
TEST(ModelDataSetReader, FactorsInTheOrderOfTheirFirstLoading) {
    for (const char* type : {"CFACTOR", "efactor"}) {
        SCOPED_TRACE(type);
        remove_set("mdl_factors");
        const PeloxRun r = run_hand_made(std::string("MDLTYPE,") + type +
                                             ",,,.\nLOADING,a,x1,F1,.\nLOADING,b,x2,F1,.\n"
                                             "LOADING,c,x3,F2,.\n",
                                         "method=none outmodel=mdl_factors");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const auto set = read_set("mdl_factors");
        ASSERT_FALSE(set.empty()) << r.log;
        EXPECT_EQ(set[0].at("_NAME_"), std::string(type) == "efactor" ? "EFACTOR" : "CFACTOR");
        std::vector<std::string> loadings, factors;
        for (const Row& row : set) {
            if (row.at("_TYPE_") == "LOADING") loadings.push_back(row.at("_NAME_"));
            if (row.at("_TYPE_") == "FACTVAR" && row.at("_VAR2_") == "INDF")
                factors.push_back(row.at("_NAME_"));
        }
        EXPECT_EQ(loadings, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(factors, (std::vector<std::string>{"F1", "F2"}));
    }
}

// The Holzinger-Swineford data in two halves as BY groups.
void write_halves() {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::ofstream out(scratch_dir() / "hs_halves.csv");
    std::string line;
    std::getline(in, line);
    out << "half," << line << "\n";
    for (int k = 0; std::getline(in, line); ++k) out << (k < 150 ? 1 : 2) << "," << line << "\n";
}

// One block per BY group, and a later BY step starts each group from that
// group's estimates (read by the reader in the first group, re-read after).
TEST(ModelDataSet, ByGroupsWriteAndReadTheirOwnBlocks) {
    write_halves();
    remove_set("mdl_halves");
    remove_set("est_halves");
    const std::string proc = "proc pelox data=hs_halves method=ml vardef=df gconv=1e-14";
    const PeloxRun r =
        run_program(proc + " outmodel=mdl_halves;\n   by half;\n" + kThreeFactor + "run;\n" + proc +
                    " inmodel=mdl_halves outest=est_halves;\n   by half;\n"
                    "   var x1-x9;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto set = read_set("mdl_halves");
    std::vector<const Row*> blocks;
    std::map<std::string, std::map<std::string, std::string>> estimates;  // by half
    for (const Row& row : set) {
        if (row.at("_TYPE_") == "MDLTYPE") blocks.push_back(&row);
        if (row.at("_TYPE_") == "RIGHT" && !row.at("_NAME_").empty())
            estimates[row.at("half")][row.at("_NAME_")] = row.at("_ESTIM_");
    }
    ASSERT_EQ(blocks.size(), 2u) << r.log;
    EXPECT_EQ(blocks[0]->at("half"), "1");
    EXPECT_EQ(blocks[1]->at("half"), "2");
    ASSERT_EQ(estimates.size(), 2u);
    EXPECT_NE(estimates["1"]["l2"], estimates["2"]["l2"]);
    int initial_rows = 0;
    for (const Row& row : read_set("est_halves")) {
        if (row.at("_TYPE_") != "INITIAL") continue;
        ++initial_rows;
        for (const char* p : {"l2", "l3", "l5", "l6", "l8", "l9"})
            EXPECT_EQ(row.at(p), estimates[row.at("half")][p]) << "half " << row.at("half") << p;
    }
    EXPECT_EQ(initial_rows, 2);
}

// The re-read in a later BY group takes the _ESTIM_ of the words of the
// model's elements only: an added row and a missing value change nothing.
TEST(ModelDataSetReader, LaterByGroupsTakeTheirEstimatesAgain) {
    write_halves();
    write_set("mdl_reread",
              "half,_TYPE_,_NAME_,_VAR1_,_VAR2_,_ESTIM_\n"
              "1,RIGHT,b,x1,x2,0.1\n1,PVAR,v,x2,,0.2\n1,PVAR,w,x1,,0.3\n"
              "2,RIGHT,b,x1,x2,0.5\n2,PVAR,v,x2,,.\n2,ADDPVAR,w,x1,,9\n");
    remove_set("est_reread");
    const PeloxRun r = run_program(
        "proc pelox data=hs_halves method=ml vardef=df inmodel=mdl_reread outest=est_reread;\n"
        "   by half;\n   var x1 x2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    std::map<std::string, const Row*> initial;
    const auto est = read_set("est_reread");
    for (const Row& row : est)
        if (row.at("_TYPE_") == "INITIAL") initial[row.at("half")] = &row;
    ASSERT_EQ(initial.size(), 2u) << r.log;
    EXPECT_EQ(initial["1"]->num("b"), 0.1);
    EXPECT_EQ(initial["1"]->num("v"), 0.2);
    EXPECT_EQ(initial["2"]->num("b"), 0.5);
    EXPECT_EQ(initial["2"]->num("v"), 0.2);
    EXPECT_EQ(initial["2"]->num("w"), 0.3);
}

// In a BY step too, a set with two models gives the model only the rows of
// its own _MDLNUM_ (rows with a missing _MDLNUM_ belong to every model).
TEST(ModelDataSetReader, RowsAreSelectedByModelNumberInByGroups) {
    write_halves();
    std::string csv = "half,_MDLNUM_,_TYPE_,_NAME_,_VAR1_,_VAR2_,_ESTIM_\n";
    for (const char* half : {"1", "2"}) {
        const std::string h = half;
        csv += h + ",1,MDLTYPE,RAM,,,\n" + h + ",1,RAMVAR,x1,1,,\n" + h + ",1,RAMVAR,x2,2,,\n" + h +
               ",1,_A_,a,2,1,.\n";
        csv += h + ",2,MDLTYPE,PATH,,,\n" + h + ",2,RIGHT,b,x1,x2,.\n" + h + ",.,PCOV,c,x1,x3,.\n";
    }
    write_set("mdl_two_models", csv);
    const PeloxRun r = run_program(
        "proc pelox data=hs_halves method=ml vardef=df inmodel=mdl_two_models;\n   by half;\n"
        "   var x1-x3;\n   model 2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_TRUE(step_messages(r, 0, 2424).empty()) << r.log;
    const auto note = step_messages(r, 0, 2441);
    ASSERT_EQ(note.size(), 1u) << r.log;
    EXPECT_EQ(note[0]["args"][2], "PATH");
    const auto estimates = by_parameter(r, {"PATHList", "PCOVList", "PCovList"}, "Estimate");
    EXPECT_EQ(estimates.count("a"), 0u);
    EXPECT_EQ(estimates.count("b"), 1u);
}

}  // namespace
}  // namespace pelox::test
