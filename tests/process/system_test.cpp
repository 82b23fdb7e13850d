// The portable operations of the system interface on the simulated system:
// file name parts, the load path of WOW64 system modules, the rights a
// process may be opened with, the module list with its second way, and file
// images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/simulated_system.h"
#include "process/text_encoding.h"
#include "tests/pe/pe_image_builder.h"
#include "tests/process/record_printers.h"

namespace vexilor {
namespace {

// Converts a UTF-16 path to UTF-8 so that gtest can print it beside a failing expectation; it is
// used only in failure messages.
std::string Show(const std::u16string& text) { return Utf16ToUtf8(text); }

// The cases pin down the rule. Only a backslash separates, so forward slashes give no name. A path
// with no backslash gives an empty part rather than the whole path. A trailing backslash gives an
// empty part. A non-ASCII name after the long-path prefix comes back unchanged.
TEST(GetFileNamePartTest, TakesWhatFollowsTheLastBackslash) {
    const struct {
        std::u16string path;
        std::u16string expected;
    } cases[] = {
        {u"C:\\Windows\\System32\\ntdll.dll", u"ntdll.dll"},
        {u"ntdll.dll", u""},  // no backslash: empty, not the path itself
        {u"C:/Windows/System32/ntdll.dll", u""},
        {u"C:\\Windows\\", u""},
        {u"\\kernel32.dll", u"kernel32.dll"},
        {u"\\\\?\\C:\\a b\\Sp\u00e4t.exe", u"Sp\u00e4t.exe"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSystem::GetFileNamePart(c.path), c.expected) << Show(c.path);
    }
}

// Builds a module record with an empty file name. The defaults put it at 0x76F00000 with size
// 0x100000, so it ends at 0x77000000, well below 4 GiB. Cases that test the 4 GiB edge pass their
// own base and size.
ModuleRecord At(std::u16string path, std::uint64_t base = 0x76F00000, std::uint32_t size = 0x100000) {
    return ModuleRecord{std::move(path), u"", base, size};
}

// Without a process to read the module's header from, its place decides.
constexpr std::uint32_t kNoSuchProcess = 4242;

// The cases show these rules. Only a 32-bit target is mapped. The system folder must be followed
// by a backslash and at least one more unit, and it is matched without regard to case. The WOW64
// folder's own spelling replaces it, while the rest keeps the module's spelling (KERNEL32.DLL).
// The module must end at or below 4 GiB: 0xFFFF0000 + 0x10000 ends exactly at 0x100000000 and is
// mapped, while 0xFFFF0000 + 0x20000 straddles and keeps its path.
TEST(GetModuleLoadPathTest, MapsTheSystemFolderOfA32BitTargetToTheWow64Folder) {
    CSimulatedSystem system;
    system.SetSystemFolders(u"C:\\Windows\\system32", u"C:\\Windows\\SysWOW64");
    const struct {
        ModuleRecord module;
        bool targetIs32Bit;
        std::u16string expected;
    } cases[] = {
        {At(u"C:\\Windows\\system32\\kernel32.dll"), true, u"C:\\Windows\\SysWOW64\\kernel32.dll"},
        {At(u"C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL"), true, u"C:\\Windows\\SysWOW64\\KERNEL32.DLL"},
        {At(u"c:\\windows\\system32\\drivers\\null.sys"), true, u"C:\\Windows\\SysWOW64\\drivers\\null.sys"},
        {At(u"C:\\Windows\\system32\\kernel32.dll"), false, u"C:\\Windows\\system32\\kernel32.dll"},
        {At(u"C:\\Windows\\SysWOW64\\kernel32.dll"), true, u"C:\\Windows\\SysWOW64\\kernel32.dll"},
        {At(u"C:\\Windows\\system32x\\a.dll"), true, u"C:\\Windows\\system32x\\a.dll"},
        {At(u"C:\\Windows\\system\\a.dll"), true, u"C:\\Windows\\system\\a.dll"},
        {At(u"C:\\Windows\\system32"), true, u"C:\\Windows\\system32"},
        {At(u"C:\\Windows\\system32\\"), true, u"C:\\Windows\\system32\\"},
        {At(u"D:\\Windows\\system32\\a.dll"), true, u"D:\\Windows\\system32\\a.dll"},
        {At(u"Z:\\work\\target32.exe", 0x400000), true, u"Z:\\work\\target32.exe"},
        // The highest place a 32-bit module can take, and 64-bit modules of a
        // WOW64 process (its own ntdll.dll, wow64.dll) above 4 GiB.
        {At(u"C:\\Windows\\system32\\high.dll", 0xFFFF0000, 0x10000), true, u"C:\\Windows\\SysWOW64\\high.dll"},
        {At(u"C:\\Windows\\system32\\ntdll.dll", 0x7FFB10000000, 0x1F8000), true,
         u"C:\\Windows\\system32\\ntdll.dll"},
        {At(u"C:\\Windows\\system32\\straddle.dll", 0xFFFF0000, 0x20000), true,
         u"C:\\Windows\\system32\\straddle.dll"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system.GetModuleLoadPath(kNoSuchProcess, c.module, c.targetIs32Bit), c.expected)
            << Show(c.module.Path) << " at 0x" << std::hex << c.module.Base
            << (c.targetIs32Bit ? " (32-bit)" : " (64-bit)");
    }
}

// Folders given with a trailing backslash still match a path that has a single backslash there. An
// empty WOW64 folder means no mapping at all, even for a 32-bit target.
TEST(GetModuleLoadPathTest, FoldersWithATrailingBackslashAndSystemsWithoutWow64) {
    CSimulatedSystem system;
    system.SetSystemFolders(u"C:\\windows\\system32\\", u"C:\\windows\\syswow64\\");
    EXPECT_EQ(system.GetModuleLoadPath(kNoSuchProcess, At(u"C:\\windows\\system32\\ntdll.dll"), true),
              u"C:\\windows\\syswow64\\ntdll.dll");
    system.SetSystemFolders(u"C:\\windows\\system32", u"");
    EXPECT_EQ(system.GetModuleLoadPath(kNoSuchProcess, At(u"C:\\windows\\system32\\ntdll.dll"), true),
              u"C:\\windows\\system32\\ntdll.dll");
}

// A WOW64 process also has 64-bit modules in the system folder, and they may
// lie below 4 GiB (64-bit ntdll.dll on older systems): their header decides.
TEST(GetModuleLoadPathTest, A64BitModuleOfA32BitProcessKeepsItsPath) {
    CSimulatedSystem system;
    system.SetSystemFolders(u"C:\\Windows\\system32", u"C:\\Windows\\SysWOW64");
    system.AddProcess({.Pid = 32, .Wow64 = true});
    const struct {
        test::PeFormat format;
        std::uint64_t base;
        const char16_t* path;
        const char16_t* expected;
    } cases[] = {
        {test::PeFormat::Pe32Plus, 0x77000000, u"C:\\Windows\\system32\\ntdll.dll",
         u"C:\\Windows\\system32\\ntdll.dll"},
        {test::PeFormat::Pe32, 0x77200000, u"C:\\Windows\\system32\\ntdll.dll", u"C:\\Windows\\SysWOW64\\ntdll.dll"},
        {test::PeFormat::Pe32Plus, 0x74000000, u"C:\\Windows\\system32\\wow64cpu.dll",
         u"C:\\Windows\\system32\\wow64cpu.dll"},
    };
    for (const auto& c : cases) {
        // Each case builds a minimal image in the wanted format. Its PE32 or PE32+ header is what
        // the load-path lookup reads from the process memory.
        test::PeImageBuilder builder(c.format);
        builder.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x100, 0xC3));
        // The image is mapped at the case's base in process 32, so the lookup can read the header
        // there; every base used lies below 4 GiB, where the address alone would map the path.
        ASSERT_TRUE(system.MapImage(32, c.path, c.base, builder.Build().Bytes));
        ModuleRecord module{c.path, CSystem::GetFileNamePart(c.path), c.base, 0x2000};
        EXPECT_EQ(system.GetModuleLoadPath(32, module, true), c.expected) << std::hex << c.base;
    }
    // Reading the header opens the process, and every such handle must be closed again.
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
}

