/*
 * Implements the CSystem interface on Windows. Most methods open what they need (a process handle,
 * a token, a file or a Toolhelp snapshot), make the Windows calls, copy the results into the
 * interface's own types and close the handle before returning. Functions that are looked up at run
 * time through LookUp are cached in function-local statics, together with the system folders and
 * the WOW64 and 64-bit answers, so each is worked out once per process. Text crosses the boundary
 * as UTF-16 reinterpreted as wchar_t, which the static_asserts guard. Most failures come back as
 * empty results or false; ReadProcessMemoryRaw also carries the Windows error code.
 */
#include "process/win32/win32_system.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

namespace vexilor {
namespace {

// Required by the reinterpret_casts between char16_t data and Windows wide strings in FromWide,
// AnsiToWide and WideToAnsi.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 crosses the Win32 boundary unchanged");
// EnableDebugPrivilege passes sizeof(TOKEN_PRIVILEGES) as the length of a set that holds exactly
// one entry.
static_assert(sizeof(TOKEN_PRIVILEGES) == 16, "a one-entry privilege set");
#ifdef _WIN64
// Pins the 64-bit sizes of the structures whose size is given to Toolhelp through dwSize, and of
// the structure whose size VirtualQueryEx's result is compared against.
static_assert(sizeof(PROCESSENTRY32W) == 568);
static_assert(sizeof(MODULEENTRY32W) == 1080);
static_assert(sizeof(MEMORY_BASIC_INFORMATION) == 48);
#endif

using QueryFullProcessImageNameWFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
using GetSystemWow64DirectoryAFunction = UINT(WINAPI*)(LPSTR, UINT);

// A function of a loaded module, or null.
template <typename Function>
Function LookUp(HMODULE module, const char* name) {
    // GetModuleHandle returns null for a module that is not loaded; that case is passed on as a
    // missing function.
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Copies unit by unit; because the two types have the same size, every unit keeps its value.
std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string FromWide(const wchar_t* text, std::size_t length) {
    // length counts units, not bytes.
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// A fixed-size text field of a Toolhelp entry.
template <std::size_t N>
std::u16string FromField(const wchar_t (&field)[N]) {
    // wcsnlen stops at N, so a field with no terminating NUL is read no further than its own
    // array.
    return FromWide(field, wcsnlen(field, N));
}

// A folder the system reports into a buffer of MAX_PATH units; empty when
// the call fails.
std::u16string QueryFolder(UINT(WINAPI* query)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH] = {};
    UINT length = query(buffer, MAX_PATH);
    // On success the call returns the length without the NUL. When the buffer is too small it
    // returns the size it needs, which is MAX_PATH or more. Both that case and 0 give an empty
    // string.
    if (length == 0 || length >= MAX_PATH) return {};
    return FromWide(buffer, length);
}

}  // namespace

std::u16string CWin32System::GetProcessImagePath(std::uint32_t processId) {
    // Both rights are requested because the GetModuleFileNameExW fallback reads the target's
    // memory. A process that refuses either right gives an empty path on both branches.
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (process == nullptr) return {};
    // Looked up on the first call; a failed lookup is remembered as well.
    static const QueryFullProcessImageNameWFunction queryFullProcessImageName =
        LookUp<QueryFullProcessImageNameWFunction>(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW");

    wchar_t buffer[kImagePathBufferUnits] = {};
    if (queryFullProcessImageName != nullptr) {
        // size works in both directions: the buffer's capacity on the way in, and the path's
        // length without the NUL on success.
        DWORD size = kImagePathBufferUnits;
        BOOL found = queryFullProcessImageName(process, 0, buffer, &size);
        // The error is saved across CloseHandle so that the caller can still read why the query
        // failed.
        DWORD error = GetLastError();
        CloseHandle(process);
        SetLastError(error);
        return found ? FromWide(buffer, size) : std::u16string();
    }
    // Used when QueryFullProcessImageNameW is absent; a null module asks for the process's main
    // executable.
    DWORD length = GetModuleFileNameExW(process, nullptr, buffer, kImagePathBufferUnits);
    CloseHandle(process);
    // A full buffer holds a path cut short.
    if (length == 0 || length >= kImagePathBufferUnits) return {};
    return FromWide(buffer, length);
}

std::u16string CWin32System::AnsiToWide(std::string_view text) {
    // Empty input returns empty without a call, and a size above INT_MAX cannot be passed as the
    // int length.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int inLength = static_cast<int>(text.size());
    // The first call only measures. With an explicit input length the result has no terminating
    // NUL, so the string is sized exactly.
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), inLength, nullptr, 0);
    if (length <= 0) return {};
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    // If the second call writes a count other than the measured one, the conversion counts as
    // failed and an empty string is returned, not a partly filled one.
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), inLength, reinterpret_cast<wchar_t*>(wide.data()), length) !=
        length) {
        return {};
    }
    return wide;
}

