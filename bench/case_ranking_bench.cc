// Ranking the residual distances of a million rows (with ties and missing
// rows), as the case-level diagnostics do for every group.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/data/missing.h"
#include "output/diagnostics/case_ranking.h"

using pelox::output::rank_distances;

namespace {

void BM_RankDistances(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::mt19937 gen(11);
    std::gamma_distribution<double> chi(1.0, 2.0);
    std::vector<double> d(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        d[i] = i % 97 == 0 ? missing_value() : std::round(std::sqrt(chi(gen)) * 1e4) / 1e4;
    for (auto _ : state) benchmark::DoNotOptimize(rank_distances(d.data(), n));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RankDistances)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
