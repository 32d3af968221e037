// One ML objective-plus-gradient evaluation of confirmatory factor models:
// the Holzinger-Swineford (1939) three-factor model on its nine tests, and
// a 60-variable, 6-factor model on simulated data.  The contexts are built
// in-process as the evaluation tests build them (a RAM form with its model
// record, the group's packed S and ln|S|).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "evaluate/objective.h"
#include "numeric/cholesky_packed.h"
#include "tests/evaluate/eval_fixture.h"

using pelox::evaluate::evaluate_objective;
using pelox::evaluate::OBJ_OK;
using pelox::evaluate::ObjectiveContext;
using pelox::evaluate::ObjectiveGroup;

namespace {

using evaltest::RamModel;

// A factor model: `factors` correlated factors with `per_factor` indicators
// each, the first loading of each fixed at 1.  Parameters in this order:
// the free loadings, the error variances, then the factor variances and
// covariances (packed lower triangle).
struct FactorModel {
    RamModel rm;
    std::vector<int32_t> map;
    int parameters = 0;
};

std::unique_ptr<FactorModel> factor_model(int factors, int per_factor) {
    auto fm = std::make_unique<FactorModel>();
    RamModel& rm = fm->rm;
    const int p = factors * per_factor;
    rm.u = p;
    rm.m = factors;
    rm.endo_obs = p;
    rm.exo_obs = 0;
    int k = 0;
    for (int f = 0; f < factors; ++f) {
        rm.fix(RAM_GAMMA, f * per_factor, f, 1.0);
        for (int i = 1; i < per_factor; ++i) rm.parm(RAM_GAMMA, k++, f * per_factor + i, f);
    }
    for (int i = 0; i < p; ++i) rm.parm(RAM_PDD, k++, i, i);
    for (int f = 0; f < factors; ++f)
        for (int g = 0; g <= f; ++g) rm.parm(RAM_PII, k++, f, g);
    rm.build();
    fm->map = evaltest::identity_map(rm.sizes(), false);
    fm->parameters = k;
    return fm;
}

// Packed covariances (divisor N - 1) of the rows.
std::vector<double> covariances(const std::vector<std::vector<double>>& rows) {
    const size_t p = rows.front().size();
    const double n = static_cast<double>(rows.size());
    std::vector<double> mean(p, 0.0), s(p * (p + 1) / 2, 0.0);
    for (const auto& r : rows)
        for (size_t i = 0; i < p; ++i) mean[i] += r[i] / n;
    for (const auto& r : rows)
        for (size_t i = 0; i < p; ++i)
            for (size_t j = 0; j <= i; ++j)
                s[i * (i + 1) / 2 + j] += (r[i] - mean[i]) * (r[j] - mean[j]) / (n - 1);
    return s;
}

struct Problem {
    std::unique_ptr<FactorModel> fm;
    std::vector<double> s, values;
    ObjectiveContext ctx;
};

// The context of one group with sample covariances s over `count` cases.
std::unique_ptr<Problem> problem(std::unique_ptr<FactorModel> fm, std::vector<double> s,
                                 std::vector<double> values, double count) {
    auto pr = std::make_unique<Problem>();
    pr->fm = std::move(fm);
    pr->s = std::move(s);
    pr->values = std::move(values);
    const int p = pr->fm->rm.u;
    std::vector<double> inv = pr->s;
    double det[2];
    if (pelox::numeric::invert_packed_spd(p, 0.0, det, inv.data()) != 0) return nullptr;
    ObjectiveContext& ctx = pr->ctx;
    ctx.method = METHOD_ML;
    ctx.parameter_count = ctx.free_parameter_count = pr->fm->parameters;
    ctx.models.push_back(&pr->fm->rm.model);
    ObjectiveGroup g;
    g.p = p;
    g.s = pr->s.data();
    g.log_det_s = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    g.weight_count = count - 1;
    g.index_map = pr->fm->map.data();
    ctx.groups.push_back(g);
    ctx.total_count = count - 1;
    ctx.want_gradient = true;
    return pr;
}

// The nine tests of the example data, and the model at rounded published
// ML estimates (loadings 0.554 0.729, 1.113 0.926, 1.180 1.082; error
// variances; factor variances 0.809 0.979 0.384 and covariances).
std::unique_ptr<Problem> holzinger_swineford() {
    std::ifstream in(std::string(PELOX_SOURCE_DIR) + "/examples/data/holzinger_swineford_1939.csv");
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string cell;
        std::vector<double> v;
        while (std::getline(ss, cell, ',')) v.push_back(std::stod(cell));
        if (v.size() == 9) rows.push_back(v);
    }
    if (rows.size() != 301) return nullptr;
    std::vector<double> values = {0.554, 0.729, 1.113, 0.926, 1.180, 1.082, 0.549,
                                  1.134, 0.844, 0.371, 0.446, 0.356, 0.799, 0.488,
                                  0.566, 0.809, 0.408, 0.979, 0.262, 0.173, 0.384};
    return problem(factor_model(3, 3), covariances(rows), values, static_cast<double>(rows.size()));
}