// Only the VM-read, query and limited-query rights, alone or combined, are accepted. Zero rights
// or any other bit, even beside allowed ones, is refused.
TEST(OpenProcessHandleTest, GrantsOnlyQueryAndReadRights) {
    CSimulatedSystem system;
    system.AddProcess({.Pid = 100});
    const struct {
        const char* name;
        std::uint32_t access;
        bool opens;
    } cases[] = {
        {"read", kProcessVmRead, true},
        {"query", kProcessQueryInformation, true},
        {"limited query", kProcessQueryLimitedInformation, true},
        {"query and read", kProcessReadAccess, true},
        {"all three", kProcessAllowedAccess, true},
        {"nothing", 0, false},
        {"terminate", 0x0001, false},
        {"create thread", 0x0002, false},
        {"operation", 0x0008, false},
        {"write", 0x0020, false},
        {"query, read and write", kProcessReadAccess | 0x0020, false},
        {"duplicate handle", 0x0040, false},
        {"set information", 0x0200, false},
        {"suspend and resume", 0x0800, false},
        {"synchronize", 0x00100000, false},
        {"all access", 0x001FFFFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The system counts the opens that reach it, so the difference shows whether a refused
        // request was turned away before asking the system.
        const std::size_t before = system.ProcessOpenCount();
        ProcessHandle process = system.OpenProcessHandle(100, c.access);
        EXPECT_EQ(process != nullptr, c.opens);
        EXPECT_EQ(system.ProcessOpenCount() - before, c.opens ? 1u : 0u) << "refused rights never reach the system";
        // Closing each granted handle keeps the process's handle count from growing over the
        // cases.
        if (process) system.CloseProcessHandle(process);
    }
}

// The modules given to process 100, and also the exact list the snapshot or the handle walk must
// return.
const std::vector<ModuleRecord> kModules = {
    {u"C:\\app\\app.exe", u"app.exe", 0x7FF600000000, 0x1A000},
    {u"C:\\Windows\\SYSTEM32\\ntdll.dll", u"ntdll.dll", 0x7FFB10000000, 0x1F8000},
};

class ListProcessModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        system.AddProcess({.Pid = 100, .ImagePath = u"C:\\app\\app.exe"});
        for (const ModuleRecord& module : kModules) system.AddModule(100, module);
    }

    CSimulatedSystem system;
};

