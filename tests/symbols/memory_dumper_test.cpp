// The symbol manager on the simulated system: the symbol table built from
// test-built images, address-to-text rules, name resolution, attaching and
// the page cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "process/simulated_system.h"
#include "process/text_encoding.h"
#include "symbols/memory_dumper.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor {
namespace {

using test::BuiltImage;
using test::PeFormat;
using test::PeImageBuilder;

// The bases are far apart so that no two modules overlap and each address case falls in exactly
// one module or in none.
constexpr std::uint32_t kPid = 100;
constexpr std::uint64_t kAppBase = 0x400000;  // low enough for a 32-bit target too
constexpr std::uint64_t kKernelBase = 0x76000000;
constexpr std::uint64_t kGdiBase = 0x75000000;
constexpr std::uint64_t kBadBase = 0x74000000;
constexpr std::uint64_t kMissingBase = 0x73000000;

// Mixed-case spellings, because the symbol text reports file names as the path spells them.
const std::u16string kAppPath = u"C:\\Apps\\Target.EXE";
const std::u16string kKernelPath = u"C:\\Windows\\system32\\KERNEL32.DLL";
const std::u16string kGdiPath = u"C:\\Windows\\system32\\gdi32.dll";
const std::u16string kBadPath = u"C:\\Apps\\notanimage.dll";
const std::u16string kMissingPath = u"C:\\Apps\\gone.dll";

// Offsets inside the .text section of the kernel32-like image.
constexpr std::uint32_t kSleepOffset = 0x100;
constexpr std::uint32_t kSleepExOffset = 0x200;
// Two exports share this address; the table keeps the name that was added first.
constexpr std::uint32_t kSharedOffset = 0x300;  // two names at one address
constexpr std::uint32_t kKernelEntryOffset = 0x20;

// Exports are added out of address order, with two names at kSharedOffset. HeapAlloc is a
// forwarder, which the table leaves out, so three exports are listed.
BuiltImage BuildKernel(PeFormat format) {
    PeImageBuilder b(format);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x2000, 0xCC));
    b.SetEntryPointIn(text, kKernelEntryOffset);
    b.SetExportLibraryName("KERNEL32.dll");
    b.AddExport("SleepEx", text, kSleepExOffset);
    b.AddExport("Sleep", text, kSleepOffset);
    b.AddExport("FirstName", text, kSharedOffset);
    b.AddExport("SecondName", text, kSharedOffset);
    b.AddForwarder("HeapAlloc", "NTDLL.RtlAllocateHeap");
    return b.Build();
}

BuiltImage BuildGdi(PeFormat format) {
    PeImageBuilder b(format);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x1000, 0x90));
    b.SetEntryPointIn(text, 0x40);
    b.SetExportLibraryName("gdi32.dll");
    b.AddExport("BitBlt", text, 0x80);
    return b.Build();
}

// Imports two functions by name from KERNEL32.dll and one by ordinal 12 from WS2_32.dll. The
// import-slot tests rely on this order.
BuiltImage BuildApp(PeFormat format) {
    PeImageBuilder b(format);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x1000, 0xC3));
    b.SetEntryPointIn(text, 0x10);
    const auto kernel = b.AddImportLibrary("KERNEL32.dll");
    b.AddImport(kernel, "Sleep");
    b.AddImport(kernel, "GetTickCount");
    const auto ws = b.AddImportLibrary("WS2_32.dll");
    b.AddImportByOrdinal(ws, 12);
    return b.Build();
}

// Relies on .text being the first section added.
std::uint32_t TextRva(const BuiltImage& image) { return image.Sections.at(0).VirtualAddress; }

std::uint32_t SizeOfImage(const BuiltImage& image) {
    // SizeOfImage sits 56 bytes into the optional header in both PE32 and PE32+.
    return image.Read32(image.OptionalHeaderOffset() + 56);
}

// A process with the main image, two libraries, a file that is not an
// image and a module whose file is missing.
struct Fixture {
    CSimulatedSystem system;
    BuiltImage app, kernel, gdi;
    // Collects the lines the dumper reports through its callback.
    std::vector<std::u16string> log;

    explicit Fixture(PeFormat format = PeFormat::Pe32Plus, bool wow64 = false) {
        app = BuildApp(format);
        kernel = BuildKernel(format);
        gdi = BuildGdi(format);
        system.AddProcess({.Pid = kPid, .ImagePath = kAppPath, .Wow64 = wow64});
        Map(kAppPath, kAppBase, app);
        Map(kKernelPath, kKernelBase, kernel);
        Map(kGdiPath, kGdiBase, gdi);
        // Not an image: the module exists in memory, its file is junk.
        system.AddModule(kPid, ModuleRecord{kBadPath, u"notanimage.dll", kBadBase, 0x3000});
        system.AddFile(kBadPath, std::vector<std::uint8_t>(0x400, 0x41));
        // Has no AddFile, so the module exists in memory but its file does not. The dumper logs it
        // and leaves it out of the table.
        system.AddModule(kPid, ModuleRecord{kMissingPath, u"gone.dll", kMissingBase, 0x2000});
    }

