// The system interface: everything Vexilor asks of the operating system about
// processes, their memory and files goes through CSystem. CWin32System
// (process/win32/) answers from Windows; CSimulatedSystem answers from an
// in-memory model for tests and benchmarks.
//
// The operations whose algorithm is the same on every system (the partial-copy
// fallback of ReadRemoteMemory, ReadModuleImage, the module list's second way,
// the load path of a WOW64 module, GetFileNamePart) are non-virtual and built
// on the virtual primitives, so a simulated run executes exactly the code a
// Windows run does.
//
// Conventions: failures are results (false, empty), nothing throws; a failing
// operation leaves its out arguments untouched unless stated otherwise. Every
// handle an operation opens it also closes, except the one OpenProcessHandle
// hands to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexilor {

// Process access rights. Vexilor asks only for rights that query or read:
// OpenProcessHandle refuses every other bit, so no handle that could write to,
// operate on or create threads in another process is ever opened.
inline constexpr std::uint32_t kProcessVmRead = 0x0010;
inline constexpr std::uint32_t kProcessQueryInformation = 0x0400;
inline constexpr std::uint32_t kProcessQueryLimitedInformation = 0x1000;
inline constexpr std::uint32_t kProcessReadAccess = kProcessQueryInformation | kProcessVmRead;
inline constexpr std::uint32_t kProcessAllowedAccess =
    kProcessVmRead | kProcessQueryInformation | kProcessQueryLimitedInformation;

// MemoryRegion::State.
inline constexpr std::uint32_t kMemCommit = 0x1000;
inline constexpr std::uint32_t kMemReserve = 0x2000;
inline constexpr std::uint32_t kMemFree = 0x10000;
// MemoryRegion::Type.
inline constexpr std::uint32_t kMemPrivate = 0x20000;
inline constexpr std::uint32_t kMemMapped = 0x40000;
inline constexpr std::uint32_t kMemImage = 0x1000000;
// MemoryRegion::Protect and AllocationProtect.
inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageWriteCopy = 0x08;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr std::uint32_t kPageGuard = 0x100;

// System error codes the layer reports or reacts to.
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorPartialCopy = 299;
inline constexpr std::uint32_t kErrorNoAccess = 998;

// The UTF-16 buffer GetProcessImagePath reads the path into, terminator
// included: a path of this many units or more is not returned.
inline constexpr std::size_t kImagePathBufferUnits = 260;

// A running process, as the process snapshot reports it.
struct ProcessRecord {
    std::uint32_t ProcessId = 0;
    std::uint32_t ParentProcessId = 0;
    std::u16string ExeFile;  // the image's file name, no directory

    bool operator==(const ProcessRecord&) const = default;
};

// A module loaded in a process, as the module snapshot reports it.
struct ModuleRecord {
    std::u16string Path;        // full path of the module's file
    std::u16string ModuleName;  // its file name
    std::uint64_t Base = 0;     // load address in the process
    std::uint32_t Size = 0;     // size of the image in memory

    bool operator==(const ModuleRecord&) const = default;
};

// One run of pages with equal attributes (MEMORY_BASIC_INFORMATION).
struct MemoryRegion {
    std::uint64_t BaseAddress = 0;  // the queried address rounded down to its page
    std::uint64_t AllocationBase = 0;
    std::uint32_t AllocationProtect = 0;
    std::uint64_t RegionSize = 0;  // from BaseAddress to the end of the run
    std::uint32_t State = 0;       // kMemCommit, kMemReserve or kMemFree
    std::uint32_t Protect = 0;
    std::uint32_t Type = 0;  // kMemImage, kMemMapped, kMemPrivate; 0 for free memory
};

// The outcome of one ReadProcessMemory call.
struct RawRead {
    bool Succeeded = false;
    std::uint32_t Error = kErrorSuccess;  // when it failed: kErrorPartialCopy or another code
    std::uint64_t Count = 0;              // bytes copied into the buffer
};

// The size and last-write time of a file: what a cache of file contents
// checks to know that a file is still the one it read.
struct FileStamp {
    std::uint64_t Size = 0;
    std::uint64_t LastWriteTime = 0;  // in the system's own units (a FILETIME on Windows)

    bool operator==(const FileStamp&) const = default;
};

// Opaque handles; null means none. Never dereferenced.
struct ProcessHandleObject;
using ProcessHandle = ProcessHandleObject*;
struct TokenHandleObject;
using TokenHandle = TokenHandleObject*;

class CSystem {
public:
    CSystem() = default;
    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;
    virtual ~CSystem() = default;

    // ---- Paths, text and bitness ----

    // Full path of the process's main image; empty when the process cannot be
    // opened for reading or the path has kImagePathBufferUnits units or more.
    virtual std::u16string GetProcessImagePath(std::uint32_t processId) = 0;

    // The part after the last backslash; empty when the path has none.
    static std::u16string GetFileNamePart(std::u16string_view path);

    // Conversions between the system ANSI code page and UTF-16 of the whole
    // text; empty on failure (and for empty text).
    virtual std::u16string AnsiToWide(std::string_view text) = 0;
    virtual std::string WideToAnsi(std::u16string_view text) = 0;

    virtual bool IsCurrentProcessWow64() = 0;
    // True when the answer was determined; `wow64` is then set (true: a 32-bit
    // process under WOW64). False, `wow64` untouched, when the process cannot
    // be opened even with limited query rights.
    virtual bool IsProcessWow64(std::uint32_t processId, bool& wow64) = 0;
    virtual bool IsOs64Bit() = 0;

