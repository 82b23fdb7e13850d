// CWin32System against real processes: the 64-bit and the 32-bit target
// program, Vexilor's own process, files on disk. Where Wine answers
// differently from Windows the test says so and checks what the platform it
// runs on does.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "pe/pe_image.h"
#include "process/text_encoding.h"
#include "process/win32/win32_system.h"
#include "tests/process/record_printers.h"
#include "tests/targets/target_layout.h"
#include "tests/win32/target_process.h"

namespace vexilor::test {
namespace {

// Wine's ntdll exports wine_get_version and the Windows one does not, so finding that export tells
// the tests which platform's behaviour to expect.
bool RunningUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Both conversions copy unit by unit. wchar_t is 16 bits on Windows, so UTF-16 text passes through
// unchanged.
std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring ToW(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Only ASCII A to Z are folded and other characters are compared as they are. That is enough for
// the paths and module names compared here.
std::u16string FoldCase(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

bool SameName(const std::u16string& a, const std::u16string& b) { return FoldCase(a) == FoldCase(b); }

// The optional-header magic of a file image: 0x10B for PE32, 0x20B for PE32+;
// read independently of the PE reader.
unsigned PeMagic(const std::vector<std::uint8_t>& file) {
    // A file shorter than the 0x40-byte DOS header, or one not starting with "MZ", gives 0, which
    // is neither magic.
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return 0;
    // This is the little-endian offset of the NT headers, stored at 0x3C. The top byte is cast
    // first, so shifting it into bit 31 stays unsigned.
    std::uint32_t nt = file[0x3C] | file[0x3D] << 8 | file[0x3E] << 16 | static_cast<std::uint32_t>(file[0x3F]) << 24;
    // The magic sits at nt + 24, after the 4-byte signature and the 20-byte file header, so 26
    // bytes from nt must exist. For example, nt = 0x80 needs a file of at least 0x9A bytes.
    if (nt > file.size() || file.size() - nt < 26) return 0;
    return file[nt + 24] | file[nt + 25] << 8;
}

// wow64 is the value IsProcessWow64 must report for this build.
struct TargetCase {
    const char* name;
    TargetBits bits;
    bool wow64;
};

const TargetCase kTargets[] = {{"x64", TargetBits::k64, false}, {"x86", TargetBits::k32, true}};

// Each test of the fixture gets its own fresh CWin32System.
class Win32TargetTest : public ::testing::TestWithParam<TargetCase> {
protected:
    CWin32System system;
};

TEST_P(Win32TargetTest, ReportsTheImagePathAndTheBitness) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);

    // The comparison ignores case, because the reported path may differ in case from the path the
    // target was started with. On failure the reported path is printed.
    EXPECT_TRUE(SameName(system.GetProcessImagePath(target.Pid()), ToU16(TargetPath(c.bits))))
        << Utf16ToUtf8(system.GetProcessImagePath(target.Pid()));
    // Starting once from false and once from true checks that IsProcessWow64 writes the flag on
    // every call instead of leaving the caller's value.
    for (bool initial : {false, true}) {
        bool wow64 = initial;
        EXPECT_TRUE(system.IsProcessWow64(target.Pid(), wow64));
        EXPECT_EQ(wow64, c.wow64);
    }
    // The test process itself must not be WOW64, and the OS must be 64-bit.
    EXPECT_FALSE(system.IsCurrentProcessWow64());
    EXPECT_TRUE(system.IsOs64Bit());
}

TEST_P(Win32TargetTest, ListsTheModulesWithTheFilesToLoadForThem) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);