    void Map(const std::u16string& path, std::uint64_t base, const BuiltImage& image) {
        ASSERT_TRUE(system.MapImage(kPid, path, base, image.Bytes));
        system.AddFile(path, image.Bytes);
    }

    // Each call makes a new dumper attached to kPid whose log lines go to log. A failed attach is
    // only an EXPECT, so the caller still gets the dumper back.
    std::unique_ptr<CMemoryDumper> Attached() {
        auto dumper =
            std::make_unique<CMemoryDumper>(system, [this](const std::u16string& line) { log.push_back(line); });
        EXPECT_TRUE(dumper->Attach(kPid));
        return dumper;
    }
};

std::uint64_t KernelText(const Fixture& f) { return kKernelBase + TextRva(f.kernel); }

struct TextCase {
    const char* what;
    std::uint64_t address;
    std::uint32_t flags;
    std::string expected;
    bool expectedOffset;
};

// hasOffset starts as the opposite of the expected flag, so a call that fails to set it is caught.
// It is checked only for non-empty results, because an empty result leaves the flag alone.
void CheckTexts(CMemoryDumper& dumper, const std::vector<TextCase>& cases) {
    for (const auto& c : cases) {
        std::string text = "stale";
        bool hasOffset = !c.expectedOffset;
        dumper.GetSymbolText(text, &hasOffset, c.flags, c.address);
        EXPECT_EQ(text, c.expected) << c.what;
        if (!c.expected.empty()) {
            EXPECT_EQ(hasOffset, c.expectedOffset) << c.what;
        }
        // Null offset flag is allowed and gives the same text.
        std::string again;
        dumper.GetSymbolText(again, nullptr, c.flags, c.address);
        EXPECT_EQ(again, c.expected) << c.what;
    }
}

TEST(MemoryDumperSymbolTextTest, FollowsTheRulesInOrder) {
    Fixture f;
    auto dumper = f.Attached();
    const std::uint64_t text = KernelText(f);
    const std::uint64_t sleep = text + kSleepOffset;
    const std::uint64_t kernelEntry = text + kKernelEntryOffset;
    const std::uint64_t appEntry = kAppBase + TextRva(f.app) + 0x10;
    const std::uint64_t gdiExport = kGdiBase + TextRva(f.gdi) + 0x80;
    const std::uint64_t textOff = TextRva(f.kernel);
    // Lower-case hex without a prefix; the expected texts add the leading 0 and the trailing h
    // themselves.
    auto hex = [](std::uint64_t v) {
        char b[32];
        std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
        return std::string(b);
    };
    // The cases show the rules. Address 0, or an address outside every loaded module, gives empty
    // text. Flag 2 always gives module+offset. Otherwise an exact export or the entry gives its
    // name, and flag 1 allows export+offset or module+offset. E.g. text+0x1FF0 is 0x1CF0 past
    // FirstName at 0x300, giving KERNEL32.DLL!FirstName+01cf0h.
    CheckTexts(*dumper, {
        {"address 0, flags 0", 0, 0, "", false},
        {"address 0, flags 3", 0, 3, "", false},
        {"exact export", sleep, 0, "KERNEL32.DLL!Sleep", false},
        {"exact export, flags 1", sleep, 1, "KERNEL32.DLL!Sleep", false},
        {"exact export, flags 2 gives module offset", sleep, 2, "KERNEL32.DLL+0" + hex(textOff + kSleepOffset) + "h", true},
        {"past an export, flags 0", sleep + 0x10, 0, "", false},
        {"past an export, flags 1", sleep + 0x10, 1, "KERNEL32.DLL!Sleep+010h", true},
        {"past an export, flags 3", sleep + 0x10, 3, "KERNEL32.DLL+0" + hex(textOff + kSleepOffset + 0x10) + "h", true},
        {"far past the last export, flags 1", text + 0x1FF0, 1,
         "KERNEL32.DLL!FirstName+0" + hex(0x1FF0 - kSharedOffset) + "h", true},
        {"before the first export, flags 1", text + 0x50, 1, "KERNEL32.DLL+0" + hex(textOff + 0x50) + "h", true},
        {"before the first export, flags 0", text + 0x50, 0, "", false},
        {"module base, flags 3", kKernelBase, 3, "KERNEL32.DLL+00h", true},
        {"library entry, flags 0", kernelEntry, 0, "@$ExeEntry", false},
        {"main entry, flags 1", appEntry, 1, "@$ExeEntry", false},
        {"entry, flags 2 wins", kernelEntry, 2, "KERNEL32.DLL+0" + hex(textOff + kKernelEntryOffset) + "h", true},
        {"two exports at one address: first reported", text + kSharedOffset, 0, "KERNEL32.DLL!FirstName", false},
        {"lower-case file name as the path spells it", gdiExport, 0, "gdi32.dll!BitBlt", false},
        {"past the module's end", kKernelBase + SizeOfImage(f.kernel), 3, "", false},
        {"last byte of the module, flags 3", kKernelBase + SizeOfImage(f.kernel) - 1, 3,
         "KERNEL32.DLL+0" + hex(SizeOfImage(f.kernel) - 1) + "h", true},
        {"not an image, flags 1: module offset", kBadBase + 0x1A2B, 1, "notanimage.dll+01a2bh", true},
        {"not an image, flags 0", kBadBase + 0x10, 0, "", false},
        {"module left out (file missing)", kMissingBase + 0x10, 3, "", false},
        {"outside every module", 0x10000, 3, "", false},
    });
}

