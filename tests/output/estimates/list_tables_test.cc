// The list-form estimate tables of PATH models, printed from a step run
// through the parameter table with estimates and standard errors set by the
// test, read back from the JSON form of the document.
#include "output/estimates/list_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "evaluate/standardized_solution.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "languages/path_language.h"
#include "tests/languages/parmtable/parmtable_fixture.h"
#include "tests/tolerances.h"

using pelox::core::pmemfre;
using pelox::core::TEMPMEM;
using pelox::evaluate::evaluate_standardized_solution;
using pelox::evaluate::STD_MODE_FREE;
using pelox::evaluate::STD_MODE_SET_UP;
using pelox::evaluate::STDSOLEVAL;
using namespace pelox::output;

namespace pelox::test {
namespace {

// The delta-method standard error against central differences of the standardized value.
constexpr double kDeltaMethodTol = 1e-8;

using nlohmann::json;

// The JSON cells carry the stored doubles and not display-rounded text, so they can be compared
// this closely.
constexpr double kPrintedTol = 1e-12;
// The chain's path x1 -> x4 is saturated: its standardized value at the
// 6-digit estimates matches the sample correlation to this.
constexpr double kRoundedEstimateTol = 2e-6;

// A test loads the data, runs a program with a callback that changes PROCSTATE and prints lists,
// and then reads the tables back by name. The callbacks capture nothing, so values shared between
// a callback and its test body are static.
class ListTablesTest : public ParmTableTest {
  protected:
    // The Holzinger-Swineford data as a WORK member (header without quotes).
    void holzinger_data() {
        std::string csv = read_source_file("examples/data/holzinger_swineford_1939.csv");
        std::string out;
        // Drops each double quote in the whole file, not just in the header, so a quoted name such
        // as "x1" arrives as plain x1.
        for (char c : csv)
            if (c != '"') out += c;
        data_set("hs", out);
    }

    // Renders the latest document afresh on each call and keeps its table objects in document
    // order. Without a document the result is empty, so a later lookup by name gives a null value.
    std::vector<json> tables() {
        std::vector<json> out;
        const auto* doc = host_.output().latest_document();
        if (doc == nullptr) return out;
        const json j = host::output::render_json(*doc);
        for (const auto& o : j["objects"])
            if (o["type"] == "table") out.push_back(o);
        return out;
    }
    // Returns the first table of that name, or a null json when there is none. Tests use the null
    // both to stop early and to prove that a list was not printed.
    json table(const std::string& name) {
        for (const json& t : tables())
            if (t["name"] == name) return t;
        return json();
    }

