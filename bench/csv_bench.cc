// Reading a data set's CSV file into columns: rows of nine numbers written
// as "%.6g" (as bench/simulate.sh writes them), with the bytes per second
// the reader gets through on one thread (the one pass) and on several, from
// a file in pieces of several sizes (256 KiB as pelox reads it); and a
// header of many columns over a few rows, whose time grows with the columns
// alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/data/file_text.h"
#include "host/data/sidecar.h"
#include "host/data/table.h"

namespace {

using pelox::host::data::FileOutcome;
using pelox::host::data::FileReader;
using pelox::host::data::ReadOptions;
using pelox::host::data::Sidecar;
using pelox::host::data::Table;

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

// A header of `columns` names over eight rows of ones, as the reproducer of
// the wide-file case writes it.
std::string wide_csv(int columns) {
    std::string text;
    for (int j = 0; j < columns; ++j) text += (j > 0 ? ",v" : "v") + std::to_string(j);
    text += '\n';
    for (int r = 0; r < 8; ++r) {
        for (int j = 0; j < columns; ++j) text += j > 0 ? ",1" : "1";
        text += '\n';
    }
    return text;
}

// The files written, by name; removed when the benchmarks end.
std::map<std::string, std::string> g_files;

// The text written once to a file in the temporary directory.
const std::string& file_of(const std::string& name, const std::string& text) {
    std::map<std::string, std::string>& paths = g_files;
    auto it = paths.find(name);
    if (it != paths.end()) return it->second;
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/pelox_csv_bench_" +
                             name + "_" + std::to_string(getpid()) + ".csv";
    std::ofstream(path, std::ios::binary) << text;
    return paths.emplace(name, path).first->second;
}

void load_file(benchmark::State& state, const std::string& path, size_t bytes, int threads,
               size_t piece_bytes = pelox::host::data::kReadPieceBytes) {
    for (auto _ : state) {
        FileReader file;
        Table t;
        std::vector<std::string> warnings;
        std::string error = file.open(path) == FileOutcome::kRead ? "" : "cannot open " + path;
        ReadOptions options;
        options.threads = threads;
        options.piece_bytes = piece_bytes;
        if (error.empty()) error = load_table(file, Sidecar{}, &t, &warnings, options);
        if (error.empty() && file.finish() != FileOutcome::kRead) error = "the file changed";
        if (!error.empty()) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(t.numbers.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_LoadNumericCsv(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::string text = numeric_csv(rows, 9);
    const std::string& path = file_of("rows" + std::to_string(rows), text);
    load_file(state, path, text.size(), static_cast<int>(state.range(1)),
              static_cast<size_t>(state.range(2)) << 10);
}
BENCHMARK(BM_LoadNumericCsv)
    ->ArgNames({"rows", "threads", "piece_kib"})
    ->Args({200000, 1, 256})
    ->Args({1000000, 1, 256})
    ->Args({1000000, 2, 256})
    ->Args({1000000, 8, 64})
    ->Args({1000000, 8, 256})
    ->Args({1000000, 8, 1024})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Time per column stays the same from 50,000 columns to 200,000.
void BM_LoadWideHeader(benchmark::State& state) {
    const int columns = static_cast<int>(state.range(0));
    const std::string text = wide_csv(columns);
    const std::string& path = file_of("columns" + std::to_string(columns), text);
    load_file(state, path, text.size(), 1);
    state.counters["per_column"] = benchmark::Counter(
        static_cast<double>(columns),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadWideHeader)
    ->ArgName("columns")
    ->Arg(50000)
    ->Arg(200000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, path] : g_files) std::remove(path.c_str());
    return 0;
}
