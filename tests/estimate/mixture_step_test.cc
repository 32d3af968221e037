// A two-component normal mixture fitted in process through the estimation
// phase an ordinary step runs: start values, the optimization run and its
// objective, the fit summary, the mixture table and the estimates data
// set.  No statement makes a mixture, so the test sets the records a
// mixture's set-up would: two MSTRUCT models over y1-y4 (a diagonal
// covariance matrix v1-v4 that they share, means a1-a4 and b1-b4) become
// the components, weighted w1 and w2, of one group of cases drawn from
// such a mixture.  Its -2 ln L is checked against the closed-form mixture
// likelihood at the estimates, its gradient against central differences,
// its degrees of freedom against the model's count.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "datasets/datasets_phase.h"
#include "evaluate/objective_adapter.h"
#include "frame/procedure_main.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "languages/parmtable/parameter_table.h"
#include "mixrec.h"
#include "numeric/cholesky_packed.h"
#include "tests/derivative_check.h"
#include "tests/estimate/run_fixture.h"
#include "zma/zma.h"

namespace pelox::test {
namespace {

using Cases = std::vector<std::array<double, 4>>;

constexpr int kVars = 4;
constexpr int kCaseCount = 300;
// Standard errors from two Hessians by differences (of the gradient, and
// second differences of the likelihood) agree to about the square root of
// their steps' truncation.
constexpr double kSecondDifferences = 1e-5;

// The mixture the cases come from: weight 0.4 on the first component.
constexpr double kFirstWeight = 0.4;
constexpr double kMeans[2][kVars] = {{-1.0, -0.8, 0.6, 0.0}, {1.0, 0.9, -0.5, 0.4}};
constexpr double kVariances[kVars] = {1.0, 0.7, 1.3, 0.5};

// Draws the cases from a fixed seed: uniforms from the generator's bits,
// normals by Box-Muller.
Cases mixture_cases() {
    std::mt19937_64 bits(20261218);
    auto uniform = [&] { return (static_cast<double>(bits() >> 11) + 0.5) * 0x1.0p-53; };
    auto normal = [&] {
        const double r = std::sqrt(-2.0 * std::log(uniform()));
        return r * std::cos(2.0 * std::numbers::pi * uniform());
    };
    Cases cases(kCaseCount);
    for (auto& y : cases) {
        const int k = uniform() < kFirstWeight ? 0 : 1;
        for (int j = 0; j < kVars; ++j) y[j] = kMeans[k][j] + std::sqrt(kVariances[j]) * normal();
    }
    return cases;
}

std::string csv_of(const Cases& cases) {
    std::string csv = "y1,y2,y3,y4\n";
    char cell[40];
    for (const auto& y : cases) {
        for (int j = 0; j < kVars; ++j) {
            std::snprintf(cell, sizeof cell, "%.17g", y[j]);
            csv += (j ? "," : "") + std::string(cell);
        }
        csv += "\n";
    }
    return csv;
}

// The mixture's parameters as the test names them.
struct MixtureParameters {
    double w[2];
    double mean[2][kVars];
    double variance[kVars];
};

// -2 ln L of the cases under the two-component normal mixture with a
// diagonal covariance matrix: the closed-form densities, summed over the
// components by log-sum-exp.
double minus_two_log_likelihood(const Cases& cases, const MixtureParameters& m) {
    double s = 0.0;
    for (const auto& y : cases) {
        double l[2];
        for (int k = 0; k < 2; ++k) {
            l[k] = std::log(m.w[k]);
            for (int j = 0; j < kVars; ++j) {
                const double d = y[j] - m.mean[k][j];
                l[k] -= 0.5 *
                        (std::log(2.0 * std::numbers::pi * m.variance[j]) + d * d / m.variance[j]);
            }
        }
        const double top = std::max(l[0], l[1]);
        s -= 2.0 * (top + std::log(std::exp(l[0] - top) + std::exp(l[1] - top)));
    }
    return s;
}

const std::string kProgram =
    "proc pelox data=mix method=ml vardef=n technique=quanew gconv=1e-12 outest=est;\n"
    " group 1 / data=mix;\n group 2 / data=mix;\n"
    " model 1 / groups=1;\n  mstruct var=y1-y4;\n"
    "  matrix _cov_ [1,1] = v1, [2,2] = v2, [3,3] = v3, [4,4] = v4;\n"
    "  matrix _mean_ [1,] = a1 (-0.5) a2 (-0.5) a3 (0.5) a4 (0.0);\n"
    " model 2 / groups=2;\n  mstruct var=y1-y4;\n"
    "  matrix _cov_ [1,1] = v1, [2,2] = v2, [3,3] = v3, [4,4] = v4;\n"
    "  matrix _mean_ [1,] = b1 (0.5) b2 (0.5) b3 (-0.5) b4 (0.2);\n"
    "run;\n";

class MixtureStep : public RunTest {
  protected:
    // The records a mixture's set-up leaves: mixture 1 of the two models,
    // weighted w1 and w2 (both starting at 0.5), over the first group.
    // Before the parameter table, which registers the weights as
    // parameters; after it, the models become its components and the first
    // group its group (its moment maps and variable rows those the two
    // models got for the two groups over the same variables), and the
    // second group goes.
    struct Records {
        MIXREC mix{};
        NAMEREF weights[2] = {{"w1", 2, PARM_NAMED_START}, {"w2", 2, PARM_NAMED_START}};
        double starts[2] = {0.5, 0.5};
        int32_t numbers[2] = {1, 2};
        int32_t indices[2] = {0, 1};
        MIXROW rows[1] = {{0, -1}};
        int32_t mixtures_of_model[1] = {0};
        int32_t* maps[2] = {nullptr, nullptr};
        int32_t* variable_rows[2] = {nullptr, nullptr};
    };

