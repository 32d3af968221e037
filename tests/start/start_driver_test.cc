// The initial-estimation driver on real submissions: the statements go
// through the parameter table and the group data passes, then the driver
// gives every parameter its start value.  The chain x1 -> x4 -> x2 on the
// Holzinger-Swineford (1939) data has start values known in closed form
// from its sample covariances (divisor N - 1).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_phase.h"
#include "frame/group_data_run.h"
#include "frame/initial_estimates_run.h"
#include "grouprec.h"
#include "mixrec.h"
#include "start/initial_estimates.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/languages/parmtable/program_binding_fixture.h"
#include "tests/tolerances.h"
#include "zma/zma.h"

using pelox::data::GroupUse;
using pelox::data::read_group_pass;
using pelox::frame::describe_group_data;
using pelox::frame::run_initial_estimates;
using pelox::start::StartRequest;
using pelox::zma::zmaend;
using pelox::zma::zmainit;

namespace pelox::test {
namespace {

// The reference values are printed to 6 decimals.
constexpr double kPrintedTol = 5e-7;
// Moments of data built to have them exactly, up to rounding.
constexpr double kExactTol = 1e-12;

class StartDriver : public ProgramBindingTest {
  protected:
    void SetUp() override {
        ProgramBindingTest::SetUp();
        data_set("holzinger_swineford_1939",
                 read_source_file("examples/data/holzinger_swineford_1939.csv"));
    }

    // The submission through the parameter table, the moment index maps and
    // both data passes of every group; check sees the records.
    host::StepResult run_with_data(const std::string& program,
                                   std::function<void(PROCSTATE*)> check) {
        return run(program, [&](PROCSTATE* ps) {
            opt_set(ps->options, procopt::kProgramStatements,
                    !host_.step().program_statements.empty());
            run_parameter_table_phase(ps);
            ASSERT_EQ(zmainit(20, 512, 4096, 2, 90), 0);
            for (int gi = 0; gi < ps->group_count; ++gi) {
                GROUPREC& g = ps->groups[gi];
                g.moment_matrix = 12 + 2 * gi;
                g.weight_matrix = 13 + 2 * gi;
                int rc = read_group_pass(current_procstate(), &g, {GroupUse::fitted, true});
                if (rc == 0)
                    rc = describe_group_data(current_procstate(), &g, {GroupUse::fitted, true});
                ASSERT_EQ(rc, 0) << log_text();
            }
            check(ps);
            zmaend();
        });
    }
};

TEST_F(StartDriver, ChainModelOnHolzingerSwineford) {
    bool checked = false;
    const host::StepResult r = run_with_data(
        "proc pelox data=holzinger_swineford_1939 vardef=df; path x1 ===> x4 = b1, x4 ===> x2 = b2;"
        " pvar x1 = v1, x4 = e4, x2 = e2; run;",
        [&](PROCSTATE* ps) {
            {
                evaltest::TrapsOn traps;
                run_initial_estimates(current_procstate(), StartRequest{true, true});
            }
            // Observed moments, two-stage least squares with instrument x1
            // for both paths, residual variances from the covariance step.
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "v1")], 1.362898, kPrintedTol);
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "b1")], 0.371648, kPrintedTol);
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "b2")], 0.806940, kPrintedTol);
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "e4")], 1.166921, kPrintedTol);
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "e2")], 1.930508, kPrintedTol);
            // The proposal arrays are off the form again.
            const auto* f = static_cast<const RAMFORM*>(ps->models[0].form_record);
            for (const double* s : f->entry_starts) EXPECT_EQ(s, nullptr);
            checked = true;
        });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(checked) << log_text();
}

// The columns of the example data by name, as read from the file.
std::vector<std::vector<double>> columns(const std::vector<int>& which) {
    std::vector<std::vector<double>> out(which.size());
    for (const auto& v : read_source_csv_rows("examples/data/holzinger_swineford_1939.csv"))
        for (size_t k = 0; k < which.size(); ++k) out[k].push_back(v[which[k]]);
    return out;
}
double mean_of(const std::vector<double>& x) {
    double m = 0.0;
    for (double v : x) m += v / static_cast<double>(x.size());
    return m;
}
double cov_of(const std::vector<double>& x, const std::vector<double>& y) {
    const double mx = mean_of(x), my = mean_of(y);
    double s = 0.0;
    for (size_t i = 0; i < x.size(); ++i) s += (x[i] - mx) * (y[i] - my);
    return s / static_cast<double>(x.size() - 1);
}

