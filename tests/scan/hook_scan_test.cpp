// The hook scan on the simulated system: built PE images are mapped into
// simulated processes (a patched copy in memory, the original as the file on
// disk), and the hits and progress texts are checked against what the scan
// is meant to find.
#include "scan/hook_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "process/simulated_system.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor {
namespace {

using test::BuiltImage;
using test::PeFormat;
using test::PeImageBuilder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Bytes = std::vector<std::uint8_t>;

// One reported hook, with its fields in the order the hook callback receives them. The defaulted
// equality lets ElementsAre compare whole hits.
struct Hit {
    std::uint32_t ProcessId;
    std::u16string ProcessPath;
    std::u16string ModulePath;
    std::string ExportName;
    std::uint64_t Address;
    bool operator==(const Hit&) const = default;
};

// Narrows each UTF-16 unit to a char by conversion, so only ASCII paths print as written; the test
// paths are ASCII.
std::ostream& operator<<(std::ostream& out, const Hit& hit) {
    std::string process(hit.ProcessPath.begin(), hit.ProcessPath.end());
    std::string module(hit.ModulePath.begin(), hit.ModulePath.end());
    return out << "{" << hit.ProcessId << ", " << process << ", " << module << ", " << hit.ExportName << ", 0x"
               << std::hex << hit.Address << std::dec << "}";
}

// Narrows unit by unit the same way, so progress texts can be compared as std::string.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Records what a scan reports; optionally sets the cancel flag after a given
// number of hits or when a progress text names a given module.
struct Recorder {
    std::vector<Hit> Hits;
    std::vector<std::string> Progress;
    // Atomic because the scan reads it through job.Cancel, and in the worker-thread tests it does
    // so from another thread.
    std::atomic<bool> Cancel{false};
    std::size_t CancelAfterHits = 0;      // 0: never
    std::string CancelWhenProgressEndsWith;  // empty: never

    // Matches the scan's hook callback, with data being the Recorder. It sets Cancel exactly when
    // the CancelAfterHits-th hit arrives, so the scan sees the flag at its next check.
    static void OnHook(void* data, std::uint32_t pid, const std::u16string& processPath,
                       const std::u16string& modulePath, std::string_view name, std::uint64_t address) {
        auto* self = static_cast<Recorder*>(data);
        self->Hits.push_back({pid, processPath, modulePath, std::string(name), address});
        if (self->CancelAfterHits != 0 && self->Hits.size() == self->CancelAfterHits) self->Cancel = true;
    }
    // Records the text, then sets Cancel if the newest text ends with the chosen suffix. The
    // cancel-before-a-module test relies on this to stop the scan as soon as a given module is
    // announced.
    static void OnProgress(void* data, const std::u16string& text) {
        auto* self = static_cast<Recorder*>(data);
        self->Progress.push_back(Narrow(text));
        const std::string& suffix = self->CancelWhenProgressEndsWith;
        const std::string& last = self->Progress.back();
        if (!suffix.empty() && last.size() >= suffix.size() && last.ends_with(suffix)) self->Cancel = true;
    }

    // Wires the system, the cancel flag and both callbacks, with this Recorder as their data. The
    // recorder must outlive the job. ProcessId, Body and FileCache keep their defaults unless a
    // test sets them.
    ScanJob Job(CSystem& system) {
        ScanJob job;
        job.System = &system;
        job.Cancel = &Cancel;
        job.Progress = OnProgress;
        job.ProgressData = this;
        job.Hook = OnHook;
        job.HookData = this;
        return job;
    }
};

// A DLL with one executable section of `textLength` bytes (filled with
// 8B FF, the usual two-byte function start) and named exports at the given
// offsets of that section.
struct Dll {
    BuiltImage Image;
    std::uint32_t TextRva = 0;