// Runs for both formats, the 32-bit one in a WOW64 process. The library is named as the import
// descriptor spells it, KERNEL32.dll, not as the loaded file is named.
TEST(MemoryDumperSymbolTextTest, ImportSlotsNameTheLibraryAsTheDescriptorSpellsIt) {
    for (PeFormat format : {PeFormat::Pe32Plus, PeFormat::Pe32}) {
        Fixture f(format, format == PeFormat::Pe32);
        auto dumper = f.Attached();
        ASSERT_EQ(f.app.Imports.size(), 3u);
        // Slots follow the order BuildApp used: Sleep, GetTickCount, then ordinal 12.
        const std::uint64_t sleepSlot = kAppBase + f.app.Imports[0].SlotRva;
        const std::uint64_t tickSlot = kAppBase + f.app.Imports[1].SlotRva;
        const std::uint64_t ordSlot = kAppBase + f.app.Imports[2].SlotRva;
        CheckTexts(*dumper, {
            {"slot by name", sleepSlot, 0, "KERNEL32.dll!Sleep", false},
            {"slot by name, flags 1", tickSlot, 1, "KERNEL32.dll!GetTickCount", false},
            {"slot by ordinal", ordSlot, 0, "WS2_32.dll!@$ord_12", false},
            // Only exact slot addresses: one byte in, the main image has no exports.
            {"inside a slot, flags 0", sleepSlot + 1, 0, "", false},
            {"inside a slot, flags 1", sleepSlot + 1, 1,
             "Target.EXE+0" + [&] {
                 // One byte into the slot neither a slot nor an export matches, so flags 1 falls
                 // back to the main module's offset SlotRva+1.
                 char b[32];
                 std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(f.app.Imports[0].SlotRva + 1));
                 return std::string(b);
             }() + "h",
             true},
        });
    }
}

// With nothing at 0x10000, even flags 3 leaves the flag as the caller set it, for both starting
// values.
TEST(MemoryDumperSymbolTextTest, OffsetFlagLeftAloneWhenNothingAnswers) {
    Fixture f;
    auto dumper = f.Attached();
    for (bool initial : {false, true}) {
        bool hasOffset = initial;
        std::string text = "x";
        dumper->GetSymbolText(text, &hasOffset, 3, 0x10000);
        EXPECT_EQ(text, "");
        EXPECT_EQ(hasOffset, initial);
    }
}

TEST(MemoryDumperSymbolTextTest, WideTextIsTheConvertedNarrowText) {
    Fixture f;
    auto dumper = f.Attached();
    std::u16string wide = u"stale";
    bool hasOffset = false;
    // sleep+0x10 at flags 1 gives the export-plus-offset text, widened.
    dumper->GetSymbolTextW(wide, &hasOffset, 1, KernelText(f) + kSleepOffset + 0x10);
    EXPECT_EQ(wide, u"KERNEL32.DLL!Sleep+010h");
    EXPECT_TRUE(hasOffset);
    // Address 0 at flags 0 gives empty wide text, which replaces the earlier value.
    dumper->GetSymbolTextW(wide, &hasOffset, 0, 0);
    EXPECT_EQ(wide, u"");
}

