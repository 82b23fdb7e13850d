/*
 * Plants the hooks named on the command line into this process's own memory and reports each one
 * on standard output, so that a test can check that they are found. PlantRequestedHooks walks the
 * arguments and sends each "--hook kind" to one planter. Each planter builds a Patch, writes it
 * with Overwrite, and prints a "hook" or "data" line with the module path, the name and the
 * address, or a "hook failed" line. The DLL planters share one hook DLL module, which is cached
 * after its first successful load.
 */
#include "tests/targets/target_hooks.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace vexilor::test {
namespace {

constexpr bool k64Bit = sizeof(void*) == 8;
// Chosen by pointer size, so a 32-bit target loads hook32.dll and a 64-bit one loads hook64.dll.
constexpr const wchar_t* kHookDll = k64Bit ? L"hook64.dll" : L"hook32.dll";

// Where the hooks lead. Same signatures as the functions they replace.
VOID WINAPI ReplacementSleep(DWORD milliseconds) { SleepEx(milliseconds, FALSE); }
// HookDllPush checks the hook by calling the patched function with 1 and expecting 1001 from here.
extern "C" int ReplacementPush(int value) { return value + 1000; }

using PushFunction = int (*)(int);
using SleepFunction = VOID(WINAPI*)(DWORD);

// The default argument is evaluated at each call, so it picks up the error of the API call that
// just failed. Callers pass 0 when the failure is a check and not an API error. It always returns
// false, so callers can write return Fail(...).
bool Fail(const char* what, DWORD error = GetLastError()) {
    std::printf("hook failed %s %lu\n", what, static_cast<unsigned long>(error));
    return false;
}

std::uintptr_t AddressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

std::string ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short. Both failure cases return an empty
    // string, and Report then prints an empty path.
    if (length == 0 || length >= MAX_PATH) return {};
    // The first call only asks for the UTF-8 size and the second call fills the string. The length
    // excludes the terminator, so the string ends without a null.
    const int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), text.data(), size, nullptr, nullptr);
    return text;
}

void Report(const char* kind, HMODULE module, const char* name, const void* address) {
    std::printf("%s %s %s %llx\n", kind, ModulePath(module).c_str(), name,
                static_cast<unsigned long long>(AddressOf(address)));
}

// A few bytes of code or data to write.
struct Patch {
    // The longest patches are 14 bytes: the x64 AbsoluteJump is 6+8 and the x64 PushReturn is
    // 1+4+4+4+1. Put does not check bounds, so every patch must fit in 16.
    std::uint8_t Bytes[16] = {};
    std::size_t Length = 0;

    Patch& Put(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t byte : bytes) Bytes[Length++] = byte;
        return *this;
    }
    Patch& PutLittleEndian(std::uint64_t value, int length) {
        for (int i = 0; i < length; ++i) Bytes[Length++] = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }
};

// Writes over this process's own memory, restoring the protection after.
bool Overwrite(void* place, const Patch& patch, DWORD writable) {
    DWORD old = 0;
    if (!VirtualProtect(place, patch.Length, writable, &old)) return false;
    std::memcpy(place, patch.Bytes, patch.Length);
    DWORD ignored = 0;
    if (!VirtualProtect(place, patch.Length, old, &ignored)) return false;
    // Without this flush the processor could still run the bytes it fetched before the write.
    return FlushInstructionCache(GetCurrentProcess(), place, patch.Length) != 0;
}

// An absolute jump: x64 jmp [rip+0] with the address after it; x86
// push imm32; ret.
Patch AbsoluteJump(const void* to) {
    Patch code;
    // FF 25 with a zero displacement reads the 8-byte target stored right after the instruction.
    // The x86 form is 6 bytes: 68 imm32 C3.
    if (k64Bit) return code.Put({0xFF, 0x25, 0, 0, 0, 0}).PutLittleEndian(AddressOf(to), 8);
    return code.Put({0x68}).PutLittleEndian(AddressOf(to), 4).Put({0xC3});
}

// The push/ret hook: push imm32; ret on x86. On x64 push imm32 pushes a
// sign-extended quadword, so the upper half is then written over it.
Patch PushReturn(const void* to) {
    const std::uint64_t address = AddressOf(to);
    Patch code;
    code.Put({0x68}).PutLittleEndian(address, 4);
    // C7 44 24 04 imm32 is mov dword [rsp+4], imm32. For 0x00007FF612345678, push leaves
    // 0x0000000012345678 on the stack, and this mov sets the upper half to 0x00007FF6.
    if (k64Bit) code.Put({0xC7, 0x44, 0x24, 0x04}).PutLittleEndian(address >> 32, 4);
    return code.Put({0xC3});
}