// With means: the mean of x1 from its sample mean, the intercept of x4
// from its mean equation mean(x4) = a4 + b1 mean(x1), b1 = s(x4,x1)/s(x1,x1).
TEST_F(StartDriver, ChainModelWithMeans) {
    const auto c = columns({0, 3});  // x1, x4
    const double b1 = cov_of(c[1], c[0]) / cov_of(c[0], c[0]);
    const double a4 = mean_of(c[1]) - b1 * mean_of(c[0]);
    bool checked = false;
    const host::StepResult r = run_with_data(
        "proc pelox data=holzinger_swineford_1939 vardef=df meanstr; path x1 ===> x4 = b1, x4 ===> "
        "x2 = b2;"
        " mean x1 = m1; run;",
        [&](PROCSTATE* ps) {
            {
                evaltest::TrapsOn traps;
                run_initial_estimates(current_procstate(), StartRequest{});
            }
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "m1")], mean_of(c[0]), tol::kIterative);
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "b1")], b1, tol::kIterative);
            const auto* f = static_cast<const RAMFORM*>(ps->models[0].form_record);
            int intercept = -1;
            for (int e = 0; e < f->wd.parm_count; ++e) {
                const NAMEREF* v = f->variable_refs[f->wd.parm_entries[e].row];
                if (std::string(v->name, v->length).substr(0, 2) == "x4")
                    intercept = f->wd.parm_entries[e].parm;
            }
            ASSERT_GE(intercept, 0);
            EXPECT_NEAR(ps->parm_values[intercept], a4, tol::kIterative);
            checked = true;
        });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(checked) << log_text();
}

// Columns x, y of a data set whose x has the sample variance v (divisor
// N - 1) exactly: half the rows +a, half -a; y = slope x + a pattern.
struct TwoColumns {
    std::vector<double> x, y;
    std::string csv() const {
        std::ostringstream out;
        out.precision(17);
        out << "x,y\n";
        for (size_t i = 0; i < x.size(); ++i) out << x[i] << "," << y[i] << "\n";
        return out.str();
    }
};
TwoColumns two_value_data(int rows, double variance, double slope = 0.0) {
    const double a = std::sqrt(variance * (rows - 1) / rows);
    TwoColumns d;
    for (int i = 0; i < rows; ++i) {
        d.x.push_back(i % 2 == 0 ? a : -a);
        d.y.push_back(slope * d.x.back() + ((i % 4) < 2 ? 1.0 : -1.0) + 0.01 * i);
    }
    return d;
}

// A model fitted to two groups with N = 100 and 300 and variances 2 and 4:
// its variance parameter starts at (100·2 + 300·4) / 400 = 3.5.
TEST_F(StartDriver, ObservedVarianceIsPooledOverGroupsByTheirSizes) {
    data_set("g1", two_value_data(100, 2.0).csv());
    data_set("g2", two_value_data(300, 4.0).csv());
    bool checked = false;
    const host::StepResult r = run_with_data(
        "proc pelox vardef=df; group 1 / data=g1; group 2 / data=g2; model 1 / groups=1 2;"
        " path x ===> y = b; pvar x = vx; run;",
        [&](PROCSTATE* ps) {
            {
                evaltest::TrapsOn traps;
                run_initial_estimates(current_procstate(), StartRequest{});
            }
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "vx")], 3.5, kExactTol);
            checked = true;
        });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(checked) << log_text();
}