// Four of the five modules get records. The one with no file is logged once and skipped, while the
// junk file still gets a record with no entry, exports or imports.
TEST(MemoryDumperSymbolTableTest, BuildsOneRecordPerLoadableModuleAndLogsTheOthers) {
    Fixture f;
    auto dumper = f.Attached();
    const auto& modules = dumper->Modules();
    ASSERT_EQ(modules.size(), 4u);  // the missing file's module is left out
    EXPECT_EQ(modules.count(kMissingBase), 0u);
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0], u"Cannot load file: C:\\Apps\\gone.dll...");

    // The file name keeps the path's spelling; the base name drops the .DLL.
    const ModuleSymbols& kernel = modules.at(kKernelBase);
    EXPECT_EQ(kernel.FileName, u"KERNEL32.DLL");
    EXPECT_EQ(kernel.NarrowFileName, "KERNEL32.DLL");
    EXPECT_EQ(kernel.NarrowBaseName, "KERNEL32");
    EXPECT_EQ(kernel.Path, kKernelPath);
    EXPECT_EQ(kernel.Size, SizeOfImage(f.kernel));
    EXPECT_EQ(kernel.Entry, KernelText(f) + kKernelEntryOffset);
    EXPECT_FALSE(kernel.IsMain);
    EXPECT_EQ(kernel.Exports.size(), 3u);  // forwarder not listed; the shared address once
    EXPECT_TRUE(kernel.Imports.empty());

    const ModuleSymbols& app = modules.at(kAppBase);
    EXPECT_TRUE(app.IsMain);
    EXPECT_EQ(app.NarrowBaseName, "Target");
    EXPECT_EQ(app.Imports.size(), 3u);

    const ModuleSymbols& bad = modules.at(kBadBase);
    EXPECT_EQ(bad.Entry, 0u);
    EXPECT_TRUE(bad.Exports.empty());
    EXPECT_TRUE(bad.Imports.empty());
    EXPECT_EQ(bad.NarrowBaseName, "notanimage");
}

TEST(MemoryDumperSymbolTableTest, AddModuleNamesAndFirstBaseWins) {
    CSimulatedSystem system;
    CMemoryDumper dumper(system);
    const BuiltImage gdi = BuildGdi(PeFormat::Pe32Plus);
    const struct {
        std::u16string path;
        std::string narrow;
        std::string base;
    } cases[] = {
        {u"C:\\x\\a.b.dll", "a.b.dll", "a.b"},
        {u"C:\\x\\noext", "noext", "noext"},
        {u"C:\\x\\Sp\u00e4t.DLL", "Sp\xe4t.DLL", "Sp\xe4t"},
        {u"C:\\x\\\u4e2d.dll", "?.dll", "?"},
    };
    std::uint64_t base = 0x10000000;
    for (const auto& c : cases) {
        dumper.AddModule(ModuleRecord{c.path, u"", base, 0x1000}, gdi.Bytes.data(), gdi.Bytes.size());
        const ModuleSymbols& m = dumper.Modules().at(base);
        EXPECT_EQ(m.NarrowFileName, c.narrow);
        EXPECT_EQ(m.NarrowBaseName, c.base);
        base += 0x1000000;
    }
    // A second module at an existing base is ignored, and the first record stays.
    dumper.AddModule(ModuleRecord{u"C:\\x\\later.dll", u"", 0x10000000, 0x1000}, gdi.Bytes.data(),
                     gdi.Bytes.size());
    EXPECT_EQ(dumper.Modules().at(0x10000000).NarrowFileName, "a.b.dll");
}

TEST(MemoryDumperSymbolTableTest, SlotsWithoutAKnownPlaceDoNotNameTheModuleBase) {
    // .idata's raw size now ends before its first slot array: the walk still
    // reports the imports, with slot RVA 0.
    BuiltImage app = BuildApp(PeFormat::Pe32Plus);
    const std::uint32_t idata = static_cast<std::uint32_t>(app.Sections.size() - 1);
    ASSERT_EQ(app.Sections[idata].Name, ".idata");
    // Offset 16 in a section header is SizeOfRawData. Setting it to FirstThunk minus the section's
    // RVA makes the raw data end exactly where the first slot array begins.
    app.Write32(app.SectionHeaderOffset(idata) + 16, app.Libraries[0].FirstThunk - app.Sections[idata].VirtualAddress);
    CSimulatedSystem system;
    CMemoryDumper dumper(system);
    dumper.AddModule(ModuleRecord{kAppPath, u"", kAppBase, 0x10000}, app.Bytes.data(), app.Bytes.size());
    // Imports without a known slot place are kept out of the table, so no slot text appears at the
    // module base, RVA 0.
    EXPECT_TRUE(dumper.Modules().at(kAppBase).Imports.empty());
    std::string text = "stale";
    dumper.GetSymbolText(text, nullptr, 0, kAppBase);
    EXPECT_EQ(text, "");
}

