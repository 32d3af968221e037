// The rows of the estimates data set laid out from request records: names
// of the method and of the termination criterion, the constraint rows in
// their order, and the matrix rows over all parameter columns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datasets/estimates_dataset.h"
#include "host/missing_values.h"

using namespace pelox::datasets;

namespace {

struct Row {
    std::string type, name;
    double rhs;
    std::vector<double> cols;
};

std::string trim(const char* p, int n) {
    std::string s(p, static_cast<size_t>(n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Lays out one request into fresh cells and returns the rows appended.
std::vector<Row> lay_out(const EstimatesInput& in, int mode) {
    std::vector<double> cells(static_cast<size_t>(in.parm_count) + 1, 0.0);
    OUTPUTSETS sets{};
    sets.values = cells.data();
    std::vector<Row> rows;
    lay_out_estimates_rows(in, mode, &sets, [&]() {
        rows.push_back({trim(sets.type, kOutTypeWidth), trim(sets.name, kOutNameWidth), cells[0],
                        std::vector<double>(cells.begin() + 1, cells.end())});
    });
    return rows;
}

std::vector<std::string> types(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r.type);
    return out;
}

NAMEREF name(const char* text) { return NAMEREF{text, static_cast<int32_t>(std::strlen(text)), 0}; }

struct Fixture {
    NAMEREF names[3] = {name("a"), name("b"), name("c")};
    double values[3] = {1.5, -2.0, 0.25};
    double gradient[3] = {1e-7, -2e-7, 0.0};
    double stderr_values[3] = {0.1, 0.2, 0.3};
    BRIDGERESULTS results{};
    EstimatesInput in{};
    Fixture() {
        in.parm_count = 3;
        in.free_count = 3;
        in.names = names;
        in.values = values;
        in.gradient = gradient;
        in.stderr_values = stderr_values;
        in.objective = 0.5;
        in.nobs = 301;
        in.method = METHOD_ML;
        in.results = &results;
    }
};

TEST(EstimatesNames, MethodAndTerminationNames) {
    EXPECT_STREQ(estimates_method_name(METHOD_ML, 0), "ML");
    EXPECT_STREQ(estimates_method_name(METHOD_FIML, 0), "FIML");
    EXPECT_STREQ(estimates_method_name(METHOD_LSML, 0), "");
    EXPECT_STREQ(estimates_method_name(METHOD_GLS, 0x01), "MLROB");
    EXPECT_STREQ(estimates_method_name(METHOD_ML, 0x04), "ML2SROB");
    EXPECT_STREQ(termination_criterion_name(103), "ABSGTOL");
    EXPECT_STREQ(termination_criterion_name(10), "N_ACTIVE");
    EXPECT_STREQ(termination_criterion_name(-4), "PROBLEMS");
    EXPECT_STREQ(termination_criterion_name(11), "");
    EXPECT_STREQ(estimates_mode_name(EST_MODE_INFORMATION), "INFORMATION");
}

// A run without bounds or constraints: TERMINAT with the code unchanged,
// then PARMS, GRAD, STDERR and _NOBS_ named by the method.
TEST(EstimatesRows, FinalRowsOfAnUnconstrainedRun) {
    Fixture f;
    f.results.termination = 103;
    f.results.values.run_state = -5.0;
    const auto rows = lay_out(f.in, EST_MODE_FINAL);
    ASSERT_EQ(types(rows),
              (std::vector<std::string>{"TERMINAT", "PARMS", "GRAD", "STDERR", "_NOBS_"}));
    EXPECT_EQ(rows[0].name, "ABSGTOL");
    EXPECT_EQ(rows[0].rhs, 103);
    EXPECT_TRUE(is_missing(rows[0].cols[0]));
    EXPECT_EQ(rows[1].name, "ML");
    EXPECT_EQ(rows[1].rhs, 0.5);
    EXPECT_EQ(rows[1].cols, (std::vector<double>{1.5, -2.0, 0.25}));
    EXPECT_EQ(rows[3].cols[2], 0.3);
    EXPECT_EQ(rows[4].cols, (std::vector<double>{301, 301, 301}));

    // No termination code, or a run still running: no TERMINAT row.
    f.results.termination = 0;
    EXPECT_EQ(lay_out(f.in, EST_MODE_FINAL).front().type, "PARMS");
    // ULS has no standard errors; the method NONE writes PARMS and GRAD alone.
    f.in.method = METHOD_ULS;
    EXPECT_TRUE(is_missing(lay_out(f.in, EST_MODE_FINAL)[2].cols[0]));
    f.in.method = METHOD_NONE;
    const auto none = lay_out(f.in, EST_MODE_FINAL);
    EXPECT_EQ(types(none), (std::vector<std::string>{"PARMS", "GRAD"}));
    EXPECT_EQ(none[0].name, "");
}

// Bounds and linear constraints: the bound rows, the constraints in the
// order equality, less-or-equal, greater-or-equal with their activity, and
// the Lagrange gradient when the optimizer reports it.
TEST(EstimatesRows, BoundsAndLinearConstraints) {
    Fixture f;
    const double inf = 1.79769313486231570e308;
    double lower[3] = {0.0, -inf, -inf}, upper[3] = {inf, inf, inf};
    f.in.lower = lower;
    f.in.upper = upper;
    int32_t status[3] = {1, 0, 0}, order[3] = {1, 2, 0}, active[2] = {1, 3};
    double multipliers[2] = {0.7, 0.9}, lagrange[3] = {0.1, 0.2, 0.3}, projected[1] = {0.05};
    f.results.solution.bound_status = status;
    f.results.solution.parameter_order = order;
    f.results.solution.active_bound_count = 1;
    f.results.solution.bound_multipliers = 1;
    f.results.solution.active_list = active;
    f.results.solution.active_count = 1;
    f.results.solution.ld_active_count = 1;
    f.results.solution.lincon_count = 4;
    f.results.solution.lincon_eq_count = 2;
    f.results.solution.multipliers = multipliers;
    f.results.solution.lagrange_gradient = lagrange;
    f.results.solution.projected_gradient = projected;
    f.results.flags.gradient_flag = 1;
    f.results.values.lagrange_value = 0.75;
    // Statement order: >=, =, <=, =; the table's order lists = first.
    int32_t relation[4] = {2, 3, 1, 3}, ends[4] = {1, 2, 3, 5}, lc_order[4] = {1, 3, 2, 0};
    double rhs[4] = {4, 1, 2, 3}, coefficients[5] = {1, 1, 2, 1, -1};
    NAMEREF terms[5] = {{"a", 1, 0}, {"b", 1, 1}, {"c", 1, 2}, {"a", 1, 0}, {"c", 1, 2}};
    LINCONREC lc{2, 1, 1, 4, relation, ends, lc_order, rhs, terms, coefficients};
    f.in.lincon = &lc;
    const auto rows = lay_out(f.in, EST_MODE_FINAL);
    ASSERT_EQ(types(rows),
              (std::vector<std::string>{"PARMS", "GRAD", "STDERR", "_NOBS_", "LOWERBD", "NACTBC",
                                        "ACTBC", "NACTLC", "NLDACTLC", "EQ", "EQ", "LE", "GE",
                                        "PROJGRAD", "LAGM BC", "LAGM LC", "LAGM LC", "GRAD_LF"}));
    EXPECT_EQ(rows[4].cols[0], 0.0);
    EXPECT_TRUE(is_missing(rows[4].cols[1]));
    EXPECT_EQ(rows[6].name, "GE");
    EXPECT_EQ(rows[6].cols, (std::vector<double>{1, 0, 0}));
    // Constraint 1 of the list is active, constraint 3 linearly dependent.
    EXPECT_EQ(rows[9].name, "");
    EXPECT_EQ(rows[9].rhs, 1);
    EXPECT_EQ(rows[9].cols, (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(rows[10].name, "ACTLC");
    EXPECT_EQ(rows[10].cols, (std::vector<double>{1, 0, -1}));
    EXPECT_EQ(rows[11].cols, (std::vector<double>{0, 0, 2}));
    EXPECT_EQ(rows[12].name, "LDACTLC");
    EXPECT_EQ(rows[12].rhs, 4);
    EXPECT_EQ(rows[14].name, "GE");
    EXPECT_EQ(rows[14].cols[0], 0.7);
    EXPECT_TRUE(is_missing(rows[14].cols[1]));
    EXPECT_EQ(rows[15].name, "LEC_NUM");
    EXPECT_EQ(rows[15].cols[0], 2);
    EXPECT_EQ(rows[16].name, "LEC_VAL");
    EXPECT_EQ(rows[16].cols[0], 0.9);
    EXPECT_EQ(rows[17].rhs, 0.75);
}

// The rows a mixture's free weights generate are equality rows, the
// optimizer's first: written first among the EQ rows, each with its
// coefficients and right-hand side (1 less the fixed weights), and the
// LINCON rows after them numbered on from them.  A step with such rows and
// no LINCON statement writes them, NACTLC and the multipliers' rows too.
TEST(EstimatesRows, MixingWeightRowsComeFirst) {
    Fixture f;
    const double mixing_coefficients[3] = {1, 1, 0}, mixing_rhs[1] = {0.6};
    f.in.mixing_rows = 1;
    f.in.mixing_coefficients = mixing_coefficients;
    f.in.mixing_rhs = mixing_rhs;
    int32_t active[1] = {1};
    double multipliers[1] = {0.4}, projected[2] = {0.01, 0.02}, lagrange[3] = {0, 0, 0};
    f.results.solution.active_list = active;
    f.results.solution.active_count = 1;
    f.results.solution.lincon_count = 2;
    f.results.solution.lincon_eq_count = 1;
    f.results.solution.multipliers = multipliers;
    f.results.solution.projected_gradient = projected;
    f.results.solution.lagrange_gradient = lagrange;
    f.results.flags.gradient_flag = 1;
    // LINCON c >= 0.1, the optimizer's row 1, active.
    int32_t relation[1] = {2}, ends[1] = {1}, lc_order[1] = {0};
    double rhs[1] = {0.1}, coefficients[1] = {1};
    NAMEREF terms[1] = {{"c", 1, 2}};
    LINCONREC lc{0, 0, 1, 1, relation, ends, lc_order, rhs, terms, coefficients};
    f.in.lincon = &lc;
    auto rows = lay_out(f.in, EST_MODE_FINAL);
    ASSERT_EQ(types(rows),
              (std::vector<std::string>{"PARMS", "GRAD", "STDERR", "_NOBS_", "NACTLC", "EQ", "GE",
                                        "PROJGRAD", "LAGM LC", "LAGM LC", "GRAD_LF"}));
    EXPECT_EQ(rows[4].cols, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(rows[5].name, "");
    EXPECT_EQ(rows[5].rhs, 0.6);
    EXPECT_EQ(rows[5].cols, (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(rows[6].name, "ACTLC");
    EXPECT_EQ(rows[6].cols, (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(rows[8].name, "LIC_NUM");
    EXPECT_EQ(rows[8].cols[0], 2);

    // The mixture's row alone, active: the optimizer's row 0.
    f.in.lincon = nullptr;
    active[0] = 0;
    f.results.solution.lincon_count = 1;
    rows = lay_out(f.in, EST_MODE_FINAL);
    ASSERT_EQ(types(rows),
              (std::vector<std::string>{"PARMS", "GRAD", "STDERR", "_NOBS_", "NACTLC", "EQ",
                                        "PROJGRAD", "LAGM LC", "LAGM LC", "GRAD_LF"}));
    EXPECT_EQ(rows[5].name, "ACTLC");
    EXPECT_EQ(rows[7].name, "LEC_NUM");
    EXPECT_EQ(rows[7].cols[0], 1);
    EXPECT_EQ(rows[8].name, "LEC_VAL");
    EXPECT_EQ(rows[8].cols[0], 0.4);
}

// Matrix rows run over all P columns; the information matrix has n rows
// and its columns beyond n are missing (parameters computed by programming
// statements have none).
TEST(EstimatesRows, MatrixRowsOverAllParameterColumns) {
    Fixture f;
    const double cov[6] = {1, 2, 3, 4, 5, 6};
    f.in.matrix = cov;
    f.in.cov_rank = 3;
    const auto c = lay_out(f.in, EST_MODE_COV);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[1].name, "b");
    EXPECT_EQ(c[1].rhs, 2);
    EXPECT_EQ(c[1].cols, (std::vector<double>{2, 3, 5}));
    EXPECT_EQ(c[3].type, "COVRANK");
    EXPECT_EQ(c[3].name, "COV");
    EXPECT_EQ(c[3].rhs, 3);

    f.in.free_count = 2;
    const double info[3] = {1, 2, 3};
    f.in.matrix = info;
    const auto i = lay_out(f.in, EST_MODE_INFORMATION);
    ASSERT_EQ(i.size(), 2u);
    EXPECT_EQ(i[1].cols[0], 2);
    EXPECT_EQ(i[1].cols[1], 3);
    EXPECT_TRUE(is_missing(i[1].cols[2]));
    BRIDGEMATRIXINFO diagonal{2, 2};
    f.results.matrix = &diagonal;
    const double diag[2] = {7, 8};
    f.in.matrix = diag;
    const auto d = lay_out(f.in, EST_MODE_INFORMATION);
    EXPECT_EQ(d[1].cols[0], 0);
    EXPECT_EQ(d[1].cols[1], 8);
    EXPECT_TRUE(is_missing(d[1].cols[2]));

    f.in.free_count = 0;
    EXPECT_TRUE(lay_out(f.in, EST_MODE_COV).empty());
}

}  // namespace
