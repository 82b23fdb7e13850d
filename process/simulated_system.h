// An in-memory system for tests and benchmarks: processes with modules,
// memory regions and tokens, and files, answering the primitives of CSystem
// the way Windows does. Portable; built on every platform.
//
// How it answers where Windows leaves room or the model is simpler:
// - Memory is laid out in pages of 4096 bytes; every region added must start
//   and end on a page boundary and overlap no other. Gaps between regions
//   are free memory. Each added region is one run of pages: adjacent regions
//   are never merged, even when their attributes agree.
// - A region query rounds the address down to its page: the run reported
//   starts there and ends where the region ends (VirtualQueryEx). It needs a
//   handle with kProcessQueryInformation and fails beyond the process's
//   highest user address.
// - A raw read needs kProcessVmRead. A byte is readable when its page is
//   committed and its protection is neither kPageNoAccess nor guarded. A read
//   whose range is not wholly readable fails with kErrorPartialCopy (299)
//   and copies the readable prefix, as Windows does, also when that prefix
//   is empty. A range that leaves the user address space fails with
//   kErrorNoAccess (998) and copies nothing. Reads of an exited process fail
//   with kErrorPartialCopy; a closed or unknown handle gives
//   kErrorInvalidHandle, missing rights kErrorAccessDenied.
// - Opening an exited or unknown process fails. Opening asks for rights; the
//   open fails unless the process grants all of them (Process::GrantedAccess).
// - The ANSI code page is ISO 8859-1: each byte is the code unit of the same
//   value; a UTF-16 unit above 0xFF becomes '?', as Windows substitutes its
//   default character.
// - Paths of files compare ignoring ASCII case.
// - The module snapshot of a process needs kProcessReadAccess on it, as the
//   system opens the process to take it.
//
// Configure before use; every operation locks, so a configured system may be
// used from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "process/system.h"

namespace vexilor {

class CSimulatedSystem final : public CSystem {
public:
    static constexpr std::uint64_t kPageLength = 4096;
    static constexpr std::uint64_t kHighestUserAddress64 = 0x00007FFFFFFEFFFFull;
    static constexpr std::uint64_t kHighestUserAddress32 = 0x7FFEFFFFull;

    struct Process {
        std::uint32_t Pid = 0;
        std::uint32_t ParentPid = 0;
        std::u16string ImagePath;
        std::u16string ExeFile;  // empty: the file name part of ImagePath
        bool Wow64 = false;
        // The rights an open may ask for; an open asking for any other fails.
        std::uint32_t GrantedAccess = kProcessAllowedAccess;
        bool HoldsDebugPrivilege = false;  // in its primary token
        // 0: kHighestUserAddress32 for a WOW64 process, else kHighestUserAddress64.
        std::uint64_t HighestUserAddress = 0;
    };

    CSimulatedSystem();

    // ---- Configuration ----

    // Adds or replaces a process; it is listed in the order added.
    void AddProcess(const Process& process);
    // The process ends: it leaves the process list and can no longer be
    // opened; handles still open stay valid but reach nothing.
    void ExitProcess(std::uint32_t pid);
    void AddModule(std::uint32_t pid, const ModuleRecord& module);
    // Contents shorter than the region are padded with zeros. False when the
    // region is not page-aligned, empty, overlaps another or the process is
    // unknown.
    bool AddRegion(std::uint32_t pid, const MemoryRegion& region, std::vector<std::uint8_t> contents = {});
    // Maps a PE file image as the loader would: headers and each section in
    // a region of its own (MEM_IMAGE, protection from the section's
    // characteristics, contents from the file), the rest of SizeOfImage
    // reserved, and adds the module record {path, file name, base,
    // SizeOfImage}. The file itself is not added (see AddFile). False when
    // the headers cannot be read or a region cannot be added.
    bool MapImage(std::uint32_t pid, const std::u16string& path, std::uint64_t base,
                  const std::vector<std::uint8_t>& file);

    // Each added file gets a last-write time later than every file before
    // it, so a replaced file has a new stamp even at the same size.
    void AddFile(const std::u16string& path, std::vector<std::uint8_t> bytes);
    // A file that exists but cannot be opened for reading with read sharing.
    void AddUnreadableFile(const std::u16string& path);

    void SetProcessSnapshotFails(bool fails);
    void SetModuleSnapshotFails(std::uint32_t pid, bool fails);
    void SetModuleEnumerationFails(std::uint32_t pid, bool fails);

    void SetSystemFolders(std::u16string system, std::u16string wow64);
    void SetOs64Bit(bool os64Bit);
    void SetCurrentProcessWow64(bool wow64);
    // Which process is Vexilor's own (for CurrentProcess and the privilege
    // operations); it should have been added.
    void SetCurrentProcess(std::uint32_t pid);