    std::vector<ModuleRecord> modules;
    ASSERT_TRUE(system.ListProcessModules(target.Pid(), modules));
    const std::u16string imagePath = system.GetProcessImagePath(target.Pid());
    const char16_t* exeName = c.bits == TargetBits::k64 ? u"target64.exe" : u"target32.exe";
    bool hasMain = false, hasNtdll = false, hasKernel32 = false;
    for (const ModuleRecord& module : modules) {
        SCOPED_TRACE(Utf16ToUtf8(module.Path));
        EXPECT_NE(module.Base, 0u);
        EXPECT_NE(module.Size, 0u);
        // Every module's name must be the file-name part of its path.
        EXPECT_TRUE(SameName(module.ModuleName, CSystem::GetFileNamePart(module.Path)));
        // The main module must match the process image path and also have the expected exe name.
        hasMain |= SameName(module.Path, imagePath) && SameName(module.ModuleName, exeName);
        hasNtdll |= SameName(module.ModuleName, u"ntdll.dll");
        hasKernel32 |= SameName(module.ModuleName, u"kernel32.dll");

        // The file loaded for a module must have the bitness of the module's
        // image, as its header in the target says (read here by the test).
        std::vector<std::uint8_t> header(0x1000);
        SIZE_T copied = 0;
        // This reads the first 0x1000 bytes of the module from the target. That covers the DOS and
        // NT headers PeMagic reads.
        ASSERT_TRUE(ReadProcessMemory(target.Handle(), reinterpret_cast<LPCVOID>(module.Base), header.data(),
                                      header.size(), &copied));
        const unsigned moduleMagic = PeMagic(header);
        // A 64-bit process has only 64-bit modules; a WOW64 process has its
        // 32-bit ones and perhaps a few 64-bit ones of its own.
        ASSERT_EQ(moduleMagic, c.wow64 ? moduleMagic : 0x20Bu);
        // Whatever the bitness, the header must carry one of the two known magics. A header
        // PeMagic cannot parse gives 0 and fails here.
        ASSERT_TRUE(moduleMagic == 0x10B || moduleMagic == 0x20B);
        // The main image has the build's own bitness: PE32 for the 32-bit target and PE32+ for the
        // 64-bit one.
        if (SameName(module.Path, imagePath)) {
            EXPECT_EQ(moduleMagic, c.wow64 ? 0x10Bu : 0x20Bu);
        }
        // The load path is asked for with the target's WOW64 flag, and the file loaded from it
        // must carry the same magic as the module in memory. For example, a PE32 kernel32 in a
        // WOW64 target must map to a PE32 file.
        const std::u16string loadPath = system.GetModuleLoadPath(target.Pid(), module, c.wow64);
        const std::vector<std::uint8_t> file = system.LoadFileImage(loadPath);
        ASSERT_FALSE(file.empty()) << Utf16ToUtf8(loadPath);
        EXPECT_EQ(PeMagic(file), moduleMagic) << Utf16ToUtf8(loadPath);
    }
    EXPECT_TRUE(hasMain);
    EXPECT_TRUE(hasNtdll);
    EXPECT_TRUE(hasKernel32);
}

