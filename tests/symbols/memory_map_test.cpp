// The memory map's rows: which regions are listed and how, over a simulated
// process with mapped images, a module that is one executable region, and
// private regions of every protection; the walk's ends, also on answers no
// sound system gives; and the symbol table's lookup by address that names
// the rows, against the plain walk over every module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process/simulated_system.h"
#include "process/text_encoding.h"
#include "symbols/memory_dumper.h"
#include "symbols/memory_map.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor {

// Failures print the row's texts.
void PrintTo(const MemoryMapRow& row, std::ostream* os) {
    *os << Utf16ToUtf8(row.AddressText) << '|' << Utf16ToUtf8(row.LengthText) << '|' << Utf16ToUtf8(row.TypeText)
        << '|' << Utf16ToUtf8(row.ProtectionText);
}

namespace {

using test::BuiltImage;
using test::BuiltImport;
using test::PeFormat;
using test::PeImageBuilder;

// With these bases the modules interleave with the private regions: packed.dll at 0x10000000 lies
// below the region at 0x12340000, App.exe above it, and KERNEL32 above the region at
// 0x7FF700000000. AllRows therefore checks that images and private regions come out in a single
// address order.
constexpr std::uint32_t kPid = 300;
constexpr std::uint64_t kAppBase = 0x140000000;
constexpr std::uint64_t kKernelBase = 0x7FFB20000000;
constexpr std::uint64_t kPackedBase = 0x10000000;
// Rows name a module by the file-name part of these paths. KERNEL32's rows therefore read
// KERNEL32.DLL as spelled here, not KERNEL32.dll as BuildKernel's export library name spells it.
const std::u16string kAppPath = u"C:\\Apps\\App.exe";
const std::u16string kKernelPath = u"C:\\Windows\\system32\\KERNEL32.DLL";
const std::u16string kPackedPath = u"C:\\Apps\\packed.dll";

// Sections follow the headers' page in the order added: .text at 0x1000
// (0x1800 bytes, two pages), .wtext at 0x3000, .rdata at 0x4000, .data at
// 0x5000, then the import table's section.
BuiltImage BuildApp() {
    PeImageBuilder b(PeFormat::Pe32Plus);
    // .text holds 0x1800 bytes, but its region covers two whole pages, so its row in AllRows is
    // 0x2000 (8192) long. .wtext adds the write right, so its row is ERW.
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x1800, 0xC3));
    b.AddSection(".wtext", test::kTextCharacteristics | test::kScnMemWrite, std::vector<std::uint8_t>(0x100, 0x90));
    // Neither .rdata nor .data can execute, so AllRows has no row for them. It also has none for
    // the import table's section or for the page at the image base.
    b.AddSection(".rdata", test::kReadOnlyDataCharacteristics, std::vector<std::uint8_t>(0x100, 1));
    b.AddSection(".data", test::kDataCharacteristics, std::vector<std::uint8_t>(0x100, 2));
    b.SetEntryPointIn(text, 0x10);
    // The import names Sleep from KERNEL32.dll, the export that BuildKernel provides.
    b.AddImport(b.AddImportLibrary("KERNEL32.dll"), "Sleep");
    return b.Build();
}

// .text at 0x1000, 0x2000 bytes, with an export at its first byte.
BuiltImage BuildKernel() {
    PeImageBuilder b(PeFormat::Pe32Plus);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x2000, 0xCC));
    b.SetExportLibraryName("KERNEL32.dll");
    // The memory map asks with SYMF_MODULE_OFFSET, which names an address by module offset before
    // trying exports. The row at this export's address therefore reads KERNEL32.DLL+01000h, not
    // the export's name.
    b.AddExport("Sleep", text, 0);
    return b.Build();
}

// AllocationProtect and any other field not named here are value-initialized to zero.
MemoryRegion Committed(std::uint64_t base, std::uint64_t size, std::uint32_t protect, std::uint32_t type) {
    return {.BaseAddress = base, .RegionSize = size, .State = kMemCommit, .Protect = protect, .Type = type};
}

// Arguments follow MemoryMapRow's member order: base, size, then the address, length, type and
// protection texts that PrintTo prints.
MemoryMapRow Row(std::uint64_t base, std::uint64_t size, std::u16string address, std::u16string length,
                 std::u16string type, std::u16string protection) {
    return {base, size, std::move(address), std::move(length), std::move(type), std::move(protection)};
}