// 1,000 cases drawn from a 6-factor model with 10 indicators per factor
// (loadings 0.6 ... 1.0, error variances 0.5, factor correlations 0.3);
// the objective is evaluated at those population values.
std::unique_ptr<Problem> sixty_variables() {
    constexpr int kFactors = 6, kPer = 10, kCases = 1000;
    auto fm = factor_model(kFactors, kPer);
    std::vector<double> loading(kFactors * kPer);
    for (int i = 0; i < kFactors * kPer; ++i)
        loading[i] = i % kPer == 0 ? 1.0 : 0.6 + 0.4 * (i % kPer) / kPer;
    std::mt19937_64 gen(1939);
    std::normal_distribution<double> z;
    // Factor scores with correlation 0.3: a common part and a unique part.
    const double common = std::sqrt(0.3), unique = std::sqrt(0.7);
    std::vector<std::vector<double>> rows(kCases, std::vector<double>(kFactors * kPer));
    for (auto& r : rows) {
        const double c = z(gen);
        double f[kFactors];
        for (double& v : f) v = common * c + unique * z(gen);
        for (int i = 0; i < kFactors * kPer; ++i)
            r[i] = loading[i] * f[i / kPer] + std::sqrt(0.5) * z(gen);
    }
    std::vector<double> values;
    for (int i = 0; i < kFactors * kPer; ++i)
        if (i % kPer != 0) values.push_back(loading[i]);
    for (int i = 0; i < kFactors * kPer; ++i) values.push_back(0.5);
    for (int f = 0; f < kFactors; ++f)
        for (int g = 0; g <= f; ++g) values.push_back(f == g ? 1.0 : 0.3);
    return problem(std::move(fm), covariances(rows), values, kCases);
}

void run(benchmark::State& state, Problem* pr) {
    if (pr == nullptr) {
        state.SkipWithError("the problem could not be set up");
        return;
    }
    evaltest::TrapsOn traps;
    for (auto _ : state) {
        if (evaluate_objective(pr->ctx, pr->values.data()) != OBJ_OK) {
            state.SkipWithError("the objective could not be evaluated");
            break;
        }
        benchmark::DoNotOptimize(pr->ctx.gradient.data());
    }
    state.counters["parameters"] = pr->ctx.parameter_count;
    state.counters["F"] = pr->ctx.objective_value;
}

void BM_MlHolzingerSwineford3Factors(benchmark::State& state) {
    static std::unique_ptr<Problem> pr = holzinger_swineford();
    run(state, pr.get());
}

void BM_Ml60Variables6Factors(benchmark::State& state) {
    static std::unique_ptr<Problem> pr = sixty_variables();
    run(state, pr.get());
}

BENCHMARK(BM_MlHolzingerSwineford3Factors)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ml60Variables6Factors)->Unit(benchmark::kMicrosecond);

}  // namespace
