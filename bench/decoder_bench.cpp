// Decoding speed over real code: Vexilor's Decode, Zydis's full decode and
// diStorm's decompose sweep the same bytes with the same rule.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/decode_sweeps.h"
#include "disassembler/disasm.h"

namespace vexilor::bench {
namespace {

// Both corpora are built on the first call, whichever mode it asks for, and kept for the run, so
// no timed iteration pays for loading them.
const std::vector<test::CodeBlock>& Corpus(int mode) {
    static const std::vector<test::CodeBlock> corpus32 = CorpusForMode(kMode32);
    static const std::vector<test::CodeBlock> corpus64 = CorpusForMode(kMode64);
    return mode == kMode64 ? corpus64 : corpus32;
}

void BM_Sweep(benchmark::State& state, Decoder decoder, int mode) {
    const auto& blocks = Corpus(mode);
    std::int64_t bytes = 0;
    // The byte total is taken once, outside the timed loop.
    for (const auto& block : blocks) bytes += static_cast<std::int64_t>(block.bytes.size());
    SweepCount last;
    for (auto _ : state) {
        last = Sweep(decoder, mode, blocks);
        benchmark::DoNotOptimize(last);
    }
    // Rates use the last sweep's counts times the iteration count; every iteration sweeps the same
    // blocks, so one sweep stands for all.
    state.SetBytesProcessed(bytes * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(last.instructions) * state.iterations());
    // Raw counts of one sweep, so decoders can be compared on what they find in the same bytes.
    state.counters["instructions"] = static_cast<double>(last.instructions);
    state.counters["failures"] = static_cast<double>(last.failures);
}

BENCHMARK_CAPTURE(BM_Sweep, vexilor_x64, Decoder::kVexilor, kMode64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sweep, zydis_x64, Decoder::kZydis, kMode64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sweep, distorm_x64, Decoder::kDistorm, kMode64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sweep, vexilor_x86, Decoder::kVexilor, kMode32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sweep, zydis_x86, Decoder::kZydis, kMode32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sweep, distorm_x86, Decoder::kDistorm, kMode32)->Unit(benchmark::kMillisecond);

// Building an engine: both tries from the whole table.
void BM_EngineConstruction(benchmark::State& state, int mode) {
    std::uint32_t plain = 0, prefixed = 0;
    for (auto _ : state) {
        // A fresh engine each iteration, so the time covers construction; reading the cell counts
        // keeps the construction from being dropped as unused.
        CDisasm engine(mode);
        plain = engine.PlainTrie().CellCount();
        prefixed = engine.PrefixedTrie().CellCount();
        benchmark::DoNotOptimize(plain);
    }
    // The cell counts of the last engine built, reported as the sizes of its two tries.
    state.counters["plain_cells"] = plain;
    state.counters["prefixed_cells"] = prefixed;
}

// Each mode is registered as its own run, timed in microseconds.
BENCHMARK_CAPTURE(BM_EngineConstruction, mode16, kMode16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineConstruction, mode32, kMode32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineConstruction, mode64, kMode64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexilor::bench