    static void attach_mixture(PROCSTATE* ps, Records& r) {
        r.mix.flags = MIXFLAG_LIST_SETUP | MIXFLAG_LIST_ESTIMATES;
        r.mix.number = 1;
        r.mix.component_count = r.mix.component_model_count = 2;
        r.mix.model_numbers = r.numbers;
        r.mix.model_indices = r.indices;
        r.mix.proportions = r.weights;
        r.mix.start_values = r.starts;
        r.mix.rows = r.rows;
        r.mix.row_count = 1;
        ps->mixtures = &r.mix;
        ps->mixture_count = 1;
    }

    static void link_mixture(PROCSTATE* ps, Records& r) {
        ASSERT_EQ(ps->group_count, 2);
        ASSERT_EQ(ps->model_count, 2);
        GROUPREC& g = ps->groups[0];
        r.maps[0] = pelox::languages::group_moment_maps(ps->groups[0])[0];
        r.maps[1] = pelox::languages::group_moment_maps(ps->groups[1])[0];
        r.variable_rows[1] = ps->groups[1].model_map;
        g.data_blocks[1] = r.maps;
        g.component_maps = r.variable_rows;
        g.model = nullptr;
        g.mixture = &r.mix;
        ps->group_count = 1;
        for (int k = 0; k < 2; ++k) {
            MODELREC& m = ps->models[k];
            ASSERT_EQ(m.number, r.numbers[k]);
            m.linked = 0;
            m.group_count = 0;
            m.mixture_component = 1;
            m.mixtures = r.mixtures_of_model;
            m.mixture_count = 1;
        }
    }

    // The group's data as the data passes leave a fitted group's, with its
    // means; then what a group that a mixture fits has besides: no model,
    // its cases and their matrix.
    static void read_mixture_group(PROCSTATE* ps) {
        prepare_groups(ps);
        GROUPREC& g = ps->groups[0];
        g.has_model = 0;
        g.n_cases = g.nobs;
        g.case_matrix = g.weight_matrix + 1;
        ASSERT_EQ(pelox::zma::zmaallo(g.case_matrix, kCaseCount, kVars, 'r'), 0);
        double* stored = pelox::zma::zmawrit(g.case_matrix);
        for (int i = 0; i < kCaseCount; ++i)
            for (int j = 0; j < kVars; ++j) stored[i * kVars + j] = cases_[i][j];
        pelox::zma::zmakey(g.case_matrix, 'p');
    }

