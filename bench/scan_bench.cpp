// The hook scan of all processes of a simulated system, against its floor:
// the time merely to read every module image once and every distinct module
// file once, which no scan can go below.
//
// The system: P processes (default 16), each with its own main image (no
// exports), one DLL of its own (200 exports) and the same 8 system DLLs
// (2,000 exports each over 128 KiB of code and 1 MiB of read-only data);
// every process has one system export hooked.
//
// Run: build/native/bench/vexilor_scan_bench
//   BM_Floor/P                 list, read every image, read every distinct file once
//   BM_ScanAllProcesses/P      the scan of all processes
//   BM_ScanEachProcessAlone/P  the same processes scanned one by one, each
//                              reading its own module files (no sharing)
//   BM_ScanAgainstFloor/P      floor and scan in turn in each iteration; the
//                              time is the scan's, x_floor its ratio to the floor
// Counters: processes, modules, exports compared per scan, hits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "process/simulated_system.h"
#include "scan/hook_scan.h"
#include "tests/pe/pe_image_builder.h"

namespace {

using vexilor::CSimulatedSystem;
using vexilor::test::PeFormat;
using vexilor::test::PeImageBuilder;

constexpr unsigned kSystemModules = 8;
constexpr std::uint32_t kSystemExports = 2000;
constexpr std::uint32_t kOwnExports = 200;
constexpr std::uint32_t kExportSpacing = 0x40;
constexpr std::uint32_t kReadOnlyDataLength = 1 << 20;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct Module {
    std::vector<std::uint8_t> File;
    std::uint32_t TextOffset = 0;  // file offset of the code, where the exports lie
};

Module BuildModule(const std::string& name, std::uint32_t exports) {
    PeImageBuilder b(PeFormat::Pe32Plus);
    std::vector<std::uint8_t> code(std::max<std::uint32_t>(exports, 1) * kExportSpacing);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = i % 2 == 0 ? 0x8B : 0xFF;
    const auto text = b.AddSection(".text", vexilor::test::kTextCharacteristics, code);
    b.AddSection(".rdata", vexilor::test::kReadOnlyDataCharacteristics,
                 std::vector<std::uint8_t>(exports == 0 ? 0x1000 : kReadOnlyDataLength, 0x5A));
    b.SetExportLibraryName(name);
    for (std::uint32_t i = 0; i < exports; ++i) b.AddExport(name + "_" + std::to_string(i), text, i * kExportSpacing);
    const auto image = b.Build();
    return {image.Bytes, image.Sections[text].PointerToRawData};
}

struct Bed {
    CSimulatedSystem System;
    std::size_t Modules = 0;
    std::size_t Exports = 0;
};

Bed& BedWith(unsigned processes) {
    static std::map<unsigned, std::unique_ptr<Bed>> built;
    auto& bed = built[processes];
    if (bed) return *bed;
    bed = std::make_unique<Bed>();
    std::vector<Module> system;
    for (unsigned m = 0; m < kSystemModules; ++m) {
        system.push_back(BuildModule("sys" + std::to_string(m) + ".dll", kSystemExports));
        bed->System.AddFile(Wide("C:\\Windows\\system32\\sys" + std::to_string(m) + ".dll"), system.back().File);
    }
    for (unsigned p = 0; p < processes; ++p) {
        const std::uint32_t pid = 1000 + 4 * p;
        const std::string folder = "C:\\app\\p" + std::to_string(p) + "\\";
        CSimulatedSystem::Process process;
        process.Pid = pid;
        process.ImagePath = Wide(folder + "p.exe");
        bed->System.AddProcess(process);
        const Module exe = BuildModule("p.exe", 0);
        const Module own = BuildModule("own.dll", kOwnExports);
        bed->System.MapImage(pid, Wide(folder + "p.exe"), 0x140000000, exe.File);
        bed->System.AddFile(Wide(folder + "p.exe"), exe.File);
        bed->System.MapImage(pid, Wide(folder + "own.dll"), 0x180000000, own.File);
        bed->System.AddFile(Wide(folder + "own.dll"), own.File);
        bed->Modules += 2;
        bed->Exports += kOwnExports;
        for (unsigned m = 0; m < kSystemModules; ++m) {
            std::vector<std::uint8_t> memory = system[m].File;
            if (m == p % kSystemModules) memory[system[m].TextOffset + (p * 37 % kSystemExports) * kExportSpacing] = 0xE9;
            bed->System.MapImage(pid, Wide("C:\\Windows\\system32\\sys" + std::to_string(m) + ".dll"),
                                 0x7FF800000000 + 0x10000000ull * m, memory);
            ++bed->Modules;
            bed->Exports += kSystemExports;
        }
    }
    return *bed;
}

void CountHit(void* data, std::uint32_t, const std::u16string&, const std::u16string&, std::string_view,
              std::uint64_t) {
    ++*static_cast<std::size_t*>(data);
}

// Every image once, every distinct file once.
std::size_t ReadFloor(CSimulatedSystem& system) {
    std::size_t bytes = 0;
    std::vector<vexilor::ProcessRecord> processes;
    system.ListProcesses(processes);
    std::set<std::u16string> files;
    for (const auto& process : processes) {
        std::vector<vexilor::ModuleRecord> modules;
        if (!system.ListProcessModules(process.ProcessId, modules)) continue;
        for (const auto& module : modules) {
            bytes += system.ReadModuleImage(process.ProcessId, module.Base, module.Size).size();
            if (files.insert(module.Path).second) bytes += system.LoadFileImage(module.Path).size();
        }
    }
    return bytes;
}

std::size_t ScanAll(CSimulatedSystem& system) {
    std::size_t hits = 0;
    vexilor::ScanJob job;
    job.System = &system;
    vexilor::ScanAllProcesses(system, CountHit, &hits, job);
    return hits;
}

std::size_t ScanEachAlone(CSimulatedSystem& system) {
    std::size_t hits = 0;
    std::vector<vexilor::ProcessRecord> processes;
    system.ListProcesses(processes);
    for (const auto& process : processes) {
        vexilor::ScanJob job;
        job.System = &system;
        vexilor::HookCount count = 0;
        vexilor::ScanProcess(system, process.ProcessId, CountHit, &hits, job, count);
    }
    return hits;
}

void SetCounters(benchmark::State& state, const Bed& bed, std::size_t hits) {
    state.counters["processes"] = static_cast<double>(state.range(0));
    state.counters["modules"] = static_cast<double>(bed.Modules);
    state.counters["exports"] = static_cast<double>(bed.Exports);
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_Floor(benchmark::State& state) {
    Bed& bed = BedWith(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ReadFloor(bed.System));
    SetCounters(state, bed, 0);
}

void BM_ScanAllProcesses(benchmark::State& state) {
    Bed& bed = BedWith(static_cast<unsigned>(state.range(0)));
    std::size_t hits = 0;
    for (auto _ : state) hits = ScanAll(bed.System);
    SetCounters(state, bed, hits);
}

void BM_ScanEachProcessAlone(benchmark::State& state) {
    Bed& bed = BedWith(static_cast<unsigned>(state.range(0)));
    std::size_t hits = 0;
    for (auto _ : state) hits = ScanEachAlone(bed.System);
    SetCounters(state, bed, hits);
}

void BM_ScanAgainstFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Bed& bed = BedWith(static_cast<unsigned>(state.range(0)));
    double floor = 0, scan = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ReadFloor(bed.System));
        const auto t1 = Clock::now();
        hits = ScanAll(bed.System);
        const auto t2 = Clock::now();
        floor += std::chrono::duration<double>(t1 - t0).count();
        const double scanned = std::chrono::duration<double>(t2 - t1).count();
        scan += scanned;
        state.SetIterationTime(scanned);
    }
    SetCounters(state, bed, hits);
    state.counters["floor_ms"] = 1000 * floor / static_cast<double>(state.iterations());
    state.counters["x_floor"] = scan / floor;
}

BENCHMARK(BM_Floor)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAllProcesses)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanEachProcessAlone)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAgainstFloor)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