    Bytes File() const { return Image.Bytes; }
    // A copy of the file with `bytes` written at the place of `rva`.
    Bytes Patched(std::vector<std::pair<std::uint32_t, Bytes>> patches) const {
        Bytes copy = Image.Bytes;
        for (const auto& [rva, bytes] : patches) {
            // A zero offset is taken to mean the RVA lies in no section's raw data, so a patch
            // outside the file fails here. at() throws rather than writing past the end of the
            // copy.
            const std::uint32_t offset = Image.FileOffset(rva);
            EXPECT_NE(offset, 0u);
            for (std::size_t i = 0; i < bytes.size(); ++i) copy.at(offset + i) = bytes[i];
        }
        return copy;
    }
};

// Alternating 8B and FF bytes make every even offset start with 8B FF. Exports are therefore
// placed at even offsets, where the clean file bytes are 8B FF.
Bytes FunctionStarts(std::size_t length) {
    Bytes text(length);
    for (std::size_t i = 0; i < length; ++i) text[i] = i % 2 == 0 ? 0x8B : 0xFF;
    return text;
}

// Builds one .text section and adds each export at its offset within it. TextRva is read back from
// the built section table because the builder chooses the layout.
Dll BuildDll(const std::vector<std::pair<std::string, std::uint32_t>>& exports, std::size_t textLength = 0x100,
             PeFormat format = PeFormat::Pe32Plus) {
    PeImageBuilder builder(format);
    const std::uint32_t text = builder.AddSection(".text", test::kTextCharacteristics, FunctionStarts(textLength));
    for (const auto& [name, offset] : exports) builder.AddExport(name, text, offset);
    Dll dll{builder.Build()};
    dll.TextRva = dll.Image.Sections[text].VirtualAddress;
    return dll;
}

// Puts the module into the process: `memory` mapped at base as the loader
// would, `file` as the file on disk at `path`.
void Load(CSimulatedSystem& system, std::uint32_t pid, const std::u16string& path, std::uint64_t base,
          const Bytes& file, const Bytes& memory) {
    // ASSERT_TRUE inside a void helper returns only from Load, so the calling test goes on after a
    // failed mapping.
    ASSERT_TRUE(system.MapImage(pid, path, base, memory));
    system.AddFile(path, file);
}

// A near jump, E9 and a rel32. Its first two bytes, E9 11, differ from the clean 8B FF.
const Bytes kJmp = {0xE9, 0x11, 0x22, 0x33, 0x44};

// ---- IsHooked ----

TEST(IsHookedTest, ComparesTheFirstTwoBytesWithThe64BitNopExceptionOnlyForNative64BitProcesses) {
    // Only the first two bytes of each buffer are compared. The one exception applies only when
    // the process is not 32-bit: a file starting 66 90 with memory starting 48 8B 04 24 counts as
    // unchanged. A change in any of those bytes, or only three memory bytes, counts as a hook.
    // Fewer than two bytes in either buffer means no comparison and no hook.
    const struct {
        Bytes file;
        Bytes memory;
        bool is32Bit;
        bool hooked;
    } cases[] = {
        {{0x8B, 0xFF}, {0x8B, 0xFF}, false, false},
        {{0x8B, 0xFF}, {0x8B, 0xFF}, true, false},
        {{0x8B, 0xFF}, {0xE9, 0x00}, false, true},
        {{0x8B, 0xFF}, {0xE9, 0xFF}, true, true},
        {{0x8B, 0xFF}, {0x8B, 0xFE}, true, true},  // the second byte alone decides too
        // Only the first two bytes decide.
        {{0x8B, 0xFF, 0x55, 0x8B}, {0x8B, 0xFF, 0xCC, 0xCC}, false, false},
        {{0x66, 0x90}, {0x48, 0x8B, 0x04, 0x24}, false, false},
        {{0x66, 0x90}, {0x48, 0x8B, 0x04, 0x24}, true, true},
        {{0x66, 0x90}, {0x48, 0x8B, 0x04, 0x25}, false, true},
        {{0x66, 0x90}, {0x48, 0x8B, 0x05, 0x24}, false, true},
        {{0x66, 0x91}, {0x48, 0x8B, 0x04, 0x24}, false, true},
        {{0x67, 0x90}, {0x48, 0x8B, 0x04, 0x24}, false, true},
        {{0x66, 0x90}, {0x49, 0x8B, 0x04, 0x24}, false, true},
        // The pattern needs all four memory bytes; fewer cannot be it.
        {{0x66, 0x90}, {0x48, 0x8B, 0x04}, false, true},
        // No place, or fewer than two bytes, in either buffer: not compared.
        {{}, {0xE9, 0x00}, false, false},
        {{0x8B, 0xFF}, {}, false, false},
        {{0x8B}, {0xE9, 0x00}, true, false},
        {{0x8B, 0xFF}, {0xE9}, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHooked(c.is32Bit, c.file, c.memory), c.hooked)
            << ::testing::PrintToString(c.file) << " / " << ::testing::PrintToString(c.memory) << " 32-bit "
            << c.is32Bit;
    }
}

// ---- Progress text ----

TEST(HookScanProgressTest, FormatsCountAndFileNamesAndCutsTo99Units) {
    // The texts take the form "<count> hook[s] found. <process file>|<module file>". Here, unlike
    // GetFileNamePart, a path with no backslash yields the whole path, and the text is cut to 99
    // units. With count 10 the prefix takes 18 units, leaving 81 for the name. In the last case "1
    // hook[s] found. p.exe|" is 23 units, which leaves 76 b's.
    const std::u16string name82(82, u'a');  // "0 hook[s] found. " (17) + 82 = 99
    const struct {
        HookCount count;
        std::u16string process;
        std::u16string module;
        std::u16string expected;
    } cases[] = {
        {0, u"C:\\app\\app.exe", u"C:\\Windows\\system32\\ntdll.dll", u"0 hook[s] found. app.exe|ntdll.dll"},
        {1, u"C:\\app\\app.exe", u"C:\\m.dll", u"1 hook[s] found. app.exe|m.dll"},
        {2, u"C:\\app\\app.exe", u"C:\\m.dll", u"2 hook[s] found. app.exe|m.dll"},
        {4294967295u, u"x.exe", u"m.dll", u"4294967295 hook[s] found. x.exe|m.dll"},
        // No backslash: the whole path; a trailing backslash: nothing.
        {3, u"app.exe", u"C:\\dir\\", u"3 hook[s] found. app.exe|"},
        {1, u"", u"C:\\m.dll", u"1 hook[s] found. |m.dll"},
        // 99 units stay whole; longer texts keep their first 99 units.
        {0, u"C:\\" + name82.substr(0, 81), u"", u"0 hook[s] found. " + name82.substr(0, 81) + u"|"},
        {0, u"C:\\" + name82, u"m.dll", u"0 hook[s] found. " + name82},
        {10, u"C:\\" + name82, u"C:\\m.dll", u"10 hook[s] found. " + name82.substr(0, 81)},
        {1, u"C:\\p.exe", u"C:\\" + std::u16string(200, u'b'), u"1 hook[s] found. p.exe|" + std::u16string(76, u'b')},
    };
    for (const auto& c : cases) {
        const std::u16string text = FormatProgressText(c.count, c.process, c.module);
        EXPECT_EQ(text, c.expected) << Narrow(c.expected);
        EXPECT_LE(text.size(), 99u);
    }
}

TEST(HookScanProgressTest, ACutNeverLeavesHalfASurrogatePair) {
    // 17 units of "0 hook[s] found. ", 81 of name, then a pair at units 98-99.
    const std::u16string process = u"C:\\" + std::u16string(81, u'a') + u"\U0001F600x";
    // Cutting at 99 would keep only the high surrogate, so the cut falls at 98 units and drops the
    // whole pair.
    const std::u16string text = FormatProgressText(0, process, u"m.dll");
    EXPECT_EQ(text, u"0 hook[s] found. " + std::u16string(81, u'a'));
}

TEST(HookScanProgressTest, NoProgressCallbackMeansNoReport) {
    // A default ScanJob has no progress callback, and ReportProgress must skip it rather than call
    // through null.
    ScanJob job;
    ReportProgress(job, 1, u"a", u"b");  // must not call anything
    Recorder recorder;
    CSimulatedSystem system;
    job = recorder.Job(system);
    ReportProgress(job, 2, u"C:\\a.exe", u"C:\\b.dll");
    EXPECT_THAT(recorder.Progress, ElementsAre("2 hook[s] found. a.exe|b.dll"));
}

// ---- CollectExport ----

TEST(CollectExportTest, KeepsNamedExportsInNameOrderWithoutForwarders) {
    // Forwarders and ordinal-only exports are dropped. Named exports keep the order WalkExports
    // gives, here Zeta before Alpha as they were added. FileSize must be set before the walk so
    // the code pointer can be checked against the file's bounds. FileBytes points into the file
    // buffer itself.
    PeImageBuilder builder(PeFormat::Pe32Plus);
    const std::uint32_t text = builder.AddSection(".text", test::kTextCharacteristics, FunctionStarts(0x40));
    builder.AddExport("Zeta", text, 0x10);
    builder.AddForwarder("Forwarded", "NTDLL.RtlAllocateHeap");
    builder.AddOrdinalOnlyExport(text, 0x20);
    builder.AddExport("Alpha", text, 0x30);
    const BuiltImage image = builder.Build();
    const PeImage pe(image.Bytes.data(), image.Bytes.size());
    ExportCollection collection;
    collection.FileSize = image.Bytes.size();
    pe.WalkExports(CollectExport, &collection);
    ASSERT_EQ(collection.Exports.size(), 2u);
    const std::uint32_t textRva = image.Sections[text].VirtualAddress;
    EXPECT_EQ(collection.Exports[0].Name, "Zeta");
    EXPECT_EQ(collection.Exports[0].Rva, textRva + 0x10);
    EXPECT_EQ(collection.Exports[0].FileBytes, image.Bytes.data() + image.FileOffset(textRva + 0x10));
    EXPECT_EQ(collection.Exports[1].Name, "Alpha");
    EXPECT_EQ(collection.Exports[1].Rva, textRva + 0x30);
}

// A code pointer in [start, start + FileSize) is kept as is. One at or past the end, or before the
// start, is stored as null, and a null pointer stays null. The nonzero return in every case keeps
// the walk going.
TEST(CollectExportTest, APlaceOutsideTheFileBecomesNull) {
    const Bytes file(0x100, 0);
    const PeImage image(file.data(), file.size());
    const struct {
        std::ptrdiff_t offset;
        bool kept;
    } cases[] = {{0, true}, {0xFF, true}, {0x100, false}, {0x180, false}, {-1, false}};
    for (const auto& c : cases) {
        ExportCollection collection;
        collection.FileSize = file.size();
        // The out-of-range pointers are formed through an integer so that places outside the
        // buffer can be made.
        const auto* code = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(file.data()) + c.offset);
        EXPECT_NE(CollectExport(image, 0, &collection, "F", code, 0x1000), 0);
        ASSERT_EQ(collection.Exports.size(), 1u);
        EXPECT_EQ(collection.Exports[0].FileBytes, c.kept ? code : nullptr) << c.offset;
    }
    ExportCollection collection;
    collection.FileSize = file.size();
    EXPECT_NE(CollectExport(image, 0, &collection, "G", nullptr, 0x2000), 0);
    EXPECT_EQ(collection.Exports.at(0).FileBytes, nullptr);
}

