// The tables of the global parameter vector: start values, estimates with
// their statistics, dependent parameters and the two parameter matrices.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "output/estimates/estimates_phase.h"
#include "proc_options.h"
#include "tests/output_test_util.h"
#include "tests/tolerances.h"

using pelox::output::print_cov_parm_matrix;
using pelox::output::print_final_parameter_estimates;
using pelox::output::print_information_matrix;
using pelox::output::print_start_parameter_estimates;

namespace pelox::test {
namespace {

// The normal quantile of the default 95% limits, and the closed-form
// two-sided p value of a z statistic.
constexpr double kZ975 = 1.959963984540054;
// The sign of t is dropped, so t = 2 and t = -2 give the same p. Using erfc keeps the small tail
// accurate, where 1 minus a distribution function would lose its digits for large t.
double two_sided_p(double t) { return std::erfc(std::fabs(t) / std::sqrt(2.0)); }
// Used as a relative bound for t and as an absolute one for the limits.
constexpr double kTol = 1e-12;

// Gives each test a PROC statement with its option slots and a parameter vector, both wired into
// ps_ by pointer. The tests then set options or further arrays, call the print functions and read
// the tables back as JSON.
class ParameterTables : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        // proc_.values points into this vector, so the slots are sized once here and must not be
        // resized later.
        slots_.assign(procopt::kProcSlotCount, OPTSLOT{});
        proc_.values = slots_.data();
        proc_.nvalues = procopt::kProcSlotCount;
        // The slot holds the level of one tail: 0.025 leads to the 0.975 quantile and so to the
        // 95% limits that kZ975 checks.
        slots_[procopt::kSlotAlpha].value.number = 0.025;
        // Standard errors are on for every test here; the test without them switches the option
        // off again.
        opt_set(&proc_, procopt::kStdErr, true);
        ps_.options = &proc_;
    }

    // Parameters with names and values; the first n are independent.
    void parameters(const std::vector<std::string>& names, const std::vector<double>& values,
                    int n) {
        // The names are copied first because the NAMEREFs point into the strings of names_. The
        // arguments are often temporaries that are gone when this call returns.
        names_ = names;
        refs_.clear();
        for (size_t k = 0; k < names_.size(); ++k)
            refs_.push_back(NAMEREF{names_[k].c_str(), static_cast<int32_t>(names_[k].size()),
                                    static_cast<int32_t>(k)});
        values_ = values;
        grad_.assign(values.size(), 0.0);
        ps_.parm_names = refs_.data();
        ps_.parm_values = values_.data();
        ps_.gradient_buffer = grad_.data();
        ps_.parm_count = static_cast<int32_t>(names.size());
        // The parameters from position n on count as dependent: 7 names with n = 5 leave 2 of
        // them.
        ps_.indep_parm_count = n;
    }

    // Returns a copy of the first table of that name, or a JSON null if there is none, so a test
    // can ask is_null() about a table that must not appear.
    nlohmann::json table(const std::string& name) {
        for (const auto& t : objects("table"))
            if (t["name"] == name) return t;
        return nullptr;
    }
    static std::vector<std::string> column_names(const nlohmann::json& t) {
        std::vector<std::string> out;
        for (const auto& c : t["columns"]) out.push_back(c["name"]);
        return out;
    }

    STMTNODE proc_{};
    // These vectors back the raw pointers in ps_ and proc_, which is why they are members and not
    // locals of the helper.
    std::vector<OPTSLOT> slots_;
    std::vector<std::string> names_;
    std::vector<NAMEREF> refs_;
    std::vector<double> values_, stderr_, grad_;
};

