// The system interface over Windows: kernel32, psapi and advapi32. The only
// code in Vexilor that calls the Windows process, memory, token and file
// services.
#pragma once

#include <windows.h>

#include "process/system.h"

namespace vexilor {

// Conversions between the opaque handles of the interface and Windows ones.
inline HANDLE ToWin32Handle(ProcessHandle process) { return reinterpret_cast<HANDLE>(process); }
inline ProcessHandle FromWin32Handle(HANDLE process) { return reinterpret_cast<ProcessHandle>(process); }
inline HANDLE ToWin32Handle(TokenHandle token) { return reinterpret_cast<HANDLE>(token); }
inline TokenHandle TokenFromWin32Handle(HANDLE token) { return reinterpret_cast<TokenHandle>(token); }

class CWin32System : public CSystem {
public:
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
    // GetFileAttributesExW: no handle is opened.
    bool GetFileStamp(std::u16string_view path, FileStamp& stamp) override;
    bool ListProcesses(std::vector<ProcessRecord>& processes) override;
    std::u16string GetSystemFolder() override;
    std::u16string GetSystemWow64Folder() override;

protected:
    ProcessHandle OpenProcessChecked(std::uint32_t processId, std::uint32_t access) override;
    // The Toolhelp module snapshot (TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32).
    bool SnapshotModules(std::uint32_t processId, std::vector<ModuleRecord>& modules) override;
    // EnumProcessModulesEx (LIST_MODULES_ALL) with GetModuleFileNameExW,
    // GetModuleBaseNameW and GetModuleInformation per module.
    bool EnumerateModules(ProcessHandle process, std::vector<ModuleRecord>& modules) override;
};

}  // namespace vexilor