// ---- ScanProcess ----

class HookScanTest : public ::testing::Test {
protected:
    // A base above 4 GiB, as a 64-bit DLL would have.
    static constexpr std::uint64_t kBase = 0x180000000ull;
    CSimulatedSystem system;
    Recorder recorder;
};

// The patches are: a jump over Jumped, only the second byte of SecondByte, a CC on Int3's first
// byte, and CC CC at t+2, which lies between exports. Clean is not reported. Hits come in export
// order, and the count equals the number of hits.
TEST_F(HookScanTest, ReportsOnlyChangedExportsWithTheirAddresses) {
    system.AddProcess({.Pid = 40, .ImagePath = u"C:\\app\\app.exe"});
    const Dll dll = BuildDll({{"Clean", 0x00}, {"Jumped", 0x10}, {"SecondByte", 0x20}, {"Int3", 0x30}});
    const std::uint32_t t = dll.TextRva;
    Load(system, 40, u"C:\\lib\\one.dll", kBase, dll.File(),
         dll.Patched({{t + 0x10, kJmp}, {t + 0x21, {0x00}}, {t + 0x30, {0xCC}}, {t + 0x02, {0xCC, 0xCC}}}));
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, 40, Recorder::OnHook, &recorder, job, count));
    EXPECT_EQ(count, 3u);
    EXPECT_THAT(recorder.Hits,
                ElementsAre(Hit{40, u"C:\\app\\app.exe", u"C:\\lib\\one.dll", "Jumped", kBase + t + 0x10},
                            Hit{40, u"C:\\app\\app.exe", u"C:\\lib\\one.dll", "SecondByte", kBase + t + 0x20},
                            Hit{40, u"C:\\app\\app.exe", u"C:\\lib\\one.dll", "Int3", kBase + t + 0x30}));
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
}

// A PE32 image has 66 90 at Nop, and memory holds 48 8B 04 24 there. Only a 64-bit system running
// the process natively, not under WOW64, treats this as unchanged.
TEST_F(HookScanTest, The64BitNopExceptionHoldsOnlyForANative64BitProcessOnA64BitSystem) {
    const struct {
        bool os64;
        bool wow64;
        bool reported;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    for (const auto& c : cases) {
        CSimulatedSystem sim;
        Recorder rec;
        sim.SetOs64Bit(c.os64);
        sim.AddProcess({.Pid = 7, .ImagePath = u"C:\\p.exe", .Wow64 = c.wow64});
        PeImageBuilder builder(PeFormat::Pe32);
        Bytes text = FunctionStarts(0x40);
        text[0x10] = 0x66;
        text[0x11] = 0x90;
        const std::uint32_t section = builder.AddSection(".text", test::kTextCharacteristics, text);
        builder.AddExport("Nop", section, 0x10);
        const BuiltImage image = builder.Build();
        Dll dll{image, image.Sections[section].VirtualAddress};
        Load(sim, 7, u"C:\\lib\\n.dll", 0x10000000, dll.File(), dll.Patched({{dll.TextRva + 0x10, {0x48, 0x8B, 0x04, 0x24}}}));
        ScanJob job = rec.Job(sim);
        HookCount count = 0;
        EXPECT_TRUE(ScanProcess(sim, 7, Recorder::OnHook, &rec, job, count));
        EXPECT_EQ(rec.Hits.size(), c.reported ? 1u : 0u) << "os64 " << c.os64 << " wow64 " << c.wow64;
        EXPECT_EQ(count, c.reported ? 1u : 0u);
    }
}

// The .data and .rdata exports change in memory but are neither reported nor counted. One progress
// text names the module before its exports and another follows each hit.
TEST_F(HookScanTest, AChangeInANonExecutableSectionIsNeitherReportedNorCounted) {
    system.AddProcess({.Pid = 41, .ImagePath = u"C:\\app.exe"});
    PeImageBuilder builder(PeFormat::Pe32Plus);
    const std::uint32_t text = builder.AddSection(".text", test::kTextCharacteristics, FunctionStarts(0x40));
    const std::uint32_t data = builder.AddSection(".data", test::kDataCharacteristics, Bytes(0x40, 0x11));
    const std::uint32_t rdata = builder.AddSection(".rdata", test::kReadOnlyDataCharacteristics, Bytes(0x40, 0x22));
    builder.AddExport("Variable", data, 0x08);
    builder.AddExport("Constant", rdata, 0x08);
    builder.AddExport("Code", text, 0x08);
    const BuiltImage image = builder.Build();
    Dll dll{image, image.Sections[text].VirtualAddress};
    const std::uint32_t dataRva = image.Sections[data].VirtualAddress;
    const std::uint32_t rdataRva = image.Sections[rdata].VirtualAddress;
    Load(system, 41, u"C:\\d.dll", kBase, dll.File(),
         dll.Patched({{dataRva + 8, {0x99, 0x99}}, {rdataRva + 8, {0x99}}, {dll.TextRva + 8, kJmp}}));
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, 41, Recorder::OnHook, &recorder, job, count));
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(recorder.Hits.size(), 1u);
    EXPECT_EQ(recorder.Hits[0].ExportName, "Code");
    EXPECT_THAT(recorder.Progress, ElementsAre("0 hook[s] found. app.exe|d.dll", "1 hook[s] found. app.exe|d.dll"));
}