    // A token of its own, not belonging to any process.
    TokenHandle AddToken(bool holdsDebugPrivilege);

    // ---- Observation ----

    bool IsDebugPrivilegeEnabled(TokenHandle token) const;
    bool IsProcessDebugPrivilegeEnabled(std::uint32_t pid) const;
    // Of the calling thread's own token; false when it has none.
    bool IsThreadDebugPrivilegeEnabled() const;
    // Process handles opened so far, and those open now.
    std::size_t ProcessOpenCount() const;
    std::size_t OpenProcessHandleCount() const;

    // ---- CSystem ----

    std::u16string GetProcessImagePath(std::uint32_t processId) override;
    std::u16string AnsiToWide(std::string_view text) override;
    std::string WideToAnsi(std::u16string_view text) override;
    bool IsCurrentProcessWow64() override;
    bool IsProcessWow64(std::uint32_t processId, bool& wow64) override;
    bool IsOs64Bit() override;
    bool EnableDebugPrivilege(TokenHandle token) override;
    bool EnableProcessDebugPrivilege(ProcessHandle process) override;
    bool EnableThreadDebugPrivilege() override;
    void CloseProcessHandle(ProcessHandle process) override;
    ProcessHandle CurrentProcess() override;
    RawRead ReadProcessMemoryRaw(ProcessHandle process, std::uint64_t address, void* buffer,
                                 std::uint64_t size) override;
    bool QueryMemoryRegion(ProcessHandle process, std::uint64_t address, MemoryRegion& region) override;
    std::vector<std::uint8_t> LoadFileImage(std::u16string_view path) override;
    bool GetFileStamp(std::u16string_view path, FileStamp& stamp) override;
    bool ListProcesses(std::vector<ProcessRecord>& processes) override;
    std::u16string GetSystemFolder() override;
    std::u16string GetSystemWow64Folder() override;

protected:
    ProcessHandle OpenProcessChecked(std::uint32_t processId, std::uint32_t access) override;
    bool SnapshotModules(std::uint32_t processId, std::vector<ModuleRecord>& modules) override;
    bool EnumerateModules(ProcessHandle process, std::vector<ModuleRecord>& modules) override;

private:
    struct RegionData {
        MemoryRegion Region;
        std::vector<std::uint8_t> Contents;  // exactly RegionSize bytes
    };
    struct ProcessData {
        Process Info;
        bool Exited = false;
        bool ModuleSnapshotFails = false;
        bool ModuleEnumerationFails = false;
        std::vector<ModuleRecord> Modules;
        std::map<std::uint64_t, RegionData> Regions;  // by base
        std::size_t Token = 0;
    };
    struct Token {
        bool HoldsDebugPrivilege = false;
        bool DebugPrivilegeEnabled = false;
    };
    struct OpenHandle {
        std::uint32_t Pid = 0;
        std::uint32_t Access = 0;
    };
    struct File {
        std::vector<std::uint8_t> Bytes;
        bool Readable = true;
        std::uint64_t WriteTime = 0;
    };

    ProcessData* FindProcess(std::uint32_t pid);
    const ProcessData* FindProcess(std::uint32_t pid) const;
    // The process behind a handle and the handle's rights; null for a closed
    // or unknown handle.
    ProcessData* ResolveHandle(ProcessHandle handle, std::uint32_t& access);
    ProcessHandle OpenLocked(std::uint32_t pid, std::uint32_t access);
    void CloseLocked(ProcessHandle handle);
    bool EnableDebugPrivilegeLocked(std::size_t token);
    bool AddRegionLocked(ProcessData& process, const MemoryRegion& region, std::vector<std::uint8_t> contents);
    static std::uint64_t HighestAddress(const ProcessData& process);
    static const RegionData* RegionAt(const ProcessData& process, std::uint64_t address);
    static std::u16string FoldPath(std::u16string_view path);

    mutable std::mutex lock;
    std::vector<ProcessData> processes;  // in the order added
    std::vector<Token> tokens;           // indexed by TokenHandle value - 1
    std::map<std::thread::id, std::size_t> threadTokens;
    std::map<std::uintptr_t, OpenHandle> handles;
    std::uintptr_t nextHandle = 4;
    std::size_t openCount = 0;
    std::map<std::u16string, File> files;  // by folded path
    std::uint64_t fileClock = 0;           // the last write time handed out
    bool processSnapshotFails = false;
    std::u16string systemFolder = u"C:\\Windows\\system32";
    std::u16string wow64Folder = u"C:\\Windows\\SysWOW64";
    bool os64Bit = true;
    bool currentProcessWow64 = false;
    std::uint32_t currentPid = 0;
};

}  // namespace vexilor