// A module list comes either from a snapshot or, when that fails, by opening the process for
// reading and enumerating its modules. It fails when both ways fail, when only limited-query
// rights are granted, once the process has exited, and for an unknown id.
TEST_F(ListProcessModulesTest, ListsFromTheSnapshotOrThroughTheHandle) {
    const struct {
        const char* name;
        bool snapshotFails;
        bool enumerationFails;
        std::uint32_t granted;
        bool exited;
        std::uint32_t pid;
        bool listed;
    } cases[] = {
        {"snapshot", false, false, kProcessAllowedAccess, false, 100, true},
        {"no snapshot, but the process opens for reading", true, false, kProcessAllowedAccess, false, 100, true},
        {"neither snapshot nor enumeration", true, true, kProcessAllowedAccess, false, 100, false},
        {"a process that does not open for reading", false, false, kProcessQueryLimitedInformation, false, 100, false},
        {"a process that has exited", false, false, kProcessAllowedAccess, true, 100, false},
        {"a process id that does not exist", false, false, kProcessAllowedAccess, false, 4242, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets up process 100 with the rights it tests, followed by that case's failure
        // switches.
        CSimulatedSystem::Process process{.Pid = 100, .ImagePath = u"C:\\app\\app.exe", .GrantedAccess = c.granted};
        system.AddProcess(process);
        system.SetModuleSnapshotFails(100, c.snapshotFails);
        system.SetModuleEnumerationFails(100, c.enumerationFails);
        if (c.exited) system.ExitProcess(100);

        // The stale entry shows the output list is replaced on success and emptied on failure,
        // never appended to.
        std::vector<ModuleRecord> modules = {{u"stale", u"stale", 1, 1}};
        EXPECT_EQ(system.ListProcessModules(c.pid, modules), c.listed);
        EXPECT_EQ(modules, c.listed ? kModules : std::vector<ModuleRecord>{}) << "the list is replaced, or emptied";
        // Whichever way the list was taken, or wherever it failed, no process handle may stay
        // open.
        EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
    }
}

// The lookup ignores case. An empty file, an unreadable file, a missing file and an empty path all
// give an empty vector, so the result alone does not tell an empty file from a failure.
TEST(LoadFileImageTest, LoadsWholeFilesOnly) {
    CSimulatedSystem system;
    const std::vector<std::uint8_t> bytes = {'M', 'Z', 0x90, 0x00, 0x03};
    system.AddFile(u"C:\\Windows\\system32\\kernel32.dll", bytes);
    system.AddFile(u"C:\\empty.dll", {});
    system.AddUnreadableFile(u"C:\\locked.dll");
    const struct {
        std::u16string path;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {u"C:\\Windows\\system32\\kernel32.dll", bytes},
        {u"c:\\windows\\SYSTEM32\\KERNEL32.DLL", bytes},
        {u"C:\\empty.dll", {}},
        {u"C:\\locked.dll", {}},
        {u"C:\\missing.dll", {}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system.LoadFileImage(c.path), c.expected) << Show(c.path);
    }
}

}  // namespace
}  // namespace vexilor