std::string CWin32System::WideToAnsi(std::u16string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const auto* in = reinterpret_cast<const wchar_t*>(text.data());
    const int inLength = static_cast<int>(text.size());
    // Uses the same measure-then-convert passes as AnsiToWide, in the other direction.
    int length = WideCharToMultiByte(CP_ACP, 0, in, inLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, in, inLength, narrow.data(), length, nullptr, nullptr) != length) return {};
    return narrow;
}

bool CWin32System::IsCurrentProcessWow64() {
    // Worked out once. A missing IsWow64Process and a failed call both count as not WOW64.
    static const bool wow64 = [] {
        auto isWow64Process = LookUp<IsWow64ProcessFunction>(GetModuleHandleW(L"kernel32"), "IsWow64Process");
        BOOL answer = FALSE;
        return isWow64Process != nullptr && isWow64Process(GetCurrentProcess(), &answer) && answer;
    }();
    return wow64;
}

bool CWin32System::IsProcessWow64(std::uint32_t processId, bool& wow64) {
    struct Lookup {
        bool hasKernel32;
        IsWow64ProcessFunction isWow64Process;
    };
    // kernel32's presence and the function are resolved together, once, so a missing function can
    // be told apart from a missing module.
    static const Lookup lookup = [] {
        HMODULE kernel32 = GetModuleHandleW(L"kernel32");
        return Lookup{kernel32 != nullptr, LookUp<IsWow64ProcessFunction>(kernel32, "IsWow64Process")};
    }();
    // Without kernel32 the answer is unknown: the result is false and wow64 is left untouched.
    if (!lookup.hasKernel32) return false;
    if (lookup.isWow64Process == nullptr) {
        // A system without WOW64: every process is a 32-bit one.
        wow64 = true;
        return true;
    }
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    // Retried with the limited query right for a process that refuses PROCESS_QUERY_INFORMATION.
    if (process == nullptr) process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return false;
    BOOL answer = FALSE;
    BOOL determined = lookup.isWow64Process(process, &answer);
    CloseHandle(process);
    // wow64 is written only on success, so callers must check the return value before reading it.
    if (!determined) return false;
    wow64 = answer != FALSE;
    return true;
}

bool CWin32System::IsOs64Bit() {
    static const bool os64Bit = [] {
        auto getSystemWow64Directory =
            LookUp<GetSystemWow64DirectoryAFunction>(GetModuleHandleA("kernel32.dll"), "GetSystemWow64DirectoryA");
        // Without the function at all, the system counts as 32-bit.
        if (getSystemWow64Directory == nullptr) return false;
        char buffer[260] = {};
        if (getSystemWow64Directory(buffer, sizeof(buffer)) != 0) return true;
        // ERROR_CALL_NOT_IMPLEMENTED marks a 32-bit system; any other failure still counts as
        // 64-bit.
        return GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
    }();
    return os64Bit;
}

bool CWin32System::EnableDebugPrivilege(TokenHandle tokenHandle) {
    HANDLE token = ToWin32Handle(tokenHandle);
    LUID debug{};
    // Resolves the privilege name to the LUID the local system uses for it.
    if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &debug)) return false;

    // First fetch the privilege's present attributes; a token that does not
    // hold the privilege reports ERROR_NOT_ALL_ASSIGNED here.
    TOKEN_PRIVILEGES request{};
    request.PrivilegeCount = 1;
    request.Privileges[0].Luid = debug;
    // With attributes 0 this first call turns the privilege off, and it reports the earlier
    // attributes in previous.
    request.Privileges[0].Attributes = 0;
    TOKEN_PRIVILEGES previous{};
    DWORD previousLength = sizeof(TOKEN_PRIVILEGES);
    BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &request, sizeof(TOKEN_PRIVILEGES), &previous, &previousLength);
    // AdjustTokenPrivileges can return TRUE without assigning every privilege, so ERROR_SUCCESS
    // must be checked as well.
    if (!adjusted || GetLastError() != ERROR_SUCCESS) return false;

    // The reported state is rewritten as a one-entry set for the same LUID. It keeps its other
    // attribute bits and adds SE_PRIVILEGE_ENABLED.
    previous.PrivilegeCount = 1;
    previous.Privileges[0].Luid = debug;
    previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
    // previousLength, as the first call filled it in, is passed as the length of this second set.
    adjusted = AdjustTokenPrivileges(token, FALSE, &previous, previousLength, nullptr, nullptr);
    return adjusted && GetLastError() == ERROR_SUCCESS;
}