// For a WOW64 target a module mapped from system32 is loaded from the WOW64 folder. The empty log
// shows that no load failed.
TEST(MemoryDumperSymbolTableTest, A32BitTargetLoadsSystemModulesFromTheWow64Folder) {
    CSimulatedSystem system;
    system.SetSystemFolders(u"C:\\Windows\\system32", u"C:\\Windows\\SysWOW64");
    system.AddProcess({.Pid = kPid, .ImagePath = kAppPath, .Wow64 = true});
    const BuiltImage app = BuildApp(PeFormat::Pe32);
    const BuiltImage kernel = BuildKernel(PeFormat::Pe32);
    ASSERT_TRUE(system.MapImage(kPid, kAppPath, 0x400000, app.Bytes));
    system.AddFile(kAppPath, app.Bytes);
    ASSERT_TRUE(system.MapImage(kPid, kKernelPath, 0x76000000, kernel.Bytes));
    // Only the WOW64 copy exists.
    system.AddFile(u"C:\\Windows\\SysWOW64\\KERNEL32.DLL", kernel.Bytes);
    std::vector<std::u16string> log;
    CMemoryDumper dumper(system, [&](const std::u16string& line) { log.push_back(line); });
    ASSERT_TRUE(dumper.Attach(kPid));
    EXPECT_TRUE(dumper.Is32Bit());
    EXPECT_TRUE(log.empty());
    std::string text;
    dumper.GetSymbolText(text, nullptr, 0, 0x76000000 + TextRva(kernel) + kSleepOffset);
    EXPECT_EQ(text, "KERNEL32.DLL!Sleep");
}

TEST(MemoryDumperResolveTest, ResolvesModulesExportsAndEntries) {
    Fixture f;
    auto dumper = f.Attached();
    const std::uint64_t appEntry = kAppBase + TextRva(f.app) + 0x10;
    const std::uint64_t kernelEntry = KernelText(f) + kKernelEntryOffset;
    // The entry name matches in any case and in both the @$ExeEntry and @$ExEntry spellings, but
    // not when cut short. With a module it gives that module's entry, and a module whose entry is
    // 0 fails.
    const struct {
        std::string module, name;
        bool ok;
        std::uint64_t expected;
    } cases[] = {
        {"kernel32", "Sleep", true, KernelText(f) + kSleepOffset},
        {"KERNEL32.DLL", "Sleep", true, KernelText(f) + kSleepOffset},
        {"Kernel32.Dll", "SleepEx", true, KernelText(f) + kSleepExOffset},
        {"kernel32", "sleep", false, 0},        // exports are case-sensitive
        {"kernel32", "Slee", false, 0},
        {"kernel32", "SleepExx", false, 0},
        {"kernel32", "FirstName", true, KernelText(f) + kSharedOffset},
        {"kernel32", "SecondName", false, 0},   // its address kept the first name
        {"kernel32", "HeapAlloc", false, 0},    // forwarders are not exports here
        {"kernel32", "GetTickCount", false, 0}, // nor imports
        {"target", "Sleep", false, 0},          // the main image's import is not its name
        {"gdi32", "", false, 0},
        {"", "gdi32", true, kGdiBase},
        {"", "GDI32.DLL", true, kGdiBase},
        {"", "Sleep", false, 0},                // bare names are only modules
        {"", "gone", false, 0},                 // left out of the table
        {"", "@$ExeEntry", true, appEntry},
        {"", "@$EXEENTRY", true, appEntry},
        {"", "@$exentry", true, appEntry},
        {"", "@$ExEntry", true, appEntry},
        {"", "@$ExeEntr", false, 0},
        {"kernel32", "@$exeentry", true, kernelEntry},
        {"notanimage", "@$ExeEntry", false, 0}, // entry 0
        {"nosuch", "Sleep", false, 0},
        {"", "", false, 0},
    };
    // A failure must leave the address at 0xDEAD.
    for (const auto& c : cases) {
        std::uint64_t address = 0xDEAD;
        EXPECT_EQ(dumper->ResolveSymbol(c.module, c.name, address), c.ok) << c.module << "!" << c.name;
        EXPECT_EQ(address, c.ok ? c.expected : 0xDEAD) << c.module << "!" << c.name;
    }
    EXPECT_EQ(dumper->GetMainEntry(), appEntry);
    // FindModuleByName ignores case and matches the whole base name, not a prefix.
    ASSERT_NE(dumper->FindModuleByName("KeRnEl32"), nullptr);
    EXPECT_EQ(dumper->FindModuleByName("KeRnEl32")->Base, kKernelBase);
    EXPECT_EQ(dumper->FindModuleByName("kernel"), nullptr);
}

// Before attaching and after detaching nothing resolves, the table is empty and the dumper reads
// as 32-bit.
TEST(MemoryDumperResolveTest, NothingResolvesWithoutAProcess) {
    Fixture f;
    CMemoryDumper dumper(f.system);
    std::uint64_t address = 7;
    EXPECT_FALSE(dumper.ResolveSymbol("", "@$ExeEntry", address));
    EXPECT_EQ(dumper.GetMainEntry(), 0u);
    ASSERT_TRUE(dumper.Attach(kPid));
    EXPECT_TRUE(dumper.ResolveSymbol("", "@$ExeEntry", address));
    dumper.Detach();
    EXPECT_FALSE(dumper.ResolveSymbol("kernel32", "Sleep", address));
    EXPECT_FALSE(dumper.ResolveSymbol("", "@$ExeEntry", address));
    EXPECT_EQ(dumper.GetMainEntry(), 0u);
    EXPECT_TRUE(dumper.Modules().empty());
    EXPECT_TRUE(dumper.Is32Bit());
}