// The forwarder's RVA points at its string in the export data, not at code. A change there is
// still not compared.
TEST_F(HookScanTest, AForwarderNeverReachesTheComparison) {
    system.AddProcess({.Pid = 42, .ImagePath = u"C:\\app.exe"});
    PeImageBuilder builder(PeFormat::Pe32Plus);
    const std::uint32_t text = builder.AddSection(".text", test::kTextCharacteristics, FunctionStarts(0x40));
    builder.AddForwarder("Forwarded", "NTDLL.RtlAllocateHeap");
    builder.AddExport("Real", text, 0);
    const BuiltImage image = builder.Build();
    ASSERT_EQ(image.Exports[0].Forwarder, "NTDLL.RtlAllocateHeap");
    Dll dll{image, image.Sections[text].VirtualAddress};
    // The forwarder's text changed in memory: it is still no function.
    Load(system, 42, u"C:\\f.dll", kBase, dll.File(), dll.Patched({{image.Exports[0].Rva, {0xE9, 0xE9}}}));
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, 42, Recorder::OnHook, &recorder, job, count));
    EXPECT_THAT(recorder.Hits, IsEmpty());
}

// 4100 exports sit two bytes apart, and the first 4096 names are compared. F0 and F4095 are
// reported; F4096 and F4099 are patched but never reached.
TEST_F(HookScanTest, OnlyTheExportsOfTheFirst4096NamesAreCompared) {
    system.AddProcess({.Pid = 43, .ImagePath = u"C:\\app.exe"});
    std::vector<std::pair<std::string, std::uint32_t>> exports;
    for (std::uint32_t i = 0; i < 4100; ++i) {
        std::string name = "F";
        name += std::to_string(i);
        exports.push_back({name, i * 2});
    }
    const Dll dll = BuildDll(exports, 4100 * 2);
    const std::uint32_t t = dll.TextRva;
    // The first, the 4096th and the 4097th name, in name-table order.
    Load(system, 43, u"C:\\big.dll", kBase, dll.File(),
         dll.Patched({{t + 0, {0xCC}}, {t + 4095 * 2, {0xCC}}, {t + 4096 * 2, {0xCC}}, {t + 4099 * 2, {0xCC}}}));
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, 43, Recorder::OnHook, &recorder, job, count));
    ASSERT_EQ(recorder.Hits.size(), 2u);
    EXPECT_EQ(recorder.Hits[0].ExportName, "F0");
    EXPECT_EQ(recorder.Hits[1].ExportName, "F4095");
    EXPECT_EQ(recorder.Hits[1].Address, kBase + t + 4095 * 2);
}

TEST_F(HookScanTest, AnUnknownProcessPathGivesEmptyPathsButStillScans) {
    // A path of 260 units or more cannot be read back.
    system.AddProcess({.Pid = 44, .ImagePath = u"C:\\" + std::u16string(300, u'x') + u".exe"});
    const Dll dll = BuildDll({{"F", 0x10}});
    Load(system, 44, u"C:\\lib\\m.dll", kBase, dll.File(), dll.Patched({{dll.TextRva + 0x10, kJmp}}));
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, 44, Recorder::OnHook, &recorder, job, count));
    EXPECT_THAT(recorder.Hits, ElementsAre(Hit{44, u"", u"C:\\lib\\m.dll", "F", kBase + dll.TextRva + 0x10}));
    EXPECT_THAT(recorder.Progress, ElementsAre("0 hook[s] found. |m.dll", "1 hook[s] found. |m.dll"));
}

// The module's size in its record decides how much of the image is read; an
// export whose first two bytes are not both inside it is not compared.
TEST_F(HookScanTest, AnExportAtOrPastTheEndOfTheModuleImageIsNotCompared) {
    const struct {
        std::uint32_t bytesLeft;  // from the export to the end of the module image
        bool reported;
    } cases[] = {{0, false}, {1, false}, {2, true}, {0x100, true}};
    const Dll dll = BuildDll({{"Edge", 0x40}});
    const std::uint32_t rva = dll.TextRva + 0x40;
    // Mapped by hand, one region, so that the record's size can be chosen.
    Bytes memory(0x3000, 0);
    const Bytes file = dll.File();
    for (std::size_t i = 0; i < 0x400; ++i) memory[i] = file[i];  // headers
    for (const auto& section : dll.Image.Sections) {
        for (std::uint32_t i = 0; i < section.SizeOfRawData && section.VirtualAddress + i < memory.size(); ++i) {
            memory[section.VirtualAddress + i] = file.at(section.PointerToRawData + i);
        }
    }
    // Both compared bytes differ from the file's 8B FF, so any case that compares reports a hit.
    memory[rva] = 0xCC;
    memory[rva + 1] = 0xCC;
    for (const auto& c : cases) {
        CSimulatedSystem sim;
        Recorder rec;
        sim.AddProcess({.Pid = 45, .ImagePath = u"C:\\app.exe"});
        ASSERT_TRUE(sim.AddRegion(45,
                                  {.BaseAddress = kBase, .AllocationBase = kBase, .AllocationProtect = kPageExecuteRead,
                                   .RegionSize = memory.size(), .State = kMemCommit, .Protect = kPageExecuteRead,
                                   .Type = kMemImage},
                                  memory));
        // The record's size is rva + bytesLeft. With 0 or 1 byte left the pair is not wholly
        // inside the image, so there is no comparison; with 2 bytes it is compared and reported.
        sim.AddModule(45, {u"C:\\e.dll", u"e.dll", kBase, rva + c.bytesLeft});
        sim.AddFile(u"C:\\e.dll", file);
        ScanJob job = rec.Job(sim);
        HookCount count = 0;
        EXPECT_TRUE(ScanProcess(sim, 45, Recorder::OnHook, &rec, job, count));
        EXPECT_EQ(rec.Hits.size(), c.reported ? 1u : 0u) << c.bytesLeft;
    }
}