    // The position found here also indexes the cells of a row, because rows are arrays in column
    // order. A missing column gives -1.
    static int column(const json& t, const std::string& name) {
        for (size_t k = 0; k < t["columns"].size(); ++k)
            if (t["columns"][k]["name"] == name) return static_cast<int>(k);
        return -1;
    }
    static bool has_column(const json& t, const std::string& name) { return column(t, name) >= 0; }
    // A missing column is recorded as a failure and yields null, so -1 never reaches the row
    // array. A missing number in a present column is null as well, but without a failure.
    static json cell(const json& t, size_t row, const std::string& name) {
        const int k = column(t, name);
        EXPECT_GE(k, 0) << name;
        return k < 0 ? json() : t["rows"][row][k];
    }
    // Trailing blanks are cut so that padded names compare equal to plain literals. The cell must
    // hold a string: get<std::string>() throws on a number or a null.
    static std::string text(const json& t, size_t row, const std::string& name) {
        std::string s = cell(t, row, name).get<std::string>();
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The row whose Var1 and Var2 are a and b.
    static size_t row_of(const json& t, const std::string& a, const std::string& b) {
        // The order of the names counts: the first must be in Var1 and the second in Var2. When no
        // row matches, the failure is recorded and row 0 is returned, so follow-up failures may
        // come from the wrong row.
        for (size_t r = 0; r < t["rows"].size(); ++r)
            if (text(t, r, "Var1") == a && text(t, r, "Var2") == b) return r;
        ADD_FAILURE() << "no row " << a << " " << b << " in " << t["name"];
        return 0;
    }

    // Computes 2 (1 - Phi(|t|)) as erfc(|t| / sqrt 2), which keeps its precision for large t,
    // where 1 - Phi would cancel. For t = 2 it gives 0.0455.
    static double two_sided_p(double t) { return std::erfc(std::fabs(t) / std::sqrt(2.0)); }
};

// The chain x1 -> x4 -> x2 with its ML estimates and standard errors.
struct Chain {
    // b41 is the path x1 -> x4 and b24 the path x4 -> x2; e4 and e2 are the error variances of x4
    // and x2, and v1 is the variance of x1.
    static constexpr double b41 = 0.371648, b24 = 0.154682, e4 = 1.166921, e2 = 1.353965,
                            v1 = 1.362898;
    // In the order b41, b24, e4, e2, v1. set_chain_estimates picks the entries by these positions,
    // so a reordering must be made in both places.
    static constexpr double se[5] = {0.053423, 0.057709, 0.095279, 0.110551, 0.111280};
};

// Sets the chain's estimates and standard errors in PROCSTATE.
void set_chain_estimates(PROCSTATE* ps, std::vector<double>* stderrs) {
    const PATHSPEC* s = static_cast<PATHSPEC*>(ps->models[0].language_record);
    // The three counts guard the fixed subscripts below: two paths, two added error variances and
    // one added exogenous variance. ASSERT macros return from the function, which therefore has to
    // be void.
    ASSERT_EQ(s->npath, 2);
    ASSERT_EQ(s->ndef_var_endo, 2);
    ASSERT_EQ(s->ndef_var_exo, 1);
    // The vector gets its full size before its address is stored in PROCSTATE at the end. Resizing
    // it later could leave that pointer dangling.
    stderrs->assign(ps->parm_count, 0.0);
    // Writes the estimate and its standard error to the same place of two parallel arrays. The
    // index is checked first because a negative one would write before their start.
    auto set = [&](const NAMEREF& parm, double value, double se) {
        ASSERT_GE(parm.index, 0);
        ps->parm_values[parm.index] = value;
        (*stderrs)[parm.index] = se;
    };
    // The stored order of the paths is not assumed. The right-hand variable tells them apart, and
    // just two characters of its name are compared, so no terminator is needed.
    const bool first_is_x4 = std::string(s->path_right[0].name, 2) == "x4";
    set(s->path_parm[first_is_x4 ? 0 : 1], Chain::b41, Chain::se[0]);
    set(s->path_parm[first_is_x4 ? 1 : 0], Chain::b24, Chain::se[1]);
    // The error variances are matched by name in the same way: x4 gets e4 with se[2], and x2 gets
    // e2 with se[3].
    for (int i = 0; i < 2; ++i) {
        const bool x4 = std::string(s->def_var_endo.variables[i].name, 2) == "x4";
        set(s->def_var_endo.parms[i], x4 ? Chain::e4 : Chain::e2, x4 ? Chain::se[2] : Chain::se[3]);
    }
    set(s->def_var_exo.parms[0], Chain::v1, Chain::se[4]);
    // PROCSTATE receives a bare pointer into the caller's vector, so the vector must outlive
    // whatever reads the standard errors. The tests keep it static.
    ps->parm_stderr = stderrs->data();
}

// x1 is exogenous, x4 and x2 are endogenous. There is no PVAR statement, so the three variances
// are added by default, and the footnote checks depend on that.
constexpr const char* kChainProgram =
    "proc pelox data=hs; var x1 x2 x4; path x1 ===> x4, x4 ===> x2; run;";

TEST_F(ListTablesTest, ChainEstimatesWithStandardErrorsAndTests) {
    holzinger_data();
    static std::vector<double> stderrs;
    // The estimates are set before the lists are printed, because the printing calls read them
    // from PROCSTATE.
    run_table_ok(kChainProgram, [](PROCSTATE* ps) {
        set_chain_estimates(ps, &stderrs);
        MODELREC* m = &ps->models[0];
        auto* s = static_cast<PATHSPEC*>(m->language_record);
        print_path_list(m, s, RESULTS_ESTIMATES, nullptr);
        print_variance_list(m, s, RESULTS_ESTIMATES, LANG_PATH, nullptr);
    });
    // The phase passed to the print call decides the table name: PATHList for estimates,
    // PATHListInit for the model setup and PATHListStd for the standardized solution.
    const json t = table("PATHList");
    ASSERT_FALSE(t.is_null());
    EXPECT_EQ(t["template"], "Vetr.Pelox.PATHList");
    ASSERT_EQ(t["rows"].size(), 2u);
    const size_t r = row_of(t, "x1", "x4");
    EXPECT_EQ(cell(t, r, "SpecType"), 9);
    EXPECT_EQ(cell(t, r, "Arrow"), 9);
    EXPECT_NEAR(cell(t, r, "Estimate").get<double>(), Chain::b41, kPrintedTol);
    EXPECT_NEAR(cell(t, r, "StdErr").get<double>(), Chain::se[0], kPrintedTol);
    // 0.371648 / 0.053423 is about 6.957. The other path has 0.154682 / 0.057709, about 2.680.
    const double tv = Chain::b41 / Chain::se[0];
    EXPECT_NEAR(cell(t, r, "tValue").get<double>(), tv, kPrintedTol);
    EXPECT_NEAR(cell(t, r, "Probt").get<double>(), two_sided_p(tv), tol::kRounding);
    const size_t r2 = row_of(t, "x4", "x2");
    const double t2 = Chain::b24 / Chain::se[1];
    EXPECT_NEAR(cell(t, r2, "tValue").get<double>(), t2, kPrintedTol);
    EXPECT_NEAR(cell(t, r2, "Probt").get<double>(), two_sided_p(t2), tol::kRounding);
    // Limits at the default 95% level exist, hidden without the limits switch.
    const double z = 1.9599639845400538;
    // 0.371648 - 1.959964 * 0.053423 is about 0.266941. The column is present in the document
    // although it is marked hidden, so its values can still be tested.
    EXPECT_NEAR(cell(t, r, "LowerCL").get<double>(), Chain::b41 - z * Chain::se[0], kPrintedTol);
    EXPECT_EQ(t["columns"][column(t, "LowerCL")]["hidden"], true);
    // The program writes both paths itself, so there is no added parameter to explain. The
    // variance list below has the flag on because its three rows were added by default.
    EXPECT_EQ(t["variables"]["AddFoot"], false);

    // The variances: added error variances and the exogenous variance.
    const json v = table("PATHVarParms");
    ASSERT_FALSE(v.is_null());
    ASSERT_EQ(v["rows"].size(), 3u);
    // Rows are looked up by variable name, so this test does not fix the order of the variance
    // list.
    std::map<std::string, size_t> by_name;
    for (size_t k = 0; k < 3; ++k) by_name[text(v, k, "Variable")] = k;
    // The code depends on the variable's class: manifest exogenous x1 has -2 and endogenous x4 has
    // -6. The latent exogenous factor of the three-factor test has -3.
    EXPECT_EQ(cell(v, by_name["x1"], "SpecType"), -2);
    EXPECT_EQ(cell(v, by_name["x4"], "SpecType"), -6);
    EXPECT_NEAR(cell(v, by_name["x1"], "Estimate").get<double>(), Chain::v1, kPrintedTol);
    EXPECT_NEAR(cell(v, by_name["x2"], "StdErr").get<double>(), Chain::se[3], kPrintedTol);
    EXPECT_EQ(v["variables"]["AddFoot"], true);
    // Off for estimates, while the same list printed in the model setup phase has it on.
    EXPECT_EQ(v["variables"]["PrintAdd"], false);
}

TEST_F(ListTablesTest, ChainStandardizedPathIsTheSampleCorrelation) {
    holzinger_data();
    static std::vector<double> stderrs;
    run_table_ok(kChainProgram, [](PROCSTATE* ps) {
        set_chain_estimates(ps, &stderrs);
        MODELREC* m = &ps->models[0];
        auto* s = static_cast<PATHSPEC*>(m->language_record);
        STDSOLEVAL ev;
        ev.n_parameters = ps->parm_count;
        ev.model = m;
        ev.parameter_values = ps->parm_values;
        // The set-up fills ev for the printing below and must have returned 0 before ev is used.
        // The matching STD_MODE_FREE call comes after the last use.
        ASSERT_EQ(evaluate_standardized_solution(nullptr, ev, STD_MODE_SET_UP, nullptr), 0);
        // The merged list puts the variances after the paths.
        NAMEREF *first = nullptr, *second = nullptr, *parms = nullptr;
        int32_t* codes = nullptr;
        double* values = nullptr;
        int32_t count = 0, pool = 0;
        build_merged_path_list(&first, &second, &parms, &codes, &values, &count, s, &pool,
                               RESULTS_STANDARDIZED);
        // A shallow copy: only the list count and the list pointers are replaced, so the model's
        // own PATHSPEC keeps its two paths. The count becomes 5, two paths and three variances.
        PATHSPEC merged = *s;
        merged.npath = count;
        merged.path_left = first;
        merged.path_right = second;
        merged.path_parm = parms;
        merged.path_code = codes;
        merged.path_value = values;
        print_path_list(m, &merged, RESULTS_STANDARDIZED, &ev);
        // The pool is freed after printing because the merged copy still points to the arrays
        // built with it.
        pmemfre(TEMPMEM, &pool);
        evaluate_standardized_solution(nullptr, ev, STD_MODE_FREE, nullptr);
    });
    // The sample correlation of x4 and x1.
    double n = 0, s1 = 0, s4 = 0, s11 = 0, s44 = 0, s14 = 0;
    // Collects the raw sums for the correlation in one pass. Column 0 of the file is x1 and column
    // 3 is x4.
    for (const auto& v : read_source_csv_rows("examples/data/holzinger_swineford_1939.csv")) {
        n += 1;
        s1 += v[0];
        s4 += v[3];
        s11 += v[0] * v[0];
        s44 += v[3] * v[3];
        s14 += v[0] * v[3];
    }
    // Cross product and squares are centred but not divided by n or n - 1, since that divisor
    // would cancel in the ratio.
    const double r14 = (s14 - s1 * s4 / n) / std::sqrt((s11 - s1 * s1 / n) * (s44 - s4 * s4 / n));

    const json t = table("PATHListStd");
    ASSERT_FALSE(t.is_null());
    ASSERT_EQ(t["rows"].size(), 5u);  // two paths, three variances
    // Paths first, then the variances with the variable in both columns.
    EXPECT_EQ(cell(t, 0, "SpecType"), 9);
    EXPECT_EQ(cell(t, 1, "SpecType"), 9);
    for (size_t k = 2; k < 5; ++k) {
        EXPECT_EQ(cell(t, k, "SpecType"), 5);
        EXPECT_EQ(text(t, k, "Var1"), text(t, k, "Var2"));
    }
    const size_t r = row_of(t, "x1", "x4");
    // From the rounded estimates the value is 0.371648 * sqrt(1.362898 / 1.355168), about 0.3727,
    // where 1.355168 is the implied variance of x4.
    EXPECT_NEAR(cell(t, r, "Estimate").get<double>(), r14, kRoundedEstimateTol);
    const size_t x1 = row_of(t, "x1", "x1");
    // An exogenous variance divided by itself is 1 whatever its estimate, so the comparison needs
    // no tolerance.
    EXPECT_EQ(cell(t, x1, "Estimate"), 1.0);
    EXPECT_TRUE(cell(t, x1, "StdErr").is_null());
    // The standardized error variance of x4 is 1 - r14^2.
    const size_t x4 = row_of(t, "x4", "x4");
    // With r14 near 0.3727 the expected value is about 0.8611. The wider tolerance leaves room for
    // the rounding of several estimates together.
    EXPECT_NEAR(cell(t, x4, "Estimate").get<double>(), 1.0 - r14 * r14, 10 * kRoundedEstimateTol);
    EXPECT_EQ(t["variables"]["AddFoot"], false);
}

TEST_F(ListTablesTest, StandardizedPathStandardErrorByTheDeltaMethod) {
    holzinger_data();
    static std::vector<double> stderrs, cov;
    // The callback stores the parameter table places here. The starting value -1 lets the check
    // after the run notice a parameter that was not found.
    static int b41 = -1, e4 = -1, v1 = -1;
    run_table_ok(kChainProgram, [](PROCSTATE* ps) {
        set_chain_estimates(ps, &stderrs);
        MODELREC* m = &ps->models[0];
        auto* s = static_cast<PATHSPEC*>(m->language_record);
        const bool first_is_x4 = std::string(s->path_right[0].name, 2) == "x4";
        b41 = s->path_parm[first_is_x4 ? 0 : 1].index;
        for (int i = 0; i < 2; ++i)
            if (std::string(s->def_var_endo.variables[i].name, 2) == "x4")
                e4 = s->def_var_endo.parms[i].index;
        v1 = s->def_var_exo.parms[0].index;
        // Independent estimates: a diagonal covariance matrix, packed.
        const int n = ps->parm_count;
        // One triangle of an n by n symmetric matrix takes n (n + 1) / 2 entries, which is 15 for
        // n = 5.
        cov.assign(static_cast<size_t>(n) * (n + 1) / 2, 0.0);
        // Row k of the packed triangle starts at k (k + 1) / 2 and its diagonal lies k further on,
        // at k (k + 3) / 2: places 0, 2, 5, 9, 14. The off-diagonal entries stay 0.
        for (int k = 0; k < n; ++k)
            cov[static_cast<size_t>(k) * (k + 3) / 2] = stderrs[k] * stderrs[k];
        STDSOLEVAL ev;
        ev.n_parameters = n;
        ev.model = m;
        ev.parameter_values = ps->parm_values;
        // ev holds a bare pointer to the packed matrix, so cov must keep its size and storage
        // until the STD_MODE_FREE call.
        ev.estimate_cov = cov.data();
        ev.want_se = true;
        ASSERT_EQ(evaluate_standardized_solution(nullptr, ev, STD_MODE_SET_UP, nullptr), 0);
        print_path_list(m, s, RESULTS_STANDARDIZED, &ev);
        EXPECT_TRUE(ev.want_se);  // the table gives the flag back
        evaluate_standardized_solution(nullptr, ev, STD_MODE_FREE, nullptr);
    });
    // The standardized path b sqrt(v1 / (b^2 v1 + e4)) and its gradient by
    // central differences.
    auto standardized = [](double b, double e, double v) {
        // This is b times the standard deviation of x1 over that of x4, where the variance of x4
        // is b^2 v + e.
        return b * std::sqrt(v / (b * b * v + e));
    };
    const double x[3] = {Chain::b41, Chain::e4, Chain::v1};
    // The standard errors the run holds for the three parameters, by their
    // places in the parameter table.
    ASSERT_TRUE(b41 >= 0 && e4 >= 0 && v1 >= 0);
    const double se[3] = {stderrs[b41], stderrs[e4], stderrs[v1]};
    // The truncation error of a central difference falls with the square of the step, and rounding
    // adds roughly 1e-16 / 1e-6 = 1e-10. Both stay well under kDeltaMethodTol; a much smaller step
    // would let rounding take over.
    constexpr double kStep = 1e-6;
    double var = 0.0;
    for (int k = 0; k < 3; ++k) {
        // Fresh copies in each pass, so exactly one parameter is moved while the other two stay at
        // their estimates.
        double up[3] = {x[0], x[1], x[2]}, down[3] = {x[0], x[1], x[2]};
        up[k] += kStep;
        down[k] -= kStep;
        const double g =
            (standardized(up[0], up[1], up[2]) - standardized(down[0], down[1], down[2])) /
            (2.0 * kStep);
        // The delta method sums g_i g_j cov_ij over all pairs. With a diagonal covariance matrix
        // just the squared terms remain.
        var += g * g * se[k] * se[k];
    }
    const json t = table("PATHListStd");
    ASSERT_FALSE(t.is_null());
    const size_t r = row_of(t, "x1", "x4");
    EXPECT_NEAR(cell(t, r, "Estimate").get<double>(), standardized(x[0], x[1], x[2]),
                tol::kMatrixChain);
    const double s_err = cell(t, r, "StdErr").get<double>();
    EXPECT_NEAR(s_err, std::sqrt(var), kDeltaMethodTol);
    // The t value must come from the standardized estimate and its own standard error, not be
    // carried over from the unstandardized table.
    EXPECT_NEAR(cell(t, r, "tValue").get<double>(), cell(t, r, "Estimate").get<double>() / s_err,
                tol::kIterative);
}

TEST_F(ListTablesTest, NumberedModelHasAModelColumnAndTitle) {
    holzinger_data();
    run_table_ok("proc pelox data=hs; var x1 x2 x4; model 3; path x1 ===> x4, x4 ===> x2; run;",
                 [](PROCSTATE* ps) {
                     // The subscript is the model's position, not its number: MODEL 3 is the one
                     // model of this step and so sits at 0.
                     MODELREC* m = &ps->models[0];
                     print_path_list(m, static_cast<PATHSPEC*>(m->language_record),
                                     RESULTS_MODEL_SETUP, nullptr);
                 });
    const json t = table("PATHListInit");
    ASSERT_FALSE(t.is_null());
    ASSERT_TRUE(has_column(t, "Model"));
    EXPECT_EQ(cell(t, 0, "Model"), 3);
    EXPECT_NE(t["variables"]["TitleText"].get<std::string>().find("Model 3"), std::string::npos);
}

TEST_F(ListTablesTest, InitialTablesShowNoStatistics) {
    holzinger_data();
    run_table_ok(kChainProgram, [](PROCSTATE* ps) {
        MODELREC* m = &ps->models[0];
        auto* s = static_cast<PATHSPEC*>(m->language_record);
        print_path_list(m, s, RESULTS_MODEL_SETUP, nullptr);
        print_variance_list(m, s, RESULTS_MODEL_SETUP, LANG_PATH, nullptr);
    });
    const json t = table("PATHListInit");
    ASSERT_FALSE(t.is_null());
    // The statistics columns must be absent altogether here, unlike the limits in the estimates
    // table, which exist but are hidden.
    for (const char* c : {"StdErr", "tValue", "Probt", "LowerCL", "UpperCL"})
        EXPECT_FALSE(has_column(t, c)) << c;
    // No MODEL statement was given, so there is neither a Model column nor a title text. The
    // numbered model test covers the opposite case.
    EXPECT_FALSE(has_column(t, "Model"));
    EXPECT_EQ(t["variables"]["TitleText"], "");
    EXPECT_EQ(t["columns"][column(t, "Parameter")]["variables"]["PrintParm"], true);
    const json v = table("PATHVarParmsInit");
    ASSERT_FALSE(v.is_null());
    EXPECT_EQ(v["variables"]["AddFoot"], true);
    EXPECT_EQ(v["variables"]["PrintAdd"], true);
}

TEST_F(ListTablesTest, AlphaOfOneTenthGivesNinetyPercentLimits) {
    holzinger_data();
    static std::vector<double> stderrs;
    run_table_ok("proc pelox data=hs alpha=0.1; var x1 x2 x4; path x1 ===> x4, x4 ===> x2; run;",
                 [](PROCSTATE* ps) {
                     set_chain_estimates(ps, &stderrs);
                     MODELREC* m = &ps->models[0];
                     print_path_list(m, static_cast<PATHSPEC*>(m->language_record),
                                     RESULTS_ESTIMATES, nullptr);
                 });
    const json t = table("PATHList");
    ASSERT_FALSE(t.is_null());
    const size_t r = row_of(t, "x1", "x4");
    // 0.371648 + 1.644854 * 0.053423 is about 0.459521. At the default level it would be about
    // 0.476355.
    EXPECT_NEAR(cell(t, r, "UpperCL").get<double>(), Chain::b41 + 1.6448536269514722 * Chain::se[0],
                kPrintedTol);
    EXPECT_NE(t["columns"][column(t, "LowerCL")]["label"].get<std::string>().find("90"),
              std::string::npos);
}

TEST_F(ListTablesTest, UnavailableStandardErrorsLeaveOnlyEstimates) {
    holzinger_data();
    static std::vector<double> stderrs;
    run_table_ok(kChainProgram, [](PROCSTATE* ps) {
        set_chain_estimates(ps, &stderrs);
        // Set after the standard errors are in place, so the test shows that the status bit alone
        // removes the columns even though PROCSTATE still holds usable numbers.
        stmt_set_bit(ps->options, kOptByteStatus, kStatusSeFailed, true);
        MODELREC* m = &ps->models[0];
        print_path_list(m, static_cast<PATHSPEC*>(m->language_record), RESULTS_ESTIMATES, nullptr);
    });
    const json t = table("PATHList");
    ASSERT_FALSE(t.is_null());
    EXPECT_TRUE(has_column(t, "Estimate"));
    for (const char* c : {"StdErr", "tValue", "Probt", "LowerCL", "UpperCL"})
        EXPECT_FALSE(has_column(t, c)) << c;
}

TEST_F(ListTablesTest, MeansListAndMergedListWithMeans) {
    holzinger_data();
    static std::vector<double> stderrs;
    run_table_ok("proc pelox data=hs meanstr; var x1 x2 x4; path x1 ===> x4, x4 ===> x2; run;",
                 [](PROCSTATE* ps) {
                     MODELREC* m = &ps->models[0];
                     auto* s = static_cast<PATHSPEC*>(m->language_record);
                     ASSERT_EQ(s->ndef_mean, 3);
                     // One value for all parameters lets any row be checked without a lookup, and
                     // 0.25 is exact in binary, so plain equality works below.
                     stderrs.assign(ps->parm_count, 0.25);
                     ps->parm_stderr = stderrs.data();
                     print_means_list(m, &s->mean, s->nmean, &s->def_mean, s->ndef_mean,
                                      RESULTS_MODEL_SETUP);
                     print_means_list(m, &s->mean, s->nmean, &s->def_mean, s->ndef_mean,
                                      RESULTS_ESTIMATES);
                     print_means_list(m, &s->mean, s->nmean, &s->def_mean, s->ndef_mean,
                                      RESULTS_STANDARDIZED);  // no standardized form
                     NAMEREF *first = nullptr, *second = nullptr, *parms = nullptr;
                     int32_t* codes = nullptr;
                     double* values = nullptr;
                     int32_t count = 0, pool = 0;
                     build_merged_path_list(&first, &second, &parms, &codes, &values, &count, s,
                                            &pool, RESULTS_ESTIMATES);
                     PATHSPEC merged = *s;
                     merged.npath = count;
                     merged.path_left = first;
                     merged.path_right = second;
                     merged.path_parm = parms;
                     merged.path_code = codes;
                     merged.path_value = values;
                     print_path_list(m, &merged, RESULTS_ESTIMATES, nullptr);
                     // The unmerged path list with its means in the standardized phase.
                     merged.npath = s->npath;
                     print_path_list(m, &merged, RESULTS_STANDARDIZED, nullptr);
                     // Both prints of the merged copy, the full one and the cut one, have to be
                     // finished before the pool goes.
                     pmemfre(TEMPMEM, &pool);
                 });
    const json init = table("PATHMeansInterceptsInit");
    ASSERT_FALSE(init.is_null());
    ASSERT_EQ(init["rows"].size(), 3u);
    std::map<std::string, size_t> by_name;
    for (size_t k = 0; k < 3; ++k) by_name[text(init, k, "Variable")] = k;
    EXPECT_EQ(cell(init, by_name["x1"], "SpecType"), -2);
    EXPECT_EQ(cell(init, by_name["x4"], "SpecType"), -6);
    EXPECT_EQ(init["variables"]["AddFoot"], true);
    EXPECT_EQ(init["variables"]["PrintAdd"], true);
    EXPECT_FALSE(has_column(init, "StdErr"));
    const json est = table("PATHMeansIntercepts");
    ASSERT_FALSE(est.is_null());
    EXPECT_EQ(cell(est, 0, "StdErr"), 0.25);
    EXPECT_EQ(est["variables"]["PrintAdd"], false);
    // A null table proves that the standardized call for means printed nothing.
    EXPECT_TRUE(table("PATHMeansInterceptsStd").is_null());

    // Paths, then the three variances, then the three means from the constant 1.
    const json merged = table("PATHList");
    ASSERT_FALSE(merged.is_null());
    // Two paths, three variances and three means make 8 rows, in the order of the codes 9, 5 and 2
    // checked below.
    ASSERT_EQ(merged["rows"].size(), 8u);
    const int expected_codes[] = {9, 9, 5, 5, 5, 2, 2, 2};
    for (size_t r = 0; r < 8; ++r) EXPECT_EQ(cell(merged, r, "SpecType"), expected_codes[r]) << r;
    EXPECT_EQ(text(merged, 5, "Var1"), "1");
    // Two characters suffice for the names in this column: x1, x2, x4 and the constant 1.
    EXPECT_EQ(merged["columns"][column(merged, "Var1")]["display_width"], 2);

    // Without the merged list there are no means in a PATH list; a cut list
    // of the paths alone has none to leave out either.
    const json std_table = table("PATHListStd");
    ASSERT_FALSE(std_table.is_null());
    EXPECT_EQ(std_table["rows"].size(), 2u);
    EXPECT_EQ(std_table["variables"]["AddFoot"], false);
}

TEST_F(ListTablesTest, StandardizedPathListLeavesMeansOutWithAFootnote) {
    holzinger_data();
    run_table_ok("proc pelox data=hs; var x1 x4; path x1 ===> x4, 1 ===> x4; run;",
                 [](PROCSTATE* ps) {
                     MODELREC* m = &ps->models[0];
                     print_path_list(m, static_cast<PATHSPEC*>(m->language_record),
                                     RESULTS_STANDARDIZED, nullptr);
                 });
    const json t = table("PATHListStd");
    ASSERT_FALSE(t.is_null());
    // The program has two paths, but the one from the constant 1 is the intercept of x4, which
    // this phase leaves out. The footnote flags below report that.
    ASSERT_EQ(t["rows"].size(), 1u);
    EXPECT_EQ(cell(t, 0, "SpecType"), 9);
    // No standardized solution was set up: the value is missing.
    EXPECT_TRUE(cell(t, 0, "Estimate").is_null());
    EXPECT_EQ(t["variables"]["AddFoot"], true);
    EXPECT_EQ(t["variables"]["PrintAdd"], true);
}

TEST_F(ListTablesTest, OrderedSpecificationListsExogenousVariancesFirst) {
    holzinger_data();
    run_table_ok(
        "proc pelox data=hs orderspec; var x1 x2 x4; path x1 ===> x4, x4 ===> x2; pvar x4; run;",
        [](PROCSTATE* ps) {
            MODELREC* m = &ps->models[0];
            print_variance_list(m, m->language_record, RESULTS_MODEL_SETUP, LANG_PATH, nullptr);
        });
    const json t = table("PATHVarParmsInit");
    ASSERT_FALSE(t.is_null());
    ASSERT_EQ(t["rows"].size(), 3u);
    // Unordered the user's x4 would come first.
    EXPECT_EQ(text(t, 0, "Variable"), "x1");
    EXPECT_EQ(text(t, 1, "Variable"), "x4");
    EXPECT_EQ(text(t, 2, "Variable"), "x2");
}

TEST_F(ListTablesTest, CovarianceNamesInClassOrder) {
    holzinger_data();
    run_table_ok(
        "proc pelox data=hs; var x1 x2 x3 x4; path f1 ===> f2, f2 ===> x1 x2, f1 ===> x3, x3 ===> "
        "x4;"
        " pcov f2 x1, x4 x3, x2 f1; run;",
        [](PROCSTATE* ps) {
            MODELREC* m = &ps->models[0];
            auto* s = static_cast<PATHSPEC*>(m->language_record);
            // The three calls go over the same two lists, and the kind selects the pairs. The
            // three PCOV pairs split into two error covariances, one mixed pair and none among
            // exogenous variables.
            for (int kind : {1, 2, 3})
                print_covariance_list(m, &s->pcov, s->npcov, &s->def_cov, s->ndef_cov,
                                      RESULTS_MODEL_SETUP, kind, LANG_PATH, nullptr);
        });
    // Stored (endogenous latent, endogenous manifest): the manifest first.
    const json errors = table("PATHCovErrorsInit");
    ASSERT_FALSE(errors.is_null());
    ASSERT_EQ(errors["rows"].size(), 2u);
    EXPECT_EQ(text(errors, 0, "Var1"), "x1");
    EXPECT_EQ(text(errors, 0, "Var2"), "f2");
    // The code follows the classes of the pair: -19 for a manifest and a latent endogenous
    // variable, -17 below for two manifest ones and -22 for the mixed pair.
    EXPECT_EQ(cell(errors, 0, "SpecType"), -19);
    // Two variables of one class keep their stored order (the PCOV list
    // "x4 x3" pairs the second name with the first).
    EXPECT_EQ(text(errors, 1, "Var1"), "x3");
    EXPECT_EQ(text(errors, 1, "Var2"), "x4");
    EXPECT_EQ(cell(errors, 1, "SpecType"), -17);
    // Stored (endogenous manifest, exogenous latent): the exogenous first.
    const json mixed = table("PATHCovVarErrInit");
    ASSERT_FALSE(mixed.is_null());
    ASSERT_EQ(mixed["rows"].size(), 1u);
    EXPECT_EQ(text(mixed, 0, "Var1"), "f1");
    EXPECT_EQ(text(mixed, 0, "Var2"), "x2");
    EXPECT_EQ(cell(mixed, 0, "SpecType"), -22);
    // One exogenous variable: no covariances among exogenous variables.
    EXPECT_TRUE(table("PATHCovVarsInit").is_null());
}

// Three factors of three indicators each.
constexpr const char* kThreeFactors =
    "proc pelox data=hs; path f1 ===> x1 x2 x3, f2 ===> x4 x5 x6, f3 ===> x7 x8 x9; pvar f1 = 1.0; "
    "run;";

TEST_F(ListTablesTest, ThreeFactorListsCarryTheValuesSet) {
    holzinger_data();
    static std::vector<double> stderrs;
    static std::map<std::string, int> index;
    // The map is static and would keep the entries of an earlier run when the test is repeated in
    // one process.
    index.clear();
    run_table_ok(kThreeFactors, [](PROCSTATE* ps) {
        MODELREC* m = &ps->models[0];
        auto* s = static_cast<PATHSPEC*>(m->language_record);
        stderrs.assign(ps->parm_count, 0.0);
        for (int k = 0; k < ps->parm_count; ++k) {
            // Each parameter gets its own estimate and standard error, so a row that read the
            // wrong place would show. For k = 2 they are 0.75 and 0.03.
            ps->parm_values[k] = 0.5 + 0.125 * k;
            stderrs[k] = 0.01 * (k + 1);
            const NAMEREF& n = ps->parm_names[k];
            // Maps a parameter name to its place in the table. The name is built from its stored
            // length, so no terminator is relied on.
            index[std::string(n.name, static_cast<size_t>(n.length))] = k;
        }
        ps->parm_stderr = stderrs.data();
        print_path_list(m, s, RESULTS_ESTIMATES, nullptr);
        print_variance_list(m, s, RESULTS_ESTIMATES, LANG_PATH, nullptr);
        print_covariance_list(m, &s->pcov, s->npcov, &s->def_cov, s->ndef_cov, RESULTS_ESTIMATES, 1,
                              LANG_PATH, nullptr);
        print_covariance_list(m, &s->pcov, s->npcov, &s->def_cov, s->ndef_cov, RESULTS_ESTIMATES, 2,
                              LANG_PATH, nullptr);
    });
    // Recomputes the expected numbers of a row from its parameter name, whatever the row order.
    // The ASSERT macros return from this lambda alone, so the calling test goes on with its next
    // check.
    auto check = [&](const json& t, size_t expected_rows) {
        ASSERT_FALSE(t.is_null());
        ASSERT_EQ(t["rows"].size(), expected_rows) << t["name"];
        for (size_t r = 0; r < expected_rows; ++r) {
            std::string name = text(t, r, "Parameter");
            if (name.empty()) {
                // The fixed variance of f1.
                EXPECT_EQ(cell(t, r, "Estimate"), 1.0);
                EXPECT_TRUE(cell(t, r, "StdErr").is_null());
                EXPECT_TRUE(cell(t, r, "tValue").is_null());
                continue;
            }
            ASSERT_TRUE(index.count(name)) << name;
            const int k = index[name];
            EXPECT_NEAR(cell(t, r, "Estimate").get<double>(), 0.5 + 0.125 * k, kPrintedTol) << name;
            EXPECT_NEAR(cell(t, r, "StdErr").get<double>(), 0.01 * (k + 1), kPrintedTol) << name;
        }
    };
    const json paths = table("PATHList");
    check(paths, 9);
    for (size_t r = 0; r < 9; ++r) EXPECT_EQ(cell(paths, r, "SpecType"), 9);
    // Nine error variances and three factor variances, one of them fixed.
    const json vars = table("PATHVarParms");
    check(vars, 12);
    // The variance of f1 is written in the PVAR statement and comes before the eleven that were
    // added by default.
    EXPECT_EQ(text(vars, 0, "Variable"), "f1");
    EXPECT_EQ(cell(vars, 0, "SpecType"), -3);
    // The factor covariances are added by default: latent exogenous pairs.
    const json cov = table("PATHCovVars");
    // Three factors give 3 * 2 / 2 = 3 pairs.
    check(cov, 3);
    for (size_t r = 0; r < 3; ++r) EXPECT_EQ(cell(cov, r, "SpecType"), -15);
    EXPECT_EQ(cov["variables"]["AddFoot"], true);
    EXPECT_EQ(cov["label"], "Covariances among Exogenous Variables");
    // No covariance of errors was specified.
    EXPECT_TRUE(table("PATHCovErrors").is_null());
}

}  // namespace
}  // namespace pelox::test