// The committed part is copied and the reserved part reads as zero. Windows
// gets there through the partial-copy fallback; Wine's ReadProcessMemory
// already succeeds over reserved pages and returns zeros for them.
TEST_P(Win32TargetTest, ReadsAcrossCommittedAndReservedMemory) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);
    // The target answers "layout" with one line holding two hex addresses: its test allocation and
    // its code block.
    ASSERT_TRUE(target.WriteLine("layout"));
    std::string line;
    ASSERT_TRUE(target.ReadLine(line));
    unsigned long long allocation = 0, code = 0;
    // Both numbers must parse; otherwise the line is printed.
    ASSERT_EQ(std::sscanf(line.c_str(), "layout %llx %llx", &allocation, &code), 2) << line;

    ProcessHandle process = system.OpenProcessHandle(target.Pid());
    ASSERT_NE(process, nullptr);

    MemoryRegion region;
    // The allocation begins with committed, read-write, private memory of kLayoutCommittedLength
    // bytes. Reserved pages follow up to kLayoutReservedLength.
    ASSERT_TRUE(system.QueryMemoryRegion(process, allocation, region));
    EXPECT_EQ(region.BaseAddress, allocation);
    EXPECT_EQ(region.AllocationBase, allocation);
    EXPECT_EQ(region.RegionSize, kLayoutCommittedLength);
    EXPECT_EQ(region.State, kMemCommit);
    EXPECT_EQ(region.Protect, kPageReadWrite);
    EXPECT_EQ(region.Type, kMemPrivate);
    // Querying 0x123 bytes into the reserved part shows two things: the region's base is the start
    // of that part, and the region runs to the end of the allocation.
    ASSERT_TRUE(system.QueryMemoryRegion(process, allocation + kLayoutCommittedLength + 0x123, region));
    EXPECT_EQ(region.BaseAddress, allocation + kLayoutCommittedLength) << "the query starts at the address's page";
    EXPECT_EQ(region.AllocationBase, allocation);
    EXPECT_EQ(region.RegionSize, kLayoutReservedLength - kLayoutCommittedLength);
    EXPECT_EQ(region.State, kMemReserve);

    // The expected bytes are the committed part's pattern followed by zeros for the reserved rest.
    std::vector<std::uint8_t> expected(kLayoutReservedLength, 0);
    for (std::uint32_t i = 0; i < kLayoutCommittedLength; ++i) expected[i] = LayoutCommittedByte(i);
    // The buffer is filled with 0xCC so any byte the read leaves untouched shows up as a
    // difference instead of passing as zero.
    std::vector<std::uint8_t> buffer(kLayoutReservedLength, 0xCC);
    std::uint64_t count = 0;
    // ReadRemoteMemory must report the whole length, even though only part of the range is
    // committed.
    ASSERT_TRUE(system.ReadRemoteMemory(process, allocation, buffer.data(), buffer.size(), count));
    EXPECT_EQ(count, kLayoutReservedLength);
    EXPECT_EQ(buffer, expected);

    // The buffer is refilled first, so Wine's success below is judged only on bytes the raw call
    // wrote itself.
    std::fill(buffer.begin(), buffer.end(), 0xCC);
    RawRead raw = system.ReadProcessMemoryRaw(process, allocation, buffer.data(), buffer.size());
    if (RunningUnderWine()) {
        EXPECT_TRUE(raw.Succeeded) << "Wine reads reserved pages as zeros";
        EXPECT_EQ(buffer, expected);
    } else {
        EXPECT_FALSE(raw.Succeeded);
        EXPECT_EQ(raw.Error, kErrorPartialCopy);
    }
    // Memory that is not mapped at all: Wine fails the whole read with
    // ERROR_NOACCESS, Windows with ERROR_PARTIAL_COPY.
    raw = system.ReadProcessMemoryRaw(process, 0x1000, buffer.data(), 16);
    // The address 0x1000 is the probe for memory that is not mapped at all. Only the error code
    // differs by platform.
    EXPECT_FALSE(raw.Succeeded);
    EXPECT_EQ(raw.Error, RunningUnderWine() ? kErrorNoAccess : kErrorPartialCopy);

    // The code block must be committed, execute-read, private memory, and its bytes must read back
    // as LayoutCodeByte's pattern.
    ASSERT_TRUE(system.QueryMemoryRegion(process, code, region));
    EXPECT_EQ(region.BaseAddress, code);
    EXPECT_EQ(region.State, kMemCommit);
    EXPECT_EQ(region.Protect, kPageExecuteRead);
    EXPECT_EQ(region.Type, kMemPrivate);
    std::vector<std::uint8_t> codeBytes(kLayoutCodeLength);
    ASSERT_TRUE(system.ReadRemoteMemory(process, code, codeBytes.data(), codeBytes.size(), count));
    // The assertion stops at the first byte that differs and prints its index.
    for (std::uint32_t i = 0; i < kLayoutCodeLength; ++i) ASSERT_EQ(codeBytes[i], LayoutCodeByte(i)) << i;
    system.CloseProcessHandle(process);
}

