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

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

struct Row {
    std::map<std::string, std::string> text;
    double num(const std::string& column) const {
        const std::string& v = text.at(column);
        return v.empty() || v == "." ? NAN : std::stod(v);
    }
    const std::string& at(const std::string& column) const { return text.at(column); }
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) out.push_back(cell);
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

std::vector<Row> read_set(const std::string& member) {
    std::ifstream in(scratch_dir() / (member + ".csv"));
    std::string line;
    std::vector<Row> rows;
    if (!std::getline(in, line)) return rows;
    const auto header = split(line);
    while (std::getline(in, line)) {
        const auto cells = split(line);
        Row r;
        for (size_t k = 0; k < header.size(); ++k)
            r.text[header[k]] = k < cells.size() ? cells[k] : "";
        rows.push_back(r);
    }
    return rows;
}

void remove_set(const std::string& member) {
    std::filesystem::remove(scratch_dir() / (member + ".csv"));
    std::filesystem::remove(scratch_dir() / (member + ".meta.json"));
}

// A hand-made model data set (no sidecar: the columns' types follow the cells).
void write_set(const std::string& member, const std::string& csv) {
    remove_set(member);
    std::ofstream(scratch_dir() / (member + ".csv")) << csv;
}

PeloxRun run_program(const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " --lib hs=" +
                     source_path("examples/data") + " " + write_program("mdl.pelox", program));
}

std::vector<nlohmann::json> step_messages(const PeloxRun& r, int step, int number) {
    std::vector<nlohmann::json> out;
    for (const auto& m : r.json["steps"][step]["messages"])
        if (m["catalogue"] == 352 && m["number"] == number) out.push_back(m);
    return out;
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

    const Row* l2 = find_row(set, "RIGHT", "visual", "x2");
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->at("_NAME_"), "l2");
    EXPECT_NEAR(l2->num("_ESTIM_"), 0.553501, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_STDERR_"), 0.099831, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_SDEST_"), 0.423602, kAgreedTolerance);
    EXPECT_NEAR(l2->num("_SDSE_"), 0.059718, kAgreedTolerance);
    const Row* x1 = find_row(set, "RIGHT", "visual", "x1");
    ASSERT_NE(x1, nullptr);
    EXPECT_EQ(x1->at("_NAME_"), "");
    EXPECT_EQ(x1->num("_ESTIM_"), 1.0);
    EXPECT_TRUE(std::isnan(x1->num("_STDERR_")));
    EXPECT_NEAR(x1->num("_SDEST_"), 0.771881, kAgreedTolerance);
    EXPECT_NEAR(x1->num("_SDSE_"), 0.055064, kAgreedTolerance);
    const Row* e2 = find_row(set, "ADDPVAR", "x2");
    ASSERT_NE(e2, nullptr);
    EXPECT_NEAR(e2->num("_ESTIM_"), 1.137616, kAgreedTolerance);
    EXPECT_NEAR(e2->num("_SDEST_"), 0.820562, kAgreedTolerance);
    EXPECT_NEAR(e2->num("_SDSE_"), 0.050594, kAgreedTolerance);
    const Row* visual = find_row(set, "ADDPVAR", "visual");
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->num("_SDEST_"), 1.0);
    EXPECT_TRUE(std::isnan(visual->num("_SDSE_")));
    const Row* cov = find_row(set, "ADDPCOV", "textual", "visual");
    ASSERT_NE(cov, nullptr);
    EXPECT_NEAR(cov->num("_ESTIM_"), 0.409593, kAgreedTolerance);
    EXPECT_NEAR(cov->num("_SDEST_"), 0.458509, kAgreedTolerance);
    EXPECT_NEAR(cov->num("_SDSE_"), 0.063886, kAgreedTolerance);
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
    EXPECT_NEAR(step_fit(r, 1), written, 1e-10);
    EXPECT_NEAR(step_fit(r, 2), written, 1e-8);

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
    EXPECT_NEAR(step_fit(r, 1), step_fit(r, 0), 1e-10);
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
        if (first[k].at("_ESTIM_") != ".")
            EXPECT_NEAR(second[k].num("_ESTIM_"), first[k].num("_ESTIM_"), 1e-6);
    }
    const Row* a = find_row(first, "_A_", "2", "10");
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->num("_SDEST_"), 0.423602, kAgreedTolerance);
    EXPECT_NEAR(a->num("_SDSE_"), 0.059718, kAgreedTolerance);
}

}  // namespace
}  // namespace pelox::test