// Only gdi32 is mapped and none of the modules is the process image, so there is no main entry.
TEST(MemoryDumperResolveTest, NoMainEntryWhenNoModuleIsTheImage) {
    CSimulatedSystem system;
    system.AddProcess({.Pid = kPid, .ImagePath = u"C:\\Apps\\other.exe"});
    ASSERT_TRUE(system.MapImage(kPid, kGdiPath, kGdiBase, BuildGdi(PeFormat::Pe32Plus).Bytes));
    system.AddFile(kGdiPath, BuildGdi(PeFormat::Pe32Plus).Bytes);
    CMemoryDumper dumper(system);
    ASSERT_TRUE(dumper.Attach(kPid));
    std::uint64_t address = 0;
    EXPECT_EQ(dumper.GetMainEntry(), 0u);
    EXPECT_FALSE(dumper.ResolveSymbol("", "@$ExeEntry", address));
}

// Pid 200 has only limited query access, 300 has exited and 999 does not exist. Each failed attach
// leaves the dumper closed, even though it was attached just before.
TEST(MemoryDumperAttachTest, FailsForGoneOrUnreadableProcessesAndStaysClosed) {
    Fixture f;
    f.system.AddProcess({.Pid = 200, .ImagePath = u"C:\\x\\locked.exe",
                         .GrantedAccess = kProcessQueryLimitedInformation});
    f.system.AddProcess({.Pid = 300, .ImagePath = u"C:\\x\\gone.exe"});
    f.system.ExitProcess(300);
    CMemoryDumper dumper(f.system);
    EXPECT_TRUE(dumper.Is32Bit());  // a new object reads as 32-bit
    for (std::uint32_t pid : {200u, 300u, 999u}) {
        ASSERT_TRUE(dumper.Attach(kPid));
        EXPECT_TRUE(dumper.IsOpen());
        EXPECT_FALSE(dumper.Is32Bit());
        EXPECT_FALSE(dumper.Attach(pid)) << pid;
        EXPECT_FALSE(dumper.IsOpen());
        EXPECT_EQ(dumper.ProcessId(), 0u);
        EXPECT_TRUE(dumper.Is32Bit());
        EXPECT_TRUE(dumper.Modules().empty());
        EXPECT_TRUE(dumper.CachedPages().empty());
    }
    // No handle survives any of the failed attempts.
    EXPECT_EQ(f.system.OpenProcessHandleCount(), 0u);
}

// Reattaching rebuilds the table without holding a second process handle.
TEST(MemoryDumperAttachTest, ReattachReplacesTheTableAndDetachClosesTheHandle) {
    Fixture f;
    {
        auto dumper = f.Attached();
        EXPECT_EQ(dumper->ProcessId(), kPid);
        EXPECT_EQ(dumper->ImagePath(), kAppPath);
        EXPECT_EQ(dumper->ImageFileName(), u"Target.EXE");
        EXPECT_EQ(f.system.OpenProcessHandleCount(), 1u);
        ASSERT_TRUE(dumper->Attach(kPid));
        EXPECT_EQ(dumper->Modules().size(), 4u);
        EXPECT_EQ(f.system.OpenProcessHandleCount(), 1u);
        dumper->Detach();
        EXPECT_EQ(f.system.OpenProcessHandleCount(), 0u);
        ASSERT_TRUE(dumper->Attach(kPid));
    }
    // The destructor detaches.
    EXPECT_EQ(f.system.OpenProcessHandleCount(), 0u);
}

// ---- Memory reads and the page cache ----

constexpr std::uint64_t kHeap = 0x200000;
constexpr std::uint64_t kHeapPages = 12;

// Mixes in the page number (address >> 12) so the same offset on different pages gives different
// bytes; e.g. 0x200010*7 = 0xE00070, plus 0x200 gives low byte 0x70.
std::uint8_t PatternByte(std::uint64_t address) { return static_cast<std::uint8_t>((address * 7 + (address >> 12)) & 0xFF); }

struct MemoryFixture {
    CSimulatedSystem system;
    // One committed, read-write private region of 12 pages at 0x200000, filled with the pattern.
    explicit MemoryFixture(bool wow64 = false) {
        system.AddProcess({.Pid = kPid, .ImagePath = kAppPath, .Wow64 = wow64});
        std::vector<std::uint8_t> bytes(kHeapPages * 4096);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(kHeap + i);
        EXPECT_TRUE(system.AddRegion(kPid,
                                     MemoryRegion{.BaseAddress = kHeap, .AllocationBase = kHeap,
                                                  .AllocationProtect = kPageReadWrite,
                                                  .RegionSize = bytes.size(), .State = kMemCommit,
                                                  .Protect = kPageReadWrite, .Type = kMemPrivate},
                                     bytes));
    }
};