// This is the state shared with CompareExport: the file's PE reader, the module's image read from
// memory, the module name for messages, and the running count and list of mismatches.
struct ExportComparison {
    const PeImage* file;
    const std::vector<std::uint8_t>* image;
    std::string module;
    unsigned compared = 0;
    std::vector<std::string> differences;
};

// The callback compares the first two bytes of one export in the file with the bytes at the same
// RVA in the memory image. The unnamed uint32_t parameter is not used.
int CompareExport(const PeImage& file, std::uint32_t, void* context, const char* name, const std::uint8_t* code,
                  std::uint32_t rva) {
    auto* comparison = static_cast<ExportComparison*>(context);
    std::optional<SectionHeader> section = file.FindSectionByRva(rva);
    const std::uint8_t* fileEnd = file.Data() + file.Length();
    // An export is not compared if any of these holds: it has no code in the file, its section is
    // missing or not executable, fewer than two file bytes remain at it, or its RVA leaves fewer
    // than two image bytes. For example, with an image of 0x1000 bytes, an RVA of 0xFFF is skipped
    // because it is above 0xFFE.
    if (code == nullptr || !section || !(section->Characteristics & kImageScnMemExecute) || fileEnd - code < 2 ||
        rva > comparison->image->size() - 2) {
        return 1;
    }
    ++comparison->compared;
    // The image is laid out as in memory, so an RVA indexes it directly.
    const std::uint8_t* memory = comparison->image->data() + rva;
    if (memory[0] != code[0] || memory[1] != code[1]) {
        char text[64];
        // Each difference reads as module, "!", export name, then both byte pairs in hex. The
        // 64-byte buffer bounds the hex part only; the name is appended outside it.
        std::snprintf(text, sizeof(text), " %02x %02x in memory, %02x %02x in the file", memory[0], memory[1], code[0],
                      code[1]);
        comparison->differences.push_back(comparison->module + "!" + name + text);
    }
    return 1;
}

// A clean process has no hooks: the first bytes of every named export in an
// executable section are in memory what they are in the file.
TEST_P(Win32TargetTest, ModuleImagesMatchTheirFilesAtEveryExecutableExport) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);
    std::vector<ModuleRecord> modules;
    ASSERT_TRUE(system.ListProcessModules(target.Pid(), modules));
    unsigned compared = 0;
    std::vector<std::string> differences;
    for (const ModuleRecord& module : modules) {
        SCOPED_TRACE(Utf16ToUtf8(module.Path));
        // A module image read from memory must be exactly the module's size and start with the MZ
        // signature.
        const std::vector<std::uint8_t> image = system.ReadModuleImage(target.Pid(), module.Base, module.Size);
        ASSERT_EQ(image.size(), module.Size);
        ASSERT_EQ(image[0], 'M');
        ASSERT_EQ(image[1], 'Z');
        const std::u16string loadPath = system.GetModuleLoadPath(target.Pid(), module, c.wow64);
        const std::vector<std::uint8_t> fileBytes = system.LoadFileImage(loadPath);
        ASSERT_FALSE(fileBytes.empty());
        PeImage file(fileBytes.data(), fileBytes.size());
        // Each module gets its own comparison record. Its count and differences are then added to
        // the totals across modules.
        ExportComparison comparison{&file, &image, Utf16ToUtf8(module.ModuleName), 0, {}};
        file.WalkExports(CompareExport, &comparison);
        compared += comparison.compared;
        differences.insert(differences.end(), comparison.differences.begin(), comparison.differences.end());
    }
    // The count guards against a walk that compared nothing passing trivially.
    EXPECT_GT(compared, 1000u) << "ntdll and kernel32 alone export more than that";
    // The streamed message is evaluated only when the expectation fails, that is when the list is
    // not empty, so differences.front() is never taken from an empty list.
    EXPECT_TRUE(differences.empty()) << differences.size() << " differences, the first: " << differences.front();
}