// Two models share the path b: each model's two-stage estimate
// s(y, x) / s(x, x) enters with its mean pool weight, here its group's N
// (100 and 300).  Each model's own variance comes from its group.
TEST_F(StartDriver, ModelsSharingAParameterAreCombinedByTheirWeights) {
    const TwoColumns d1 = two_value_data(100, 2.0, 0.3), d2 = two_value_data(300, 4.0, 0.7);
    data_set("g1", d1.csv());
    data_set("g2", d2.csv());
    const double b1 = cov_of(d1.y, d1.x) / cov_of(d1.x, d1.x),
                 b2 = cov_of(d2.y, d2.x) / cov_of(d2.x, d2.x);
    bool checked = false;
    const host::StepResult r = run_with_data(
        "proc pelox vardef=df; group 1 / data=g1; group 2 / data=g2;"
        " model 1 / groups=1; path x ===> y = b; pvar x = v1, y = e1;"
        " model 2 / groups=2; path x ===> y = b; pvar x = v2, y = e2; run;",
        [&](PROCSTATE* ps) {
            {
                evaltest::TrapsOn traps;
                run_initial_estimates(current_procstate(), StartRequest{});
            }
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "b")], (100 * b1 + 300 * b2) / 400,
                        kExactTol);
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "v1")], 2.0, kExactTol);
            EXPECT_NEAR(ps->parm_values[parm_index(ps, "v2")], 4.0, kExactTol);
            checked = true;
        });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(checked) << log_text();
}

// Model 1 fits group 1 (N = 100) and is listed with a mixture of fixed
// proportions 0.75 and 0.25 over group 2 (N = 300).  As the mixture's
// second component, model 1 counts group 2, which any component may have
// given, with 0.25 of its observations in its weight, its pooled moments
// (b) and its observed variance (vx).  A mixture whose components are
// models 2 and 4 gives model 1 nothing, neither by that row nor by a row
// that names model 1.
TEST_F(StartDriver, AMixtureGroupCountsWithTheComponentsProportion) {
    const TwoColumns d1 = two_value_data(100, 2.0, 0.3), d2 = two_value_data(300, 4.0, 0.7);
    data_set("g1", d1.csv());
    data_set("g2", d2.csv());
    const struct {
        const char* what;
        int32_t model_numbers[2];
        std::vector<MIXROW> rows;
        double proportion;  // of group 2 in model 1's moments
    } cases[] = {{"model 1 the second component", {2, 1}, {{1, -1}}, 0.25},
                 {"model 1 no component", {2, 4}, {{1, 1}, {1, -1}}, 0.0}};
    for (const auto& c : cases) {
        const double w2 = c.proportion * 300;
        const double b = (100 * cov_of(d1.y, d1.x) + w2 * cov_of(d2.y, d2.x)) /
                         (100 * cov_of(d1.x, d1.x) + w2 * cov_of(d2.x, d2.x));
        bool checked = false;
        const host::StepResult r = run_with_data(
            "proc pelox vardef=df; group 1 / data=g1; group 2 / data=g2;"
            " model 1 / groups=1; path x ===> y = b; pvar x = vx, y = e1;"
            " model 2 / groups=2; path x ===> y = b2; pvar x = v2, y = e2; run;",
            [&](PROCSTATE* ps) {
                MODELREC& m1 = ps->models[0];
                ASSERT_EQ(m1.number, 1);
                int32_t model_numbers[2] = {c.model_numbers[0], c.model_numbers[1]};
                int32_t mixture_of_m1[1] = {0};
                NAMEREF proportions[2] = {{nullptr, 0, PARM_FIXED}, {nullptr, 0, PARM_FIXED}};
                double fixed[2] = {0.75, 0.25};
                std::vector<MIXROW> rows = c.rows;
                MIXREC mix{};
                mix.component_count = 2;
                mix.model_numbers = model_numbers;
                mix.proportions = proportions;
                mix.start_values = fixed;
                mix.row_count = static_cast<int32_t>(rows.size());
                mix.rows = rows.data();
                // Group 2 has group 1's variables: its row for model 1 is group 1's.
                int32_t* rows_of_g2[2] = {nullptr, ps->groups[0].model_map};
                ps->groups[1].component_maps = rows_of_g2;
                m1.mixtures = mixture_of_m1;
                m1.mixture_count = 1;
                ps->mixtures = &mix;
                ps->mixture_count = 1;
                EXPECT_DOUBLE_EQ(pelox::start::model_observation_weight(ps, &m1), 100 + w2)
                    << c.what;
                {
                    evaltest::TrapsOn traps;
                    run_initial_estimates(current_procstate(), StartRequest{});
                }
                EXPECT_NEAR(ps->parm_values[parm_index(ps, "vx")],
                            (100 * 2.0 + w2 * 4.0) / (100 + w2), kExactTol)
                    << c.what;
                EXPECT_NEAR(ps->parm_values[parm_index(ps, "b")], b, kExactTol) << c.what;
                ps->mixtures = nullptr;
                ps->mixture_count = 0;
                m1.mixtures = nullptr;
                m1.mixture_count = 0;
                ps->groups[1].component_maps = nullptr;
                checked = true;
            });
        EXPECT_EQ(r.rc, 0) << c.what << log_text();
        EXPECT_TRUE(checked) << c.what << log_text();
    }
}

