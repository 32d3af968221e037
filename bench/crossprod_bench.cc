// The moment pass's cross-products over blocks of observations (64 on the
// calling thread, larger ones on the worker-thread pool), next to the BLAS rank-k
// update (DSYRK) of the same rows x variables matrix.
//
// The source matrix stands in for the data set: the reader copies each
// block out of memory (with the missing-value test the data-set reader
// makes), so the figures are those of the summing, not of CSV parsing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "core/data/missing.h"
#include "data/crossprod_kernels.h"
#include "data/thread_pool.h"
#include "data/zacorr.h"
#include "frame/module_records.h"
#include "host/step/host.h"

using pelox::data::POOL_OK;
using pelox::data::run_thread_pool;
using pelox::data::zacorr_add_block;
using pelox::data::zacorr_threaded_block_rows;

extern "C" {
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc);
void openblas_set_num_threads(int n);
}

namespace {

// Rows of a block: 64 on the calling thread; a worker thread gets what the
// moment pass gives it (zacorr_threaded_block_rows).
constexpr int kBlockRows = 64;
int block_rows_for(int vars, int threads) {
    return threads == 1 ? kBlockRows : zacorr_threaded_block_rows(vars);
}

// A rows x variables matrix stored column by column, filled once per size.
const std::vector<double>& source(int rows, int vars) {
    static std::map<std::pair<int, int>, std::vector<double>> cache;
    auto& m = cache[{rows, vars}];
    if (m.empty()) {
        std::mt19937_64 gen(20261214);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        m.resize(static_cast<size_t>(rows) * vars);
        // Correlated columns around a mean of 50, like test scores.
        for (int j = 0; j < rows; ++j) {
            const double common = u(gen);
            for (int k = 0; k < vars; ++k)
                m[static_cast<size_t>(k) * rows + j] = 50.0 + 10.0 * (common + u(gen));
        }
    }
    return m;
}

// The shared reading position of one pass.
struct Feed {
    const double* x = nullptr;
    int rows = 0;
    int next = 0;
};
Feed g_feed;

// Fills the record's block with the next (up to) vecsize rows, as the moment
// pass's reader does: column by column, rows with a missing value left out,
// the shift taken from the first accepted row.
int read_block_from_memory(void* arg, int* out) {
    auto* rec = static_cast<SSCPTHREAD*>(arg);
    const int n = rec->nvars;
    const int take = std::min(rec->vecsize, g_feed.rows - g_feed.next);
    int kept = 0;
    for (int j = g_feed.next; j < g_feed.next + take; ++j) {
        bool missing = false;
        for (int k = 0; k < n && !missing; ++k)
            missing = is_missing(g_feed.x[static_cast<size_t>(k) * g_feed.rows + j]);
        rec->nobs_read += 1;
        if (missing) {
            rec->nobs_missing += 1;
            continue;
        }
        for (int k = 0; k < n; ++k)
            rec->block[static_cast<long>(k) * rec->vecsize + kept] =
                g_feed.x[static_cast<size_t>(k) * g_feed.rows + j];
        if (*rec->shift_pending) {
            *rec->shift_pending = 0;
            for (int k = 0; k < n; ++k)
                rec->shift[k] = rec->block[static_cast<long>(k) * rec->vecsize + kept];
        }
        ++kept;
    }
    rec->block_rows = kept;
    rec->nobs_used += kept;
    g_feed.next += take;
    *out = g_feed.next >= g_feed.rows ? -1 : 0;
    return 0;
}

// One summing record per thread with buffers of its own.
struct Records {
    int n = 0;
    int block_rows = kBlockRows;
    int32_t shift_pending = 1;
    std::vector<double> shift;
    std::vector<std::vector<double>> blocks, sums, sscp;
    std::vector<SSCPTHREAD> recs;
    std::vector<void*> args;