TEST_P(Win32TargetTest, TheCommandLineToolListsTheTargetAndItsModules) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);
    std::ostringstream out, err;
    // "ps" runs against this system object and must return 0. On failure its error output is
    // printed.
    ASSERT_EQ(cli::RunCommandLine({"ps"}, out, err, &system), 0) << err.str();
    const std::string exe = c.bits == TargetBits::k64 ? "target64.exe" : "target32.exe";
    // The expected ps row is tab-separated: pid, parent pid (this test process), 32 or 64, a 1,
    // the exe name and the full image path. An example is
    // "4321\t1200\t64\t1\ttarget64.exe\tC:\\...\\target64.exe\n".
    const std::string line = std::to_string(target.Pid()) + "\t" + std::to_string(GetCurrentProcessId()) + "\t" +
                             (c.wow64 ? "32" : "64") + "\t1\t" + exe + "\t" +
                             Utf16ToUtf8(system.GetProcessImagePath(target.Pid())) + "\n";
    EXPECT_NE(out.str().find(line), std::string::npos) << out.str();

    std::vector<ModuleRecord> modules;
    ASSERT_TRUE(system.ListProcessModules(target.Pid(), modules));
    std::ostringstream moduleOut, moduleErr;
    ASSERT_EQ(cli::RunCommandLine({"modules", std::to_string(target.Pid())}, moduleOut, moduleErr, &system), 0);
    auto image = std::find_if(modules.begin(), modules.end(),
                              [&](const ModuleRecord& m) { return Utf16ToUtf8(m.ModuleName) == exe; });
    ASSERT_NE(image, modules.end());
    char head[64];
    // The modules row starts with base and size in lowercase hex with 0x, for example
    // "0x140000000\t0x9000\t", followed by the exe name and the image path.
    std::snprintf(head, sizeof(head), "0x%llx\t0x%x\t", static_cast<unsigned long long>(image->Base), image->Size);
    EXPECT_NE(moduleOut.str().find(head + exe + "\t" + Utf16ToUtf8(image->Path) + "\n"), std::string::npos)
        << moduleOut.str();
}

