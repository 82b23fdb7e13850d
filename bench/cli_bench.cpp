// Parsing of command-line values; a baseline that proves the benchmark tree.
#include <benchmark/benchmark.h>

#include "cli/command_line.h"

namespace {

void BM_ParseHexAddress(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vexilor::cli::ParseHex("0x7ff6a0001000"));
    }
}
BENCHMARK(BM_ParseHexAddress);

}  // namespace
