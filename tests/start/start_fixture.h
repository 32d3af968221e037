// Fixtures of the start-value tests: RAM models built by hand with their
// start-value work sets, the models several tests share, and a step of the
// stand-in host (or a bare step state) to run the routines in.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/data/missing.h"
#include "host/services/arena.h"
#include "packed_index.h"
#include "start/initial_estimates.h"
#include "start/latent_levels.h"
#include "start/start_methods.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/frame/frame_fixture.h"

// Outcomes in failure messages by their names.
inline void PrintTo(pelox::start::StartOutcome outcome, std::ostream* os) {
    *os << pelox::start::start_outcome_name(outcome);
}
inline void PrintTo(pelox::start::LoadingOutcome outcome, std::ostream* os) {
    *os << pelox::start::loading_outcome_name(outcome);
}
inline void PrintTo(pelox::start::UniqueVarianceOutcome outcome, std::ostream* os) {
    *os << pelox::start::unique_variance_outcome_name(outcome);
}

namespace latenttest {

using pelox::get_packed_index;

// The start-value work set of one RAM model.
struct WorkSet {
    evaltest::RamModel rm;
    std::array<std::vector<double>, RAM_BLOCK_COUNT> starts;
    std::vector<double> moments;  // packed, order n
    std::vector<int32_t> positions, flags;
    std::vector<double> working;
    pelox::start::STARTRESULT result{};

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
    // One latent-variable start method on w inside a step; its status.
    int run_primary(WorkSet& w) {
        int rc = -99;
        in_step([&] {
            rc = pelox::start::estimate_latent_starts_primary(&w.rm.form, w.moments.data(),
                                                              w.positions.data(), w.flags.data(),
                                                              w.working.data(), &w.result);
        });
        return rc;
    }
    int run_fallback(WorkSet& w) {
        int rc = -99;
        in_step([&] {
            rc = pelox::start::estimate_latent_starts_fallback(&w.rm.form, w.moments.data(),
                                                               w.positions.data(), w.flags.data(),
                                                               w.working.data(), &w.result);
        });
        return rc;
    }
    // The task allocator's allocations of one latent-variable method
    // refused one at a time, the first, the second, ... up to the last of a
    // generous bound: every run stops the step as out of memory, or ends
    // with slot 9 set (what the method found before memory ran short kept),
    // or ends normally with finite proposals; none leaves a block behind.
    // Some run must reach the method's own shortage, and the last must
    // refuse nothing and give the answer of the run without refusals.
    using LatentMethod = int (*)(RAMFORM*, double*, const int32_t*, int32_t*, double*,
                                 pelox::start::STARTRESULT*);
    void expect_refused_blocks_end_cleanly(const std::function<void(WorkSet&)>& make,
                                           LatentMethod method) {
        constexpr int64_t kRefusals = 400;
        auto run = [&](WorkSet& w, int64_t nth) {
            int rc = -99;
            const auto r = in_step([&] {
                task_arena().fail_allocation(nth);
                rc = method(&w.rm.form, w.moments.data(), w.positions.data(), w.flags.data(),
                            w.working.data(), &w.result);
                task_arena().fail_allocation(0);
            });
            return std::pair{rc, r};
        };
        WorkSet base;
        make(base);
        ASSERT_EQ(run(base, 0).first, 0);
        bool reached_method = false;
        for (int64_t nth = 1; nth <= kRefusals; ++nth) {
            WorkSet w;
            make(w);
            const auto [rc, r] = run(w, nth);
            EXPECT_EQ(r.leaked_blocks, 0u) << nth;
            const bool answered = rc == 0 && same_starts(w, base);
            if (r.rc == RC_MEMORY) {
                EXPECT_EQ(rc, -99) << nth;  // the stop ended the method
            } else if (w.result.slot[pelox::start::START_NO_MEMORY] != 0) {
                EXPECT_EQ(r.rc, 0) << nth;
                reached_method = true;
            } else {
                // A block the method can do without (the inverse behind the
                // unique deviations) gives another start, never a bad one.
                EXPECT_EQ(r.rc, 0) << nth;
                EXPECT_TRUE(finite_starts(w)) << nth;
            }
            if (nth == kRefusals) {
                EXPECT_TRUE(answered) << "bound too small";
            }
        }
        EXPECT_TRUE(reached_method);
    }

    static inline std::function<void()> body_;
    static void call_body(PROCSTATE*) { body_(); }