INSTANTIATE_TEST_SUITE_P(Targets, Win32TargetTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// The module snapshot and the enumeration through the handle, the second way
// of the module list, see the same modules.
class NoSnapshotSystem : public CWin32System {
protected:
    // Reporting failure here forces ListProcessModules onto enumerating the modules through the
    // process handle.
    bool SnapshotModules(std::uint32_t, std::vector<ModuleRecord>&) override { return false; }
};

TEST(Win32ModuleListTest, TheEnumerationThroughTheHandleListsWhatTheSnapshotLists) {
    TargetProcess target;
    START_TARGET(target, TargetBits::k64);
    CWin32System system;
    NoSnapshotSystem enumerating;
    std::vector<ModuleRecord> snapshot, enumerated;
    ASSERT_TRUE(system.ListProcessModules(target.Pid(), snapshot));
    ASSERT_TRUE(enumerating.ListProcessModules(target.Pid(), enumerated));
    // Vector equality requires the same records in the same order.
    EXPECT_EQ(enumerated, snapshot);
    // At least the main image, ntdll and kernel32 must be listed.
    EXPECT_GE(snapshot.size(), 3u);
}

TEST(Win32ProcessListTest, ListsBothTargetsAndNeverTheIdleProcess) {
    TargetProcess target64, target32;
    START_TARGET(target64, TargetBits::k64);
    std::string error;
    // A failed start of the 32-bit build is acceptable only on a host that cannot run 32-bit
    // programs. The checks on that target below run only if it started.
    const bool has32 = target32.Start(TargetPath(TargetBits::k32), error);
    if (!has32) {
        EXPECT_FALSE(HostRuns32BitPrograms()) << error;
    }

    CWin32System system;
    // The vector is seeded with a stale record for pid 1, to show that ListProcesses replaces the
    // contents instead of appending.
    std::vector<ProcessRecord> processes = {{1, 1, u"stale"}};
    ASSERT_TRUE(system.ListProcesses(processes));
    const DWORD self = GetCurrentProcessId();
    auto find = [&](DWORD pid) {
        return std::find_if(processes.begin(), processes.end(),
                            [&](const ProcessRecord& p) { return p.ProcessId == pid; });
    };
    // Pid 0, the idle process, must never be listed.
    EXPECT_EQ(find(0), processes.end());
    EXPECT_EQ(find(1), processes.end()) << "the stale record is gone";
    ASSERT_NE(find(self), processes.end());
    ASSERT_NE(find(target64.Pid()), processes.end());
    // Each target's parent is this test process, and its recorded name is the exe's file name
    // only.
    EXPECT_EQ(*find(target64.Pid()), (ProcessRecord{target64.Pid(), self, u"target64.exe"}));
    if (has32) {
        ASSERT_NE(find(target32.Pid()), processes.end());
        EXPECT_EQ(*find(target32.Pid()), (ProcessRecord{target32.Pid(), self, u"target32.exe"}));
    }
}

TEST(Win32ProcessListTest, AProcessThatHasExitedGivesNothing) {
    DWORD pid = 0;
    {
        TargetProcess target;
        START_TARGET(target, TargetBits::k64);
        pid = target.Pid();
    }  // ended, and its last handle closed
    // The process object goes with the last handle on Windows; Wine keeps it
    // for a moment after the process has ended (about half a second here).
    bool gone = false;
    // This polls every 50 ms for up to 10 s, until OpenProcess fails for the pid. Only then are
    // the calls below checked against a pid that no longer names a process.
    for (int waited = 0; !gone && waited < 10000; waited += 50) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        gone = process == nullptr;
        if (!gone) {
            CloseHandle(process);
            Sleep(50);
        }
    }
    ASSERT_TRUE(gone);
    CWin32System system;
    EXPECT_EQ(system.GetProcessImagePath(pid), u"");
    // The flag starts true and must still be true afterwards, because a failed IsProcessWow64
    // leaves it unwritten.
    bool flag = true;
    EXPECT_FALSE(system.IsProcessWow64(pid, flag));
    EXPECT_TRUE(flag);
    // The stale record must be cleared even though the listing fails.
    std::vector<ModuleRecord> modules = {{u"stale", u"stale", 1, 1}};
    EXPECT_FALSE(system.ListProcessModules(pid, modules));
    EXPECT_TRUE(modules.empty());
    // Reading any module image of the ended pid gives an empty vector.
    EXPECT_TRUE(system.ReadModuleImage(pid, 0x140000000, 0x1000).empty());
    EXPECT_EQ(system.OpenProcessHandle(pid), nullptr);
}

TEST(Win32AccessTest, OpensProcessesWithQueryAndReadRightsOnly) {
    TargetProcess target;
    START_TARGET(target, TargetBits::k64);
    CWin32System system;
    // Each read-side right must be granted, alone and combined as kProcessReadAccess.
    for (std::uint32_t access : {kProcessVmRead, kProcessQueryInformation, kProcessQueryLimitedInformation,
                                 kProcessReadAccess}) {
        ProcessHandle process = system.OpenProcessHandle(target.Pid(), access);
        EXPECT_NE(process, nullptr) << std::hex << access;
        system.CloseProcessHandle(process);
    }
    // Each of these masks lies outside the allowed rights and must be refused. Adding one of them
    // to kProcessReadAccess must be refused too, so the whole mask is checked and not only part of
    // it.
    for (std::uint32_t access : {0x0001u, 0x0002u, 0x0008u, 0x0020u, 0x0020u | kProcessReadAccess, 0x001FFFFFu}) {
        EXPECT_EQ(system.OpenProcessHandle(target.Pid(), access), nullptr) << std::hex << access;
    }
}