// A 4096-byte page of one value, for putting into the cache by hand.
std::unique_ptr<std::uint8_t[]> FilledPage(std::uint8_t value) {
    auto page = std::make_unique<std::uint8_t[]>(4096);
    std::memset(page.get(), value, 4096);
    return page;
}

TEST(MemoryDumperPageCacheTest, ReadsFillTheCacheAndHitsComeFromIt) {
    MemoryFixture m;
    CMemoryDumper dumper(m.system);
    ASSERT_TRUE(dumper.Attach(kPid));
    std::uint8_t buffer[15] = {};
    std::uint64_t count = 0;
    // The first read that fits inside one page brings the whole page into the cache.
    ASSERT_TRUE(dumper.ReadMemory(kHeap + 0x10, buffer, 15, count));
    EXPECT_EQ(count, 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer[i], PatternByte(kHeap + 0x10 + i));
    EXPECT_EQ(dumper.CachedPages(), std::vector<std::uint64_t>{kHeap});

    // A page put in by hand stands in for the target's memory: a hit proves
    // the bytes came from the cache.
    dumper.PageCacheInsert(kHeap + 0x1000, FilledPage(0xAB));
    std::memset(buffer, 0, sizeof buffer);
    // 0x1FF0 plus 15 bytes stays inside the inserted page, so the bytes come from the cache.
    ASSERT_TRUE(dumper.ReadMemory(kHeap + 0x1FF0, buffer, 15, count));
    EXPECT_EQ(count, 15u);
    for (std::uint8_t b : buffer) EXPECT_EQ(b, 0xAB);

    // Ending exactly at the page end goes direct, to the real bytes.
    ASSERT_TRUE(dumper.ReadMemory(kHeap + 0x1FF1, buffer, 15, count));
    EXPECT_EQ(count, 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer[i], PatternByte(kHeap + 0x1FF1 + i));
    // A run across two pages also goes direct.
    ASSERT_TRUE(dumper.ReadMemory(kHeap + 0x2FF8, buffer, 15, count));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer[i], PatternByte(kHeap + 0x2FF8 + i));
    // Neither direct read added a page, so the cache still holds only the two pages.
    EXPECT_EQ(dumper.CachedPages(), (std::vector<std::uint64_t>{kHeap, kHeap + 0x1000}));

    // Lookups refuse runs that leave the page, and count may be null.
    EXPECT_FALSE(dumper.PageCacheLookup(kHeap + 0xFFF, buffer, 1, nullptr));
    EXPECT_TRUE(dumper.PageCacheLookup(kHeap + 0xFFE, buffer, 1, nullptr));
    EXPECT_FALSE(dumper.PageCacheLookup(kHeap + 0x5000, buffer, 1, &count));

    // After clearing, the same read goes to the target and returns the real pattern, not the
    // inserted 0xAB.
    dumper.ClearPageCache();
    EXPECT_TRUE(dumper.CachedPages().empty());
    ASSERT_TRUE(dumper.ReadMemory(kHeap + 0x1FF0, buffer, 15, count));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer[i], PatternByte(kHeap + 0x1FF0 + i));
}