// The chain x1 -> x4 -> x2 on the Holzinger-Swineford data at its ML
// estimates with their standard errors.
TEST_F(ParameterTables, ChainModelEstimatesShowTheirStatistics) {
    parameters({"b41", "b24", "e4", "e2", "v1"}, {0.371648, 0.154682, 1.166921, 1.353965, 1.362898},
               5);
    stderr_ = {0.053423, 0.057709, 0.095279, 0.110551, 0.111280};
    ps_.parm_stderr = stderr_.data();
    // The confidence limits have their own option; without it the two CL columns would not be
    // expected.
    opt_set(&proc_, procopt::kCi, true);
    print_final_parameter_estimates(&ps_);

    const auto t = table("ParameterEstimatesResults");
    ASSERT_FALSE(t.is_null());
    EXPECT_EQ(column_names(t),
              (std::vector<std::string>{"NUMBER", "Parameter", "Estimate", "StdErr", "tValue",
                                        "Probt", "LowerCL", "UpperCL", "Grad"}));
    ASSERT_EQ(t["rows"].size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        const auto& r = t["rows"][k];
        // For the first row t = 0.371648 / 0.053423, about 6.957, and the limits are 0.371648 -+
        // 0.104707, about 0.2669 and 0.4764.
        const double e = values_[k], s = stderr_[k];
        EXPECT_EQ(r[0], static_cast<int>(k) + 1);
        EXPECT_EQ(r[1], names_[k]);
        EXPECT_DOUBLE_EQ(r[2].get<double>(), e);
        EXPECT_DOUBLE_EQ(r[3].get<double>(), s);
        // The allowed error grows with t, which makes it a relative one. This needs a positive
        // ratio, as all five estimates have.
        EXPECT_NEAR(r[4].get<double>(), e / s, kTol * e / s);
        EXPECT_NEAR(r[5].get<double>(), two_sided_p(e / s), tol::kRounding);
        EXPECT_NEAR(r[6].get<double>(), e - kZ975 * s, kTol);
        EXPECT_NEAR(r[7].get<double>(), e + kZ975 * s, kTol);
    }
    // b(x2 <- x4): t = 2.6804, p = 0.0074 (two-sided).
    EXPECT_NEAR(t["rows"][1][4].get<double>(), 2.6803791, tol::kPrintedUnit6);
    EXPECT_NEAR(t["rows"][1][5].get<double>(), 0.0073539, tol::kPrintedUnit6);
    EXPECT_EQ(t["template"], "Vetr.Pelox.ParameterEstimatesResults");
    // No name is longer than 3 characters. The display width follows that, while Namewidth is
    // expected to be 5.
    EXPECT_EQ(t["columns"][1]["variables"]["Namewidth"], 5);
    EXPECT_EQ(t["columns"][1]["display_width"], 3);
    // All five parameters are independent, so there must be no table of dependent ones.
    EXPECT_TRUE(table("DependParmsResults").is_null());
}

// Of the 7 parameters the last 2 are dependent. They get tables of their own, but their numbers go
// on from the independent ones, so the rows start at 6 and not at 1.
TEST_F(ParameterTables, DependentParametersAreNumberedAfterTheIndependentOnes) {
    parameters({"a", "b", "c", "d", "e", "dep_first", "dep2"}, {1, 2, 3, 4, 5, 6, 7}, 5);
    // The last entry is 0 on purpose: dep2 has the estimate 7 and no spread, the case checked
    // after the loop.
    stderr_ = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0};
    ps_.parm_stderr = stderr_.data();
    print_start_parameter_estimates(&ps_);
    print_final_parameter_estimates(&ps_);
    for (const char* name : {"DependParmsStart", "DependParmsResults"}) {
        const auto t = table(name);
        ASSERT_FALSE(t.is_null()) << name;
        ASSERT_EQ(t["rows"].size(), 2u);
        EXPECT_EQ(t["rows"][0][0], 6);
        EXPECT_EQ(t["rows"][1][0], 7);
        EXPECT_EQ(t["rows"][0][1], "dep_first");
        EXPECT_EQ(t["variables"]["ndep"], 2);
        // The width is that of the longest dependent name, dep_first with 9 characters.
        EXPECT_EQ(t["columns"][1]["display_width"], 9);
    }
    // A zero standard error of a positive estimate: t .I (null in the JSON,
    // "I" in the listing), p 0.
    const auto r = table("DependParmsResults")["rows"][1];
    EXPECT_TRUE(r[4].is_null());
    // The listing shows what JSON cannot: the letter of the missing value, and the p of 0 printed
    // as <.0001.
    EXPECT_NE(doc_text().find("7  dep2         7.0000          0.0000        I    <.0001"),
              std::string::npos)
        << doc_text();
    EXPECT_EQ(r[5].get<double>(), 0.0);
    EXPECT_EQ(table("ParameterEstimatesStart")["rows"].size(), 5u);

    // Both are packed lower triangles of different order: 7 * 8 / 2 = 28 values for the
    // covariances of all parameters, and 5 * 6 / 2 = 15 for the information of the independent
    // ones.
    std::vector<double> cov(7 * 8 / 2, 0.5), info(5 * 6 / 2, 2.0);
    EXPECT_TRUE(print_cov_parm_matrix(&ps_, cov.data()));
    EXPECT_TRUE(print_information_matrix(&ps_, info.data()));
    const auto matrices = objects("matrix");
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices[0]["name"], "CovParm");
    EXPECT_EQ(matrices[0]["nrows"], 7);
    EXPECT_EQ(matrices[0]["row_labels"][6], "dep2");
    EXPECT_EQ(matrices[0]["field_width"], 9);
    EXPECT_EQ(matrices[1]["name"], "Information");
    EXPECT_EQ(matrices[1]["ncols"], 5);
    EXPECT_EQ(matrices[1]["layers"][0]["values"][4][0], 2.0);
}