// ---- The debug privilege: under Wine every token holds it ----

TEST(Win32PrivilegeTest, EnablesTheDebugPrivilegeForVexilorOnly) {
    CWin32System system;
    // Both the thread's token and this process's own token must have the privilege enabled.
    EXPECT_TRUE(system.EnableThreadDebugPrivilege());
    EXPECT_TRUE(system.EnableProcessDebugPrivilege(system.CurrentProcess()));

    TargetProcess target;
    START_TARGET(target, TargetBits::k64);
    ProcessHandle other = system.OpenProcessHandle(target.Pid(), kProcessQueryInformation);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(system.EnableProcessDebugPrivilege(other)) << "another process's token is never changed";
    system.CloseProcessHandle(other);
}

// Why EnableProcessDebugPrivilege opens its token with TOKEN_QUERY as well:
// EnableDebugPrivilege fetches the previous state, and a token opened only to
// adjust privileges refuses that.
TEST(Win32PrivilegeTest, FetchingThePreviousStateNeedsTheQueryRight) {
    CWin32System system;
    for (DWORD access : {static_cast<DWORD>(TOKEN_ADJUST_PRIVILEGES),
                         static_cast<DWORD>(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY)}) {
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
        // The expected result follows from the mask: success only when TOKEN_QUERY is in it.
        EXPECT_EQ(system.EnableDebugPrivilege(TokenFromWin32Handle(token)), (access & TOKEN_QUERY) != 0) << access;
        CloseHandle(token);
    }
}

// This returns whether the token's privilege list contains SeDebugPrivilege at all, enabled or
// not. The LUIDs are compared by both halves.
bool TokenHoldsDebugPrivilege(HANDLE token) {
    LUID debug{};
    LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &debug);
    DWORD length = 0;
    // The first call, with no buffer, only obtains the required length. The second call fills a
    // buffer of that size.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &length);
    std::vector<std::uint8_t> buffer(length);
    if (!GetTokenInformation(token, TokenPrivileges, buffer.data(), length, &length)) return false;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        if (privileges->Privileges[i].Luid.LowPart == debug.LowPart &&
            privileges->Privileges[i].Luid.HighPart == debug.HighPart) {
            return true;
        }
    }
    return false;
}

TEST(Win32PrivilegeTest, ATokenWithoutThePrivilegeCannotEnableIt) {
    HANDLE processToken = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &processToken));
    LUID_AND_ATTRIBUTES remove{};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &remove.Luid));
    HANDLE restricted = nullptr;
    // This makes a copy of the process token with exactly one privilege deleted: SeDebugPrivilege.
    BOOL made = CreateRestrictedToken(processToken, 0, 0, nullptr, 1, &remove, 0, nullptr, &restricted);
    CloseHandle(processToken);
    ASSERT_TRUE(made) << GetLastError();
    // On a system where the deleted privilege still shows in the new token, as under Wine, the
    // test skips instead of failing.
    if (TokenHoldsDebugPrivilege(restricted)) {
        CloseHandle(restricted);
        GTEST_SKIP() << "this system cannot take the debug privilege out of a token";
    }
    CWin32System system;
    EXPECT_FALSE(system.EnableDebugPrivilege(TokenFromWin32Handle(restricted)));
    // The last error set inside EnableDebugPrivilege must still be ERROR_NOT_ALL_ASSIGNED here, so
    // nothing after the failing adjustment may overwrite it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    CloseHandle(restricted);
}

// ---- Files ----

class Win32FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        // The folder name carries the process id, for example "vexilor-files-4321" under the temp
        // path, which keeps concurrent test processes apart.
        folder = std::filesystem::path(temp) / ("vexilor-files-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors are ignored, so cleanup never fails a test.
        std::filesystem::remove_all(folder, ignored);
    }
    std::u16string PathOf(const std::wstring& name) { return ToU16((folder / name).wstring()); }

    std::filesystem::path folder;
    CWin32System system;
};