// An export whose first byte is the last byte of the file has only one byte
// to compare there.
TEST_F(HookScanTest, AnExportAtTheLastByteOfTheFileIsNotCompared) {
    const struct {
        std::uint32_t offset;  // in a 0x200-byte section that ends the file
        bool reported;
    } cases[] = {{0x1FF, false}, {0x1FE, true}};
    for (const auto& c : cases) {
        CSimulatedSystem sim;
        Recorder rec;
        sim.AddProcess({.Pid = 46, .ImagePath = u"C:\\app.exe"});
        PeImageBuilder builder(PeFormat::Pe32Plus);
        const std::uint32_t text = builder.AddSection(
            ".text", test::kTextCharacteristics, FunctionStarts(0x200),
            {.VirtualAddress = 0x10000, .VirtualSize = 0x200, .PointerToRawData = 0x8000, .SizeOfRawData = 0x200});
        builder.AddExport("Last", text, c.offset);
        const BuiltImage image = builder.Build();
        ASSERT_EQ(image.Bytes.size(), 0x8200u);
        Dll dll{image, image.Sections[text].VirtualAddress};
        // Both memory bytes differ from the file's.
        Bytes memory = dll.Patched({{dll.TextRva + c.offset, {0xCC}}});
        // File offset 0x81FF holds the second byte of the export at 0x1FE, so both compared bytes
        // differ in memory.
        if (c.offset == 0x1FE) memory[0x81FF] = 0xCC;
        Load(sim, 46, u"C:\\l.dll", kBase, dll.File(), memory);
        ScanJob job = rec.Job(sim);
        HookCount count = 0;
        EXPECT_TRUE(ScanProcess(sim, 46, Recorder::OnHook, &rec, job, count));
        EXPECT_EQ(rec.Hits.size(), c.reported ? 1u : 0u) << std::hex << c.offset;
    }
}

// nofile.dll has no file on disk, and noexports.dll has no exports. noimage.dll sits at
// 0x800000000000, where its image cannot be read. Each still gets its opening progress text but no
// hit; only good.dll is compared.
TEST_F(HookScanTest, ModulesWithoutFileExportsOrImageAreSkippedButNamedInProgress) {
    system.AddProcess({.Pid = 47, .ImagePath = u"C:\\app.exe"});
    const Dll dll = BuildDll({{"F", 0x10}});
    const Bytes hooked = dll.Patched({{dll.TextRva + 0x10, kJmp}});
    const Dll noExports = BuildDll({});
    ASSERT_TRUE(system.MapImage(47, u"C:\\nofile.dll", 0x10000000, hooked));
    Load(system, 47, u"C:\\noexports.dll", 0x11000000, noExports.File(), noExports.File());
    // Beyond the highest user address: the image cannot be read at all.
    system.AddModule(47, {u"C:\\noimage.dll", u"noimage.dll", 0x800000000000ull, 0x3000});
    system.AddFile(u"C:\\noimage.dll", dll.File());
    Load(system, 47, u"C:\\good.dll", 0x13000000, dll.File(), hooked);
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, 47, Recorder::OnHook, &recorder, job, count));
    EXPECT_THAT(recorder.Hits, ElementsAre(Hit{47, u"C:\\app.exe", u"C:\\good.dll", "F", 0x13000000 + dll.TextRva + 0x10}));
    EXPECT_THAT(recorder.Progress,
                ElementsAre("0 hook[s] found. app.exe|nofile.dll", "0 hook[s] found. app.exe|noexports.dll",
                            "0 hook[s] found. app.exe|noimage.dll", "0 hook[s] found. app.exe|good.dll",
                            "1 hook[s] found. app.exe|good.dll"));
}

// The WOW64 process's module path lies under system32, where the file is a PE32+ build. Its PE32
// file is taken from SysWOW64 instead. Only B is reported, and under the module's own system32
// path.
TEST_F(HookScanTest, A32BitModuleOfAWow64ProcessIsComparedWithItsWow64File) {
    system.SetSystemFolders(u"C:\\Windows\\system32", u"C:\\Windows\\SysWOW64");
    system.AddProcess({.Pid = 48, .ImagePath = u"C:\\app32.exe", .Wow64 = true});
    const Dll dll = BuildDll({{"A", 0x10}, {"B", 0x20}}, 0x100, PeFormat::Pe32);
    const Dll other = BuildDll({{"A", 0x10}, {"B", 0x20}}, 0x100, PeFormat::Pe32Plus);
    Load(system, 48, u"C:\\Windows\\system32\\k.dll", 0x70000000, other.File(), dll.Patched({{dll.TextRva + 0x20, kJmp}}));
    system.AddFile(u"C:\\Windows\\SysWOW64\\k.dll", dll.File());
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_TRUE(ScanProcess(system, 48, Recorder::OnHook, &recorder, job, count));
    EXPECT_THAT(recorder.Hits,
                ElementsAre(Hit{48, u"C:\\app32.exe", u"C:\\Windows\\system32\\k.dll", "B", 0x70000000 + dll.TextRva + 0x20}));
}

TEST_F(HookScanTest, AProcessThatCannotBeOpenedOrHasNoModulesIsSkippedWithFalse) {
    // Process 50 grants no rights, process 51 has no modules, and id 999 does not exist. Each
    // returns false, leaves the count at its starting 5, and sends no progress text.
    system.AddProcess({.Pid = 50, .ImagePath = u"C:\\locked.exe", .GrantedAccess = 0});
    const Dll dll = BuildDll({{"F", 0x10}});
    Load(system, 50, u"C:\\m.dll", kBase, dll.File(), dll.Patched({{dll.TextRva + 0x10, kJmp}}));
    system.AddProcess({.Pid = 51, .ImagePath = u"C:\\empty.exe"});
    for (std::uint32_t pid : {50u, 51u, 999u}) {
        ScanJob job = recorder.Job(system);
        HookCount count = 5;
        EXPECT_FALSE(ScanProcess(system, pid, Recorder::OnHook, &recorder, job, count)) << pid;
        EXPECT_EQ(count, 5u);
    }
    EXPECT_THAT(recorder.Hits, IsEmpty());
    EXPECT_THAT(recorder.Progress, IsEmpty());
}

// ---- Cancellation ----

