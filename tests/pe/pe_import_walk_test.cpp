// The import walk on built images and one written by hand: names and
// ordinals with their slots, the ordinal flag of each format, the limits of
// 256 descriptors and 8192 thunks, and damaged tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/pe_image_checks.h"
#include "pe/pe_image.h"
#include "tests/pe/pe_image_builder.h"
#include "tests/pe/pe_walk_records.h"

namespace vexilor::test {
namespace {

class PeImportsTest : public ::testing::TestWithParam<PeFormat> {};

// KERNEL32.dll by name, WS2_32.dll by ordinal and by name, and a library
// without a name list (the slots serve as the list).
BuiltImage MixedImports(PeFormat format) {
    PeImageBuilder b(format);
    b.AddSection(".text", kTextCharacteristics, Filled(0x100, 0xCC));
    const std::uint32_t kernel = b.AddImportLibrary("KERNEL32.dll");
    const std::uint32_t winsock = b.AddImportLibrary("WS2_32.dll");
    const std::uint32_t bare = b.AddImportLibrary("bare.dll", false);
    b.AddImport(kernel, "Sleep", 0x5A0);
    b.AddImportByOrdinal(winsock, 3);
    b.AddImport(kernel, "ExitProcess", 0x160);
    b.AddImportByOrdinal(winsock, 0x73);
    b.AddImport(winsock, "WSAStartup");
    b.AddImport(bare, "BareFunction");
    b.AddImportByOrdinal(bare, 0xFFFF);
    return b.Build();
}

// What MixedImports gives, in walk order: descriptors in table order, each
// library's thunks in order.
const std::vector<std::string> kAllImports = {
    "KERNEL32.dll!Sleep",    "KERNEL32.dll!ExitProcess", "WS2_32.dll!#3",  "WS2_32.dll!#115",
    "WS2_32.dll!WSAStartup", "bare.dll!BareFunction",    "bare.dll!#65535"};

std::vector<ImportRecord> ExpectedImports(const BuiltImage& built, const ExactBytes& bytes) {
    // Descriptor order first, then thunk order within each library.
    std::vector<ImportRecord> expected;
    for (std::uint32_t l = 0; l < built.Libraries.size(); ++l) {
        for (const BuiltImport& i : built.Imports) {
            if (i.Library != l) continue;
            expected.push_back({built.Libraries[l].Name, i.Name.empty() ? Numbered("#", i.Ordinal) : i.Name,
                                i.SlotRva, bytes.Data() + built.FileOffset(i.SlotRva)});
        }
    }
    return expected;
}

TEST_P(PeImportsTest, ImportsReportEveryFunctionWithItsSlot) {
    const BuiltImage x = MixedImports(GetParam());
    const ExactBytes bytes(x.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    const std::vector<ImportRecord> imports = Imports(image);
    EXPECT_EQ(imports, ExpectedImports(x, bytes));
    EXPECT_EQ(ImportTexts(image), kAllImports);
}

// Ordinal flags: bit 31 in PE32, bit 63 in PE32+, the ordinal in the low
// 16 bits. The thunk replaces KERNEL32's first name-list entry.
struct ThunkCase {
    const char* name;
    PeFormat format;
    std::uint64_t thunk;
    std::vector<std::string> expected;  // KERNEL32.dll's imports
    bool walkEnds;                      // no other library reported
};

void PrintTo(const ThunkCase& c, std::ostream* out) { *out << c.name; }

class ThunkTest : public ::testing::TestWithParam<ThunkCase> {};

TEST_P(ThunkTest, OrdinalFlagAndLowBits) {
    const ThunkCase& c = GetParam();
    BuiltImage x = MixedImports(c.format);
    const std::uint32_t entry = x.FileOffset(x.Imports[0].NameListEntryRva);
    if (c.format == PeFormat::Pe32) {
        x.Write32(entry, static_cast<std::uint32_t>(c.thunk));
    } else {
        x.Write64(entry, c.thunk);
    }
    const ExactBytes bytes(x.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    std::vector<std::string> kernel;
    std::size_t others = 0;
    for (const ImportRecord& r : Imports(image)) {
        if (r.library == "KERNEL32.dll") {
            kernel.push_back(r.name);
        } else {
            ++others;
        }
    }
    EXPECT_EQ(kernel, c.expected);
    EXPECT_EQ(others, c.walkEnds ? 0u : 5u);
}

const ThunkCase kThunkCases[] = {
    {"Pe32Ordinal", PeFormat::Pe32, 0x80000010, {"#16", "ExitProcess"}, false},
    {"Pe32OrdinalLow16Bits", PeFormat::Pe32, 0x8012ABCD, {"#43981", "ExitProcess"}, false},
    {"Pe32PlusOrdinal", PeFormat::Pe32Plus, 0x8000000000000010, {"#16", "ExitProcess"}, false},
    {"Pe32PlusOrdinalLow16Bits", PeFormat::Pe32Plus, 0x80000000FFFF1234, {"#4660", "ExitProcess"}, false},
    // In PE32+ bit 31 is part of the name's RVA, which lies in no section.
    {"Pe32PlusBit31IsNoOrdinal", PeFormat::Pe32Plus, 0x0000000080000010, {}, true},
    // A zero thunk ends the library's list.
    {"Pe32ZeroEndsTheList", PeFormat::Pe32, 0, {}, false},
    {"Pe32PlusZeroEndsTheList", PeFormat::Pe32Plus, 0, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Pe, ThunkTest, ::testing::ValuesIn(kThunkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PeImportsTest, OnlyThe256FirstDescriptorsAreRead) {
    PeImageBuilder b(GetParam());
    b.AddSection(".text", kTextCharacteristics, Filled(0x10, 0xCC));
    for (int l = 0; l < 300; ++l) b.AddImport(b.AddImportLibrary(Numbered("lib", l) + ".dll"), "F");
    const BuiltImage built = b.Build();
    const PeImage image(built.Bytes.data(), built.Bytes.size());
    const std::vector<ImportRecord> imports = Imports(image);
    ASSERT_EQ(imports.size(), 256u);
    EXPECT_EQ(imports.front().library, "lib0.dll");
    EXPECT_EQ(imports.back().library, "lib255.dll");
}

TEST_P(PeImportsTest, OnlyThe8192FirstThunksOfADescriptorAreRead) {
    PeImageBuilder b(GetParam());
    b.AddSection(".text", kTextCharacteristics, Filled(0x10, 0xCC));
    const std::uint32_t big = b.AddImportLibrary("big.dll");
    for (int i = 0; i < 9000; ++i) b.AddImportByOrdinal(big, static_cast<std::uint16_t>(i + 1));
    b.AddImport(b.AddImportLibrary("next.dll"), "After");
    const BuiltImage built = b.Build();
    const PeImage image(built.Bytes.data(), built.Bytes.size());
    const std::vector<ImportRecord> imports = Imports(image);
    ASSERT_EQ(imports.size(), 8193u);
    EXPECT_EQ(imports[8191].name, "#8192");
    EXPECT_EQ(imports[8191].slotRva, built.Imports[8191].SlotRva);
    EXPECT_EQ(imports[8192].library, "next.dll");
}

// Damaged import tables.
struct ImportDamageCase {
    const char* name;
    std::function<void(BuiltImage&)> damage;
    std::vector<std::string> expected;  // library!name
};

void PrintTo(const ImportDamageCase& c, std::ostream* out) { *out << c.name; }

class ImportDamageTest : public ::testing::TestWithParam<std::tuple<PeFormat, ImportDamageCase>> {};

TEST_P(ImportDamageTest, ReportsWhatTheRulesLeave) {
    const auto& [format, c] = GetParam();
    BuiltImage x = MixedImports(format);
    c.damage(x);
    const ExactBytes bytes(x.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    EXPECT_EQ(fuzz::CheckPeImage(bytes.Data(), bytes.Length()), "");
    EXPECT_EQ(ImportTexts(image), c.expected);
}

std::uint32_t Descriptor(const BuiltImage& b, unsigned library, std::uint32_t field) {
    return b.FileOffset(b.Libraries[library].DescriptorRva) + field;
}

const ImportDamageCase kImportDamageCases[] = {
    {"Intact", [](BuiltImage&) {}, kAllImports},
    {"DirectoryRvaZero", [](BuiltImage& x) { x.Write32(x.DataDirectoryOffset(1), 0); }, {}},
    {"DirectorySizeZero", [](BuiltImage& x) { x.Write32(x.DataDirectoryOffset(1) + 4, 0); }, {}},
    {"DirectoryUnmapped",
     [](BuiltImage& x) { x.Write32(x.DataDirectoryOffset(1), kUnmappedRva); }, {}},
    {"FirstDescriptorCutByTheFileEnd",
     [](BuiltImage& x) { x.Bytes.resize(x.FileOffset(x.ImportDirectoryRva) + 19); }, {}},
    {"NtHeadersCut",
     // The optional header's magic is still there, the data directories too,
     // but not the whole NT headers.
     [](BuiltImage& x) { x.Bytes.resize(x.DataDirectoryOffset(2)); }, {}},
    {"NameZeroEndsTheDescriptors", [](BuiltImage& x) { x.Write32(Descriptor(x, 1, 12), 0); },
     {"KERNEL32.dll!Sleep", "KERNEL32.dll!ExitProcess"}},
    {"LibraryNameUnmappedSkipsTheDescriptor",
     [](BuiltImage& x) { x.Write32(Descriptor(x, 0, 12), kUnmappedRva); },
     {"WS2_32.dll!#3", "WS2_32.dll!#115", "WS2_32.dll!WSAStartup", "bare.dll!BareFunction", "bare.dll!#65535"}},
    {"LibraryNameWithoutTerminatorSkipsTheDescriptor",
     [](BuiltImage& x) {
         const std::uint32_t tail = AppendTail(x, {'K', 'E', 'R'});
         x.Write32(Descriptor(x, 0, 12), tail);
     },
     {"WS2_32.dll!#3", "WS2_32.dll!#115", "WS2_32.dll!WSAStartup", "bare.dll!BareFunction", "bare.dll!#65535"}},
    {"NameListUnmappedSkipsTheDescriptor",
     [](BuiltImage& x) { x.Write32(Descriptor(x, 1, 0), kUnmappedRva); },
     {"KERNEL32.dll!Sleep", "KERNEL32.dll!ExitProcess", "bare.dll!BareFunction", "bare.dll!#65535"}},
    {"SlotsUnmappedSkipTheDescriptor",
     [](BuiltImage& x) { x.Write32(Descriptor(x, 1, 16), kUnmappedRva); },
     {"KERNEL32.dll!Sleep", "KERNEL32.dll!ExitProcess", "bare.dll!BareFunction", "bare.dll!#65535"}},
    {"WithoutNameListTheSlotsAreRead",
     // KERNEL32's name list dropped: its slots hold the same thunks.
     [](BuiltImage& x) { x.Write32(Descriptor(x, 0, 0), 0); }, kAllImports},
    {"HintNameUnmappedEndsTheWalk",
     [](BuiltImage& x) {
         const std::uint32_t entry = x.FileOffset(x.Imports[2].NameListEntryRva);  // ExitProcess
         x.Write32(entry, kUnmappedRva);
     },
     {"KERNEL32.dll!Sleep"}},
    {"FunctionNameWithoutTerminatorEndsTheWalk",
     [](BuiltImage& x) {
         const std::uint32_t tail = AppendTail(x, {0, 0, 'E', 'x', 'i', 't'});
         x.Write32(x.FileOffset(x.Imports[2].NameListEntryRva), tail);
     },
     {"KERNEL32.dll!Sleep"}},
    {"HintRightAtTheFileEndEndsTheWalk",
     [](BuiltImage& x) {
         const std::uint32_t tail = AppendTail(x, {0x12, 0x34});
         x.Write32(x.FileOffset(x.Imports[2].NameListEntryRva), tail);
     },
     {"KERNEL32.dll!Sleep"}},
    {"NameListRunningOutOfTheFileEndsItsDescriptor",
     // One good thunk at the very end of the file: the second one would lie
     // outside it, so the library's list ends and the next library follows.
     [](BuiltImage& x) {
         const std::uint32_t hintName = x.Imports[0].HintNameRva;  // Sleep
         const std::uint32_t tail = AppendTail(x, LittleEndian(hintName, x.ThunkLength()));
         x.Write32(Descriptor(x, 0, 0), tail);
     },
     {"KERNEL32.dll!Sleep", "WS2_32.dll!#3", "WS2_32.dll!#115", "WS2_32.dll!WSAStartup", "bare.dll!BareFunction",
      "bare.dll!#65535"}},
    {"SlotsRunningOutOfTheFileEndTheirDescriptor",
     [](BuiltImage& x) {
         const std::uint32_t tail = AppendTail(x, std::vector<std::uint8_t>(x.ThunkLength(), 0xEE));
         x.Write32(Descriptor(x, 0, 16), tail);
     },
     {"KERNEL32.dll!Sleep", "WS2_32.dll!#3", "WS2_32.dll!#115", "WS2_32.dll!WSAStartup", "bare.dll!BareFunction",
      "bare.dll!#65535"}},
};

INSTANTIATE_TEST_SUITE_P(Pe, ImportDamageTest,
                         ::testing::Combine(::testing::Values(PeFormat::Pe32, PeFormat::Pe32Plus),
                                            ::testing::ValuesIn(kImportDamageCases)),
                         [](const auto& info) {
                             return FormatName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

TEST_P(PeImportsTest, SlotRvaIsZeroWhenTheSlotLiesInNoSectionsRawData) {
    BuiltImage x = MixedImports(GetParam());
    // .idata keeps its virtual size, but its raw size now ends before the
    // first slot array: the slots are still read, their file offsets map back
    // to no section.
    const std::uint32_t idata = static_cast<std::uint32_t>(x.Sections.size() - 1);
    ASSERT_EQ(x.Sections[idata].Name, ".idata");
    const std::uint32_t firstSlots = x.Libraries[0].FirstThunk - x.Sections[idata].VirtualAddress;
    x.Write32(x.SectionHeaderOffset(idata) + 16, firstSlots);
    const ExactBytes bytes(x.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    const std::vector<ImportRecord> imports = Imports(image);
    ASSERT_EQ(imports.size(), 7u);
    for (const ImportRecord& r : imports) {
        EXPECT_EQ(r.slotRva, 0u) << r;
        EXPECT_NE(r.slot, nullptr) << r;
    }
}

// A PE32 image written by hand whose NT headers run out of the file while
// everything the import walk reads lies before them: a section table that
// overlaps the optional header (SizeOfOptionalHeader 104) maps RVAs to the
// same file offsets, and the import table lies below the headers.
std::vector<std::uint8_t> ImportsBelowTheHeaders(std::size_t length) {
    std::vector<std::uint8_t> b(length, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto text = [&](std::size_t at, const char* s) { std::memcpy(b.data() + at, s, std::strlen(s) + 1); };
    const std::size_t nt = 0x300;
    put16(0, 0x5A4D);
    put32(0x3C, nt);
    put32(nt, 0x4550);
    put16(nt + 6, 1);    // NumberOfSections
    put16(nt + 20, 104);  // the section table starts at NT + 128
    put16(nt + 24, 0x10B);
    put32(nt + 56, 0x1000);  // SectionAlignment
    put32(nt + 60, 0x200);   // FileAlignment
    put32(nt + 128, 0x100);  // import directory RVA, size
    put32(nt + 132, 40);
    // The section entry's fields fall on later data directories.
    put32(nt + 136, 0x10000);  // VirtualSize
    put32(nt + 140, 0);        // VirtualAddress
    put32(nt + 144, static_cast<std::uint32_t>(length));  // SizeOfRawData
    put32(nt + 148, 0);        // PointerToRawData
    put32(0x100, 0x140);       // OriginalFirstThunk
    put32(0x10C, 0x180);       // Name
    put32(0x110, 0x160);       // FirstThunk
    put32(0x140, 0x1A0);
    put32(0x160, 0x1A0);
    text(0x180, "lib.dll");
    text(0x1A2, "Func");
    return b;
}

TEST(PeImageTest, ImportsNeedTheWholeNtHeaders) {
    const struct {
        std::size_t length;
        std::vector<std::string> expected;
    } cases[] = {
        {0x300 + 248, {"lib.dll!Func"}},
        {0x300 + 247, {}},
        {0x300 + 168, {}},
    };
    for (const auto& c : cases) {
        const ExactBytes bytes(ImportsBelowTheHeaders(c.length));
        const PeImage image(bytes.Data(), bytes.Length());
        ASSERT_EQ(image.RvaToFileOffset(0x1A0), 0x1A0u) << c.length;
        EXPECT_EQ(ImportTexts(image), c.expected) << c.length;
        EXPECT_EQ(fuzz::CheckPeImage(bytes.Data(), bytes.Length()), "") << c.length;
    }
}

TEST_P(PeImportsTest, FileWithLfanewBeyondItsEndHasNoImports) {
    BuiltImage x = MixedImports(GetParam());
    x.Write32(0x3C, static_cast<std::uint32_t>(x.Bytes.size()));
    const ExactBytes bytes(x.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    EXPECT_TRUE(Imports(image).empty());
}

TEST_P(PeImportsTest, WalksWithoutCallbackDoNothing) {
    const BuiltImage x = MixedImports(GetParam());
    const PeImage image(x.Bytes.data(), x.Bytes.size());
    image.WalkExports(nullptr, nullptr);
    image.WalkImports(nullptr, nullptr);
    EXPECT_EQ(Imports(image).size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Pe, PeImportsTest, ::testing::Values(PeFormat::Pe32, PeFormat::Pe32Plus),
                         [](const auto& info) { return FormatName(info.param); });

}  // namespace
}  // namespace vexilor::test