    // ---- The debug privilege (only ever Vexilor's own) ----

    // True if the privilege is now enabled in the token; false when the token
    // does not hold it.
    virtual bool EnableDebugPrivilege(TokenHandle token) = 0;
    // The same for the primary token of `process`, which must be Vexilor's
    // own process (CurrentProcess()); any other process gives false, so that
    // no other process's token is ever changed.
    virtual bool EnableProcessDebugPrivilege(ProcessHandle process) = 0;
    // The same for the calling thread's token, impersonating itself first when
    // the thread has none. Affects only the calling thread.
    virtual bool EnableThreadDebugPrivilege() = 0;

    // ---- Handles and memory ----

    // Opens a process with `access`, a combination of the rights in
    // kProcessAllowedAccess; any other bit gives null without asking the system.
    ProcessHandle OpenProcessHandle(std::uint32_t processId, std::uint32_t access = kProcessReadAccess);
    virtual void CloseProcessHandle(ProcessHandle process) = 0;
    // Vexilor's own process; need not be closed.
    virtual ProcessHandle CurrentProcess() = 0;

    // One ReadProcessMemory call: the whole range, or failure with the
    // system's error code and the bytes it copied before failing.
    virtual RawRead ReadProcessMemoryRaw(ProcessHandle process, std::uint64_t address, void* buffer,
                                         std::uint64_t size) = 0;
    // One VirtualQueryEx call: the run of pages that holds `address`. False
    // when the query fails (no query rights, beyond the user address space).
    virtual bool QueryMemoryRegion(ProcessHandle process, std::uint64_t address, MemoryRegion& region) = 0;

    // Reads size bytes at address. When the plain read fails with a partial
    // copy, the buffer is zeroed and, walking the regions from the address
    // (which must be the start of a page run, as a module base is), the
    // committed ones are read again one by one; what cannot be read stays
    // zero and the whole request counts as read. Needs query and read rights.
    // True on success with `count` set; on false `count` is untouched and the
    // buffer may have been changed.
    bool ReadRemoteMemory(ProcessHandle process, std::uint64_t address, void* buffer, std::uint64_t size,
                          std::uint64_t& count);

    // A zero-filled copy of the module image (base, size) read out of the
    // process with ReadRemoteMemory; empty when size or base is 0, the process
    // cannot be opened for reading, or the read fails or falls short.
    std::vector<std::uint8_t> ReadModuleImage(std::uint32_t processId, std::uint64_t base, std::uint32_t size);

    // The whole file, 1 to 0xFFFFFFFE bytes, opened for reading with read
    // sharing; empty when it cannot be opened or read whole, is empty, or is
    // larger.
    virtual std::vector<std::uint8_t> LoadFileImage(std::u16string_view path) = 0;

    // The stamp of the file at `path`, read from its attributes without
    // opening it. False, `stamp` untouched, when it cannot be determined (no
    // such file, a folder); a system that cannot tell at all always answers
    // false, and nothing of its files is then cached.
    virtual bool GetFileStamp(std::u16string_view path, FileStamp& stamp) { return false; }

    // ---- Process and module lists ----

    // Replaces the list with the running processes in snapshot order, never
    // process id 0. False, with the list empty, only when no snapshot could
    // be taken.
    virtual bool ListProcesses(std::vector<ProcessRecord>& processes) = 0;

    // Replaces the list with the process's modules in snapshot order. When
    // the module snapshot cannot be taken but the process opens for reading,
    // the modules are enumerated through the process handle instead (WOW64
    // processes under Wine have no module snapshot). False, with the list
    // empty, when neither way works.
    bool ListProcessModules(std::uint32_t processId, std::vector<ModuleRecord>& modules);

    // The file to load for a module of a process's module list. A 32-bit
    // target's 32-bit module whose path lies inside the system folder was
    // loaded from the same name in the WOW64 system folder: the reported path
    // names the 64-bit file. Every other module keeps its path: those of a
    // 64-bit target, and the 64-bit modules a WOW64 process also has (its own
    // ntdll.dll, wow64.dll...). A module is 64-bit when it lies above 4 GiB
    // or its header in the process says PE32+. The folder comparison ignores
    // the case of ASCII letters. Display keeps the reported path.
    std::u16string GetModuleLoadPath(std::uint32_t processId, const ModuleRecord& module, bool targetIs32Bit);

    // The system folder (system32) and the WOW64 system folder (SysWOW64),
    // without a trailing backslash; the latter empty on a system without
    // WOW64.
    virtual std::u16string GetSystemFolder() = 0;
    virtual std::u16string GetSystemWow64Folder() = 0;

protected:
    // OpenProcessHandle after its check of the rights.
    virtual ProcessHandle OpenProcessChecked(std::uint32_t processId, std::uint32_t access) = 0;
    // The module snapshot (Toolhelp): appends to the list; false when no
    // snapshot could be taken.
    virtual bool SnapshotModules(std::uint32_t processId, std::vector<ModuleRecord>& modules) = 0;
    // The modules enumerated through a handle with query and read rights:
    // appends to the list; false when the enumeration fails.
    virtual bool EnumerateModules(ProcessHandle process, std::vector<ModuleRecord>& modules) = 0;

private:
    // Whether the image header at base in the process reads PE32+ (optional
    // header magic 0x20B); false when it cannot be read.
    bool IsModuleHeaderPe32Plus(std::uint32_t processId, std::uint64_t base);
};

}  // namespace vexilor