class HookScanCancelTest : public HookScanTest {
protected:
    void SetUp() override {
        system.AddProcess({.Pid = 60, .ImagePath = u"C:\\app.exe"});
        // a.dll has three hooked exports and b.dll two, so a full scan gives five hits in the
        // order A1..A3, B1, B2.
        a = BuildDll({{"A1", 0x10}, {"A2", 0x20}, {"A3", 0x30}});
        Load(system, 60, u"C:\\a.dll", 0x10000000, a.File(),
             a.Patched({{a.TextRva + 0x10, kJmp}, {a.TextRva + 0x20, kJmp}, {a.TextRva + 0x30, kJmp}}));
        b = BuildDll({{"B1", 0x10}, {"B2", 0x20}});
        Load(system, 60, u"C:\\b.dll", 0x20000000, b.File(),
             b.Patched({{b.TextRva + 0x10, kJmp}, {b.TextRva + 0x20, kJmp}}));
    }
    Dll a, b;
};

// The cancel flag is tested before each further export and before each further module. A cancel at
// a module's last hit stops before the next module. A cancel at the very last export is never
// tested, so the scan reports complete.
TEST_F(HookScanCancelTest, CancelDuringTheExportsStopsAtTheNextExportAndKeepsEarlierHits) {
    const struct {
        std::size_t cancelAfterHits;
        std::vector<std::string> names;
        bool result;
    } cases[] = {
        {1, {"A1"}, false},
        {3, {"A1", "A2", "A3"}, false},              // not a further module
        {4, {"A1", "A2", "A3", "B1"}, false},        // inside the last module: still unfinished
        // After the very last export there is no further test: all was examined.
        {5, {"A1", "A2", "A3", "B1", "B2"}, true},
        {0, {"A1", "A2", "A3", "B1", "B2"}, true},
    };
    for (const auto& c : cases) {
        Recorder rec;
        rec.CancelAfterHits = c.cancelAfterHits;
        ScanJob job = rec.Job(system);
        HookCount count = 0;
        EXPECT_EQ(ScanProcess(system, 60, Recorder::OnHook, &rec, job, count), c.result) << c.cancelAfterHits;
        std::vector<std::string> names;
        for (const Hit& hit : rec.Hits) names.push_back(hit.ExportName);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(count, c.names.size());
    }
}

TEST_F(HookScanCancelTest, CancelBeforeAModuleLeavesItUnstarted) {
    // The progress text naming a.dll comes before a.dll's exports, so a
    // cancel at b.dll's first text must stop before b.dll is compared; yet
    // the text itself was sent before the test at the next export.
    recorder.CancelWhenProgressEndsWith = "|b.dll";
    ScanJob job = recorder.Job(system);
    HookCount count = 0;
    EXPECT_FALSE(ScanProcess(system, 60, Recorder::OnHook, &recorder, job, count));
    std::vector<std::string> names;
    for (const Hit& hit : recorder.Hits) names.push_back(hit.ExportName);
    EXPECT_THAT(names, ElementsAre("A1", "A2", "A3"));

    Recorder early;
    // Set before the scan starts, the flag stops it before even the first module's progress text.
    early.Cancel = true;
    job = early.Job(system);
    count = 0;
    EXPECT_FALSE(ScanProcess(system, 60, Recorder::OnHook, &early, job, count));
    EXPECT_THAT(early.Hits, IsEmpty());
    EXPECT_THAT(early.Progress, IsEmpty());
}

// ---- ScanAllProcesses and the worker thread ----

class HookScanAllTest : public HookScanTest {
protected:
    // Process 71 grants no rights, so its hooked Y is never seen, and scanning all processes skips
    // it without error.
    void SetUp() override {
        system.AddProcess({.Pid = 70, .ImagePath = u"C:\\one\\one.exe"});
        system.AddProcess({.Pid = 71, .ImagePath = u"C:\\locked.exe", .GrantedAccess = 0});
        system.AddProcess({.Pid = 72, .ImagePath = u"C:\\two\\two.exe"});
        dll = BuildDll({{"X", 0x10}, {"Y", 0x20}, {"Z", 0x30}});
        Load(system, 70, u"C:\\lib\\m1.dll", 0x10000000, dll.File(),
             dll.Patched({{dll.TextRva + 0x10, kJmp}, {dll.TextRva + 0x30, kJmp}}));
        Load(system, 71, u"C:\\lib\\m1.dll", 0x10000000, dll.File(), dll.Patched({{dll.TextRva + 0x20, kJmp}}));
        Load(system, 72, u"C:\\lib\\m2.dll", 0x30000000, dll.File(), dll.Patched({{dll.TextRva + 0x20, kJmp}}));
    }
    Dll dll;
};

// The count runs on across processes: two.exe's texts start at 2.
TEST_F(HookScanAllTest, CountsRunAcrossProcessesAndUnopenableProcessesAreSkipped) {
    ScanJob job = recorder.Job(system);
    ScanAllProcesses(system, Recorder::OnHook, &recorder, job);
    const std::uint32_t t = dll.TextRva;
    EXPECT_THAT(recorder.Hits, ElementsAre(Hit{70, u"C:\\one\\one.exe", u"C:\\lib\\m1.dll", "X", 0x10000000 + t + 0x10},
                                           Hit{70, u"C:\\one\\one.exe", u"C:\\lib\\m1.dll", "Z", 0x10000000 + t + 0x30},
                                           Hit{72, u"C:\\two\\two.exe", u"C:\\lib\\m2.dll", "Y", 0x30000000 + t + 0x20}));
    EXPECT_THAT(recorder.Progress,
                ElementsAre("0 hook[s] found. one.exe|m1.dll", "1 hook[s] found. one.exe|m1.dll",
                            "2 hook[s] found. one.exe|m1.dll", "2 hook[s] found. two.exe|m2.dll",
                            "3 hook[s] found. two.exe|m2.dll"));
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
}

TEST_F(HookScanAllTest, TheSecondProcessAloneCountsFromZero) {
    ScanJob job = recorder.Job(system);
    // ScanProcessBody scans only job.ProcessId, with its count starting from 0.
    job.ProcessId = 72;
    ScanProcessBody(job);
    EXPECT_THAT(recorder.Progress, ElementsAre("0 hook[s] found. two.exe|m2.dll", "1 hook[s] found. two.exe|m2.dll"));
    ASSERT_EQ(recorder.Hits.size(), 1u);
    EXPECT_EQ(recorder.Hits[0].ExportName, "Y");
}

