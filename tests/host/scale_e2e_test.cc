// A data set and its rescaled twin fit alike: variables measured in units
// 1e5 times smaller or larger give the same chi-square, the unit-scale
// estimates and standard errors times the scale factors, the same log
// messages and the same status, through the whole main road (moment
// singularity test, start values, optimizer steps, positive-definiteness of
// Sigma, the generalized inverse of the information, the admissibility
// checks).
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

// Estimates, standard errors and chi-square agree to this relative size once both fits are
// converged to GCONV=1e-14; ABSGCONV is out of play because its absolute
// gradient test depends on the parameters' units.
constexpr double kScaleRel = 1e-6;

// The Holzinger-Swineford data with x1-x3 multiplied by `small` and x7-x9 by
// `large` as member `name` of the scratch library.
void write_rescaled(const std::string& name, double small, double large) {
    write_rescaled_holzinger(name, [=](int k) { return k < 3 ? small : k >= 6 ? large : 1.0; });
}

// A column of the scale test's estimate tables by parameter name.
std::map<std::string, double> scaled_model_column(const PeloxRun& r,
                                                  const std::string& value_column) {
    return by_parameter(r, {"PATHList", "PATHVarParms", "PATHCovVars"}, value_column);
}

// The step's log messages as catalogue/number, in order.
std::vector<std::string> message_numbers(const PeloxRun& r) {
    std::vector<std::string> out;
    for (const auto& m : r.json["steps"][0]["messages"])
        out.push_back(std::to_string(m["catalogue"].get<int>()) + "/" +
                      std::to_string(m["number"].get<int>()));
    return out;
}

PeloxRun fit_scale(const std::string& member) {
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("scale.pelox", "proc pelox data=" + member +
                                                      " method=ml vardef=df gconv=1e-14;\n"
                                                      "   var x1-x9;\n"
                                                      "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
                                                      "        textual ===> x4-x6 = 1.0 l5 l6,\n"
                                                      "        speed   ===> x7-x9 = 1.0 l8 l9;\n"
                                                      "   nloptions absgconv=0;\nrun;\n"));
}

void expect_clean_scale(const PeloxRun& r) {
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
    const PeloxRun unit = fit_scale("unit_scale");
    expect_clean_scale(unit);
    const auto base = scaled_model_column(unit, "Estimate");
    const auto base_se = scaled_model_column(unit, "StdErr");
    const double base_chi = fit_value(unit, 203);
    ASSERT_EQ(base.size(), 21u) << unit.log;
    ASSERT_EQ(base_se.size(), 21u) << unit.log;

    for (const auto& [small, large] :
         std::vector<std::pair<double, double>>{{1e-4, 1e4}, {1e-5, 1e5}}) {
        SCOPED_TRACE("scale " + std::to_string(small) + " / " + std::to_string(large));
        write_rescaled("rescaled", small, large);
        const PeloxRun r = fit_scale("rescaled");
        expect_clean_scale(r);
        // The same findings and status as the unit-scale fit: no singular
        // information, no variance called nearly zero, no implied covariance
        // matrix called singular because of the units.
        EXPECT_EQ(message_numbers(r), message_numbers(unit)) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"], unit.json["steps"][0]["status"]) << r.log;
        EXPECT_NEAR(fit_value(r, 203) / base_chi, 1.0, kScaleRel) << r.log;
        const auto got = scaled_model_column(r, "Estimate");
        const auto got_se = scaled_model_column(r, "StdErr");
        for (const auto& [name, scale] : parameter_scales(small, large)) {
            ASSERT_TRUE(got.count(name) && base.count(name)) << name;
            EXPECT_NEAR(got.at(name) / (base.at(name) * scale), 1.0, kScaleRel) << name;
            ASSERT_TRUE(got_se.count(name) && base_se.count(name)) << name;
            EXPECT_NEAR(got_se.at(name) / (base_se.at(name) * scale), 1.0, kScaleRel) << name;
        }
    }
}

}  // namespace
}  // namespace pelox::test