// The process of every test: two mapped images, a module that is one region,
// and private and mapped regions of many protections.
struct MapFixture {
    MapFixture() {
        system.AddProcess({.Pid = kPid, .ImagePath = kAppPath});
        app = BuildApp();
        kernel = BuildKernel();
        // AllRows hard-codes these section addresses, so a change in the builder's layout fails
        // here rather than showing up later as wrong rows.
        EXPECT_EQ(app.Sections.at(0).VirtualAddress, 0x1000u);
        EXPECT_EQ(app.Sections.at(1).VirtualAddress, 0x3000u);
        EXPECT_EQ(kernel.Sections.at(0).VirtualAddress, 0x1000u);
        // MapImage places the image in the process at its base, and Map also adds the same bytes
        // as the file at the path.
        Map(kAppPath, kAppBase, app.Bytes);
        Map(kKernelPath, kKernelBase, kernel.Bytes);
        // A module that is one read-write-execute region from its base; its
        // file is no image, so it is named by its base and offsets only.
        EXPECT_TRUE(system.AddRegion(kPid, Committed(kPackedBase, 0x3000, kPageExecuteReadWrite, kMemImage)));
        // The module spans exactly the one region added above, 0x3000 bytes from kPackedBase, so
        // its single row is named packed.dll+00h.
        system.AddModule(kPid, {kPackedPath, u"packed.dll", kPackedBase, 0x3000});
        system.AddFile(kPackedPath, std::vector<std::uint8_t>(0x200, 0x41));

        // Only regions whose protection has an execute bit give rows. The guard bit is ignored, so
        // 0x20000 lists as ER. A type other than the three known ones lists as unknown (0x40000).
        // The reserved region at 0x60000, whose execute right is only in AllocationProtect, gives
        // no row, and neither do the read-write, guarded, no-access and read-only regions.
        const MemoryRegion regions[] = {
            Committed(0x20000, 0x1000, kPageExecuteRead | kPageGuard, kMemPrivate),
            Committed(0x30000, 0x2000, kPageExecuteReadWrite, kMemMapped),
            Committed(0x40000, 0x1000, kPageExecuteWriteCopy, 0x80000),
            Committed(0x50000, 0x1000, kPageExecute, kMemPrivate),
            {.BaseAddress = 0x60000, .AllocationProtect = kPageExecuteReadWrite, .RegionSize = 0x4000,
             .State = kMemReserve, .Type = kMemPrivate},
            Committed(0x70000, 0x1000, kPageReadWrite, kMemPrivate),
            Committed(0x80000, 0x1000, kPageReadWrite | kPageGuard, kMemPrivate),
            Committed(0x90000, 0x1000, kPageNoAccess, kMemPrivate),
            Committed(0xA0000, 0x1000, kPageReadOnly, kMemMapped),
            Committed(0x12340000, 0x123000, kPageExecuteRead, kMemPrivate),
            Committed(0x7FF700000000, 0x3000, kPageExecuteRead, kMemPrivate),
        };
        // Every region must be accepted, or AllRows would describe a layout the process does not
        // have.
        for (const MemoryRegion& region : regions) EXPECT_TRUE(system.AddRegion(kPid, region));
    }

    void Map(const std::u16string& path, std::uint64_t base, const std::vector<std::uint8_t>& bytes) {
        EXPECT_TRUE(system.MapImage(kPid, path, base, bytes));
        system.AddFile(path, bytes);
    }

    // The attached dumper keeps its own process handle open; the handle counts in the tests allow
    // for exactly that one.
    std::unique_ptr<CMemoryDumper> Attached() {
        auto dumper = std::make_unique<CMemoryDumper>(system);
        EXPECT_TRUE(dumper->Attach(kPid));
        return dumper;
    }