    // Runs kProgram's step as a mixture step; `inspect` sees the state
    // after the estimation phase.
    host::StepResult run_mixture_step(std::function<void(PROCSTATE*)> inspect) {
        inspect_step_ = std::move(inspect);
        return run(kProgram, [](PROCSTATE* ps) {
            Records records;
            attach_mixture(ps, records);
            run_parameter_table_phase(ps);
            ASSERT_EQ(records.weights[0].index, index_of(ps, "w1"));
            ASSERT_EQ(records.weights[1].index, index_of(ps, "w2"));
            link_mixture(ps, records);
            read_mixture_group(ps);
            pelox::datasets::define_output_datasets(ps);
            pelox::frame::run_optimization(ps, pelox::datasets::ByGroupPass::first);
            pelox::datasets::finish_output_datasets(ps);
            if (inspect_step_) inspect_step_(ps);
            ps->mixtures = nullptr;
            ps->mixture_count = 0;
        });
    }

    void SetUp() override {
        RunTest::SetUp();
        cases_ = mixture_cases();
        data_set("mix", csv_of(cases_));
    }

    nlohmann::json document() const {
        const host::output::Document* doc = host_.output().latest_document();
        return doc != nullptr ? host::output::render_json(*doc) : nlohmann::json();
    }
    static const nlohmann::json* table(const nlohmann::json& doc, const std::string& name) {
        for (const auto& o : doc["objects"])
            if (o.value("type", "") == "table" && o.value("name", "") == name) return &o;
        return nullptr;
    }
    static int column(const nlohmann::json& t, const std::string& name) {
        for (size_t k = 0; k < t["columns"].size(); ++k)
            if (t["columns"][k]["name"] == name) return static_cast<int>(k);
        return -1;
    }
    // The Fit table's value of an index code.
    static double fit_value(const nlohmann::json& doc, int code) {
        const nlohmann::json* t = table(doc, "Fit");
        if (t == nullptr) return NAN;
        const int c = column(*t, "IndexCode"), v = column(*t, "FitValue");
        for (const auto& row : (*t)["rows"])
            if (row[c].get<double>() == code && row[v].is_number()) return row[v].get<double>();
        return NAN;
    }

    // The rows of the estimates data set: _TYPE_, _NAME_ and the numbers.
    struct EstRow {
        std::string type, name;
        std::vector<double> values;  // _RHS_, then the parameters
    };
    std::vector<EstRow> estimates_rows(std::vector<std::string>* header) const {
        std::ifstream in(work_ + "/est.csv");
        std::vector<EstRow> rows;
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            std::stringstream ss(line);
            std::string cell;
            while (std::getline(ss, cell, ',')) cells.push_back(cell);
            if (first) {
                *header = cells;
                first = false;
                continue;
            }
            EstRow r;
            r.type = cells.size() > 0 ? cells[0] : "";
            r.name = cells.size() > 1 ? cells[1] : "";
            for (size_t k = 2; k < cells.size(); ++k)
                r.values.push_back(cells[k].empty() || cells[k] == "." ? NAN : std::stod(cells[k]));
            rows.push_back(r);
        }
        return rows;
    }

    // The mixture's parameters in the point x of the step's parameters.
    static MixtureParameters parameters_of(PROCSTATE* ps, const double* x) {
        auto at = [&](const std::string& name) { return x[index_of(ps, name)]; };
        MixtureParameters m{};
        m.w[0] = at("w1");
        m.w[1] = at("w2");
        for (int j = 0; j < kVars; ++j) {
            const std::string n = std::to_string(j + 1);
            m.mean[0][j] = at("a" + n);
            m.mean[1][j] = at("b" + n);
            m.variance[j] = at("v" + n);
        }
        return m;
    }

