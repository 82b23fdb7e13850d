// The listing model over real code: a screen of 60 lines built with a
// symbol table of 100 modules, and the backward step at 1,000 places, with
// how often the step lands where a linear sweep of the code says the
// previous instruction starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disassembler/disasm.h"
#include "listing/listing_model.h"
#include "process/simulated_system.h"
#include "tests/pe/pe_image_builder.h"
#include "tests/support/code_corpus.h"

namespace vexilor::bench {
namespace {

using test::PeFormat;
using test::PeImageBuilder;

constexpr std::uint32_t kPid = 500;
// Counts the main image too, so libraries are numbered 1 to 99.
constexpr std::size_t kModules = 100;
constexpr unsigned kExportsPerModule = 2000;
constexpr std::size_t kCodeLength = 256 * 1024;  // of real code in the main image
constexpr std::uint64_t kMainBase = 0x180000000;
constexpr std::uint64_t kLibraryBase = 0x7FF800000000;
constexpr std::uint64_t kLibraryStride = 0x100000;
constexpr int kScreenLines = 60;
constexpr std::size_t kSteps = 1000;

// Everything a listing benchmark needs, built once per mode: the system, the model opened on its
// process, where the real code starts, and the instruction starts a linear sweep finds there.
struct Bed {
    int mode = 0;
    CSimulatedSystem system;
    std::unique_ptr<CListingModel> model;
    std::uint64_t codeStart = 0;
    std::vector<std::uint64_t> boundaries;  // of a linear sweep from codeStart
    std::string source;
};

// A process whose main image's .text is real code of the given bitness, with
// 99 libraries of 2,000 exports each beside it.
std::unique_ptr<Bed> MakeBed(int mode) {
    auto bed = std::make_unique<Bed>();
    bed->mode = mode;
    std::vector<std::uint8_t> code;
    // The first corpus block of this mode whose name contains .dll and which has at least
    // kCodeLength bytes supplies the code; only its first kCodeLength bytes are used.
    for (const test::CodeBlock& block : test::RealCodeCorpus(2)) {
        if (block.mode != mode || block.name.find(".dll") == std::string::npos) continue;
        if (block.bytes.size() < kCodeLength) continue;
        code.assign(block.bytes.begin(), block.bytes.begin() + kCodeLength);
        bed->source = block.name;
        break;
    }
    // With no such block there is no bed, and the benchmarks then skip with an error.
    if (code.empty()) return nullptr;
    const PeFormat format = mode == kMode64 ? PeFormat::Pe32Plus : PeFormat::Pe32;
    const bool wow64 = mode == kMode32;
    // A 32-bit process is marked Wow64 and gets bases below 4 GiB for its main image and
    // libraries.
    const std::uint64_t mainBase = wow64 ? 0x10000000 : kMainBase;
    const std::uint64_t libraryBase = wow64 ? 0x20000000 : kLibraryBase;
    bed->system.AddProcess({.Pid = kPid, .ImagePath = u"C:\\bench\\main.exe", .Wow64 = wow64});

    PeImageBuilder main(format);
    const auto text = main.AddSection(".text", test::kTextCharacteristics, code);
    main.SetEntryPointIn(text, 0);
    const auto image = main.Build();
    bed->system.MapImage(kPid, u"C:\\bench\\main.exe", mainBase, image.Bytes);
    bed->system.AddFile(u"C:\\bench\\main.exe", image.Bytes);
    // Real code begins at the .text section's virtual address inside the mapped main image.
    bed->codeStart = mainBase + image.Sections.at(0).VirtualAddress;

    for (std::size_t m = 1; m < kModules; ++m) {
        PeImageBuilder library(format);
        const auto libraryText = library.AddSection(".text", test::kTextCharacteristics,
                                                    std::vector<std::uint8_t>(kExportsPerModule * 16, 0xCC));
        const std::string name = "lib" + std::to_string(m) + ".dll";
        library.SetExportLibraryName(name);
        for (unsigned e = 0; e < kExportsPerModule; ++e) {
            library.AddExport("Function" + std::to_string(e), libraryText, e * 16);
        }
        const auto built = library.Build();
        std::u16string path = u"C:\\bench\\";
        for (char c : name) path.push_back(static_cast<char16_t>(c));
        // Library m is mapped at libraryBase + m * 0x100000, e.g. lib3.dll at libraryBase +
        // 0x300000. Each is also added as a file under the same path.
        bed->system.MapImage(kPid, path, libraryBase + m * kLibraryStride, built.Bytes);
        bed->system.AddFile(path, built.Bytes);
    }

    bed->model = std::make_unique<CListingModel>(bed->system);
    // A model that cannot open the process yields no bed.
    if (!bed->model->OpenProcessById(kPid)) return nullptr;

    // Boundaries come from the model's own engine with the sweep rule: step by the decoded length,
    // or by one byte where decoding fails.
    const CDisasm& engine = bed->model->GetEngine();
    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    for (std::size_t at = 0; at < code.size();) {
        bed->boundaries.push_back(bed->codeStart + at);
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(15, code.size() - at));
        at += engine.Decode(code.data() + at, n, record) == kDecodeOk ? record.length : 1;
    }
    return bed;
}

// Both beds are built on the first call for either mode and kept, so building them never falls
// inside a timed loop.
Bed* BedFor(int mode) {
    static std::unique_ptr<Bed> bed32 = MakeBed(kMode32);
    static std::unique_ptr<Bed> bed64 = MakeBed(kMode64);
    return mode == kMode64 ? bed64.get() : bed32.get();
}

// One screen at each of a series of places through the code.
void BM_BuildScreen(benchmark::State& state, int mode) {
    Bed* bed = BedFor(mode);
    if (bed == nullptr) {
        state.SkipWithError("no real code of this bitness");
        return;
    }
    CListingModel& model = *bed->model;
    std::size_t place = 0;
    std::size_t named = 0;
    for (auto _ : state) {
        // Stepping by 997 positions modulo boundaries.size() - 100 scatters the places and leaves
        // at least 100 sweep positions after each start. With 50,100 boundaries, place 60 starts
        // at index 59,820 % 50,000 = 9,820.
        model.GoToAddress(bed->boundaries[(place * 997) % (bed->boundaries.size() - 100)], false);
        model.BuildLines(1, kScreenLines);
        benchmark::DoNotOptimize(model.Lines().data());
        ++place;
    }
    // Only the last screen built is inspected, counting tokens that name a symbol with an offset.
    for (const ListingLine& line : model.Lines()) {
        for (const DisplayToken& token : line.Tokens) named += token.kind == kTokenSymbolWithOffset;
    }
    state.SetItemsProcessed(state.iterations() * kScreenLines);
    state.SetLabel(bed->source);
    state.counters["named_tokens_last_screen"] = static_cast<double>(named);
}

// The backward step from 1,000 instruction starts spread over the code.
void BM_StepBack(benchmark::State& state, int mode) {
    Bed* bed = BedFor(mode);
    if (bed == nullptr) {
        state.SkipWithError("no real code of this bitness");
        return;
    }
    CListingModel& model = *bed->model;
    const std::set<std::uint64_t> starts(bed->boundaries.begin(), bed->boundaries.end());
    std::vector<std::size_t> places;
    // Places start at sweep index 64 and step evenly, so each has a known previous start at index
    // - 1. For example, 64,064 boundaries give a stride of 64 and places 64, 128, ..., 64,000.
    const std::size_t stride = (bed->boundaries.size() - 64) / kSteps;
    for (std::size_t i = 0; i < kSteps; ++i) places.push_back(64 + i * stride);
    std::size_t exact = 0, onAStart = 0;
    for (auto _ : state) {
        // Reset each iteration, so the percentages describe one pass over the 1,000 places.
        exact = onAStart = 0;
        for (std::size_t index : places) {
            model.GoToAddress(bed->boundaries[index], false);
            model.StepBack();
            // exact counts landings on the sweep's previous instruction start; onAStart counts
            // landings on any sweep start, a looser match.
            exact += model.TopAddress() == bed->boundaries[index - 1];
            onAStart += starts.count(model.TopAddress());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(places.size()));
    state.SetLabel(bed->source);
    state.counters["lands_on_previous_instruction_pct"] = 100.0 * static_cast<double>(exact) / places.size();
    state.counters["lands_on_an_instruction_start_pct"] = 100.0 * static_cast<double>(onAStart) / places.size();
}

// Screens are timed in microseconds, the 1,000-step passes in milliseconds.
BENCHMARK_CAPTURE(BM_BuildScreen, x64, kMode64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildScreen, x86, kMode32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StepBack, x64, kMode64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StepBack, x86, kMode32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilor::bench