    // Every listed region, worked out from the layout above.
    static std::vector<MemoryMapRow> AllRows() {
        return {
            Row(0x20000, 0x1000, u"0000000000020000", u"4096", u"MEM_PRIVATE", u"ER"),
            Row(0x30000, 0x2000, u"0000000000030000", u"8192", u"MEM_MAPPED", u"ERW"),
            Row(0x40000, 0x1000, u"0000000000040000", u"4096", u"unknown", u"ERW"),
            Row(0x50000, 0x1000, u"0000000000050000", u"4096", u"MEM_PRIVATE", u"ER"),
            Row(kPackedBase, 0x3000, u"0000000010000000(packed.dll+00h)", u"12288", u"MEM_IMAGE", u"ERW"),
            Row(0x12340000, 0x123000, u"0000000012340000", u"1191936", u"MEM_PRIVATE", u"ER"),
            Row(kAppBase + 0x1000, 0x2000, u"0000000140001000(App.exe+01000h)", u"8192", u"MEM_IMAGE", u"ER"),
            Row(kAppBase + 0x3000, 0x1000, u"0000000140003000(App.exe+03000h)", u"4096", u"MEM_IMAGE", u"ERW"),
            Row(0x7FF700000000, 0x3000, u"00007FF700000000", u"12288", u"MEM_PRIVATE", u"ER"),
            Row(kKernelBase + 0x1000, 0x2000, u"00007FFB20001000(KERNEL32.DLL+01000h)", u"8192", u"MEM_IMAGE",
                u"ER"),
        };
    }

    CSimulatedSystem system;
    BuiltImage app, kernel;
};

// Mixing in MapFixture gives each TEST_F direct access to the system and the Attached helper.
class MemoryMapTest : public ::testing::Test, public MapFixture {};

TEST_F(MemoryMapTest, ListsTheExecutableRegionsInAddressOrderNamedByTheirModules) {
    auto dumper = Attached();
    // The count is read after attaching, so the difference counts only the opens made by the walk
    // itself.
    const std::size_t opened = system.ProcessOpenCount();
    EXPECT_EQ(ListMemoryMapRows(system, kPid, *dumper), AllRows());
    EXPECT_EQ(system.ProcessOpenCount(), opened + 1) << "one handle for the whole walk";
    EXPECT_EQ(system.OpenProcessHandleCount(), 1u) << "only the dumper's handle stays open";
}

TEST_F(MemoryMapTest, NeedsOnlyTheQueryRight) {
    // This process grants only the query right, yet its region must still be listed, so the walk
    // can need no more than that right.
    system.AddProcess({.Pid = kPid + 1, .ImagePath = kAppPath, .GrantedAccess = kProcessQueryInformation});
    ASSERT_TRUE(system.AddRegion(kPid + 1, Committed(0x20000, 0x1000, kPageExecuteRead, kMemPrivate)));
    // This dumper is never attached and knows no modules, so the row carries the bare address.
    CMemoryDumper closed(system);
    EXPECT_EQ(ListMemoryMapRows(system, kPid + 1, closed),
              std::vector<MemoryMapRow>{Row(0x20000, 0x1000, u"0000000000020000", u"4096", u"MEM_PRIVATE", u"ER")});
}

TEST_F(MemoryMapTest, AProcessThatCannotBeOpenedGivesNoRows) {
    auto dumper = Attached();
    // This process grants VM read but not the query right, so the walk cannot open it.
    system.AddProcess({.Pid = kPid + 1, .ImagePath = kAppPath, .GrantedAccess = kProcessVmRead});
    ASSERT_TRUE(system.AddRegion(kPid + 1, Committed(0x20000, 0x1000, kPageExecuteRead, kMemPrivate)));
    system.AddProcess({.Pid = kPid + 2, .ImagePath = kAppPath});
    ASSERT_TRUE(system.AddRegion(kPid + 2, Committed(0x20000, 0x1000, kPageExecuteRead, kMemPrivate)));
    // The exited process and pid 9999, which was never added, are two more processes the walk
    // cannot open.
    system.ExitProcess(kPid + 2);
    for (std::uint32_t pid : {kPid + 1, kPid + 2, 9999u}) {
        EXPECT_TRUE(ListMemoryMapRows(system, pid, *dumper).empty()) << pid;
    }
    // Only the dumper's handle remains, so none of the failed walks left a handle open.
    EXPECT_EQ(system.OpenProcessHandleCount(), 1u);
}

