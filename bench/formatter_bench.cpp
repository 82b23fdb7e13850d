// Decoding plus formatting over real code: Vexilor (Decode, FormatInstruction,
// LineText into reused storage), Zydis (full decode, Intel formatter) and
// diStorm (decompose, distorm_format) turn the same bytes into text.
#include <benchmark/benchmark.h>

#include "bench/format_sweeps.h"
#include "disassembler/disasm.h"

namespace vexilor::bench {
namespace {

// The same corpora as the decode benchmark, held in separate statics. Both modes are built on the
// first call and kept for the run.
const std::vector<test::CodeBlock>& FormatCorpus(int mode) {
    static const std::vector<test::CodeBlock> corpus32 = CorpusForMode(kMode32);
    static const std::vector<test::CodeBlock> corpus64 = CorpusForMode(kMode64);
    return mode == kMode64 ? corpus64 : corpus32;
}

// Mirrors the decode benchmark, so decode-only and decode-plus-format runs over the same bytes can
// be compared.
void BM_FormatSweep(benchmark::State& state, Decoder decoder, int mode) {
    const auto& blocks = FormatCorpus(mode);
    std::int64_t bytes = 0;
    // Bytes are summed once, outside the timed loop.
    for (const auto& block : blocks) bytes += static_cast<std::int64_t>(block.bytes.size());
    FormatCount last;
    for (auto _ : state) {
        last = FormatSweep(decoder, mode, blocks);
        benchmark::DoNotOptimize(last);
    }
    // Rates use the last sweep's counts times the iteration count; every iteration formats the
    // same blocks, so one sweep stands for all.
    state.SetBytesProcessed(bytes * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(last.instructions) * state.iterations());
    // Raw per-sweep counts; the checksum is not reported.
    state.counters["instructions"] = static_cast<double>(last.instructions);
    state.counters["failures"] = static_cast<double>(last.failures);
}

// Registered as BM_FormatSweep/<name>, all timed in milliseconds; x64 and x86 use the kMode64 and
// kMode32 corpora.
BENCHMARK_CAPTURE(BM_FormatSweep, vexilor_x64, Decoder::kVexilor, kMode64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatSweep, zydis_x64, Decoder::kZydis, kMode64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatSweep, distorm_x64, Decoder::kDistorm, kMode64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatSweep, vexilor_x86, Decoder::kVexilor, kMode32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatSweep, zydis_x86, Decoder::kZydis, kMode32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatSweep, distorm_x86, Decoder::kDistorm, kMode32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilor::bench
