// The hook scan: for every module of a process, the first two bytes of every
// named export in the process's memory are compared with the same bytes in
// the module's file; a difference inside an executable section is an inline
// hook. Hits and progress leave through two callbacks; everything the scan
// needs from the system goes through CSystem, so it runs on the simulated
// system as it does on Windows. Nothing here touches a user interface, and
// nothing is ever written to the scanned processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pe/pe_image.h"
#include "process/system.h"
#include "scan/file_exports.h"

namespace vexilor {

// Called once per hook found, on the scan's thread.
//   processPath: the main image's full path; empty when it cannot be determined.
//   modulePath:  the module's path as the module list reports it.
//   exportName:  the name from the module file's export name table.
//   address:     the module's base in the process plus the export's RVA.
using HookCallback = void (*)(void* data, std::uint32_t processId, const std::u16string& processPath,
                              const std::u16string& modulePath, std::string_view exportName,
                              std::uint64_t address);

// Called with a progress text of at most kProgressTextMaxUnits UTF-16 units.
using ProgressCallback = void (*)(void* data, const std::u16string& text);

// The progress text is formatted into a buffer of this many units, its
// terminator included.
inline constexpr std::size_t kProgressBufferUnits = 100;
inline constexpr std::size_t kProgressTextMaxUnits = kProgressBufferUnits - 1;

struct ScanJob;

// What the worker thread runs for a job.
using ScanBody = void (*)(ScanJob& job);

// The record a scan command hands to the worker thread; it belongs to the
// thread from the moment the thread is started.
struct ScanJob {
    CSystem* System = nullptr;
    // The target: every process, or the one with ProcessId.
    bool AllProcesses = false;
    std::uint32_t ProcessId = 0;
    // Owned by the command, which may set it from another thread; the scan
    // stops at its next test once it is true. Null: never cancelled.
    const std::atomic<bool>* Cancel = nullptr;
    ProgressCallback Progress = nullptr;  // may be absent
    void* ProgressData = nullptr;
    HookCallback Hook = nullptr;
    void* HookData = nullptr;
    ScanBody Body = nullptr;
    // Module files read earlier in the same scan; null: each process reads
    // its module files itself. A scan of all processes without one keeps
    // its own for the length of the scan. Hits are the same either way.
    CFileExportCache* FileCache = nullptr;

    bool IsCancelled() const { return Cancel != nullptr && Cancel->load(std::memory_order_acquire); }
};

// One export collected from a module file.
struct ExportEntry {
    std::string Name;
    std::uint32_t Rva = 0;
    // The export's first byte inside the loaded file image, or null when it
    // has no place in the file.
    const std::uint8_t* FileBytes = nullptr;
};

// The context CollectExport appends to.
struct ExportCollection {
    std::vector<ExportEntry> Exports;
    std::size_t FileSize = 0;
};

// Hooks found so far; carried from process to process by a scan of all.
using HookCount = std::uint32_t;

// Scans every listed process, in list order, while the job is not cancelled.
// A module file shared by several processes is read once (the job's
// FileCache, or one of the scan's own).
// False when the process list could not be taken (nothing was scanned) or
// the scan was cancelled; a process that cannot be examined is no failure.
bool ScanAllProcesses(CSystem& system, HookCallback hook, void* hookData, ScanJob& job);

// Scans one process. True when every module was examined; false when its
// modules cannot be listed, it has none, or the scan was cancelled (the hits
// reported before stay reported).
bool ScanProcess(CSystem& system, std::uint32_t processId, HookCallback hook, void* hookData, ScanJob& job,
                 HookCount& count);

// Whether an export counts as hooked. `file` holds the bytes from the
// export's place in the file to the end of the file, `memory` those from its
// place in the module image to the image's end; an empty span stands for no
// place. Only bytes inside both are compared: an export with fewer than two
// bytes in either is never compared. For a native 64-bit process (is32Bit
// clear), file 66 90 with memory 48 8B 04 24 is not a hook.
bool IsHooked(bool is32Bit, std::span<const std::uint8_t> file, std::span<const std::uint8_t> memory);

// The ExportCallback that fills an ExportCollection; a code pointer outside
// [image, image + FileSize) becomes null. Always goes on.
int CollectExport(const PeImage& image, std::uint32_t reserved, void* context, const char* name,
                  const std::uint8_t* code, std::uint32_t rva);

// "%u hook[s] found. %ws|%ws" with the count and the file names (the part
// after the last backslash; a path without one stays whole) of the process
// and the module, cut to kProgressTextMaxUnits units.
std::u16string FormatProgressText(HookCount count, std::u16string_view processPath, std::u16string_view modulePath);
// Hands FormatProgressText's text to the job's progress callback, if any.
void ReportProgress(const ScanJob& job, HookCount count, std::u16string_view processPath,
                    std::u16string_view modulePath);

// The two bodies a command puts into a job: all processes, or the job's one
// process with a count starting at 0. Both ignore the scan's result.
void ScanAllProcessesBody(ScanJob& job);
void ScanProcessBody(ScanJob& job);

// Runs the job's body, then releases the job. Returns 0.
int ScanThreadMain(std::unique_ptr<ScanJob> job);
// Starts a worker thread on ScanThreadMain; the job is the thread's from here on.
std::thread StartScanThread(std::unique_ptr<ScanJob> job);

}  // namespace vexilor
