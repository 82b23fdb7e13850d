// The simulated system answers as Windows does, since every test above the
// system interface relies on it: raw reads that fail part-way, region queries
// rounded to pages, the process list, the WOW64 question, the debug
// privilege, image paths, the ANSI code page and mapped PE images.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "process/simulated_system.h"
#include "tests/pe/pe_image_builder.h"
#include "tests/process/record_printers.h"

namespace vexilor {
namespace {

// The layout is a read-write region from 0x10000 to 0x12000, then reserved memory up to 0x15000,
// with free memory around both. Only three content bytes are given, so the rest of the committed
// region holds zero.
class SimulatedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        system.AddProcess({.Pid = 100});
        ASSERT_TRUE(system.AddRegion(100, {.BaseAddress = 0x10000, .RegionSize = 0x2000, .State = kMemCommit,
                                           .Protect = kPageReadWrite, .Type = kMemPrivate},
                                     {1, 2, 3}));
        ASSERT_TRUE(system.AddRegion(100, {.BaseAddress = 0x12000, .RegionSize = 0x3000, .State = kMemReserve,
                                           .Type = kMemPrivate}));
        process = system.OpenProcessHandle(100);
    }
    // Closes the handle that SetUp opened, so every test ends with it closed.
    void TearDown() override { system.CloseProcessHandle(process); }

    CSimulatedSystem system;
    ProcessHandle process = nullptr;
};