// Names through the dumper and ends the process once it has named one base.
class EndingFinder final : public CSymFinder {
public:
    EndingFinder(CSymFinder& inner, CSimulatedSystem& system, std::uint64_t endAfter)
        : inner(inner), system(system), endAfter(endAfter) {}
    void GetSymbolText(std::string& text, bool* hasOffset, std::uint32_t flags, std::uint64_t address) override {
        inner.GetSymbolText(text, hasOffset, flags, address);
    }
    // The process is ended only after the inner finder has named the address. The row at endAfter
    // is therefore complete, and the walk's next region query is the first to fail.
    void GetSymbolTextW(std::u16string& text, bool* hasOffset, std::uint32_t flags, std::uint64_t address) override {
        inner.GetSymbolTextW(text, hasOffset, flags, address);
        if (address == endAfter) system.ExitProcess(kPid);
    }

private:
    CSymFinder& inner;
    CSimulatedSystem& system;
    std::uint64_t endAfter;
};

TEST(MemoryMapEndTest, AProcessThatEndsDuringTheWalkKeepsTheRowsFoundSoFar) {
    const std::vector<MemoryMapRow> all = MapFixture::AllRows();
    // Ending after rows 1, 5 and 7 stops the walk after a private region, after packed.dll's row,
    // and after App.exe's first row. For example, kept = 5 sets endAfter to kPackedBase and
    // expects the first five rows of AllRows.
    for (std::size_t kept : {1u, 5u, 7u}) {
        // Each case ends its process, so each case gets a fresh fixture.
        MapFixture fresh;
        auto dumper = fresh.Attached();
        EndingFinder finder(*dumper, fresh.system, all[kept - 1].BaseAddress);
        EXPECT_EQ(ListMemoryMapRows(fresh.system, kPid, finder),
                  std::vector<MemoryMapRow>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept)))
            << kept;
        // Detaching releases the dumper's handle; a count of zero then shows the walk closed its
        // own handle even though the process ended under it.
        dumper->Detach();
        EXPECT_EQ(fresh.system.OpenProcessHandleCount(), 0u) << kept;
    }
}

// Across these cases, execute without write gives ER and execute with write or write-copy gives
// ERW. Protections without execute give null. The guard, 0x200 and 0x400 modifiers never change
// the class.
TEST(MemoryMapClassTest, ProtectionClassesIgnoreTheModifiers) {
    const struct {
        std::uint32_t protect;
        const char16_t* expected;  // null: not listed
    } cases[] = {
        {0, nullptr},
        {kPageNoAccess, nullptr},
        {kPageReadOnly, nullptr},
        {kPageReadWrite, nullptr},
        {kPageWriteCopy, nullptr},
        {kPageReadWrite | kPageGuard, nullptr},
        {0x200 | kPageReadOnly, nullptr},
        {kPageExecute, u"ER"},
        {kPageExecuteRead, u"ER"},
        {kPageExecuteRead | kPageGuard, u"ER"},
        {kPageExecuteRead | 0x200, u"ER"},  // no-cache
        {kPageExecute | 0x400, u"ER"},      // write-combine
        {kPageExecuteReadWrite, u"ERW"},
        {kPageExecuteWriteCopy, u"ERW"},
        {kPageExecuteReadWrite | kPageGuard, u"ERW"},
        // Bits that no single protection combines: the execute-read test comes first.
        {kPageExecuteRead | kPageExecuteReadWrite, u"ER"},
        {kPageExecute | kPageExecuteWriteCopy, u"ER"},
        {kPageExecuteReadWrite | kPageExecuteWriteCopy, u"ERW"},
    };
    for (const auto& c : cases) {
        const char16_t* got = ProtectionClassText(c.protect);
        if (c.expected == nullptr) {
            EXPECT_EQ(got, nullptr) << std::hex << c.protect;
        } else {
            // ASSERT_NE ends the test here, before a null pointer could be turned into a
            // u16string.
            ASSERT_NE(got, nullptr) << std::hex << c.protect;
            EXPECT_EQ(std::u16string(got), std::u16string(c.expected)) << std::hex << c.protect;
        }
    }
}

