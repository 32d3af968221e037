// Squared multiple correlations: the R-square rule on its own, and the
// SqMultCorr table of PATH models printed in-process at parameter values the
// test sets, against closed-form variances.
#include "output/derived/sq_mult_corr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "host/message_numbers.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "tests/data/fp_traps_on.h"
#include "tests/languages/parmtable/parmtable_fixture.h"

using pelox::output::print_sq_mult_corr;
using pelox::output::squared_multiple_correlation;

namespace pelox::test {
namespace {

using nlohmann::json;

// The table holds the computed doubles themselves; closed forms of a few
// products agree to a few ulps.
constexpr double kClosedFormTol = 1e-14;

// --- the R-square rule ---

struct RuleCase {
    const char* name;
    double error;
    double total;
    double expected;  // missing_value() for a missing R-square
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RSquareRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RSquareRule, FollowsTheRule) {
    const RuleCase& c = GetParam();
    FpTrapsOn traps;
    const double r = squared_multiple_correlation(c.error, c.total);
    if (is_missing(c.expected)) {
        EXPECT_TRUE(is_missing(r));
    } else {
        ASSERT_FALSE(is_missing(r));
        EXPECT_EQ(r, c.expected);
    }
}

const double kMissing = missing_value();

INSTANTIATE_TEST_SUITE_P(
    Cases, RSquareRule,
    ::testing::Values(RuleCase{"Ordinary", 1.0, 4.0, 0.75},
                      // Within 1e-8 of the total: nothing explained, exactly.
                      RuleCase{"ErrorEqualsTotalWithinTolerance", 4.0 - 3e-8, 4.0, 0.0},
                      RuleCase{"ErrorJustOutsideTheZeroBand", 4.0 - 8e-8, 4.0,
                               1.0 - (4.0 - 8e-8) / 4.0},
                      // Within 1e-8 T of zero: everything explained, exactly.
                      RuleCase{"ErrorNearZero", 3e-8, 4.0, 1.0},
                      RuleCase{"SmallNegativeErrorCountsAsZero", -5e-9, 4.0, 1.0},
                      // A Heywood case shows no R-square rather than one above 1.
                      RuleCase{"HeywoodCase", -0.5, 4.0, kMissing},
                      // The same two in units 1e-5 and 1e5 of the variable's:
                      // the bound is a fraction of the total variance.
                      RuleCase{"HeywoodCaseInSmallUnits", -0.5e-10, 4e-10, kMissing},
                      RuleCase{"SmallNegativeErrorInLargeUnits", -5e1, 4e10, 1.0},
                      RuleCase{"ZeroTotal", 0.0, 0.0, kMissing},
                      RuleCase{"SubnormalTotal", 0.0, 1e-310, kMissing},
                      RuleCase{"NegativeTotal", 1.0, -2.0, kMissing},
                      RuleCase{"MissingError", kMissing, 4.0, kMissing},
                      RuleCase{"MissingTotal", 1.0, kMissing, kMissing},
                      RuleCase{"ErrorLargerThanTotal", 5.0, 4.0, -0.25},
                      RuleCase{"RatioBeyondTheDoubles", 1e300, 1e-300, kMissing}),
    [](const ::testing::TestParamInfo<RuleCase>& param_info) {
        return std::string(param_info.param.name);
    });

// --- the table ---

class SqMultCorrTable : public ParmTableTest {
  protected:
    void SetUp() override {
        ParmTableTest::SetUp();
        std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
        std::stringstream ss;
        ss << in.rdbuf();
        std::string csv;
        for (char c : ss.str())
            if (c != '"') csv += c;
        data_set("hs", csv);
    }

    static void set(PROCSTATE* ps, const std::string& name, double value) {
        for (int i = 0; i < ps->parm_count; ++i) {
            if (str(ps->parm_names[i]) == name) {
                ps->parm_values[i] = value;
                return;
            }
        }
        ADD_FAILURE() << "no parameter " << name;
    }

    // The SqMultCorr tables of the latest document.
    std::vector<json> tables() {
        std::vector<json> out;
        const auto* doc = host_.output().latest_document();
        if (doc == nullptr) return out;
        const json j = host::output::render_json(*doc);
        for (const auto& o : j["objects"])
            if (o["type"] == "table" && o["name"] == "SqMultCorr") out.push_back(o);
        return out;
    }
    json table() {
        const std::vector<json> t = tables();
        EXPECT_EQ(t.size(), 1u) << log_text();
        return t.empty() ? json() : t[0];
    }

