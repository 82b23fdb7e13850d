// A small target process for the tests. It prints its process id and one
// line "ready", then reads lines from its standard input until it closes or
// the process is killed. The line "layout" makes it set up the memory layout
// of target_layout.h and report where it lies; other lines are ignored.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/targets/target_layout.h"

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

void HandleLine(const std::string& line) {
    if (line == "layout") SetUpLayout();
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::printf("%lu\nready\n", static_cast<unsigned long>(GetCurrentProcessId()));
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