// A type is named only when it equals one known value exactly; zero, a combination of types and an
// unlisted bit all give unknown.
TEST(MemoryMapClassTest, TypeTexts) {
    const struct {
        std::uint32_t type;
        const char16_t* expected;
    } cases[] = {
        {kMemImage, u"MEM_IMAGE"},   {kMemMapped, u"MEM_MAPPED"}, {kMemPrivate, u"MEM_PRIVATE"},
        {0, u"unknown"},             {kMemImage | kMemPrivate, u"unknown"}, {0x80000, u"unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::u16string(MemoryTypeText(c.type)), c.expected) << std::hex << c.type;
}

// A system whose region queries answer whatever the test says, to drive the
// walk with answers that a sound system never gives.
class ScriptedRegionSystem final : public CSystem {
public:
    // Keeps a walk that would never end from hanging the test.
    static constexpr std::size_t kQueryLimit = 64;

    // Called for each query within the limit; it fills the region and returns whether the query
    // succeeds.
    std::function<bool(std::uint64_t address, MemoryRegion& region)> answer;
    // Every address the walk queried, in order, including the one whose query failed.
    std::vector<std::uint64_t> queried;
    // The access rights passed to each open, so a test can check that the walk asks only for the
    // query right.
    std::vector<std::uint32_t> openedWith;
    std::vector<ProcessHandle> closed;

    // A fixed handle value stands for the one open process, so the query and close overrides can
    // check that the walk uses the handle it opened.
    static ProcessHandle TheHandle() { return reinterpret_cast<ProcessHandle>(std::uintptr_t{0x44}); }

    bool QueryMemoryRegion(ProcessHandle process, std::uint64_t address, MemoryRegion& region) override {
        EXPECT_EQ(process, TheHandle());
        queried.push_back(address);
        // Once the count passes kQueryLimit, answer is no longer called and the query fails. A
        // walk that would loop forever therefore ends with a long queried list instead of hanging.
        return queried.size() <= kQueryLimit && answer(address, region);
    }
    void CloseProcessHandle(ProcessHandle process) override { closed.push_back(process); }

    std::u16string GetProcessImagePath(std::uint32_t) override { return {}; }
    std::u16string AnsiToWide(std::string_view) override { return {}; }
    std::string WideToAnsi(std::u16string_view) override { return {}; }
    bool IsCurrentProcessWow64() override { return false; }
    bool IsProcessWow64(std::uint32_t, bool&) override { return false; }
    bool IsOs64Bit() override { return true; }
    bool EnableDebugPrivilege(TokenHandle) override { return false; }
    bool EnableProcessDebugPrivilege(ProcessHandle) override { return false; }
    bool EnableThreadDebugPrivilege() override { return false; }
    ProcessHandle CurrentProcess() override { return nullptr; }
    RawRead ReadProcessMemoryRaw(ProcessHandle, std::uint64_t, void*, std::uint64_t) override { return {}; }
    std::vector<std::uint8_t> LoadFileImage(std::u16string_view) override { return {}; }
    bool ListProcesses(std::vector<ProcessRecord>&) override { return false; }
    std::u16string GetSystemFolder() override { return {}; }
    std::u16string GetSystemWow64Folder() override { return {}; }

protected:
    // Every open succeeds, for any pid and any rights, and returns TheHandle.
    ProcessHandle OpenProcessChecked(std::uint32_t, std::uint32_t access) override {
        openedWith.push_back(access);
        return TheHandle();
    }
    bool SnapshotModules(std::uint32_t, std::vector<ModuleRecord>&) override { return false; }
    bool EnumerateModules(ProcessHandle, std::vector<ModuleRecord>&) override { return false; }
};

// Names nothing; records what it was asked.
class RecordingFinder final : public CSymFinder {
public:
    std::vector<std::pair<std::uint32_t, std::uint64_t>> asked;  // flags, address
    // The memory map must use the UTF-16 call; any narrow call fails the test.
    void GetSymbolText(std::string& text, bool*, std::uint32_t flags, std::uint64_t address) override {
        ADD_FAILURE() << "the memory map asks for UTF-16 text";
        text.clear();
    }
    // Leaves the text empty, so rows carry bare addresses, and records each request so it can be
    // compared with the rows.
    void GetSymbolTextW(std::u16string& text, bool*, std::uint32_t flags, std::uint64_t address) override {
        asked.emplace_back(flags, address);
        text.clear();
    }
};

MemoryRegion Executable(std::uint64_t base, std::uint64_t size) {
    return Committed(base, size, kPageExecuteRead, kMemPrivate);
}

// Rounds down to a 4 KiB page boundary: 0x1FFF gives 0x1000.
std::uint64_t PageOf(std::uint64_t address) { return address & ~std::uint64_t{0xFFF}; }

// The walk queries address 0, then each answered region's end. It stops on a failed query, a size
// of zero, an answer that does not end past the queried address, or an end that would pass the top
// of the address space.
TEST(MemoryMapWalkTest, EndsOnEveryAnswerThatWouldNotLeadOn) {
    const struct {
        const char* what;
        std::function<bool(std::uint64_t, MemoryRegion&)> answer;
        std::vector<std::uint64_t> expectedQueries;
        std::vector<std::uint64_t> expectedBases;  // the rows
    } cases[] = {
        {"the query fails",
         [](std::uint64_t a, MemoryRegion& r) { return a == 0 ? (r = Executable(0, 0x1000), true) : false; },
         {0, 0x1000}, {0}},
        {"a region of size 0",
         [](std::uint64_t a, MemoryRegion& r) {
             // The query at 0x1000 answers a region of size 0, which gives no row and ends the
             // walk.
             r = a == 0 ? Executable(0, 0x1000) : Executable(PageOf(a), 0);
             return true;
         },
         {0, 0x1000}, {0}},
        {"the same region for every address",
         [](std::uint64_t, MemoryRegion& r) { return r = Executable(0x1000, 0x1000), true; },
         {0, 0x2000}, {0x1000}},
        {"a region that ends before the queried address",
         [](std::uint64_t a, MemoryRegion& r) {
             // At 0x10000 the answer ends at 0x8000, below the queried address, so it is neither
             // listed nor followed.
             r = a == 0 ? Executable(0, 0x10000) : Executable(0, 0x8000);
             return true;
         },
         {0, 0x10000}, {0}},
        {"a size that runs past the top of the address space",
         [](std::uint64_t a, MemoryRegion& r) {
             // At 0x10000, adding this size to the base wraps past 2^64, so the region gives
             // neither a row nor another query.
             r = a == 0 ? Executable(0, 0x10000) : Executable(PageOf(a), 0xFFFFFFFFFFFFF000);
             return true;
         },
         {0, 0x10000}, {0}},
        {"a region that ends exactly at the top is the last",
         [](std::uint64_t a, MemoryRegion& r) {
             // The free region at 0 gives no row. The region at 0x1000 has size 0 - 0x1000 =
             // 0xFFFFFFFFFFFFF000 and ends exactly at 2^64, so it is listed, and no third query
             // follows because no address is left above it.
             r = a == 0 ? MemoryRegion{0, 0, 0, 0x1000, kMemFree, kPageNoAccess, 0}
                        : Executable(0x1000, 0 - std::uint64_t{0x1000});
             return true;
         },
         {0, 0x1000}, {0x1000}},
        {"a sound walk goes on to the failing query",
         [](std::uint64_t a, MemoryRegion& r) {
             // Each page from 0 to 0x3000 gives a row; the failing query at 0x4000 ends the walk.
             if (a >= 0x4000) return false;
             r = Executable(PageOf(a), 0x1000);
             return true;
         },
         {0, 0x1000, 0x2000, 0x3000, 0x4000}, {0, 0x1000, 0x2000, 0x3000}},
    };
    // In the same-region case, the query at 0 answers 0x1000 to 0x2000 and gives one row. The
    // query at 0x2000 gets that same region back, which ends at the queried address, so the walk
    // stops without a duplicate row.
    for (const auto& c : cases) {
        ScriptedRegionSystem system;
        system.answer = c.answer;
        RecordingFinder finder;
        // However the walk ends, it must open the process once with the query right and close that
        // handle once.
        const std::vector<MemoryMapRow> rows = ListMemoryMapRows(system, 77, finder);
        EXPECT_EQ(system.queried, c.expectedQueries) << c.what;
        std::vector<std::uint64_t> bases;
        for (const MemoryMapRow& row : rows) bases.push_back(row.BaseAddress);
        EXPECT_EQ(bases, c.expectedBases) << c.what;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> expectedAsked;
        // Each listed row's base is named once, in row order, with both SYMF_NEAREST_EXPORT and
        // SYMF_MODULE_OFFSET.
        for (std::uint64_t base : c.expectedBases) expectedAsked.emplace_back(SYMF_NEAREST_EXPORT | SYMF_MODULE_OFFSET, base);
        EXPECT_EQ(finder.asked, expectedAsked) << c.what;
        EXPECT_EQ(system.openedWith, std::vector<std::uint32_t>{kProcessQueryInformation}) << c.what;
        EXPECT_EQ(system.closed, std::vector<ProcessHandle>{ScriptedRegionSystem::TheHandle()}) << c.what;
    }
}

// The length text shows the full size in decimal: 0xFFFFFFFFFFFFF000 = 2^64 - 4096 =
// 18446744073709547520.
TEST(MemoryMapWalkTest, ARegionUpToTheTopHasItsFullLength) {
    ScriptedRegionSystem system;
    system.answer = [](std::uint64_t a, MemoryRegion& r) {
        r = a == 0 ? MemoryRegion{0, 0, 0, 0x1000, kMemFree, kPageNoAccess, 0}
                   : Executable(0x1000, 0 - std::uint64_t{0x1000});
        return true;
    };
    RecordingFinder finder;
    EXPECT_EQ(ListMemoryMapRows(system, 77, finder),
              std::vector<MemoryMapRow>{Row(0x1000, 0xFFFFFFFFFFFFF000, u"0000000000001000", u"18446744073709547520",
                                            u"MEM_PRIVATE", u"ER")});
}

}  // namespace
}  // namespace vexilor