TEST_F(HookScanAllTest, ACancelInTheFirstProcessScansNoFurtherProcess) {
    recorder.CancelAfterHits = 1;
    ScanJob job = recorder.Job(system);
    ScanAllProcesses(system, Recorder::OnHook, &recorder, job);
    ASSERT_EQ(recorder.Hits.size(), 1u);
    EXPECT_EQ(recorder.Hits[0].ExportName, "X");
    // After the first hit no further export, module or process is started, so only one more
    // progress text follows.
    EXPECT_THAT(recorder.Progress, ElementsAre("0 hook[s] found. one.exe|m1.dll", "1 hook[s] found. one.exe|m1.dll"));
}

TEST_F(HookScanAllTest, AFailedProcessSnapshotScansNothing) {
    system.SetProcessSnapshotFails(true);
    ScanJob job = recorder.Job(system);
    ScanAllProcesses(system, Recorder::OnHook, &recorder, job);
    EXPECT_THAT(recorder.Hits, IsEmpty());
    EXPECT_THAT(recorder.Progress, IsEmpty());
}

// StartScanThread takes the job and runs its Body: all processes give 3 hits, process 70 alone
// gives 2. ScanThreadMain runs a job on the calling thread and returns 0.
TEST_F(HookScanAllTest, TheWorkerThreadRunsTheJobsBody) {
    const struct {
        ScanBody body;
        std::size_t hits;
    } cases[] = {{ScanAllProcessesBody, 3}, {ScanProcessBody, 2}};
    for (const auto& c : cases) {
        Recorder rec;
        auto job = std::make_unique<ScanJob>(rec.Job(system));
        job->ProcessId = 70;
        job->Body = c.body;
        std::thread worker = StartScanThread(std::move(job));
        worker.join();
        EXPECT_EQ(rec.Hits.size(), c.hits);
    }
    Recorder rec;
    auto job = std::make_unique<ScanJob>(rec.Job(system));
    job->Body = ScanAllProcessesBody;
    EXPECT_EQ(ScanThreadMain(std::move(job)), 0);
    EXPECT_EQ(rec.Hits.size(), 3u);
}

TEST_F(HookScanAllTest, ACancelFromAnotherThreadStopsTheWorker) {
    recorder.Cancel = true;
    auto job = std::make_unique<ScanJob>(recorder.Job(system));
    job->Body = ScanAllProcessesBody;
    std::thread worker = StartScanThread(std::move(job));
    worker.join();
    EXPECT_THAT(recorder.Hits, IsEmpty());
    EXPECT_THAT(recorder.Progress, IsEmpty());
}

TEST_F(HookScanAllTest, TellsWhetherItScannedTheWholeList) {
    ScanJob job = recorder.Job(system);
    EXPECT_TRUE(ScanAllProcesses(system, Recorder::OnHook, &recorder, job)) << "a locked process is no failure";

    Recorder cancelled;
    cancelled.CancelAfterHits = 3;  // the last hit of the last process: no test comes after it
    job = cancelled.Job(system);
    // The flag is set at the third and last hit, and a cancelled scan of all processes reports
    // false even though nothing was left.
    EXPECT_FALSE(ScanAllProcesses(system, Recorder::OnHook, &cancelled, job));
    // Cancel stays set from the last run, so it is cleared by hand. The job still points at this
    // recorder, so it is reused.
    cancelled.CancelAfterHits = 0;
    cancelled.Cancel = false;
    cancelled.Hits.clear();
    cancelled.CancelAfterHits = 1;
    EXPECT_FALSE(ScanAllProcesses(system, Recorder::OnHook, &cancelled, job));
    EXPECT_EQ(cancelled.Hits.size(), 1u);

    // A failed process snapshot also gives false, unlike a locked process.
    system.SetProcessSnapshotFails(true);
    Recorder unlisted;
    job = unlisted.Job(system);
    EXPECT_FALSE(ScanAllProcesses(system, Recorder::OnHook, &unlisted, job));
}

// ---- The module files of one scan ----

TEST(FileExportsTest, KeepsTheFirstTwoBytesAndTheSectionKindOfEachExport) {
    // Each file export keeps up to its first two file bytes and whether it lies in a data section.
    // LastByte gets one byte; Nowhere, outside the file, gets none but is kept. The forwarder is
    // dropped, and an empty file yields no exports.
    PeImageBuilder builder(PeFormat::Pe32Plus);
    const std::uint32_t text = builder.AddSection(
        ".text", test::kTextCharacteristics, FunctionStarts(0x200),
        {.VirtualAddress = 0x3000, .VirtualSize = 0x200, .PointerToRawData = 0x8000, .SizeOfRawData = 0x200});
    const std::uint32_t data = builder.AddSection(".data", test::kDataCharacteristics, Bytes(0x40, 0x11));
    builder.AddExport("Code", text, 0x10);
    builder.AddExport("Variable", data, 0x08);
    builder.AddExport("LastByte", text, 0x1FF);
    builder.AddExportAtRva("Nowhere", 0x7FFF0000);
    builder.AddForwarder("Forwarded", "NTDLL.RtlAllocateHeap");
    const BuiltImage image = builder.Build();
    ASSERT_EQ(image.Bytes.size(), 0x8200u) << "the .text section ends the file";

    const FileExports exports = CollectFileExports(image.Bytes);
    ASSERT_EQ(exports.size(), 4u);
    const struct {
        const char* name;
        std::uint32_t rva;
        Bytes bytes;
        bool inData;
    } expected[] = {
        {"Code", 0x3010, {0x8B, 0xFF}, false},
        {"Variable", image.Sections[data].VirtualAddress + 8, {0x11, 0x11}, true},
        {"LastByte", 0x31FF, {0xFF}, false},
        {"Nowhere", 0x7FFF0000, {}, false},
    };
    for (std::size_t i = 0; i < exports.size(); ++i) {
        EXPECT_EQ(exports[i].Name, expected[i].name);
        EXPECT_EQ(exports[i].Rva, expected[i].rva) << expected[i].name;
        EXPECT_EQ(Bytes(exports[i].Bytes().begin(), exports[i].Bytes().end()), expected[i].bytes) << expected[i].name;
        EXPECT_EQ(exports[i].InDataSection, expected[i].inData) << expected[i].name;
    }
    EXPECT_TRUE(CollectFileExports({}).empty());
}