    static int column(const json& t, const std::string& name) {
        for (size_t k = 0; k < t["columns"].size(); ++k)
            if (t["columns"][k]["name"] == name) return static_cast<int>(k);
        return -1;
    }
    static std::vector<std::string> column_names(const json& t) {
        std::vector<std::string> v;
        for (const auto& c : t["columns"]) v.push_back(c["name"]);
        return v;
    }
    // Row of variable name: {ErrorVar, TotalVar, RSquare} (missing cells as NaN).
    static std::vector<double> row_of(const json& t, const std::string& name) {
        const int var = column(t, "Variable");
        for (const auto& row : t["rows"]) {
            std::string s = row[var].get<std::string>();
            while (!s.empty() && s.back() == ' ') s.pop_back();
            if (s != name) continue;
            std::vector<double> v;
            for (const char* c : {"ErrorVar", "TotalVar", "RSquare"}) {
                const json& x = row[column(t, c)];
                v.push_back(x.is_number() ? x.get<double>()
                                          : std::numeric_limits<double>::quiet_NaN());
            }
            return v;
        }
        ADD_FAILURE() << "no row " << name;
        return {0, 0, 0};
    }
    static std::vector<std::string> variables(const json& t) {
        std::vector<std::string> v;
        for (const auto& row : t["rows"]) {
            std::string s = row[column(t, "Variable")].get<std::string>();
            while (!s.empty() && s.back() == ' ') s.pop_back();
            v.push_back(s);
        }
        return v;
    }
};

constexpr const char* kChain =
    "proc pelox data=hs; var x1 x2 x4; path x1 ===> x4 = b41, x4 ===> x2 = b24;"
    " pvar x1 x4 x2 = v1 e4 e2; run;";

// var(x4) = b41^2 v1 + e4, var(x2) = b24^2 var(x4) + e2.  The form orders the
// chain causally (x4 before x2), unlike the language's list (x2, x4).
TEST_F(SqMultCorrTable, ChainRowsInListOrderWithClosedFormVariances) {
    std::vector<std::string> listed;
    run_table_ok(kChain, [&listed](PROCSTATE* ps) {
        set(ps, "b41", 0.5);
        set(ps, "b24", 2.0);
        set(ps, "v1", 4.0);
        set(ps, "e4", 3.0);
        set(ps, "e2", 1.0);
        const PATHSPEC* s = path_of(ps);
        listed = names(s->endo_vars, s->nobs_endo + s->nlat_endo);
        EXPECT_EQ(print_sq_mult_corr(ps, &ps->models[0]), 0);
    });
    const json t = table();
    ASSERT_FALSE(t.is_null());
    EXPECT_EQ(t["template"], "Vetr.Pelox.SqMultCorr");
    EXPECT_EQ(t["label"], "Squared Multiple Correlations");
    // One model without a MODEL statement: no Model column, an empty title.
    EXPECT_EQ(column_names(t),
              (std::vector<std::string>{"Variable", "ErrorVar", "TotalVar", "RSquare"}));
    EXPECT_EQ(t["variables"]["TitleText"], "");
    EXPECT_EQ(variables(t), (std::vector<std::string>{"x2", "x4"}));
    EXPECT_EQ(variables(t), listed);
    const std::vector<double> x4 = row_of(t, "x4");
    EXPECT_NEAR(x4[0], 3.0, kClosedFormTol);
    EXPECT_NEAR(x4[1], 4.0, kClosedFormTol);
    EXPECT_NEAR(x4[2], 0.25, kClosedFormTol);
    const std::vector<double> x2 = row_of(t, "x2");
    EXPECT_NEAR(x2[0], 1.0, kClosedFormTol);
    EXPECT_NEAR(x2[1], 17.0, kClosedFormTol);
    EXPECT_NEAR(x2[2], 16.0 / 17.0, kClosedFormTol);
}

// Edge values through the table: a Heywood error variance shows a missing
// R-square; a zero path leaves nothing explained; a zero error variance
// leaves nothing unexplained.
TEST_F(SqMultCorrTable, HeywoodCaseAndExactZeroAndOne) {
    run_table_ok(kChain, [](PROCSTATE* ps) {
        set(ps, "b41", 0.0);
        set(ps, "b24", 1.0);
        set(ps, "v1", 2.0);
        set(ps, "e4", 3.0);
        set(ps, "e2", 0.0);
        print_sq_mult_corr(ps, &ps->models[0]);
        set(ps, "e4", -0.5);
        set(ps, "b41", 1.0);
        print_sq_mult_corr(ps, &ps->models[0]);
    });
    const std::vector<json> t = tables();
    ASSERT_EQ(t.size(), 2u) << log_text();
    EXPECT_EQ(row_of(t[0], "x4")[2], 0.0);
    EXPECT_EQ(row_of(t[0], "x2")[2], 1.0);
    const std::vector<double> heywood = row_of(t[1], "x4");
    EXPECT_NEAR(heywood[0], -0.5, kClosedFormTol);
    EXPECT_NEAR(heywood[1], 1.5, kClosedFormTol);
    const int rsq = column(t[1], "RSquare");
    EXPECT_TRUE(t[1]["rows"][1][rsq].is_null());
}

// A latent dependent variable follows the observed ones, and its R-square
// is that of its structural equation: var(f2) = g^2 phi + psi.
TEST_F(SqMultCorrTable, LatentDependentVariableAfterTheObservedOnes) {
    run_table_ok(
        "proc pelox data=hs; var x1-x6; path f1 ===> x1 x2 x3 = 1 l2 l3, f2 ===> x4 x5 x6 = 1 l5 "
        "l6,"
        " f1 ===> f2 = g; pvar f1 f2 = phi psi, x1 x2 x3 x4 x5 x6 = e1 e2 e3 e4 e5 e6; run;",
        [](PROCSTATE* ps) {
            for (const char* p : {"l2", "l3", "l5", "l6", "e1", "e2", "e3", "e4", "e5", "e6"})
                set(ps, p, 1.0);
            set(ps, "phi", 2.0);
            set(ps, "g", 0.5);
            set(ps, "psi", 1.5);
            print_sq_mult_corr(ps, &ps->models[0]);
        });
    const json t = table();
    ASSERT_FALSE(t.is_null());
    const std::vector<std::string> v = variables(t);
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v.back(), "f2");
    const std::vector<double> f2 = row_of(t, "f2");
    EXPECT_NEAR(f2[1], 2.0, kClosedFormTol);
    EXPECT_NEAR(f2[2], 0.25, kClosedFormTol);
    // x4 = f2 + e4 with unit loading and error: 1 - 1 / 3.
    EXPECT_NEAR(row_of(t, "x4")[2], 2.0 / 3.0, kClosedFormTol);
    // x1 = f1 + e1: 1 - 1 / 3 as well, through phi.
    EXPECT_NEAR(row_of(t, "x1")[2], 2.0 / 3.0, kClosedFormTol);
}

// A numbered model carries its number in a Model column and its title.
TEST_F(SqMultCorrTable, NumberedModelHasModelColumnAndTitle) {
    run_table_ok(
        "proc pelox data=hs; var x1 x2 x4; model 3 / label=\"chain\"; path x1 ===> x4 = b41, x4 "
        "===> x2 = b24;"
        " pvar x1 x4 x2 = v1 e4 e2; run;",
        [](PROCSTATE* ps) {
            for (const char* p : {"b41", "b24", "v1", "e4", "e2"}) set(ps, p, 1.0);
            print_sq_mult_corr(ps, &ps->models[0]);
        });
    const json t = table();
    ASSERT_FALSE(t.is_null());
    EXPECT_EQ(column_names(t),
              (std::vector<std::string>{"Model", "Variable", "ErrorVar", "TotalVar", "RSquare"}));
    EXPECT_EQ(t["rows"][0][0], 3);
    EXPECT_EQ(t["variables"]["TitleText"], ";Model 3. chain;");
}

// A model whose variables are all exogenous has nothing to list: no table
// and no message.
TEST_F(SqMultCorrTable, NoDependentVariableNoTable) {
    run_table_ok("proc pelox data=hs; var x1 x2; path x1 <==> x2 = c; pvar x1 x2 = v1 v2; run;",
                 [](PROCSTATE* ps) {
                     const PATHSPEC* s = path_of(ps);
                     EXPECT_EQ(s->nobs_endo + s->nlat_endo, 0);
                     for (const char* p : {"c", "v1", "v2"}) set(ps, p, 1.0);
                     EXPECT_EQ(print_sq_mult_corr(ps, &ps->models[0]), 0);
                 });
    EXPECT_TRUE(tables().empty());
    EXPECT_EQ(count(msg::kImpliedVariancesNotEvaluable), 0);
}

// Reciprocal paths of 1 and 1 make I - B singular: no variances, a warning
// naming the model, no table.
TEST_F(SqMultCorrTable, SingularPathMatrixWarnsAndPrintsNothing) {
    run_table_ok(
        "proc pelox data=hs; var x2 x4; path x2 ===> x4 = a, x4 ===> x2 = b; pvar x2 x4 = e2 e4; "
        "run;",
        [](PROCSTATE* ps) {
            for (const char* p : {"a", "b", "e2", "e4"}) set(ps, p, 1.0);
            EXPECT_EQ(print_sq_mult_corr(ps, &ps->models[0]), 0);
        });
    EXPECT_TRUE(tables().empty());
    EXPECT_EQ(count(msg::kImpliedVariancesNotEvaluable), 1) << log_text();
}

}  // namespace
}  // namespace pelox::test
