// The symbol manager over a large simulated process: N modules of 2,000
// exports each (default 100 modules). Address-to-text lookups the way the
// formatter asks (flags 0, then flags 3 when that gives nothing) over 100,000
// addresses spread over the modules, a tenth of them outside every module;
// and Attach, which builds the symbol table, per module.
//
// Run: build/native/bench/vexilor_symbols_bench
//   BM_SymbolTextPair/N  ns per address for the formatter's pair of calls
//   BM_SymbolText/F      ns per call with flags F alone (100 modules)
//   BM_Attach/N          the whole Attach; the per_module counter is its cost per module
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "process/simulated_system.h"
#include "symbols/memory_dumper.h"
#include "tests/pe/pe_image_builder.h"

namespace {

using vexilor::CMemoryDumper;
using vexilor::CSimulatedSystem;
using vexilor::test::PeFormat;
using vexilor::test::PeImageBuilder;

constexpr std::uint32_t kPid = 500;
constexpr std::uint32_t kExportsPerModule = 2000;
constexpr std::uint32_t kExportSpacing = 0x20;
constexpr std::uint64_t kFirstBase = 0x7FF800000000;
constexpr std::uint64_t kBaseSpacing = 0x100000;  // leaves a gap after each module
constexpr std::size_t kAddressCount = 100000;
constexpr std::uint32_t kFormatterFallback = vexilor::SYMF_NEAREST_EXPORT | vexilor::SYMF_MODULE_OFFSET;

// A module image: .text at 0x1000 holding the exports every 0x20 bytes.
std::vector<std::uint8_t> BuildModule(unsigned index) {
    PeImageBuilder b(PeFormat::Pe32Plus);
    const auto text = b.AddSection(".text", vexilor::test::kTextCharacteristics,
                                   std::vector<std::uint8_t>(kExportsPerModule * kExportSpacing, 0xCC));
    b.SetEntryPointIn(text, 0x10);
    b.SetExportLibraryName("mod" + std::to_string(index) + ".dll");
    for (std::uint32_t i = 0; i < kExportsPerModule; ++i) {
        b.AddExport("Function" + std::to_string(index) + "_" + std::to_string(i), text, i * kExportSpacing);
    }
    return b.Build().Bytes;
}

// One simulated process per module count, built once; module 0 is the
// main image.
CSimulatedSystem& ProcessWith(unsigned modules) {
    static std::map<unsigned, std::unique_ptr<CSimulatedSystem>> built;
    auto& system = built[modules];
    if (!system) {
        system = std::make_unique<CSimulatedSystem>();
        CSimulatedSystem::Process process;
        process.Pid = kPid;
        process.ImagePath = u"C:\\bench\\mod0.dll";
        system->AddProcess(process);
        for (unsigned i = 0; i < modules; ++i) {
            const std::vector<std::uint8_t> image = BuildModule(i);
            std::u16string path;
            for (char c : "C:\\bench\\mod" + std::to_string(i) + ".dll") path += static_cast<char16_t>(c);
            system->MapImage(kPid, path, kFirstBase + i * kBaseSpacing, image);
            system->AddFile(path, image);
        }
    }
    return *system;
}

// Addresses spread over the modules by a fixed generator: nine in ten inside
// a module (anywhere in its image), one in ten in the gap after one.
std::vector<std::uint64_t> Addresses(unsigned modules) {
    std::vector<std::uint64_t> addresses;
    addresses.reserve(kAddressCount);
    std::uint64_t state = 0x9E3779B97F4A7C15;
    for (std::size_t i = 0; i < kAddressCount; ++i) {
        state = state * 6364136223846793005 + 1442695040888963407;
        const std::uint64_t random = state >> 17;
        const std::uint64_t base = kFirstBase + (random % modules) * kBaseSpacing;
        const std::uint64_t offset = (random / modules) % 0x10000;
        addresses.push_back(i % 10 == 9 ? base + 0x80000 + offset : base + offset);
    }
    return addresses;
}

void BM_SymbolTextPair(benchmark::State& state) {
    const auto modules = static_cast<unsigned>(state.range(0));
    CMemoryDumper dumper(ProcessWith(modules));
    if (!dumper.Attach(kPid) || dumper.Modules().size() != modules) {
        state.SkipWithError("the process did not attach with every module");
        return;
    }
    const std::vector<std::uint64_t> addresses = Addresses(modules);
    std::string text;
    bool hasOffset = false;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::uint64_t address = addresses[next];
        next = next + 1 == addresses.size() ? 0 : next + 1;
        dumper.GetSymbolText(text, &hasOffset, 0, address);
        if (text.empty()) dumper.GetSymbolText(text, &hasOffset, kFormatterFallback, address);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SymbolTextPair)->Arg(1)->Arg(10)->Arg(100);

void BM_SymbolText(benchmark::State& state) {
    const auto flags = static_cast<std::uint32_t>(state.range(0));
    CMemoryDumper dumper(ProcessWith(100));
    if (!dumper.Attach(kPid)) {
        state.SkipWithError("the process did not attach");
        return;
    }
    const std::vector<std::uint64_t> addresses = Addresses(100);
    std::string text;
    std::size_t next = 0;
    for (auto _ : state) {
        dumper.GetSymbolText(text, nullptr, flags, addresses[next]);
        next = next + 1 == addresses.size() ? 0 : next + 1;
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SymbolText)->Arg(0)->Arg(1)->Arg(3);

void BM_Attach(benchmark::State& state) {
    const auto modules = static_cast<unsigned>(state.range(0));
    CMemoryDumper dumper(ProcessWith(modules));
    for (auto _ : state) {
        if (!dumper.Attach(kPid)) {
            state.SkipWithError("the process did not attach");
            return;
        }
        benchmark::DoNotOptimize(dumper.Modules().size());
    }
    state.counters["per_module"] = benchmark::Counter(static_cast<double>(modules),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_Attach)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