bool CWin32System::EnableProcessDebugPrivilege(ProcessHandle processHandle) {
    HANDLE process = ToWin32Handle(processHandle);
    // Only Vexilor's own token is ever changed.
    if (process == nullptr || GetProcessId(process) != GetCurrentProcessId()) return false;
    // Fetching the previous state in EnableDebugPrivilege needs TOKEN_QUERY.
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    bool enabled = EnableDebugPrivilege(TokenFromWin32Handle(token));
    // The token handle is closed whether or not enabling succeeded; the change stays on the
    // process token.
    CloseHandle(token);
    return enabled;
}

bool CWin32System::EnableThreadDebugPrivilege() {
    HANDLE token = nullptr;
    // OpenAsSelf FALSE: the access check uses the thread's current security context.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, &token)) {
        // ERROR_NO_TOKEN means the thread is not impersonating; any other failure is final.
        if (GetLastError() != ERROR_NO_TOKEN) return false;
        // The thread has no token of its own: it impersonates itself, and
        // keeps that token, with the privilege, for the rest of its life.
        if (!ImpersonateSelf(SecurityImpersonation)) return false;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, &token)) return false;
    }
    // Only the thread token is changed, so the privileges of the process token stay as they were.
    bool enabled = EnableDebugPrivilege(TokenFromWin32Handle(token));
    CloseHandle(token);
    return enabled;
}

ProcessHandle CWin32System::OpenProcessChecked(std::uint32_t processId, std::uint32_t access) {
    // Returns a null handle on failure. The FALSE means child processes do not inherit the handle.
    return FromWin32Handle(::OpenProcess(access, FALSE, processId));
}

void CWin32System::CloseProcessHandle(ProcessHandle process) {
    HANDLE handle = ToWin32Handle(process);
    // The pseudo-handle that CurrentProcess returns needs no closing, and null is skipped.
    if (handle != nullptr && handle != GetCurrentProcess()) CloseHandle(handle);
}

ProcessHandle CWin32System::CurrentProcess() { return FromWin32Handle(GetCurrentProcess()); }

RawRead CWin32System::ReadProcessMemoryRaw(ProcessHandle process, std::uint64_t address, void* buffer,
                                           std::uint64_t size) {
    RawRead result;
    // Applies only to 32-bit builds, where the casts below would cut a 64-bit address or size
    // short. Such a request fails with ERROR_INVALID_PARAMETER before any read.
    if constexpr (sizeof(std::uintptr_t) < sizeof(std::uint64_t)) {
        if (address > UINTPTR_MAX || size > SIZE_MAX) {
            result.Error = ERROR_INVALID_PARAMETER;
            return result;
        }
    }
    SIZE_T copied = 0;
    if (::ReadProcessMemory(ToWin32Handle(process), reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)),
                            buffer, static_cast<SIZE_T>(size), &copied)) {
        result.Succeeded = true;
    } else {
        result.Error = GetLastError();
    }
    // Count is copied whether or not the call succeeded, so a failed read still reports the bytes
    // Windows says it copied.
    result.Count = copied;
    return result;
}

bool CWin32System::QueryMemoryRegion(ProcessHandle process, std::uint64_t address, MemoryRegion& region) {
    if constexpr (sizeof(std::uintptr_t) < sizeof(std::uint64_t)) {
        if (address > UINTPTR_MAX) return false;
    }
    MEMORY_BASIC_INFORMATION info{};
    // Any result other than the full structure size counts as failure, for example an address past
    // the process's user range.
    if (VirtualQueryEx(ToWin32Handle(process), reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)), &info,
                       sizeof(info)) != sizeof(info)) {
        return false;
    }
    // Pointer fields are stored as integers in the interface's own MemoryRegion.
    region.BaseAddress = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    region.AllocationBase = reinterpret_cast<std::uintptr_t>(info.AllocationBase);
    region.AllocationProtect = info.AllocationProtect;
    region.RegionSize = info.RegionSize;
    region.State = info.State;
    region.Protect = info.Protect;
    region.Type = info.Type;
    return true;
}

std::vector<std::uint8_t> CWin32System::LoadFileImage(std::u16string_view path) {
    const std::wstring widePath = ToWide(path);
    // With FILE_SHARE_READ only, the open fails while another holder has the file open for
    // writing.
    HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // A file of 4 GiB or more is refused: its low 32 bits would describe a
    // shorter file, and the image would be cut without notice.
    if (size == 0 || size == INVALID_FILE_SIZE || high != 0) {
        CloseHandle(file);
        return {};
    }
    std::vector<std::uint8_t> image;
    try {
        // bad_alloc for a very large file is caught so that the handle is still closed and the
        // caller gets an empty vector.
        image.resize(size);
    } catch (const std::bad_alloc&) {
        CloseHandle(file);
        return {};
    }
    DWORD read = 0;
    BOOL readWhole = ReadFile(file, image.data(), size, &read, nullptr);
    CloseHandle(file);
    // A short read also counts as failure, because the image must be the whole file.
    if (!readWhole || read != size) return {};
    return image;
}