    Records(int vars, int threads)
        : n(vars),
          block_rows(block_rows_for(vars, threads)),
          shift(vars),
          blocks(threads),
          sums(threads),
          sscp(threads),
          recs(threads),
          args(threads) {
        for (int t = 0; t < threads; ++t) {
            blocks[t].assign(static_cast<size_t>(block_rows) * vars, 0.0);
            sums[t].assign(vars, 0.0);
            sscp[t].assign(static_cast<size_t>(vars) * (vars + 1) / 2, 0.0);
            args[t] = &recs[t];
        }
    }
    void reset() {
        shift_pending = 1;
        for (size_t t = 0; t < recs.size(); ++t) {
            std::fill(sums[t].begin(), sums[t].end(), 0.0);
            std::fill(sscp[t].begin(), sscp[t].end(), 0.0);
            SSCPTHREAD& r = recs[t];
            r = SSCPTHREAD{};
            r.nvars = n;
            r.shift_on = 1;
            r.sscp = sscp[t].data();
            r.sums = sums[t].data();
            r.shift = shift.data();
            r.block = blocks[t].data();
            r.vecsize = block_rows;
            r.shift_pending = &shift_pending;
        }
    }
    // Adds every record into the first, as the pass does after its workers.
    double combine() {
        double used = recs[0].nobs_used;
        for (size_t t = 1; t < recs.size(); ++t) {
            for (size_t i = 0; i < sscp[0].size(); ++i) sscp[0][i] += sscp[t][i];
            for (int i = 0; i < n; ++i) sums[0][i] += sums[t][i];
            used += recs[t].nobs_used;
        }
        return used;
    }
};

// Arguments: rows, variables, threads (1: blocks on the calling thread, as
// the pass runs with one thread; more: the worker-thread pool).
void BM_CrossProducts(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0)), vars = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const std::vector<double>& x = source(rows, vars);
    Records r(vars, threads);
    double used = 0.0;
    for (auto _ : state) {
        r.reset();
        g_feed = Feed{x.data(), rows, 0};
        if (threads == 1) {
            int out = 0;
            do {
                read_block_from_memory(&r.recs[0], &out);
                zacorr_add_block(&r.recs[0]);
            } while (out == 0);
        } else {
            THREADJOB job{threads, r.args.data(), read_block_from_memory, zacorr_add_block,
                          nullptr};
            if (run_thread_pool(&job) != POOL_OK) {
                state.SkipWithError("the thread pool failed");
                break;
            }
        }
        used = r.combine();
        benchmark::DoNotOptimize(r.sscp[0].data());
    }
    if (used != rows) state.SkipWithError("not every row was summed exactly once");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// The same passes with a worker that sums nothing: what the reading and,
// with threads, the hand-off of the blocks cost on their own.
int skip_block(void* arg) {
    static_cast<SSCPTHREAD*>(arg)->block_rows = 0;
    return 0;
}

void BM_FeedOnly(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0)), vars = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const std::vector<double>& x = source(rows, vars);
    Records r(vars, threads);
    for (auto _ : state) {
        r.reset();
        g_feed = Feed{x.data(), rows, 0};
        if (threads == 1) {
            int out = 0;
            do {
                read_block_from_memory(&r.recs[0], &out);
                skip_block(&r.recs[0]);
            } while (out == 0);
        } else {
            THREADJOB job{threads, r.args.data(), read_block_from_memory, skip_block, nullptr};
            if (run_thread_pool(&job) != POOL_OK) {
                state.SkipWithError("the thread pool failed");
                break;
            }
        }
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// The summing kernel alone on one thread, reading the matrix in place as
// DSYRK does: sums and cross-products of each 64-row block (no copy, no
// centring), the part of the pass that DSYRK stands beside.
void BM_BlockKernel(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0)), vars = static_cast<int>(state.range(1));
    const std::vector<double>& x = source(rows, vars);
    std::vector<double> sums(vars), sscp(static_cast<size_t>(vars) * (vars + 1) / 2);
    for (auto _ : state) {
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(sscp.begin(), sscp.end(), 0.0);
        for (int j0 = 0; j0 < rows; j0 += kBlockRows)
            pelox::data::block_cross_products(x.data() + j0, vars, std::min(kBlockRows, rows - j0),
                                              rows, sums.data(), sscp.data());
        benchmark::DoNotOptimize(sscp.data());
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: rows, variables, BLAS threads.  C = X'X, lower triangle.
void BM_Dsyrk(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0)), vars = static_cast<int>(state.range(1));
    openblas_set_num_threads(static_cast<int>(state.range(2)));
    const std::vector<double>& x = source(rows, vars);
    std::vector<double> c(static_cast<size_t>(vars) * vars);
    const double one = 1.0, zero = 0.0;
    for (auto _ : state) {
        dsyrk_("L", "T", &vars, &rows, &one, x.data(), &rows, &zero, c.data(), &vars);
        benchmark::DoNotOptimize(c.data());
    }
    openblas_set_num_threads(1);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int rows : {1000, 10000, 100000, 1000000})
        for (int vars : {10, 50})
            for (int threads : {1, 2, 4, 8}) b->Args({rows, vars, threads});
}

BENCHMARK(BM_CrossProducts)
    ->Apply(sizes)
    ->ArgNames({"rows", "vars", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FeedOnly)
    ->Apply(sizes)
    ->ArgNames({"rows", "vars", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void kernel_sizes(benchmark::internal::Benchmark* b) {
    for (int rows : {1000, 10000, 100000, 1000000})
        for (int vars : {10, 50}) b->Args({rows, vars});
}
BENCHMARK(BM_BlockKernel)
    ->Apply(kernel_sizes)
    ->ArgNames({"rows", "vars"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Dsyrk)
    ->Apply(sizes)
    ->ArgNames({"rows", "vars", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The worker-thread pool runs on the host's kernel services: bind the
// module to a stand-in host first.
int main(int argc, char** argv) {
    static pelox::host::Host host;
    host.log().set_stream(nullptr);
    mcn_main(host.ctx(), nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