  private:
    pelox::host::Arena& task_arena() {
        return *static_cast<pelox::host::Arena*>(host_.ctx()->task->allocator->impl);
    }
    static bool finite_starts(const WorkSet& w) {
        for (const auto& block : w.starts)
            for (double x : block)
                if (!is_missing(x) && !std::isfinite(x)) return false;
        return true;
    }
    // The proposals of two runs, bit for bit (missing ones alike).
    static bool same_starts(const WorkSet& a, const WorkSet& b) {
        for (int block = 0; block < RAM_BLOCK_COUNT; ++block) {
            if (a.starts[block].size() != b.starts[block].size()) return false;
            for (size_t k = 0; k < a.starts[block].size(); ++k) {
                const double x = a.starts[block][k], y = b.starts[block][k];
                if (is_missing(x) ? !is_missing(y) : (is_missing(y) || x != y)) return false;
            }
        }
        return true;
    }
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

// One factor measured by k indicators (endogenous, observed), every loading
// free but the one of indicator first_fixed (fixed at 1), free unique
// variances and a free factor variance.  Parameters: the free loadings in
// indicator order, then the unique variances, then the factor variance.
inline void one_factor(evaltest::RamModel& rm, int k, int first_fixed = -1) {
    rm.u = k;
    rm.m = 1;
    rm.endo_obs = k;
    int parm = 0;
    for (int i = 0; i < k; ++i) {
        if (i == first_fixed)
            rm.fix(RAM_GAMMA, i, 0, 1.0);
        else
            rm.parm(RAM_GAMMA, parm++, i, 0);
    }
    for (int i = 0; i < k; ++i) rm.parm(RAM_PDD, parm++, i, i);
    rm.parm(RAM_PII, parm++, 0, 0);
    rm.build();
}

// F -> x1 alone: a free loading (parameter 0), a free unique variance
// (parameter 1), the factor variance fixed at 1.
inline void lone_indicator(evaltest::RamModel& rm) {
    rm.u = 1;
    rm.m = 1;
    rm.endo_obs = 1;
    rm.parm(RAM_GAMMA, 0, 0, 0);
    rm.parm(RAM_PDD, 1, 0, 0);
    rm.fix(RAM_PII, 0, 0, 1.0);
    rm.build();
}

// y <- x, both observed, the path free (parameter 0): no latent variable.
inline void observed_regression(evaltest::RamModel& rm) {
    rm.u = 1;
    rm.m = 1;
    rm.endo_obs = 1;
    rm.exo_obs = 1;
    rm.parm(RAM_GAMMA, 0, 0, 0);
    rm.build();
}

// x1 <- F1, F2 and nothing else (loadings parameters 0 and 1): one
// indicator for two factors.
inline void two_factors_one_indicator(evaltest::RamModel& rm) {
    rm.u = 1;
    rm.m = 2;
    rm.endo_obs = 1;
    rm.parm(RAM_GAMMA, 0, 0, 0);
    rm.parm(RAM_GAMMA, 1, 0, 1);
    rm.build();
}

// G -> F1, F2, F3 (first fixed 1); Fj -> three indicators each (first
// fixed 1), x1..x9 then F1..F3 endogenous, G exogenous.  Parameters: the
// free first-order loadings 0-5, the free second-order ones 6-7, the unique
// variances and disturbances 8-19, the variance of G 20.
inline void second_order_model(evaltest::RamModel& rm) {
    rm.u = 12;
    rm.m = 1;
    rm.endo_obs = 9;
    int parm = 0;
    for (int i = 0; i < 9; ++i) {
        if (i % 3 == 0)
            rm.fix(RAM_B, i, 9 + i / 3, 1.0);
        else
            rm.parm(RAM_B, parm++, i, 9 + i / 3);
    }
    rm.fix(RAM_GAMMA, 9, 0, 1.0);
    rm.parm(RAM_GAMMA, parm++, 10, 0);
    rm.parm(RAM_GAMMA, parm++, 11, 0);
    for (int i = 0; i < 12; ++i) rm.parm(RAM_PDD, parm++, i, i);
    rm.parm(RAM_PII, parm++, 0, 0);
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

namespace pelox::test {

inline double na() { return missing_value(); }

// A RAM model with its work set.
struct StartModel {
    evaltest::RamModel rm;
    std::array<std::vector<double>, RAM_BLOCK_COUNT> starts;
    std::vector<int32_t> positions;
    std::vector<int32_t> flags;
    std::vector<double> moments;  // packed, order n, all missing at first
    std::vector<double> working;
    pelox::start::STARTRESULT result{};

    int n() const { return rm.u + rm.m; }
    // Builds the form, hangs the proposal arrays on it and maps the positions.
    void build(int parm_count) {
        rm.build();
        rm.form.model = &rm.model;
        for (int b = 0; b < RAM_BLOCK_COUNT; ++b) {
            starts[b].assign(std::max<size_t>(rm.parms[b].size(), 1), na());
            rm.form.entry_starts[b] = starts[b].data();
        }
        positions.assign(n(), -1);
        pelox::start::fill_position_map(rm.form, positions.data());
        flags.assign(n(), 0);
        moments.assign(static_cast<size_t>(n()) * (n() + 1) / 2, na());
        working.assign(parm_count, na());
    }
    // Moment of two model variables.
    double& m(int a, int b) {
        const int i = positions[a], j = positions[b];
        return moments[i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i];
    }
    double* start(int block, int k) { return &starts[block][k]; }
};

// Step state for the routines that take pools or read the step.
class StartKernelTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        ps = bare_procstate();
    }
    PROCSTATE* ps = nullptr;
};

}  // namespace pelox::test
