#include "scan/hook_scan.h"

#include <cstdint>
#include <utility>

namespace vexilor {

namespace {

// The part after the last backslash; the whole path when it has none (a
// bare file name stays a file name in the progress text).
std::u16string_view FileNameOrWhole(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// Only a native 64-bit process on a 64-bit system counts as 64-bit; anything
// undetermined counts as 32-bit, which merely withholds the 64-bit
// exception of IsHooked.
bool IsTarget32Bit(CSystem& system, std::uint32_t processId) {
    if (!system.IsOs64Bit()) return true;
    bool wow64 = true;
    if (!system.IsProcessWow64(processId, wow64)) return true;
    return wow64;
}

// The bytes from `offset` to the end of `buffer`; empty when offset is past it.
std::span<const std::uint8_t> Tail(const std::vector<std::uint8_t>& buffer, std::uint64_t offset) {
    if (offset >= buffer.size()) return {};
    return std::span<const std::uint8_t>(buffer).subspan(static_cast<std::size_t>(offset));
}

}  // namespace

bool IsHooked(bool is32Bit, std::span<const std::uint8_t> file, std::span<const std::uint8_t> memory) {
    // An export whose first two bytes do not lie in both buffers has nothing
    // to compare; reading on would leave the buffers.
    if (file.size() < 2 || memory.size() < 2) return false;
    if (memory[0] == file[0] && memory[1] == file[1]) return false;
    // On x64 the system rewrites a function's leading two-byte no-op
    // (66 90) into mov rax,[rsp] (48 8B 04 24) for its own purposes; that is
    // not somebody's hook. In a 32-bit process the same change is foreign.
    if (!is32Bit && file[0] == 0x66 && file[1] == 0x90 && memory.size() >= 4 && memory[0] == 0x48 &&
        memory[1] == 0x8B && memory[2] == 0x04 && memory[3] == 0x24) {
        return false;
    }
    return true;
}

int CollectExport(const PeImage& image, std::uint32_t reserved, void* context, const char* name,
                  const std::uint8_t* code, std::uint32_t rva) {
    auto& collection = *static_cast<ExportCollection*>(context);
    // Compared as integers: a pointer outside the file may not be compared
    // with pointers into it.
    const auto begin = reinterpret_cast<std::uintptr_t>(image.Data());
    const auto place = reinterpret_cast<std::uintptr_t>(code);
    if (code != nullptr && (place < begin || place - begin >= collection.FileSize)) code = nullptr;
    collection.Exports.push_back(ExportEntry{name != nullptr ? name : "", rva, code});
    return 1;
}

std::u16string FormatProgressText(HookCount count, std::u16string_view processPath, std::u16string_view modulePath) {
    std::u16string text;
    for (char c : std::to_string(count)) text.push_back(static_cast<char16_t>(c));
    text += u" hook[s] found. ";
    text += FileNameOrWhole(processPath);
    text += u'|';
    text += FileNameOrWhole(modulePath);
    if (text.size() > kProgressTextMaxUnits) {
        text.resize(kProgressTextMaxUnits);
        // Never end on half of a surrogate pair.
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    }
    return text;
}

void ReportProgress(const ScanJob& job, HookCount count, std::u16string_view processPath,
                    std::u16string_view modulePath) {
    if (job.Progress == nullptr) return;
    job.Progress(job.ProgressData, FormatProgressText(count, processPath, modulePath));
}

namespace {

bool ScanProcessWith(CSystem& system, std::uint32_t processId, HookCallback hook, void* hookData, ScanJob& job,
                     HookCount& count, CFileExportCache* cache) {
    // Reading protected processes needs the privilege on the thread that reads.
    system.EnableThreadDebugPrivilege();
    const std::u16string processPath = system.GetProcessImagePath(processId);

    std::vector<ModuleRecord> modules;
    if (!system.ListProcessModules(processId, modules)) return false;
    const bool is32Bit = IsTarget32Bit(system, processId);
    if (modules.empty()) return false;

    for (const ModuleRecord& module : modules) {
        if (job.IsCancelled()) return false;
        ReportProgress(job, count, processPath, module.Path);

        const std::u16string loadPath = system.GetModuleLoadPath(processId, module, is32Bit);
        const std::shared_ptr<const FileExports> exports =
            cache != nullptr ? cache->Get(system, loadPath) : ReadFileExports(system, loadPath);
        if (exports == nullptr || exports->empty()) continue;

        const std::vector<std::uint8_t> memory = system.ReadModuleImage(processId, module.Base, module.Size);
        if (memory.empty()) continue;

        for (const FileExport& entry : *exports) {
            // A cancel in the middle of a module leaves it unexamined: the
            // scan is incomplete even when this was the last module.
            if (job.IsCancelled()) return false;
            if (!IsHooked(is32Bit, entry.Bytes(), Tail(memory, entry.Rva))) continue;
            // A changed byte in data (a variable exported by name) is no hook.
            if (entry.InDataSection) continue;
            ++count;
            if (hook != nullptr) hook(hookData, processId, processPath, module.Path, entry.Name, module.Base + entry.Rva);
            ReportProgress(job, count, processPath, module.Path);
        }
    }
    return true;
}

}  // namespace

bool ScanProcess(CSystem& system, std::uint32_t processId, HookCallback hook, void* hookData, ScanJob& job,
                 HookCount& count) {
    return ScanProcessWith(system, processId, hook, hookData, job, count, job.FileCache);
}

bool ScanAllProcesses(CSystem& system, HookCallback hook, void* hookData, ScanJob& job) {
    std::vector<ProcessRecord> processes;
    // A failed snapshot leaves the list empty: nothing to scan.
    const bool listed = system.ListProcesses(processes);
    CFileExportCache ownCache;
    CFileExportCache* cache = job.FileCache != nullptr ? job.FileCache : &ownCache;
    HookCount count = 0;
    for (const ProcessRecord& process : processes) {
        if (job.IsCancelled()) return false;
        ScanProcessWith(system, process.ProcessId, hook, hookData, job, count, cache);
    }
    // A cancel inside the last process leaves it unexamined.
    return listed && !job.IsCancelled();
}

void ScanAllProcessesBody(ScanJob& job) {
    ScanAllProcesses(*job.System, job.Hook, job.HookData, job);
}

void ScanProcessBody(ScanJob& job) {
    HookCount count = 0;
    ScanProcess(*job.System, job.ProcessId, job.Hook, job.HookData, job, count);
}

int ScanThreadMain(std::unique_ptr<ScanJob> job) {
    if (job && job->Body != nullptr && job->System != nullptr) job->Body(*job);
    job.reset();
    return 0;
}

std::thread StartScanThread(std::unique_ptr<ScanJob> job) {
    return std::thread([owned = std::move(job)]() mutable { ScanThreadMain(std::move(owned)); });
}

}  // namespace vexilor