// The cache holds ten pages, and CachedPages lists them oldest first.
TEST(MemoryDumperPageCacheTest, TheEleventhPageEvictsTheLeastRecentlyUsed) {
    MemoryFixture m;
    CMemoryDumper dumper(m.system);
    ASSERT_TRUE(dumper.Attach(kPid));
    std::uint8_t byte = 0;
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i < 10; ++i) ASSERT_TRUE(dumper.ReadMemory(kHeap + i * 0x1000 + 5, &byte, 1, count));
    EXPECT_EQ(dumper.CachedPages().size(), 10u);
    // A hit makes page 0 the most recently used, so page 1 is now the oldest.
    ASSERT_TRUE(dumper.ReadMemory(kHeap + 7, &byte, 1, count));
    EXPECT_EQ(byte, PatternByte(kHeap + 7));
    // Page 10 needs an eleventh slot, so page 1 is evicted.
    ASSERT_TRUE(dumper.ReadMemory(kHeap + 10 * 0x1000, &byte, 1, count));
    std::vector<std::uint64_t> expected;
    for (std::uint64_t i = 2; i < 10; ++i) expected.push_back(kHeap + i * 0x1000);
    expected.push_back(kHeap);
    expected.push_back(kHeap + 10 * 0x1000);
    // Expected: pages 2 to 9, then page 0 refreshed by the hit, then page 10.
    EXPECT_EQ(dumper.CachedPages(), expected);
    EXPECT_FALSE(dumper.PageCacheLookup(kHeap + 0x1000, &byte, 1, nullptr));

    // Inserted pages are evicted the same way (the sanitizer build checks
    // that the evicted buffer is released).
    for (int i = 0; i < 10; ++i) dumper.PageCacheInsert(0x900000 + i * 0x1000, FilledPage(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(dumper.CachedPages().size(), 10u);
    EXPECT_EQ(dumper.CachedPages().front(), 0x900000u);
}

TEST(MemoryDumperPageCacheTest, UnreadablePagesAreNotCached) {
    MemoryFixture m;
    CMemoryDumper dumper(m.system);
    ASSERT_TRUE(dumper.Attach(kPid));
    std::uint8_t buffer[4] = {};
    std::uint64_t count = 99;
    // 0x100000 lies below the region, so the read fails, reports 0 bytes and caches nothing.
    EXPECT_FALSE(dumper.ReadMemory(0x100000, buffer, 4, count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(dumper.CachedPages().empty());
    // A read that runs off the end of the region: partial, failed, direct.
    const std::uint64_t end = kHeap + kHeapPages * 4096;
    EXPECT_FALSE(dumper.ReadMemory(end - 2, buffer, 4, count));
    // Only two bytes remain before the region's end, so count is 2 even though the call fails.
    EXPECT_EQ(count, 2u);
}

TEST(MemoryDumperPageCacheTest, ReadMemoryBeforeFindsTheLongestReadableRun) {
    MemoryFixture m;
    CMemoryDumper dumper(m.system);
    const std::uint64_t regionEnd = kHeap + kHeapPages * 4096;
    std::uint8_t buffer[15];
    std::uint64_t start = 1, length = 1;
    EXPECT_FALSE(dumper.ReadMemoryBefore(kHeap + 0x20, buffer, start, length));  // no process
    ASSERT_TRUE(dumper.Attach(kPid));
    // At most 15 bytes ending just before end. kHeap+0x20 gives start kHeap+0x11 and 15 bytes.
    // Near the region start the run shortens to what is readable, e.g. 5 bytes from kHeap. An end
    // at kHeap, or past the region, fails.
    const struct {
        std::uint64_t end;
        bool ok;
        std::uint64_t start, length;
    } cases[] = {
        {kHeap + 0x20, true, kHeap + 0x11, 15},
        {kHeap + 5, true, kHeap, 5},            // the memory before the region is free
        {kHeap + 1, true, kHeap, 1},
        {kHeap, false, 0, 0},
        {kHeap + 0x1005, true, kHeap + 0xFF6, 15},  // across a page boundary
        {kHeap + 0x1000, true, kHeap + 0xFF1, 15},  // ending at a page end
        {regionEnd + 3, false, 0, 0},
        {10, false, 0, 0},
        {0, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Both outputs are reset for each case, so a success must write them.
        start = 1;
        length = 1;
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(dumper.ReadMemoryBefore(c.end, buffer, start, length), c.ok) << std::hex << c.end;
        if (!c.ok) continue;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
        // The returned bytes must match the pattern starting at the reported start.
        for (std::uint64_t i = 0; i < length; ++i) EXPECT_EQ(buffer[i], PatternByte(start + i));
    }
}

TEST(MemoryDumperPageCacheTest, ReadPointerReadsTheTargetsWidth) {
    const std::uint64_t last = kHeap + kHeapPages * 4096;
    // Pointer width follows the target: 8 bytes natively, 4 bytes under WOW64.
    for (bool wow64 : {false, true}) {
        MemoryFixture m(wow64);
        CMemoryDumper dumper(m.system);
        std::uint64_t value = 0x1234;
        // Without a process the read fails and the value is left as it was.
        EXPECT_FALSE(dumper.ReadPointer(kHeap, value));  // no process
        EXPECT_EQ(value, 0x1234u);
        ASSERT_TRUE(dumper.Attach(kPid));
        std::uint64_t expected = 0;
        const int width = wow64 ? 4 : 8;
        // Builds the expected little-endian value from the pattern, highest byte first.
        for (int i = width - 1; i >= 0; --i) expected = (expected << 8) | PatternByte(kHeap + 0x40 + i);
        ASSERT_TRUE(dumper.ReadPointer(kHeap + 0x40, value));
        EXPECT_EQ(value, expected);
        // The last four bytes of the region hold a 32-bit pointer, not a 64-bit one.
        EXPECT_EQ(dumper.ReadPointer(last - 4, value), wow64);
        // Two bytes before the end hold neither width.
        EXPECT_FALSE(dumper.ReadPointer(last - 2, value));
    }
}

}  // namespace
}  // namespace vexilor