TEST_F(Win32FileTest, LoadsWholeFilesOnly) {
    const std::u16string exe = ToU16(TargetPath(TargetBits::k64));
    std::ifstream in(std::filesystem::path(ToW(exe)), std::ios::binary);
    // The file is read independently so LoadFileImage can be compared with it byte for byte.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 0u);
    EXPECT_EQ(system.LoadFileImage(exe), bytes);

    std::ofstream(folder / L"empty.bin").close();
    // An empty file and a missing file both give an empty vector, so a caller cannot tell them
    // apart.
    EXPECT_TRUE(system.LoadFileImage(PathOf(L"empty.bin")).empty());
    EXPECT_TRUE(system.LoadFileImage(PathOf(L"missing.bin")).empty());

    // Held open by a writer that shares nothing: it cannot be opened for
    // reading with read sharing.
    HANDLE locked = CreateFileW((folder / L"locked.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(locked, "MZ", 2, &written, nullptr));
    EXPECT_TRUE(system.LoadFileImage(PathOf(L"locked.bin")).empty());
    CloseHandle(locked);
    // Once the writer's handle is closed, the same file loads as its two bytes.
    EXPECT_EQ(system.LoadFileImage(PathOf(L"locked.bin")), (std::vector<std::uint8_t>{'M', 'Z'}));
}

// The low 32 bits of the size of a file of 4 GiB + 2 bytes say 2: such a
// file is refused rather than loaded as its first two bytes.
TEST_F(Win32FileTest, RefusesFilesOf4GiBOrMore) {
    HANDLE file = CreateFileW((folder / L"huge.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    // The file is marked sparse so 4 GiB need not take real disk space. The result is not checked;
    // the sizing below decides whether the test runs.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    // 0x100000002 is 4 GiB + 2 bytes; its low 32 bits are 2.
    end.QuadPart = 0x100000002LL;
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!sized) GTEST_SKIP() << "no room for a sparse file of 4 GiB here: " << GetLastError();
    EXPECT_TRUE(system.LoadFileImage(PathOf(L"huge.bin")).empty());
}

// The image path is read into 260 units; a longer path gives nothing, as the
// process layer promises.
TEST_F(Win32FileTest, AnImagePathOf260UnitsOrMoreIsNotReported) {
    std::filesystem::path deep = folder;
    while (deep.wstring().size() < 280) deep /= L"a-rather-long-folder-name";
    std::error_code error;
    // The error-code overload is used so that failing to create the folders leads to a skip
    // instead of an exception.
    std::filesystem::create_directories(deep, error);
    const std::filesystem::path copy = deep / L"target64.exe";
    if (error || !CopyFileW(TargetPath(TargetBits::k64).c_str(), copy.c_str(), FALSE)) {
        GTEST_SKIP() << "this system cannot make a path of 280 units";
    }
    TargetProcess target;
    std::string startError;
    if (!target.Start(L"\\\\?\\" + copy.wstring(), startError)) {
        GTEST_SKIP() << "cannot start a program from it: " << startError;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, target.Pid());
    ASSERT_NE(process, nullptr);
    // A buffer of 1024 units holds the path of about 280 units, so the system's own answer is
    // known to be complete.
    std::vector<wchar_t> path(1024);
    DWORD size = static_cast<DWORD>(path.size());
    ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, path.data(), &size));
    CloseHandle(process);
    // The reported length, without its terminator, must reach kImagePathBufferUnits. That shows
    // the path does not fit the buffer GetProcessImagePath reads into, so its empty result is the
    // expected one.
    ASSERT_GE(size, kImagePathBufferUnits) << "the system reports the whole long path";
    EXPECT_EQ(system.GetProcessImagePath(target.Pid()), u"");
}

}  // namespace
}  // namespace vexilor::test