// The last adjustment of the start values moves each free mixing weight
// strictly inside the room the fixed weights of its mixture leave, R = 1 -
// their sum (0.02 when they exceed 1), min(0.02, R/100) from the end it
// passed; a weight inside stays.
TEST_F(StartDriver, MixingWeightStartsMoveInsideTheirRoom) {
    bool checked = false;
    const host::StepResult r = run_with_data(
        "proc pelox data=holzinger_swineford_1939; path x1 ===> x4 = b1 (1.5),"
        " x4 ===> x2 = b2 (-0.3), x1 ===> x2 = b3 (0.5), x1 ===> x3 = b4 (0.3); run;",
        [&](PROCSTATE* ps) {
            NAMEREF first[4] = {{nullptr, 0, parm_index(ps, "b1")},
                                {nullptr, 0, parm_index(ps, "b2")},
                                {nullptr, 0, parm_index(ps, "b4")},
                                {nullptr, 0, PARM_FIXED}};
            NAMEREF second[2] = {{nullptr, 0, parm_index(ps, "b3")}, {nullptr, 0, PARM_FIXED}};
            double first_fixed[4] = {0.0, 0.0, 0.0, 0.25}, second_fixed[2] = {0.0, 1.2};
            MIXREC mix[2]{};
            mix[0].component_count = 4;
            mix[0].proportions = first;
            mix[0].start_values = first_fixed;
            mix[1].component_count = 2;
            mix[1].proportions = second;
            mix[1].start_values = second_fixed;
            ps->mixtures = mix;
            ps->mixture_count = 2;
            {
                evaltest::TrapsOn traps;
                run_initial_estimates(current_procstate(), StartRequest{});
            }
            EXPECT_DOUBLE_EQ(ps->parm_values[parm_index(ps, "b1")], 0.75 - 0.0075);
            EXPECT_DOUBLE_EQ(ps->parm_values[parm_index(ps, "b2")], 0.0075);
            EXPECT_DOUBLE_EQ(ps->parm_values[parm_index(ps, "b4")], 0.3);
            EXPECT_DOUBLE_EQ(ps->parm_values[parm_index(ps, "b3")], 0.02 - 0.0002);
            ps->mixtures = nullptr;
            ps->mixture_count = 0;
            checked = true;
        });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(checked) << log_text();
}

// A given start value 1.5 of a path bounded to [0, 1] starts at 0.99.
TEST_F(StartDriver, GivenValueOutsideItsBoundsMovesInside) {
    bool checked = false;
    const host::StepResult r = run_with_data(
        "proc pelox data=holzinger_swineford_1939; path x1 ===> x4 = b1 (1.5), x4 ===> x2 = b2;"
        " bounds 0 <= b1 <= 1; run;",
        [&](PROCSTATE* ps) {
            {
                evaltest::TrapsOn traps;
                run_initial_estimates(current_procstate(), StartRequest{});
            }
            EXPECT_DOUBLE_EQ(ps->parm_values[parm_index(ps, "b1")], 0.99);
            checked = true;
        });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(checked) << log_text();
}

// Parameters that no taking-part model carries keep no value: message 1907
// and the step stops with 1012.
TEST_F(StartDriver, ParametersLeftWithoutValueStopTheStep) {
    bool reached = false;
    const host::StepResult r = run_with_data(
        "proc pelox data=holzinger_swineford_1939; path x1 ===> x4 = b1, x4 ===> x2 = b2; run;",
        [&](PROCSTATE* ps) {
            ps->models[0].linked = 0;  // the model takes part in no fit
            reached = true;
            evaltest::TrapsOn traps;
            run_initial_estimates(current_procstate(), StartRequest{});
            ADD_FAILURE() << "the step went on";
        });
    EXPECT_TRUE(reached);
    EXPECT_EQ(r.rc, RC_MATRIX_ERRORS);
    EXPECT_NE(log_text().find("give them start values"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace pelox::test
