// Fixture of the latent-variable start-method tests: a RAM model built by
// hand (indicators endogenous and observed first), its start-value work set,
// and a step of the stand-in host to run the methods in.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/missing.h"
#include "packed_index.h"
#include "start/latent_levels.h"
#include "start/start_methods.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/frame/frame_fixture.h"

namespace latenttest {

using pelox::get_packed_index;

// The start-value work set of one RAM model.
struct WorkSet {
    evaltest::RamModel rm;
    std::array<std::vector<double>, RAM_BLOCK_COUNT> starts;
    std::vector<double> moments;  // packed, order n
    std::vector<int32_t> positions, flags;
    std::vector<double> working;
    STARTRESULT result{};

    int n() const { return rm.u + rm.m; }
    int observed() const { return rm.endo_obs + rm.exo_obs; }
    // Call after rm.build(): s is the packed covariance matrix of the
    // observed variables (positions 0 .. observed - 1, model order);
    // `covariances` is the model's covariance-analysis flag.
    void prepare(const std::vector<double>& s, bool covariances = true) {
        rm.model.covariance_analysis = covariances ? 1 : 0;
        rm.form.model = &rm.model;
        for (int b = 0; b < RAM_BLOCK_COUNT; ++b) {
            starts[b].assign(ram_block(rm.form, b).parm_count + 1, missing_value());
            rm.form.entry_starts[b] = starts[b].data();
        }
        const int N = n(), q = observed();
        moments.assign(N * (N + 1) / 2, missing_value());
        for (int i = 0; i < q; ++i)
            for (int j = 0; j <= i; ++j)
                moments[get_packed_index(i, j)] = s[get_packed_index(i, j)];
        positions.resize(N);
        for (int i = 0; i < N; ++i) positions[i] = i;
        flags.assign(N, 0);
        for (int i = 0; i < q; ++i) flags[i] = 1;
        working.assign(rm.nparm, missing_value());
    }
    double moment(int i, int j) const { return moments[get_packed_index(i, j)]; }
    // The proposal for the k-th free entry of a block.
    double start(int block, int k) const { return starts[block][k]; }
};

// Runs test bodies inside a step of the stand-in host, the way module code runs.
class LatentStartTest : public pelox::test::FrameTest {
  protected:
    pelox::host::StepResult in_step(std::function<void()> body) {
        body_ = std::move(body);
        return run_step(&call_body);
    }
    static inline std::function<void()> body_;
    static void call_body(PROCSTATE*) { body_(); }
};

// The nine ability tests of the Holzinger-Swineford (1939) data: the
// covariance matrix (divisor N - 1), packed.
inline std::vector<double> holzinger_covariances() {
    const std::vector<std::vector<double>> rows =
        pelox::test::read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    const double N = static_cast<double>(rows.size());
    std::array<double, 9> mean{};
    for (const auto& r : rows)
        for (int i = 0; i < 9; ++i) mean[i] += r[i] / N;
    std::vector<double> s(45, 0.0);
    for (const auto& r : rows)
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j <= i; ++j)
                s[get_packed_index(i, j)] += (r[i] - mean[i]) * (r[j] - mean[j]) / (N - 1);
    return s;
}

// The three-factor model of those tests: visual -> x1-x3, textual -> x4-x6,
// speed -> x7-x9, first loadings fixed at 1, free unique variances, free
// factor variances and covariances.  Parameters: loadings 0-5 (x2, x3, x5,
// x6, x8, x9), unique variances 6-14, factor (co)variances 15-20.
inline void holzinger_model(evaltest::RamModel& rm) {
    rm.u = 9;
    rm.m = 3;
    rm.endo_obs = 9;
    rm.exo_obs = 0;
    int parm = 0;
    for (int f = 0; f < 3; ++f) {
        rm.fix(RAM_GAMMA, 3 * f, f, 1.0);
        rm.parm(RAM_GAMMA, parm++, 3 * f + 1, f);
        rm.parm(RAM_GAMMA, parm++, 3 * f + 2, f);
    }
    for (int i = 0; i < 9; ++i) rm.parm(RAM_PDD, parm++, i, i);
    for (int f = 0; f < 3; ++f)
        for (int g = 0; g <= f; ++g) rm.parm(RAM_PII, parm++, f, g);
    rm.build();
}

// Dense helpers for the reference values.
using Matrix = std::vector<std::vector<double>>;
inline Matrix inverse(Matrix a) {
    const size_t n = a.size();
    Matrix inv(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        std::swap(inv[c], inv[p]);
        const double d = a[c][c];
        for (size_t j = 0; j < n; ++j) a[c][j] /= d, inv[c][j] /= d;
        for (size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (size_t j = 0; j < n; ++j) a[r][j] -= f * a[c][j], inv[r][j] -= f * inv[c][j];
        }
    }
    return inv;
}

}  // namespace latenttest