// A page for a stub within reach of a jmp rel32 from `from`: on x64 within
// 2 GiB of it, searched outwards in steps of the allocation granularity.
void* AllocateStubNear(const void* from) {
    if (!k64Bit) return VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const std::uintptr_t granularity = info.dwAllocationGranularity;
    // Rounded down, because reservations can only start on a granularity boundary.
    const std::uintptr_t origin = AddressOf(from) & ~(granularity - 1);
    const std::uintptr_t lowest = AddressOf(info.lpMinimumApplicationAddress);
    // Just under 2 GiB, so the stub's distance from the hooked code still fits a signed 32-bit
    // displacement.
    constexpr std::uintptr_t kReach = 0x7FF00000;
    auto allocateAt = [](std::uintptr_t address) {
        return VirtualAlloc(reinterpret_cast<void*>(address), 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    };
    // Tries below and then above at each growing distance, so the nearest free slot wins. It
    // returns null if no slot lies within reach.
    for (std::uintptr_t distance = granularity; distance < kReach; distance += granularity) {
        // Keeps the subtraction from going below the lowest application address or wrapping
        // around.
        if (origin >= lowest + distance) {
            if (void* page = allocateAt(origin - distance)) return page;
        }
        if (void* page = allocateAt(origin + distance)) return page;
    }
    return nullptr;
}

bool HookSleep() {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto* sleep = reinterpret_cast<std::uint8_t*>(
        kernel32 != nullptr ? reinterpret_cast<void*>(GetProcAddress(kernel32, "Sleep")) : nullptr);
    if (sleep == nullptr) return Fail("kernel32!Sleep");
    auto* stub = static_cast<std::uint8_t*>(AllocateStubNear(sleep));
    if (stub == nullptr) return Fail("stub");
    const Patch jump = AbsoluteJump(reinterpret_cast<const void*>(&ReplacementSleep));
    // The stub is still writable here; it becomes execute-read only after the jump is copied in.
    std::memcpy(stub, jump.Bytes, jump.Length);
    DWORD old = 0;
    if (!VirtualProtect(stub, 0x1000, PAGE_EXECUTE_READ, &old)) return Fail("stub protection");
    // rel32 counts from the end of the 5-byte instruction; computed modulo
    // 2^32 it also reaches on x86 wherever the stub is.
    const auto offset = static_cast<std::uint32_t>(AddressOf(stub) - (AddressOf(sleep) + 5));
    // Only Sleep's first 5 bytes are replaced, with E9 rel32 to the stub.
    if (!Overwrite(sleep, Patch().Put({0xE9}).PutLittleEndian(offset, 4), PAGE_EXECUTE_READWRITE)) return Fail("write kernel32!Sleep");
    // Running Sleep(0) through the patched entry follows the whole chain: Sleep, then the stub,
    // then ReplacementSleep, then SleepEx.
    reinterpret_cast<SleepFunction>(reinterpret_cast<void*>(sleep))(0);
    Report("hook", kernel32, "Sleep", sleep);
    return true;
}

HMODULE LoadHookDll() {
    // A failed load leaves this null, so the next call tries to load the DLL again.
    static HMODULE module = nullptr;
    if (module != nullptr) return module;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring dllPath(path, length);
    // If there is no backslash, npos + 1 wraps to 0 and the whole string is erased, so the DLL
    // name is loaded on its own.
    dllPath.erase(dllPath.find_last_of(L'\\') + 1);
    dllPath += kHookDll;
    module = LoadLibraryW(dllPath.c_str());
    return module;
}

// The export `name` of the hook DLL, loading it first.
std::uint8_t* HookDllExport(const char* name, HMODULE& module) {
    module = LoadHookDll();
    if (module == nullptr) return nullptr;
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool HookDllPush() {
    HMODULE module = nullptr;
    std::uint8_t* function = HookDllExport("HookedPush", module);
    if (function == nullptr) return Fail("HookedPush");
    if (!Overwrite(function, PushReturn(reinterpret_cast<const void*>(&ReplacementPush)), PAGE_EXECUTE_READWRITE)) {
        return Fail("write HookedPush");
    }
    // The unpatched HookedPush would return 1*3+1 = 4 here.
    if (reinterpret_cast<PushFunction>(reinterpret_cast<void*>(function))(1) != 1001) {
        return Fail("HookedPush does not reach the replacement", 0);
    }
    Report("hook", module, "HookedPush", function);
    return true;
}

bool HookDllInt3() {
    HMODULE module = nullptr;
    std::uint8_t* function = HookDllExport("HookedInt3", module);
    if (function == nullptr) return Fail("HookedInt3");
    // A single int3 byte at the entry. The function is not called afterwards, because it would
    // trap.
    if (!Overwrite(function, Patch().Put({0xCC}), PAGE_EXECUTE_READWRITE)) return Fail("write HookedInt3");
    Report("hook", module, "HookedInt3", function);
    return true;
}

bool ChangeDllData() {
    HMODULE module = nullptr;
    std::uint8_t* data = HookDllExport("HookData", module);
    if (data == nullptr) return Fail("HookData");
    // HookData lies in non-executable .data, so read-write access is enough. It is reported as
    // "data", not "hook".
    if (!Overwrite(data, Patch().Put({0xE9, 0xCC}), PAGE_READWRITE)) return Fail("write HookData");
    Report("data", module, "HookData", data);
    return true;
}

}  // namespace

bool PlantRequestedHooks(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--load-hook-dll") {
            if (LoadHookDll() == nullptr) return Fail("load hook DLL");
            continue;
        }
        // Anything other than "--load-hook-dll" or "--hook <kind>" fails, and so does a "--hook"
        // with no kind after it.
        if (argument != "--hook" || i + 1 == argc) {
            std::printf("hook failed argument %s\n", argument.c_str());
            return false;
        }
        const std::string kind = argv[++i];
        bool planted = false;
        if (kind == "sleep") {
            planted = HookSleep();
        } else if (kind == "dll") {
            planted = HookDllPush();
        } else if (kind == "int3") {
            planted = HookDllInt3();
        } else if (kind == "data") {
            planted = ChangeDllData();
        } else {
            std::printf("hook failed kind %s\n", kind.c_str());
        }
        // Stops at the first failure. The reason is already printed, and hooks planted before it
        // stay in place.
        if (!planted) return false;
    }
    return true;
}

}  // namespace vexilor::test
