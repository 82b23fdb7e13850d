// A small target process for the tests. It prints its process id and one
// line "ready", then reads lines from its standard input until it closes or
// the process is killed. The line "layout" makes it set up the memory layout
// of target_layout.h and report where it lies; the line "symbols" makes it
// report its own names (target_symbols.h); the line "thunk" makes it report
// a function that calls through an import thunk (target_listing.h); other
// lines are ignored.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/targets/target_hooks.h"
#include "tests/targets/target_layout.h"
#include "tests/targets/target_listing.h"
#include "tests/targets/target_symbols.h"

namespace {

using namespace vexilor::test;

unsigned long long AddressOf(const void* p) {
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p));
}

void SetUpLayout() {
    auto* allocation =
        static_cast<std::uint8_t*>(VirtualAlloc(nullptr, kLayoutReservedLength, MEM_RESERVE, PAGE_READWRITE));
    auto* code = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, kLayoutCodeLength, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD oldProtection = 0;
    if (allocation == nullptr || code == nullptr ||
        VirtualAlloc(allocation, kLayoutCommittedLength, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        std::printf("layout failed %lu\n", GetLastError());
        return;
    }
    for (std::uint32_t i = 0; i < kLayoutCommittedLength; ++i) allocation[i] = LayoutCommittedByte(i);
    for (std::uint32_t i = 0; i < kLayoutCodeLength; ++i) code[i] = LayoutCodeByte(i);
    if (!VirtualProtect(code, kLayoutCodeLength, PAGE_EXECUTE_READ, &oldProtection)) {
        std::printf("layout failed %lu\n", GetLastError());
        return;
    }
    std::printf("layout %llx %llx\n", AddressOf(allocation), AddressOf(code));
}

// Answers "symbols" (target_symbols.h) from the loader's view of the process
// and the main image's own headers as they lie in memory.
void ReportSymbols() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC sleep = kernel != nullptr ? GetProcAddress(kernel, "Sleep") : nullptr;
    const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (sleep == nullptr || imports.VirtualAddress == 0) {
        std::printf("symbols failed\n");
        return;
    }
    const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) {
        const char* library = reinterpret_cast<const char*>(base + descriptor->Name);
        // The slots hold addresses once bound; the names are in the name list.
        if (lstrcmpiA(library, "kernel32.dll") != 0 || descriptor->OriginalFirstThunk == 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            const auto* slot = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk) + i;
            const auto sleepAddress = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(sleep));
            std::printf("%s %llx %llx %llx %llx %llx %s %s\n", kSymbolsRequest, sleepAddress, AddressOf(base),
                        AddressOf(base + nt->OptionalHeader.AddressOfEntryPoint), AddressOf(kernel),
                        AddressOf(slot), library, reinterpret_cast<const char*>(byName->Name));
            return;
        }
    }
    std::printf("symbols failed\n");
}

void HandleLine(const std::string& line) {
    if (line == "layout") SetUpLayout();
    if (line == kSymbolsRequest) ReportSymbols();
    if (line == kThunkRequest) {
        const auto function = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&CallThroughThunk));
        std::printf("%s %llx\n", kThunkRequest, function);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    // Hooks asked for on the command line (target_hooks.h) come before "ready".
    if (!vexilor::test::PlantRequestedHooks(argc, argv)) {
        std::fflush(stdout);
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD read = 0;
    std::string pending;
    while (ReadFile(input, buffer, sizeof(buffer), &read, nullptr) && read != 0) {
        pending.append(buffer, read);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending.erase(0, end + 1);
            HandleLine(line);
        }
    }
    return 0;
}
