// A data set and its rescaled twin fit alike: variables measured in units
// 1e5 times smaller or larger give the same chi-square and the unit-scale
// estimates times the scale factors, through the whole main road (moment
// singularity test, start values, optimizer steps, positive-definiteness of
// Sigma).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// Estimates and chi-square agree to this relative size once both fits are
// converged to GCONV=1e-14; ABSGCONV is out of play because its absolute
// gradient test depends on the parameters' units.
constexpr double kScaleRel = 1e-6;

// Copies the Holzinger-Swineford data with x1-x3 multiplied by `small` and
// x7-x9 by `large` into member `name` of the scratch library.
void write_rescaled(const std::string& name, double small, double large) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::ofstream out(scratch_dir() / (name + ".csv"));
    std::string line;
    std::getline(in, line);
    out << line << "\n";
    out.precision(17);
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        for (int k = 0; std::getline(row, cell, ','); ++k) {
            const double v = std::stod(cell);
            out << (k > 0 ? "," : "") << (k < 3 ? v * small : k >= 6 ? v * large : v);
        }
        out << "\n";
    }
}

const nlohmann::json* table(const PeloxRun& r, const std::string& name) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "table" && o.contains("name") && o["name"] == name) return &o;
    }
    return nullptr;
}

int column(const nlohmann::json& t, const std::string& name) {
    for (size_t k = 0; k < t["columns"].size(); ++k)
        if (t["columns"][k]["name"] == name) return static_cast<int>(k);
    return -1;
}

std::map<std::string, double> estimates(const PeloxRun& r) {
    std::map<std::string, double> out;
    for (const char* n : {"PATHList", "PATHVarParms", "PATHCovVars"}) {
        const nlohmann::json* t = table(r, n);
        if (t == nullptr) continue;
        const int p = column(*t, "Parameter"), e = column(*t, "Estimate");
        for (const auto& row : (*t)["rows"])
            if (row[p].is_string() && !row[p].get<std::string>().empty() && row[e].is_number())
                out[row[p].get<std::string>()] = row[e].get<double>();
    }
    return out;
}

double chi_square(const PeloxRun& r) {
    const nlohmann::json* t = table(r, "Fit");
    if (t == nullptr) return NAN;
    const int code = column(*t, "IndexCode"), value = column(*t, "FitValue");
    for (const auto& row : (*t)["rows"])
        if (row[code].get<double>() == 203.0 && row[value].is_number())
            return row[value].get<double>();
    return NAN;
}

PeloxRun fit(const std::string& member) {
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("scale.pelox", "proc pelox data=" + member +
                                                      " method=ml vardef=df gconv=1e-14;\n"
                                                      "   var x1-x9;\n"
                                                      "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
                                                      "        textual ===> x4-x6 = 1.0 l5 l6,\n"
                                                      "        speed   ===> x7-x9 = 1.0 l8 l9;\n"
                                                      "   nloptions absgconv=0;\nrun;\n"));
}

void expect_clean(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
}

// The scale of each parameter of the three-factor model when x1-x3 are
// multiplied by s and x7-x9 by t: the loadings keep theirs, the factor
// variances and covariances and the error variances carry s and t.
std::map<std::string, double> parameter_scales(double s, double t) {
    // Factor variances, error variances of x1-x9, factor covariances.
    std::map<std::string, double> m = {{"_Add01", s * s}, {"_Add02", 1.0},   {"_Add03", t * t},
                                       {"_Add13", s},     {"_Add14", s * t}, {"_Add15", t}};
    for (const char* l : {"l2", "l3", "l5", "l6", "l8", "l9"}) m[l] = 1.0;
    for (int k = 4; k <= 12; ++k)
        m[(k < 10 ? "_Add0" : "_Add1") + std::to_string(k % 10)] = k <= 6   ? s * s
                                                                   : k <= 9 ? 1.0
                                                                            : t * t;
    return m;
}

TEST(Scale, RescaledVariablesFitAsTheirUnitScaleTwin) {
    write_rescaled("unit_scale", 1.0, 1.0);
    const PeloxRun unit = fit("unit_scale");
    expect_clean(unit);
    const auto base = estimates(unit);
    const double base_chi = chi_square(unit);
    ASSERT_EQ(base.size(), 21u) << unit.log;

    for (const auto& [small, large] :
         std::vector<std::pair<double, double>>{{1e-4, 1e4}, {1e-5, 1e5}}) {
        SCOPED_TRACE("scale " + std::to_string(small) + " / " + std::to_string(large));
        write_rescaled("rescaled", small, large);
        const PeloxRun r = fit("rescaled");
        expect_clean(r);
        EXPECT_NEAR(chi_square(r) / base_chi, 1.0, kScaleRel) << r.log;
        const auto got = estimates(r);
        for (const auto& [name, scale] : parameter_scales(small, large)) {
            ASSERT_TRUE(got.count(name) && base.count(name)) << name;
            EXPECT_NEAR(got.at(name) / (base.at(name) * scale), 1.0, kScaleRel) << name;
        }
    }
}

}  // namespace
}  // namespace pelox::test