namespace vexilor {
namespace {

// ---- Lookups by address behind the rows' names ----
// The symbol table finds the modules that may hold an address through their
// bases instead of walking every module; the answers must be those of the
// plain walk the lookup rules describe, also for overlapping modules, a
// module of size 0 and one that ends at the top of the address space.

struct Answer {
    // When answered is false the text is empty, and the dumper must leave the caller's hasOffset
    // untouched.
    std::string text;
    bool hasOffset = false;
    bool answered = false;
};

// Writes +0, the offset in lowercase hex, then h: 0x1000 gives +01000h and 0 gives +00h.
std::string OffsetText(std::uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "+0%llxh", static_cast<unsigned long long>(offset));
    return text;
}

// The rules in order over every module in ascending base order.
Answer PlainWalk(const CMemoryDumper& dumper, std::uint32_t flags, std::uint64_t address) {
    // Address 0 is never named.
    if (address == 0) return {};
    // Modules() yields modules by ascending base, so where modules overlap, the lower base is
    // tried first.
    for (const auto& [base, m] : dumper.Modules()) {
        // Written as a difference so that top.dll, whose base + size wraps to 0, still holds its
        // last bytes, and a module of size 0 holds nothing.
        if (address < base || address - base >= m.Size) continue;
        // SYMF_MODULE_OFFSET wins over every other rule, even at the entry point, an import slot
        // or an export.
        if (flags & SYMF_MODULE_OFFSET) return {m.NarrowFileName + OffsetText(address - base), true, true};
        if (address == m.Entry) return {"@$ExeEntry", false, true};
        if (auto it = m.Imports.find(address); it != m.Imports.end()) return {it->second, false, true};
        if (auto it = m.Exports.find(address); it != m.Exports.end()) {
            return {m.NarrowFileName + "!" + it->second, false, true};
        }
        // Without SYMF_NEAREST_EXPORT, a module that holds the address but names nothing there
        // falls through to the next module by base, which may name it instead.
        if (flags & SYMF_NEAREST_EXPORT) {
            const std::pair<const std::uint64_t, std::string>* below = nullptr;
            for (const auto& e : m.Exports) {
                // Keeps the last export below the address that the loop meets; its distance to the
                // address becomes the offset.
                if (e.first < address) below = &e;
            }
            if (below) return {m.NarrowFileName + "!" + below->second + OffsetText(address - below->first), true, true};
            // With no export below the address, the name falls back to the module offset, still
            // flagged as having an offset.
            return {m.NarrowFileName + OffsetText(address - base), true, true};
        }
    }
    return {};
}

// Gives each naming rule something to find: an entry point, two exports and one import slot.
BuiltImage BuildNamed() {
    PeImageBuilder b(PeFormat::Pe32Plus);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x1000, 0xCC));
    b.SetEntryPointIn(text, 0x20);
    b.AddExport("First", text, 0x100);
    b.AddExport("Second", text, 0x200);
    b.AddImport(b.AddImportLibrary("KERNEL32.dll"), "Sleep");
    return b.Build();
}