// "Into reserved memory" starts 0x100 bytes before 0x12000, so it copies exactly 0x100 bytes and
// then fails with a partial copy. Ranges past the user address space fail differently, with no
// access. So do ranges whose end wraps past 2^64.
TEST_F(SimulatedMemoryTest, RawReadsFailPartWayWithThePrefixCopied) {
    const struct {
        const char* name;
        std::uint64_t address;
        std::uint64_t size;
        RawRead expected;
    } cases[] = {
        {"committed", 0x10000, 0x2000, {true, kErrorSuccess, 0x2000}},
        {"into reserved memory", 0x11F00, 0x200, {false, kErrorPartialCopy, 0x100}},
        {"starting in reserved memory", 0x12000, 0x10, {false, kErrorPartialCopy, 0}},
        {"starting in free memory", 0x8000, 0x10, {false, kErrorPartialCopy, 0}},
        {"beyond the user address space", CSimulatedSystem::kHighestUserAddress64 - 7, 0x10,
         {false, kErrorNoAccess, 0}},
        {"wrapping around", ~std::uint64_t{0} - 3, 0x10, {false, kErrorNoAccess, 0}},
        {"nothing", 0x8000, 0, {true, kErrorSuccess, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than requested, so a write past the requested size is also caught.
        std::vector<std::uint8_t> buffer(c.size + 1, 0xCC);
        RawRead read = system.ReadProcessMemoryRaw(process, c.address, buffer.data(), c.size);
        EXPECT_EQ(read.Succeeded, c.expected.Succeeded);
        EXPECT_EQ(read.Error, c.expected.Error);
        EXPECT_EQ(read.Count, c.expected.Count);
        // Every byte after the reported prefix, including the extra one, must still be 0xCC.
        for (std::uint64_t i = read.Count; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xCC) << "byte " << i << " beyond the copied prefix was written";
        }
    }
    std::uint8_t bytes[4] = {};
    ASSERT_TRUE(system.ReadProcessMemoryRaw(process, 0x10000, bytes, 4).Succeeded);
    // Contents shorter than the region are padded with zero: the fourth byte reads as 0.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), (std::vector<std::uint8_t>{1, 2, 3, 0}));
}

// A query rounds the address down to its page and reports the run of identical pages from there.
// For example, 0x11234 gives base 0x11000 with 0x1000 bytes left, and its allocation base is still
// 0x10000. Free memory at 0x15000 runs to the end of user space.
TEST_F(SimulatedMemoryTest, QueriesReportTheRunFromThePageOfTheAddress) {
    const struct {
        std::uint64_t address;
        MemoryRegion expected;
    } cases[] = {
        {0x10000, {0x10000, 0x10000, 0, 0x2000, kMemCommit, kPageReadWrite, kMemPrivate}},
        {0x11234, {0x11000, 0x10000, 0, 0x1000, kMemCommit, kPageReadWrite, kMemPrivate}},
        {0x14FFF, {0x14000, 0x12000, 0, 0x1000, kMemReserve, 0, kMemPrivate}},
        {0x0, {0x0, 0, 0, 0x10000, kMemFree, kPageNoAccess, 0}},
        {0x15000, {0x15000, 0, 0, CSimulatedSystem::kHighestUserAddress64 + 1 - 0x15000, kMemFree, kPageNoAccess, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        MemoryRegion region;
        ASSERT_TRUE(system.QueryMemoryRegion(process, c.address, region));
        EXPECT_EQ(region.BaseAddress, c.expected.BaseAddress);
        EXPECT_EQ(region.AllocationBase, c.expected.AllocationBase);
        EXPECT_EQ(region.RegionSize, c.expected.RegionSize);
        EXPECT_EQ(region.State, c.expected.State);
        EXPECT_EQ(region.Protect, c.expected.Protect);
        EXPECT_EQ(region.Type, c.expected.Type);
    }
    MemoryRegion region;
    // One past the highest user address is outside the space, so the query fails.
    EXPECT_FALSE(system.QueryMemoryRegion(process, CSimulatedSystem::kHighestUserAddress64 + 1, region));
    ProcessHandle readOnly = system.OpenProcessHandle(100, kProcessVmRead);
    EXPECT_FALSE(system.QueryMemoryRegion(readOnly, 0x10000, region)) << "a query needs the query right";
    system.CloseProcessHandle(readOnly);
}

// The refused regions are, in order: an unaligned base, a size that is not a page multiple, a zero
// size, a region inside the committed one, and two regions that overlap a neighbour. The two
// accepted regions only touch their neighbours, which is allowed.
TEST_F(SimulatedMemoryTest, RegionsArePageAlignedAndDoNotOverlap) {
    const MemoryRegion refused[] = {
        {.BaseAddress = 0x20010, .RegionSize = 0x1000, .State = kMemCommit},
        {.BaseAddress = 0x20000, .RegionSize = 0x800, .State = kMemCommit},
        {.BaseAddress = 0x20000, .RegionSize = 0, .State = kMemCommit},
        {.BaseAddress = 0x11000, .RegionSize = 0x1000, .State = kMemCommit},
        {.BaseAddress = 0xF000, .RegionSize = 0x2000, .State = kMemCommit},
        {.BaseAddress = 0x14000, .RegionSize = 0x2000, .State = kMemCommit},
    };
    for (const MemoryRegion& region : refused) {
        EXPECT_FALSE(system.AddRegion(100, region)) << std::hex << region.BaseAddress << "+" << region.RegionSize;
    }
    EXPECT_TRUE(system.AddRegion(100, {.BaseAddress = 0xF000, .RegionSize = 0x1000, .State = kMemCommit}));
    EXPECT_TRUE(system.AddRegion(100, {.BaseAddress = 0x15000, .RegionSize = 0x1000, .State = kMemCommit}));
}

TEST_F(SimulatedMemoryTest, AnExitedProcessKeepsItsHandlesButNothingBehindThem) {
    // After the exit, the handle opened in SetUp stays open, but nothing behind it can be read or
    // queried, and the process can no longer be opened.
    system.ExitProcess(100);
    std::uint8_t byte = 0;
    RawRead read = system.ReadProcessMemoryRaw(process, 0x10000, &byte, 1);
    EXPECT_FALSE(read.Succeeded);
    EXPECT_EQ(read.Error, kErrorPartialCopy);
    MemoryRegion region;
    EXPECT_FALSE(system.QueryMemoryRegion(process, 0x10000, region));
    EXPECT_EQ(system.OpenProcessHandle(100), nullptr);
}

// The list leaves out process 0 and the exited process 300. It keeps the order in which processes
// were added, not pid order, and takes each missing ExeFile from the image path's file name.
TEST(SimulatedProcessTest, ListsProcessesInOrderWithoutTheIdleProcess) {
    CSimulatedSystem system;
    system.AddProcess({.Pid = 0, .ExeFile = u"[System Process]"});
    system.AddProcess({.Pid = 4, .ExeFile = u"System"});
    system.AddProcess({.Pid = 900, .ParentPid = 4, .ImagePath = u"C:\\Windows\\explorer.exe"});
    system.AddProcess({.Pid = 300, .ParentPid = 900, .ImagePath = u"C:\\gone.exe"});
    system.AddProcess({.Pid = 200, .ParentPid = 900, .ImagePath = u"C:\\x86\\tool.exe", .Wow64 = true});
    system.ExitProcess(300);
    // A stale entry beforehand, so the test shows that ListProcesses replaces the vector's
    // contents instead of appending to them.
    std::vector<ProcessRecord> processes = {{1, 1, u"stale"}};
    ASSERT_TRUE(system.ListProcesses(processes));
    const std::vector<ProcessRecord> expected = {
        {4, 0, u"System"}, {900, 4, u"explorer.exe"}, {200, 900, u"tool.exe"}};
    EXPECT_EQ(processes, expected);

    system.SetProcessSnapshotFails(true);
    // A failed snapshot also empties the output, so callers never see stale data.
    EXPECT_FALSE(system.ListProcesses(processes));
    EXPECT_TRUE(processes.empty());
}

TEST(SimulatedProcessTest, ImagePathsNeedReadRightsAndFitTheBuffer) {
    CSimulatedSystem system;
    // "C:\\" (3 units), the 'a's and ".exe" (4 units) add up to kImagePathBufferUnits - 1, the
    // longest path that still leaves room for the terminator.
    const std::u16string longest = u"C:\\" + std::u16string(kImagePathBufferUnits - 8, u'a') + u".exe";  // 259 units
    ASSERT_EQ(longest.size(), kImagePathBufferUnits - 1);
    system.AddProcess({.Pid = 10, .ImagePath = u"C:\\app\\app.exe"});
    system.AddProcess({.Pid = 11, .ImagePath = longest});
    system.AddProcess({.Pid = 12, .ImagePath = longest + u"x"});
    system.AddProcess(
        {.Pid = 13, .ImagePath = u"C:\\app\\protected.exe", .GrantedAccess = kProcessQueryLimitedInformation});
    EXPECT_EQ(system.GetProcessImagePath(10), u"C:\\app\\app.exe");
    EXPECT_EQ(system.GetProcessImagePath(11), longest);
    EXPECT_EQ(system.GetProcessImagePath(12), u"") << "260 units do not fit with the terminator";
    // Process 13 grants only limited query access, and process 14 does not exist. Both give an
    // empty path, and no handle stays open.
    EXPECT_EQ(system.GetProcessImagePath(13), u"");
    EXPECT_EQ(system.GetProcessImagePath(14), u"");
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
}

// Either query right is enough to answer the question. The read right alone, no rights, or an
// exited process leave the answer undetermined.
TEST(SimulatedProcessTest, Wow64AnswersNeedOnlyLimitedQueryRights) {
    const struct {
        const char* name;
        std::uint32_t granted;
        bool wow64;
        bool exited;
        bool determined;
    } cases[] = {
        {"64-bit", kProcessAllowedAccess, false, false, true},
        {"32-bit", kProcessAllowedAccess, true, false, true},
        {"limited query only", kProcessQueryLimitedInformation, true, false, true},
        {"query only", kProcessQueryInformation, false, false, true},
        {"read only: cannot be asked", kProcessVmRead, true, false, false},
        {"no rights", 0, false, false, false},
        {"exited", kProcessAllowedAccess, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs with both starting values of the flag, so a flag the call leaves alone is
        // told apart from one it writes.
        for (bool initial : {false, true}) {
            CSimulatedSystem system;
            system.AddProcess({.Pid = 50, .Wow64 = c.wow64, .GrantedAccess = c.granted});
            if (c.exited) system.ExitProcess(50);
            bool flag = initial;
            EXPECT_EQ(system.IsProcessWow64(50, flag), c.determined);
            EXPECT_EQ(flag, c.determined ? c.wow64 : initial) << "an undetermined answer leaves the flag";
            EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
        }
    }
}

TEST(SimulatedPrivilegeTest, OnlyTokensHoldingThePrivilegeEnableIt) {
    CSimulatedSystem system;
    TokenHandle holding = system.AddToken(true);
    TokenHandle lacking = system.AddToken(false);
    EXPECT_TRUE(system.EnableDebugPrivilege(holding));
    EXPECT_TRUE(system.IsDebugPrivilegeEnabled(holding));
    EXPECT_FALSE(system.EnableDebugPrivilege(lacking));
    EXPECT_FALSE(system.IsDebugPrivilegeEnabled(lacking));
    // A null token is refused.
    EXPECT_FALSE(system.EnableDebugPrivilege(nullptr));
}

// Process 20 holds the privilege, yet enabling it through a handle to that process fails. Only the
// current process's own token changes.
TEST(SimulatedPrivilegeTest, OnlyVexilorsOwnProcessTokenIsChanged) {
    CSimulatedSystem system;
    system.AddProcess({.Pid = 10, .HoldsDebugPrivilege = true});
    system.AddProcess({.Pid = 20, .HoldsDebugPrivilege = true});
    system.SetCurrentProcess(10);
    ProcessHandle other = system.OpenProcessHandle(20, kProcessQueryInformation);
    EXPECT_FALSE(system.EnableProcessDebugPrivilege(other));
    EXPECT_FALSE(system.IsProcessDebugPrivilegeEnabled(20));
    system.CloseProcessHandle(other);
    EXPECT_TRUE(system.EnableProcessDebugPrivilege(system.CurrentProcess()));
    EXPECT_TRUE(system.IsProcessDebugPrivilegeEnabled(10));
}

TEST(SimulatedPrivilegeTest, TheThreadTokenIsACopyOfTheProcessTokenForThatThreadOnly) {
    for (bool holds : {true, false}) {
        CSimulatedSystem system;
        system.AddProcess({.Pid = 10, .HoldsDebugPrivilege = holds});
        system.SetCurrentProcess(10);
        // Enabling on the thread works exactly when the process token holds the privilege. The
        // change stays on this thread's token: the process token and other threads do not see it.
        EXPECT_EQ(system.EnableThreadDebugPrivilege(), holds);
        EXPECT_EQ(system.IsThreadDebugPrivilegeEnabled(), holds);
        EXPECT_FALSE(system.IsProcessDebugPrivilegeEnabled(10)) << "the process token stays as it was";
        bool otherThread = true;
        // A separate thread asks about its own token, which was never given the enabled privilege.
        std::thread([&] { otherThread = system.IsThreadDebugPrivilegeEnabled(); }).join();
        EXPECT_FALSE(otherThread);
    }
}

TEST(SimulatedTextTest, TheAnsiCodePageIsLatin1) {
    CSimulatedSystem system;
    // Latin-1 maps each byte to the code unit of the same value, so 0xE9 and U+00E9 convert into
    // each other.
    EXPECT_EQ(system.AnsiToWide("Caf\xE9!"), u"Caf\u00e9!");
    EXPECT_EQ(system.WideToAnsi(u"Caf\u00e9!"), "Caf\xE9!");
    EXPECT_EQ(system.WideToAnsi(u"\u20ac1"), "?1") << "units above 0xFF become the default character";
    EXPECT_EQ(system.AnsiToWide(""), u"");
    EXPECT_EQ(system.WideToAnsi(u""), "");
}

TEST(SimulatedImageTest, MapsHeadersAndSectionsAsTheLoaderDoes) {
    test::PeImageBuilder builder(test::PeFormat::Pe32);
    // 0x1200 bytes of .text need two pages, from 0x1000 to 0x3000, so .rdata follows at 0x3000.
    // .data is placed at 0x5000, which leaves 0x4000 as a gap and makes the image size 0x6000.
    builder.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x1200, 0xC3));
    builder.AddSection(".rdata", test::kReadOnlyDataCharacteristics, std::vector<std::uint8_t>(0x10, 0x11));
    builder.AddSection(".data", test::kDataCharacteristics, std::vector<std::uint8_t>(0x10, 0x22),
                       {.VirtualAddress = 0x5000});
    const test::BuiltImage image = builder.Build();
    ASSERT_EQ(image.Sections[0].VirtualAddress, 0x1000u);
    ASSERT_EQ(image.Sections[1].VirtualAddress, 0x3000u);

    CSimulatedSystem system;
    system.AddProcess({.Pid = 7, .Wow64 = true});
    const std::uint64_t base = 0x400000;
    ASSERT_TRUE(system.MapImage(7, u"C:\\x86\\app.exe", base, image.Bytes));
    std::vector<ModuleRecord> modules;
    ASSERT_TRUE(system.ListProcessModules(7, modules));
    ASSERT_EQ(modules.size(), 1u);
    // The module name is the path's file name, and the size is the image's 0x6000 bytes.
    EXPECT_EQ(modules[0], (ModuleRecord{u"C:\\x86\\app.exe", u"app.exe", base, 0x6000}));

    const struct {
        std::uint64_t offset;
        std::uint64_t size;
        std::uint32_t state;
        std::uint32_t protect;
    } expected[] = {
        {0x0000, 0x1000, kMemCommit, kPageReadOnly},        // headers
        {0x1000, 0x2000, kMemCommit, kPageExecuteRead},     // .text
        {0x3000, 0x1000, kMemCommit, kPageReadOnly},        // .rdata
        {0x4000, 0x1000, kMemReserve, 0},                   // the gap before .data
        {0x5000, 0x1000, kMemCommit, kPageWriteCopy},       // .data
    };
    // Each section and the headers form their own image run with its own protection. Every run
    // reports the image base as its allocation base.
    ProcessHandle process = system.OpenProcessHandle(7);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.offset);
        MemoryRegion region;
        ASSERT_TRUE(system.QueryMemoryRegion(process, base + e.offset, region));
        EXPECT_EQ(region.BaseAddress, base + e.offset);
        EXPECT_EQ(region.RegionSize, e.size);
        EXPECT_EQ(region.State, e.state);
        EXPECT_EQ(region.Protect, e.protect);
        EXPECT_EQ(region.Type, kMemImage);
        EXPECT_EQ(region.AllocationBase, base);
    }
    std::uint8_t code[2] = {};
    // 0x21FF is the last of the 0x1200 .text bytes (0x1000 + 0x1200 - 1). The byte after it lies
    // on the same committed page.
    ASSERT_TRUE(system.ReadProcessMemoryRaw(process, base + 0x21FF, code, 2).Succeeded);
    EXPECT_EQ(code[0], 0xC3);
    EXPECT_EQ(code[1], 0x00) << "beyond the section's bytes the page is zero";
    system.CloseProcessHandle(process);

    // The image already occupies this base in the process, so a second mapping there is refused.
    EXPECT_FALSE(system.MapImage(7, u"C:\\x86\\again.exe", base, image.Bytes)) << "the place is taken";
    // Four bytes starting with "MZ" are not a complete image, so this mapping is refused as well.
    EXPECT_FALSE(system.MapImage(7, u"C:\\x86\\junk.exe", 0x800000, {'M', 'Z', 0, 0}));
    ASSERT_TRUE(system.ListProcessModules(7, modules));
    EXPECT_EQ(modules.size(), 1u) << "a failed mapping adds nothing";
}

}  // namespace
}  // namespace vexilor