    // The standard errors of the 14 parameters from the closed-form -2 ln L
    // at the estimates: its Hessian by second central differences in the parameters
    // with w2 = 1 - w1 (steps of 1e-4 of each size), and the square roots
    // of the diagonal of its half's inverse (w2's that of w1).
    static std::vector<double> reduced_standard_errors(PROCSTATE* ps) {
        std::vector<double> x(ps->parm_values, ps->parm_values + 14);
        const int w1 = index_of(ps, "w1"), w2 = index_of(ps, "w2");
        std::vector<int> free;
        for (int i = 0; i < 14; ++i)
            if (i != w2) free.push_back(i);
        auto f = [&](std::vector<double> at) {
            at[w2] = 1.0 - at[w1];
            return minus_two_log_likelihood(cases_, parameters_of(ps, at.data()));
        };
        const int r = static_cast<int>(free.size());
        std::vector<double> h(static_cast<size_t>(r) * (r + 1) / 2);
        auto step = [&](int i) { return 1e-4 * std::max(1.0, std::fabs(x[free[i]])); };
        for (int i = 0; i < r; ++i)
            for (int j = 0; j <= i; ++j) {
                double sum = 0.0;
                for (const int si : {1, -1})
                    for (const int sj : {1, -1}) {
                        std::vector<double> at = x;
                        at[free[i]] += si * step(i);
                        at[free[j]] += sj * step(j);
                        sum += si * sj * f(at);
                    }
                h[i * (i + 1) / 2 + j] = 0.5 * sum / (4.0 * step(i) * step(j));
            }
        double det[2];
        EXPECT_EQ(pelox::numeric::invert_packed_spd(r, 0.0, det, h.data()), 0);
        std::vector<double> se(14);
        for (int i = 0; i < r; ++i) se[free[i]] = std::sqrt(h[i * (i + 1) / 2 + i]);
        se[w2] = se[w1];
        return se;
    }

