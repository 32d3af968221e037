// Reading a data set's CSV text into columns: rows of nine numbers written
// as "%.6g" (as bench/simulate.sh writes them), with the bytes per second
// the reader gets through on one thread (the one pass) and on several.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/data/table.h"

namespace {

std::string numeric_csv(int rows, int vars) {
    std::string text;
    for (int j = 0; j < vars; ++j) text += (j > 0 ? ",x" : "x") + std::to_string(j + 1);
    text += '\n';
    uint64_t state = 9;
    char cell[32];
    for (int r = 0; r < rows; ++r) {
        for (int j = 0; j < vars; ++j) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double v = static_cast<double>(state >> 11) / 9007199254740992.0 * 6.0 - 3.0;
            std::snprintf(cell, sizeof cell, "%s%.6g", j > 0 ? "," : "", v);
            text += cell;
        }
        text += '\n';
    }
    return text;
}

void BM_LoadNumericCsv(benchmark::State& state) {
    const std::string text = numeric_csv(static_cast<int>(state.range(0)), 9);
    for (auto _ : state) {
        pelox::host::data::Table t;
        std::vector<std::string> warnings;
        const std::string error = pelox::host::data::load_table(text, "", &t, &warnings,
                                                                static_cast<int>(state.range(1)));
        if (!error.empty()) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(t.numbers.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadNumericCsv)
    ->ArgNames({"rows", "threads"})
    ->Args({200000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Args({1000000, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