bool CWin32System::GetFileStamp(std::u16string_view path, FileStamp& stamp) {
    const std::wstring widePath = ToWide(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widePath.c_str(), GetFileExInfoStandard, &data)) return false;
    // A directory has attributes but no file stamp, so it is reported as a failure.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // Size and last-write time are each rebuilt as one 64-bit value from their 32-bit halves; for
    // example, high 1 and low 5 give 0x100000005.
    stamp = FileStamp{static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow,
                      static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                          data.ftLastWriteTime.dwLowDateTime};
    return true;
}

bool CWin32System::ListProcesses(std::vector<ProcessRecord>& processes) {
    // The output is cleared first, so a failed snapshot leaves it empty.
    processes.clear();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    // dwSize must be set before Process32FirstW, which checks it against the structure it fills.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == 0) continue;  // the idle process
        // Only the executable name from the entry is kept, not a full path.
        processes.push_back(ProcessRecord{entry.th32ProcessID, entry.th32ParentProcessID, FromField(entry.szExeFile)});
    }
    CloseHandle(snapshot);
    return true;
}

std::u16string CWin32System::GetSystemFolder() {
    // Queried once per process; a failure is also cached, as an empty string.
    static const std::u16string folder = QueryFolder(GetSystemDirectoryW);
    return folder;
}

std::u16string CWin32System::GetSystemWow64Folder() {
    // Empty where the call fails, for example on a system without a WOW64 folder.
    static const std::u16string folder = QueryFolder(GetSystemWow64DirectoryW);
    return folder;
}

bool CWin32System::SnapshotModules(std::uint32_t processId, std::vector<ModuleRecord>& modules) {
    // Asks for both 64-bit and 32-bit modules. Unlike ListProcesses, this appends to modules and
    // does not clear it.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        // modBaseAddr is an address in the other process and is kept only as a number.
        modules.push_back(ModuleRecord{FromField(entry.szExePath), FromField(entry.szModule),
                                       reinterpret_cast<std::uintptr_t>(entry.modBaseAddr), entry.modBaseSize});
    }
    CloseHandle(snapshot);
    return true;
}

bool CWin32System::EnumerateModules(ProcessHandle processHandle, std::vector<ModuleRecord>& modules) {
    HANDLE process = ToWin32Handle(processHandle);
    // Starts with 256 slots; needed reports how many bytes the whole list takes.
    std::vector<HMODULE> handles(256);
    // The list may grow between the calls while the process loads libraries.
    for (int attempt = 0;; ++attempt) {
        const DWORD length = static_cast<DWORD>(handles.size() * sizeof(HMODULE));
        DWORD needed = 0;
        if (!EnumProcessModulesEx(process, handles.data(), length, &needed, LIST_MODULES_ALL)) return false;
        // A needed value no larger than the buffer means the list fit, and the vector is trimmed
        // to needed / sizeof(HMODULE) entries.
        if (needed <= length) {
            handles.resize(needed / sizeof(HMODULE));
            break;
        }
        // At most four calls in all; a list that is still growing after them fails the whole
        // enumeration.
        if (attempt == 3) return false;
        // The 64 extra slots leave room for libraries loaded before the next call. For example,
        // 300 modules needing 2400 bytes on a 64-bit build give 364 slots.
        handles.resize(needed / sizeof(HMODULE) + 64);
    }
    // Module paths are not bound to MAX_PATH here; the largest path Windows
    // knows fits.
    constexpr DWORD kTextUnits = 32768;
    // Both buffers are reused for every module; the returned lengths, not NULs, bound each copy.
    std::vector<wchar_t> path(kTextUnits);
    std::vector<wchar_t> name(kTextUnits);
    // Appends to modules without clearing it, as SnapshotModules does.
    for (HMODULE module : handles) {
        const DWORD pathLength = GetModuleFileNameExW(process, module, path.data(), kTextUnits);
        const DWORD nameLength = GetModuleBaseNameW(process, module, name.data(), kTextUnits);
        MODULEINFO info{};
        // A module unloaded since the enumeration is left out.
        if (pathLength == 0 || nameLength == 0 || !GetModuleInformation(process, module, &info, sizeof(info))) {
            continue;
        }
        modules.push_back(ModuleRecord{FromWide(path.data(), pathLength), FromWide(name.data(), nameLength),
                                       reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll), info.SizeOfImage});
    }
    return true;
}

}  // namespace vexilor