// The standard errors are present in ps_, but the option is off. The option decides, so the
// columns built on them have to stay away too.
TEST_F(ParameterTables, WithoutStandardErrorsOnlyEstimatesAndGradients) {
    parameters({"p1", "p2"}, {0.5, -0.25}, 2);
    opt_set(&proc_, procopt::kStdErr, false);
    std::vector<double> se = {0.1, 0.1};
    ps_.parm_stderr = se.data();
    print_final_parameter_estimates(&ps_);
    EXPECT_EQ(column_names(table("ParameterEstimatesResults")),
              (std::vector<std::string>{"NUMBER", "Parameter", "Estimate", "Grad"}));
}

TEST_F(ParameterTables, BoundsShowOnlyWhereTheyExistAndAreActive) {
    parameters({"p1", "p2", "p3"}, {0.5, 0.0, 2.0}, 3);
    // A limit of -DBL_MAX or DBL_MAX means no bound and prints as missing. The comparison has to
    // be exact: -1e300 is huge but still a real bound, and it is shown as such.
    std::vector<double> lower = {-DBL_MAX, -1e300, 0.0}, upper = {DBL_MAX, 1.0, DBL_MAX};
    // The code vector marks p2, but this test does not set active_bound_count. The test below sets
    // it to 2 and gets the extra column.
    std::vector<int32_t> active = {0, 1, 0};
    BOUNDSREC bounds{};
    bounds.count = 2;
    ps_.bounds = &bounds;
    ps_.lower_bounds = lower.data();
    ps_.upper_bounds = upper.data();
    ps_.active_bound_codes = active.data();
    print_start_parameter_estimates(&ps_);
    print_final_parameter_estimates(&ps_);
    const auto start = table("ParameterEstimatesStart");
    EXPECT_EQ(column_names(start), (std::vector<std::string>{"NUMBER", "Parameter", "Estimate",
                                                             "Grad", "LowerBC", "UpperBC"}));
    EXPECT_TRUE(start["rows"][0][4].is_null());
    EXPECT_EQ(start["rows"][1][4].get<double>(), -1e300);
    EXPECT_TRUE(start["rows"][0][5].is_null());
    // No bound active at the solution: no bound columns in the results.
    EXPECT_EQ(column_names(table("ParameterEstimatesResults")),
              (std::vector<std::string>{"NUMBER", "Parameter", "Estimate", "Grad"}));
}

// Both estimates sit on a bound: p1 = 0 on its lower bound 0, and p2 = 1 on its upper bound 1.
TEST_F(ParameterTables, ActiveBoundsAreNamed) {
    parameters({"p1", "p2"}, {0.0, 1.0}, 2);
    std::vector<double> lower = {0.0, -DBL_MAX}, upper = {DBL_MAX, 1.0};
    // A code of 1 stands for the lower bound and -1 for the upper one.
    std::vector<int32_t> active = {1, -1};
    BOUNDSREC bounds{};
    bounds.count = 2;
    ps_.bounds = &bounds;
    ps_.lower_bounds = lower.data();
    ps_.upper_bounds = upper.data();
    ps_.active_bound_codes = active.data();
    ps_.active_bound_count = 2;
    print_final_parameter_estimates(&ps_);
    const auto t = table("ParameterEstimatesResults");
    EXPECT_EQ(column_names(t).back(), "ActiveBC");
    // The leading blank is part of the expected text.
    EXPECT_EQ(t["rows"][0].back(), " Lower BC");
    EXPECT_EQ(t["rows"][1].back(), " Upper BC");
}

}  // namespace
}  // namespace pelox::test