    static inline Cases cases_;
    static inline std::function<void(PROCSTATE*)> inspect_step_;
};

TEST_F(MixtureStep, FitsTheNormalMixtureThroughTheOrdinaryPath) {
    bool inspected = false;
    const host::StepResult r = run_mixture_step([&](PROCSTATE* ps) {
        inspected = true;
        // 4 variances, 2 x 4 means and the 2 weights, which their mixture's
        // equality row holds to a sum of 1.
        ASSERT_EQ(ps->indep_parm_count, 14);
        EXPECT_FALSE(opt_on(ps->options, procopt::kOptFailed)) << log_text();
        const MixtureParameters est = parameters_of(ps, ps->parm_values);
        EXPECT_NEAR(est.w[0] + est.w[1], 1.0, tol::kMatrixChain);
        // The components found are the ones the cases come from.
        EXPECT_NEAR(est.w[0], kFirstWeight, 0.1);
        for (int j = 0; j < kVars; ++j) {
            EXPECT_NEAR(est.mean[0][j], kMeans[0][j], 0.3) << j;
            EXPECT_NEAR(est.mean[1][j], kMeans[1][j], 0.3) << j;
        }

        // The fit summary: -2 ln L (its chi-square, the objective at the
        // estimates times N, less the normal densities' N p ln 2 pi) and
        // df = p(p+3)/2 moments less 14 parameters and one restriction.
        const nlohmann::json doc = document();
        const double chi_square = fit_value(doc, 203);
        const double expected = minus_two_log_likelihood(cases_, est);
        EXPECT_NEAR(chi_square + kCaseCount * kVars * std::log(2.0 * std::numbers::pi), expected,
                    tol::kOutputRelation * std::fabs(expected))
            << log_text();
        EXPECT_EQ(fit_value(doc, 204), 14 - (14 - 1));

        // The gradient of the objective that the run minimized, as the
        // step's records hand it over, at a point off the estimates.
        pelox::evaluate::ObjectiveContext ctx;
        ASSERT_EQ(pelox::evaluate::build_objective_context(ps, ctx), pelox::evaluate::OBJ_OK);
        // -2 sum ln f can be negative: the optimizer's rule for criteria
        // that cannot is not for it.
        EXPECT_FALSE(pelox::evaluate::value_least_zero(ctx));
        std::vector<double> x(ps->parm_values, ps->parm_values + 14);
        for (size_t k = 0; k < x.size(); ++k) x[k] += 0.05 * (k % 3 == 0 ? 1.0 : -1.0);
        auto value = [&](const std::vector<double>& at) {
            ctx.want_gradient = false;
            EXPECT_EQ(pelox::evaluate::evaluate_objective(ctx, at.data()), 0);
            return ctx.objective_value;
        };
        EXPECT_NEAR(value(x) * kCaseCount + kCaseCount * kVars * std::log(2.0 * std::numbers::pi),
                    minus_two_log_likelihood(cases_, parameters_of(ps, x.data())),
                    tol::kMatrixChain * std::fabs(expected));
        ctx.want_gradient = true;
        ASSERT_EQ(pelox::evaluate::evaluate_objective(ctx, x.data()), 0);
        const std::vector<double> gradient(ctx.gradient.begin(), ctx.gradient.begin() + 14);
        expect_gradient("mixture step", value, x, gradient, {});

        // The standard errors: the inverse of half the Hessian of -2 ln L
        // in the 13 parameters that the weights' row leaves free (w2 = 1 -
        // w1), by second differences of the closed form, against those of
        // the run, which forms the Hessian from differences of the
        // objective's gradient.
        ASSERT_NE(ps->parm_stderr, nullptr);
        const std::vector<double> se = reduced_standard_errors(ps);
        for (int i = 0; i < 14; ++i)
            EXPECT_NEAR(ps->parm_stderr[i], se[i], kSecondDifferences * se[i])
                << str(ps->parm_names[i]);

        // The mixture table shows the estimated weights.
        const nlohmann::json* mixture = table(doc, "MixtureResults");
        ASSERT_NE(mixture, nullptr) << log_text();
        const int e = column(*mixture, "Estimate");
        ASSERT_EQ((*mixture)["rows"].size(), 2u);
        EXPECT_EQ((*mixture)["rows"][0][e].get<double>(), est.w[0]);
        EXPECT_EQ((*mixture)["rows"][1][e].get<double>(), est.w[1]);
    });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(inspected) << log_text();

    // The estimates data set writes the weights' row as it writes every
    // equality row: counted among the active constraints, numbered 1 in
    // the multipliers' rows.
    std::vector<std::string> header;
    const std::vector<EstRow> rows = estimates_rows(&header);

    ASSERT_FALSE(rows.empty()) << log_text();
    auto column_of = [&](const std::string& name) {
        for (size_t k = 2; k < header.size(); ++k)
            if (header[k] == name) return static_cast<int>(k - 2);
        return -1;
    };
    const int rhs = column_of("_RHS_"), w1 = column_of("w1"), w2 = column_of("w2"),
              a1 = column_of("a1");
    ASSERT_GE(rhs, 0);
    int equality_rows = 0, information_rows = 0;
    bool nactlc = false, lec_num = false;
    for (const EstRow& row : rows) {
        // The information matrix, half the Hessian the standard errors
        // came from: positive on its diagonal.
        if (row.type == "INFORMAT") {
            const int i = static_cast<int>(row.values[rhs]);
            EXPECT_GT(row.values[rhs + i], 0.0) << row.name;
            ++information_rows;
        }
        if (row.type == "EQ") {
            ++equality_rows;
            EXPECT_EQ(row.name, "ACTLC");
            EXPECT_EQ(row.values[rhs], 1.0);
            EXPECT_EQ(row.values[w1], 1.0);
            EXPECT_EQ(row.values[w2], 1.0);
            EXPECT_EQ(row.values[a1], 0.0);
        }
        if (row.type == "NACTLC") nactlc = row.values[w1] >= 1.0;
        if (row.type == "LAGM LC" && row.name == "LEC_NUM") lec_num = row.values[rhs + 1] == 1.0;
    }
    EXPECT_EQ(equality_rows, 1);
    EXPECT_EQ(information_rows, 14);
    EXPECT_TRUE(nactlc);
    EXPECT_TRUE(lec_num);
}

}  // namespace
}  // namespace pelox::test