TEST(FileExportCacheTest, ReadsAFileAgainOnlyWhenItsStampChangesAndForgetsFailures) {
    CSimulatedSystem system;
    const Dll dll = BuildDll({{"F", 0x10}});
    CFileExportCache cache;
    // The failed read is not cached, so once the file exists the next Get reads it. Both attempts
    // count, which makes FileReadCount 2 after a failure and one success.
    EXPECT_EQ(cache.Get(system, u"C:\\m.dll"), nullptr);
    system.AddFile(u"C:\\m.dll", dll.File());
    const auto first = cache.Get(system, u"C:\\m.dll");
    ASSERT_NE(first, nullptr) << "a file that could not be read is not remembered";
    EXPECT_EQ(cache.Get(system, u"C:\\m.dll"), first);
    EXPECT_EQ(cache.FileReadCount(), 2u);

    // The same size, a later write time: read again.
    system.AddFile(u"C:\\m.dll", dll.Patched({{dll.TextRva + 0x10, {0xCC}}}));
    const auto second = cache.Get(system, u"C:\\m.dll");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->at(0).FileBytes[0], 0xCC);
    EXPECT_EQ(cache.FileReadCount(), 3u);

    // An unreadable file gives null rather than the entry kept from before.
    system.AddUnreadableFile(u"C:\\m.dll");
    EXPECT_EQ(cache.Get(system, u"C:\\m.dll"), nullptr);
}

class HookScanSharedFilesTest : public HookScanTest {
protected:
    void SetUp() override {
        dll = BuildDll({{"A", 0x10}, {"B", 0x20}, {"C", 0x30}});
        const std::uint32_t t = dll.TextRva;
        // The patches for p0..p3 are: A; B and C; none; A. own.dll is never changed. Each k.dll
        // gets its own base, 0x1000000 apart.
        const std::vector<std::pair<std::uint32_t, Bytes>> patches[] = {
            {{t + 0x10, kJmp}}, {{t + 0x20, kJmp}, {t + 0x30, {0xCC}}}, {}, {{t + 0x10, kJmp}}};
        for (std::uint32_t i = 0; i < 4; ++i) {
            const std::uint32_t pid = 80 + i;
            system.AddProcess({.Pid = pid, .ImagePath = u"C:\\p" + std::u16string(1, char16_t(u'0' + i)) + u".exe"});
            Load(system, pid, u"C:\\Windows\\system32\\k.dll", 0x10000000 + 0x1000000ull * i, dll.File(),
                 dll.Patched(patches[i]));
            Load(system, pid, u"C:\\lib\\own.dll", 0x30000000, dll.File(), dll.File());
        }
    }
    Dll dll;
};

TEST_F(HookScanSharedFilesTest, AScanOfAllReadsEachSharedFileOnceAndFindsWhatSeparateScansFind) {
    // Each process on its own, every file read for every module.
    Recorder separate;
    for (std::uint32_t pid = 80; pid < 84; ++pid) {
        ScanJob job = separate.Job(system);
        HookCount count = 0;
        EXPECT_TRUE(ScanProcess(system, pid, Recorder::OnHook, &separate, job, count));
    }
    const std::uint32_t t = dll.TextRva;
    EXPECT_THAT(separate.Hits, ElementsAre(Hit{80, u"C:\\p0.exe", u"C:\\Windows\\system32\\k.dll", "A", 0x10000000 + t + 0x10},
                                           Hit{81, u"C:\\p1.exe", u"C:\\Windows\\system32\\k.dll", "B", 0x11000000 + t + 0x20},
                                           Hit{81, u"C:\\p1.exe", u"C:\\Windows\\system32\\k.dll", "C", 0x11000000 + t + 0x30},
                                           Hit{83, u"C:\\p3.exe", u"C:\\Windows\\system32\\k.dll", "A", 0x13000000 + t + 0x10}));

    Recorder all;
    CFileExportCache cache;
    ScanJob job = all.Job(system);
    // With a file cache in the job, the scan of all processes reads each module path once.
    // Separate scans, without a cache, read a file per module.
    job.FileCache = &cache;
    EXPECT_TRUE(ScanAllProcesses(system, Recorder::OnHook, &all, job));
    EXPECT_EQ(all.Hits, separate.Hits);
    EXPECT_EQ(cache.FileReadCount(), 2u) << "k.dll and own.dll, once each";
    // The same progress texts too, but with the count running on.
    EXPECT_THAT(all.Progress, ElementsAre("0 hook[s] found. p0.exe|k.dll", "1 hook[s] found. p0.exe|k.dll",
                                          "1 hook[s] found. p0.exe|own.dll", "1 hook[s] found. p1.exe|k.dll",
                                          "2 hook[s] found. p1.exe|k.dll", "3 hook[s] found. p1.exe|k.dll",
                                          "3 hook[s] found. p1.exe|own.dll", "3 hook[s] found. p2.exe|k.dll",
                                          "3 hook[s] found. p2.exe|own.dll", "3 hook[s] found. p3.exe|k.dll",
                                          "4 hook[s] found. p3.exe|k.dll", "4 hook[s] found. p3.exe|own.dll"));
}

TEST_F(HookScanSharedFilesTest, AFileReplacedDuringTheScanIsReadAgain) {
    // When the scan reaches the last process, k.dll on disk becomes the
    // patched copy that process has in memory: compared with it, nothing
    // differs. A cache that kept the first copy would report A again.
    Recorder recorder;
    struct Replace {
        CSimulatedSystem* system;
        Bytes file;
        bool done = false;
    } replace{&system, dll.Patched({{dll.TextRva + 0x10, kJmp}})};
    // ProgressCallback is a plain function pointer, so the lambda can capture nothing. Its state
    // comes through this static pointer, which is cleared after the scan.
    static Replace* active = nullptr;
    active = &replace;
    ProgressCallback onProgress = [](void* data, const std::u16string& text) {
        Recorder::OnProgress(data, text);
        // The done flag makes the file change happen once, when p3's k.dll is announced and before
        // its exports are compared.
        if (!active->done && text.ends_with(u"p3.exe|k.dll")) {
            active->system->AddFile(u"C:\\Windows\\system32\\k.dll", active->file);
            active->done = true;
        }
    };
    ScanJob job = recorder.Job(system);
    job.Progress = onProgress;
    EXPECT_TRUE(ScanAllProcesses(system, Recorder::OnHook, &recorder, job));
    active = nullptr;
    ASSERT_TRUE(replace.done);
    std::vector<std::uint32_t> pids;
    for (const Hit& hit : recorder.Hits) pids.push_back(hit.ProcessId);
    // p3's A is absent, so the cache noticed the new stamp and compared against the replaced file.
    EXPECT_THAT(pids, ElementsAre(80, 81, 81));
}

}  // namespace
}  // namespace vexilor