BuiltImage BuildSmall() {
    PeImageBuilder b(PeFormat::Pe32Plus);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x200, 0xCC));
    b.SetEntryPointIn(text, 0x8);
    b.AddExport("Inner", text, 0x40);
    return b.Build();
}

TEST(SymbolLookupTest, AnswersAsThePlainWalkOverEveryModule) {
    // The modules cover nesting (inner.dll and inner2.dll inside huge.dll), a duplicate base, a
    // module starting where huge.dll ends, a size of 0, an end at the top of the address space,
    // and a file that is no image.
    const BuiltImage named = BuildNamed(), small = BuildSmall();
    const std::vector<std::uint8_t> junk(0x100, 0x41);
    const struct {
        const char16_t* path;
        std::uint64_t base;
        std::uint32_t size;
        const std::vector<std::uint8_t>* file;
    } modules[] = {
        {u"C:\\m\\low.dll", 0x1000, 0x2000, &junk},
        {u"C:\\m\\huge.dll", 0x10000, 0x80000000, &named.Bytes},
        {u"C:\\m\\inner.dll", 0x400000, 0x10000, &small.Bytes},   // inside huge.dll
        {u"C:\\m\\same.dll", 0x400000, 0x20000, &named.Bytes},    // same base: left out
        {u"C:\\m\\inner2.dll", 0x401000, 0x800, &named.Bytes},    // inside both
        {u"C:\\m\\after.dll", 0x80010000, 0x3000, &named.Bytes},  // where huge.dll ends
        {u"C:\\m\\empty.dll", 0x90000000, 0, &small.Bytes},
        {u"C:\\m\\top.dll", 0xFFFFFFFFFFFF0000, 0x10000, &small.Bytes},
    };
    // The second pass drops huge.dll, so lookups are also checked when no module encloses the
    // others.
    for (bool withHuge : {true, false}) {
        CSimulatedSystem system;
        CMemoryDumper dumper(system);
        std::vector<std::uint64_t> addresses = {0, 1, 0xFFFFFFFFFFFFFFFF, 0x7FFFFFFF, 0x80000000};
        for (const auto& m : modules) {
            if (!withHuge && m.size == 0x80000000) continue;
            // same.dll shares inner.dll's base and is left out, as the size check below shows: 7
            // modules of 8, or 6 of 7 without huge.dll.
            dumper.AddModule({m.path, CSystem::GetFileNamePart(m.path), m.base, m.size}, m.file->data(),
                             m.file->size());
            // Besides the rules' spots, the offsets hit the last byte (size - 1) and one past the
            // end. For empty.dll, size - 1 wraps; for top.dll, base + size wraps to 0.
            const std::vector<std::uint64_t> offsets = {0x0,    0x1,    0x8,    0x20,   0x40,   0x41,
                                                        0x1000, 0x1008, 0x1020, 0x1040, 0x1100, 0x1101,
                                                        0x1200, 0x1210, 0x1FFF, m.size - 1ull, m.size};
            for (std::uint64_t offset : offsets) {
                addresses.push_back(m.base + offset);
                // The same offsets taken below each base probe the addresses just outside a
                // module.
                addresses.push_back(m.base - 1 - offset);
            }
            // Every import slot of named.dll is probed at every base, so import names are met
            // wherever named.dll is mapped.
            for (const BuiltImport& import : named.Imports) addresses.push_back(m.base + import.SlotRva);
        }
        // A fixed-seed linear congruential sequence gives the same 2000 addresses on each run,
        // each below 2^32, where every module except top.dll lies.
        std::uint64_t state = 12345;
        for (int i = 0; i < 2000; ++i) {
            state = state * 6364136223846793005 + 1442695040888963407;
            addresses.push_back((state >> 20) % 0x100000000);
        }
        ASSERT_EQ(dumper.Modules().size(), withHuge ? 7u : 6u);
        for (std::uint32_t flags = 0; flags < 4; ++flags) {
            for (std::uint64_t address : addresses) {
                const Answer expected = PlainWalk(dumper, flags, address);
                // Starting from stale text checks that the call clears the text when nothing names
                // the address.
                std::string text = "stale";
                // hasOffset starts opposite to the expected value. A named answer that does not
                // set it then fails, and an unnamed one must leave it unchanged.
                bool hasOffset = !expected.hasOffset;
                dumper.GetSymbolText(text, &hasOffset, flags, address);
                EXPECT_EQ(text, expected.text) << std::hex << address << " flags " << flags << " huge " << withHuge;
                // An address no module names leaves the offset flag as it was.
                EXPECT_EQ(hasOffset, expected.answered ? expected.hasOffset : !expected.hasOffset)
                    << std::hex << address << " flags " << flags;
            }
        }
    }
}

}  // namespace
}  // namespace vexilor
