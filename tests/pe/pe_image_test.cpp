// The PE reader's headers and sections on images built by the tests:
// validity, the NT headers, the section table, lookups by RVA and by file
// offset with their arithmetic, and the entry point. Expected values come
// from the builder's own layout, never from the reader.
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

// Runs each test twice, once per format; the instantiation near the end supplies Pe32 and
// Pe32Plus.
class PeHeadersTest : public ::testing::TestWithParam<PeFormat> {};

// An image with something for every operation: code, data, an entry point,
// exports and imports.
BuiltImage FullImage(PeFormat format) {
    // Build adds .edata and .idata after .text and .data, so the image has four sections, two
    // exports and two imports. That is what the well-formed validity case counts.
    PeImageBuilder b(format);
    const std::uint32_t text = b.AddSection(".text", kTextCharacteristics, Filled(0x300, 0xCC));
    const std::uint32_t data = b.AddSection(".data", kDataCharacteristics, Filled(0x100, 0x11));
    b.SetEntryPointIn(text, 0x40);
    b.AddExport("Run", text, 0x10);
    b.AddExport("Table", data, 0x20);
    const std::uint32_t kernel = b.AddImportLibrary("KERNEL32.dll");
    b.AddImport(kernel, "Sleep", 7);
    b.AddImportByOrdinal(kernel, 12);
    return b.Build();
}

// Validity: every operation fails on an image without "MZ" or without a PE
// magic that can be read.

struct ValidityCase {
    const char* name;
    std::function<void(BuiltImage&)> damage;
    bool valid;
};

// gtest prints a parameter through PrintTo when it reports a failure. Only the name is printed,
// because the damage function has no printable value.
void PrintTo(const ValidityCase& c, std::ostream* out) { *out << c.name; }

class ValidityTest : public ::testing::TestWithParam<std::tuple<PeFormat, ValidityCase>> {};

// The expected values come from the builder's layout. The damage functions change only Bytes, so
// the copied .text entry still holds the places the builder chose.
TEST_P(ValidityTest, InvalidImagesFailEveryOperation) {
    const auto& [format, c] = GetParam();
    BuiltImage built = FullImage(format);
    const BuiltSection text = built.Sections[0];
    c.damage(built);
    // The exact-length copy lets the sanitizers catch any read past the end of a cut-off image.
    // This matters most for the truncation cases, where the end falls inside a header.
    const ExactBytes bytes(built.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    // The fuzz checks run on every case, damaged or not. Each one is expected to return an empty
    // string.
    EXPECT_EQ(fuzz::CheckPeImage(bytes.Data(), bytes.Length()), "");

    if (c.valid) {
        ASSERT_TRUE(image.GetNtHeaders());
        // This counts the two added sections plus the .edata and .idata sections that Build
        // appends.
        EXPECT_EQ(image.GetSectionCount(), 4u);
        EXPECT_TRUE(image.GetSection(0));
        EXPECT_TRUE(image.FindSectionByRva(text.VirtualAddress));
        // At the first byte of .text, the offset is the raw pointer itself because the distance
        // into the section is zero.
        EXPECT_EQ(image.RvaToFileOffset(text.VirtualAddress), text.PointerToRawData);
        EXPECT_TRUE(image.FindSectionByFileOffset(text.PointerToRawData));
        EXPECT_EQ(image.FileOffsetToRva(text.PointerToRawData), text.VirtualAddress);
        EXPECT_EQ(image.GetEntryPointRva(), text.VirtualAddress + 0x40);
        EXPECT_EQ(Exports(image).size(), 2u);
        EXPECT_EQ(Imports(image).size(), 2u);
        return;
    }
    // Every query on a rejected image must give its empty answer: no headers, a count of 0, no
    // sections, translations of 0, an entry point of 0, and empty export and import lists.
    EXPECT_FALSE(image.GetNtHeaders());
    EXPECT_EQ(image.GetSectionCount(), 0u);
    EXPECT_FALSE(image.GetSection(0));
    EXPECT_FALSE(image.FindSectionByRva(text.VirtualAddress));
    EXPECT_EQ(image.RvaToFileOffset(text.VirtualAddress), 0u);
    EXPECT_FALSE(image.FindSectionByFileOffset(text.PointerToRawData));
    EXPECT_EQ(image.FileOffsetToRva(text.PointerToRawData), 0u);
    EXPECT_EQ(image.GetEntryPointRva(), 0u);
    EXPECT_TRUE(Exports(image).empty());
    EXPECT_TRUE(Imports(image).empty());
}

const ValidityCase kValidityCases[] = {
    {"WellFormed", [](BuiltImage&) {}, true},
    {"NoMz", [](BuiltImage& i) { i.Bytes[0] = 'X'; }, false},
    {"PlainDataFile",
     [](BuiltImage& i) {
         // This replaces the whole image with repeated text until it holds at least 4096 bytes, so
         // neither "MZ" nor a PE signature is present anywhere.
         const std::string text = "Just a text file, no executable in sight.\n";
         i.Bytes.clear();
         while (i.Bytes.size() < 4096) i.Bytes.insert(i.Bytes.end(), text.begin(), text.end());
     },
     false},
    {"MagicZero", [](BuiltImage& i) { i.Write16(i.OptionalHeaderOffset(), 0); }, false},
    {"MagicOfRom", [](BuiltImage& i) { i.Write16(i.OptionalHeaderOffset(), 0x107); }, false},
    {"LfanewBeyondEnd", [](BuiltImage& i) { i.Write32(0x3C, static_cast<std::uint32_t>(i.Bytes.size()) + 16); },
     false},
    {"LfanewNegative", [](BuiltImage& i) { i.Write32(0x3C, 0xFFFFFF80u); }, false},
    {"LfanewHuge", [](BuiltImage& i) { i.Write32(0x3C, 0x7FFFFFF0u); }, false},
    {"MagicCutOff", [](BuiltImage& i) { i.Bytes.resize(i.OptionalHeaderOffset() + 1); }, false},
    {"DosHeaderOnly", [](BuiltImage& i) { i.Bytes.resize(0x40); }, false},
    {"LfanewCutOff", [](BuiltImage& i) { i.Bytes.resize(0x3E); }, false},
    {"MzOnly", [](BuiltImage& i) { i.Bytes.resize(2); }, false},
    {"OneByte", [](BuiltImage& i) { i.Bytes.resize(1); }, false},
    {"Empty", [](BuiltImage& i) { i.Bytes.clear(); }, false},
};

// Each of the fourteen cases runs under both formats. A test's name joins the format's name and
// the case name with an underscore.
INSTANTIATE_TEST_SUITE_P(Pe, ValidityTest,
                         ::testing::Combine(::testing::Values(PeFormat::Pe32, PeFormat::Pe32Plus),
                                            ::testing::ValuesIn(kValidityCases)),
                         [](const auto& info) {
                             return FormatName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// A null pointer with a nonzero length gives an image of length 0, so every query fails instead of
// dereferencing the pointer.
TEST(PeImageTest, NullDataIsAnEmptyImage) {
    const PeImage image(nullptr, 4096);
    EXPECT_EQ(image.Length(), 0u);
    EXPECT_FALSE(image.GetNtHeaders());
    EXPECT_TRUE(Exports(image).empty());
    EXPECT_TRUE(Imports(image).empty());
}

// 0x40 is the smallest e_lfanew the builder accepts. 0x80 is its default, and 0x1F0 places the NT
// headers far from the DOS header. Address must point into the caller's buffer at that offset.
TEST_P(PeHeadersTest, NtHeadersGiveTheirPlaceAndFormat) {
    for (std::uint32_t ntOffset : {0x40u, 0x80u, 0x1F0u}) {
        PeImageBuilder b(GetParam());
        b.SetNtOffset(ntOffset);
        b.AddSection(".text", kTextCharacteristics, Filled(0x10, 0xC3));
        const BuiltImage built = b.Build();
        const PeImage image(built.Bytes.data(), built.Bytes.size());
        const std::optional<NtHeaders> headers = image.GetNtHeaders();
        ASSERT_TRUE(headers) << ntOffset;
        EXPECT_EQ(headers->FileOffset, ntOffset);
        EXPECT_EQ(headers->Address, built.Bytes.data() + ntOffset);
        EXPECT_EQ(headers->IsPe32, GetParam() == PeFormat::Pe32);
    }
}

// SizeOfOptionalHeader is 32 bytes larger than standard. The table must therefore be found 32
// bytes further on, at the place the builder reports. It must not be found at the standard
// distance after the optional header.
TEST_P(PeHeadersTest, TheSectionTableFollowsSizeOfOptionalHeader) {
    PeImageBuilder b(GetParam());
    b.SetSizeOfOptionalHeader(GetParam() == PeFormat::Pe32 ? 224 + 32 : 240 + 32);
    b.AddSection(".text", kTextCharacteristics, Filled(0x10, 0xC3));
    b.AddSection(".rdata", kReadOnlyDataCharacteristics, Filled(0x10, 0));
    const BuiltImage built = b.Build();
    const PeImage image(built.Bytes.data(), built.Bytes.size());
    ASSERT_EQ(image.GetSectionCount(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        const std::optional<SectionHeader> section = image.GetSection(i);
        ASSERT_TRUE(section);
        EXPECT_EQ(section->Address, built.Bytes.data() + built.SectionHeaderOffset(i));
        // The name field is fixed-size and need not end in a NUL. The string is built from the
        // whole field and then cut at the first NUL.
        const std::string name(section->Name, sizeof section->Name);
        EXPECT_EQ(name.substr(0, name.find('\0')), built.Sections[i].Name);
        EXPECT_EQ(section->VirtualAddress, built.Sections[i].VirtualAddress);
        EXPECT_EQ(section->VirtualSize, built.Sections[i].VirtualSize);
        EXPECT_EQ(section->PointerToRawData, built.Sections[i].PointerToRawData);
        EXPECT_EQ(section->SizeOfRawData, built.Sections[i].SizeOfRawData);
        EXPECT_EQ(section->Characteristics, built.Sections[i].Characteristics);
    }
    // Only NumberOfSections entries are readable, so index 2 is past the end even though spare
    // zeroed entries follow.
    EXPECT_FALSE(image.GetSection(2));
}

TEST_P(PeHeadersTest, SectionEntriesOutsideTheImageAreNotRead) {
    PeImageBuilder b(GetParam());
    // Zero content: the entries read from beyond the table hold nothing.
    b.AddSection(".text", kTextCharacteristics, Filled(0x10, 0));
    b.AddSection(".data", kDataCharacteristics, Filled(0x10, 0));
    BuiltImage built = b.Build();
    const std::uint32_t textRva = built.Sections[0].VirtualAddress;
    // NumberOfSections claims far more entries than the file holds.
    built.Write16(built.NtOffset + 6, 0xFFFF);
    // The exact-length copy makes any read of an entry that extends past the file's end a
    // sanitizer error.
    ExactBytes bytes(built.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    // The count is clamped to the 40-byte entries that fit whole between the table's start and the
    // file's end. Entries past the two real ones read as zeros.
    const std::uint32_t fitting = static_cast<std::uint32_t>((built.Bytes.size() - built.SectionTableOffset) / 40);
    EXPECT_EQ(image.GetSectionCount(), fitting);
    // The index equal to the clamped count is the first entry that does not fit, so it must not be
    // returned.
    EXPECT_FALSE(image.GetSection(fitting));
    // The lookup still scans the entries that fit and finds .text at index 0. The dereference
    // relies on the lookup succeeding.
    EXPECT_EQ(image.FindSectionByRva(textRva)->Index, 0u);
    // All the extra entries read as zeros, including spare entries and zero-filled content, so
    // their VirtualSize is 0 and they hold no RVA.
    EXPECT_FALSE(image.FindSectionByRva(0x7FFFFFF0));

    // A table cut after its first entry.
    built.Write16(built.NtOffset + 6, 2);
    // The file ends one byte before the second entry's end, so only entry 0 is whole and the count
    // drops from 2 to 1.
    built.Bytes.resize(built.SectionHeaderOffset(1) + 39);
    ExactBytes cut(built.Bytes);
    const PeImage cutImage(cut.Data(), cut.Length());
    EXPECT_EQ(cutImage.GetSectionCount(), 1u);
    EXPECT_FALSE(cutImage.FindSectionByRva(built.Sections[1].VirtualAddress));
}

// Section lookups, in table order, on one image with overlapping, empty and
// raw-less sections.

struct LookupCase {
    std::uint32_t input;
    int section;  // -1: none
    // This is the expected RVA-to-offset or offset-to-RVA result; 0 where no section holds the
    // input.
    std::uint32_t translated;
};

// Placements are {VirtualAddress, VirtualSize, PointerToRawData, SizeOfRawData}, with default
// alignments 0x1000 and 0x200. .over's range 0x3080 to 0x4080 overlaps the last 0x80 bytes of
// .data. .bss has no raw data, and .empty has raw data but no virtual size.
BuiltImage LookupImage(PeFormat format) {
    PeImageBuilder b(format);
    b.AddSection(".text", kTextCharacteristics, {}, {0x1000, 0x1800, 0x400, 0x1800});
    b.AddSection(".data", kDataCharacteristics, {}, {0x3000, 0x100, 0x1C00, 0x200});
    b.AddSection(".over", kDataCharacteristics, {}, {0x3080, 0x1000, 0x1E00, 0x200});
    b.AddSection(".bss", kDataCharacteristics, {}, {0x5000, 0x1000, 0, 0});
    b.AddSection(".empty", kDataCharacteristics, {}, {0x7000, 0, 0x2000, 0x200});
    return b.Build();
}

TEST_P(PeHeadersTest, FindSectionByRvaTakesTheFirstSectionHoldingIt) {
    const BuiltImage built = LookupImage(GetParam());
    const PeImage image(built.Bytes.data(), built.Bytes.size());
    // Ends are exclusive, so 0x2800, which is 0x1000 + 0x1800, falls outside .text. Worked
    // example: 0x3100 is past .data and inside .over, so the offset is 0x1E00 + (0x3100 - 0x3080)
    // = 0x1E80. For .bss, 0x5010 gives 0 + 0x10.
    const LookupCase cases[] = {
        {0x0FFF, -1, 0},
        {0x1000, 0, 0x400},
        {0x27FF, 0, 0x1BFF},
        {0x2800, -1, 0},
        {0x3000, 1, 0x1C00},
        {0x30FF, 1, 0x1CFF},  // also in .over: the first in the table wins
        {0x3100, 2, 0x1E80},
        {0x5000, 3, 0},     // raw pointer 0: the offset reads as "not mapped"
        {0x5010, 3, 0x10},
        {0x7000, -1, 0},    // a VirtualSize of 0 holds nothing
        {0xFFFFFFFF, -1, 0},
    };
    for (const LookupCase& c : cases) {
        const std::optional<SectionHeader> section = image.FindSectionByRva(c.input);
        EXPECT_EQ(section ? static_cast<int>(section->Index) : -1, c.section) << std::hex << c.input;
        EXPECT_EQ(image.RvaToFileOffset(c.input), c.translated) << std::hex << c.input;
    }
}

TEST_P(PeHeadersTest, FindSectionByFileOffsetTakesTheFirstSectionHoldingIt) {
    const BuiltImage built = LookupImage(GetParam());
    const PeImage image(built.Bytes.data(), built.Bytes.size());
    // 0x1E00 is .data's exclusive raw end, so .over holds it. .over's address 0x3080 aligns down
    // to 0x3000, which gives 0x3000 + 0. The RVA lookup instead maps 0x3080 to 0x1E00.
    const LookupCase cases[] = {
        {0, -1, 0},          // headers: .bss has no raw data
        {0x3FF, -1, 0},
        {0x400, 0, 0x1000},
        {0x1BFF, 0, 0x27FF},
        {0x1C00, 1, 0x3000},
        {0x1E00, 2, 0x3000},  // .over's address aligned down: not the inverse of the RVA lookup
        {0x2000, 4, 0x7000},  // a section without virtual size still has raw data
        {0x2200, -1, 0},
        {0xFFFFFFFF, -1, 0},
    };
    for (const LookupCase& c : cases) {
        const std::optional<SectionHeader> section = image.FindSectionByFileOffset(c.input);
        EXPECT_EQ(section ? static_cast<int>(section->Index) : -1, c.section) << std::hex << c.input;
        EXPECT_EQ(image.FileOffsetToRva(c.input), c.translated) << std::hex << c.input;
    }
}

// The translation arithmetic: the raw pointer aligned down to FileAlignment
// one way, the virtual address aligned down to SectionAlignment the other,
// all 32-bit and wrapping.
struct ArithmeticCase {
    const char* name;
    std::uint32_t fileAlignment, sectionAlignment;
    SectionPlacement placement;
    // This chooses which translation is called on input, so one case list covers both directions.
    bool rvaToOffset;  // false: offset to RVA
    std::uint32_t input;
    std::uint32_t expected;
};

void PrintTo(const ArithmeticCase& c, std::ostream* out) { *out << c.name; }

class ArithmeticTest : public ::testing::TestWithParam<ArithmeticCase> {};

// Each case builds one section with the given alignments and placement under both formats. The
// result must match for both.
TEST_P(ArithmeticTest, TranslatesAsTheFormulaSays) {
    const ArithmeticCase& c = GetParam();
    for (PeFormat format : {PeFormat::Pe32, PeFormat::Pe32Plus}) {
        PeImageBuilder b(format);
        b.SetFileAlignment(c.fileAlignment).SetSectionAlignment(c.sectionAlignment);
        b.AddSection(".sect", kTextCharacteristics, {}, c.placement);
        const BuiltImage built = b.Build();
        const PeImage image(built.Bytes.data(), built.Bytes.size());
        const std::uint32_t result = c.rvaToOffset ? image.RvaToFileOffset(c.input) : image.FileOffsetToRva(c.input);
        EXPECT_EQ(result, c.expected) << FormatName(format) << std::hex << " input 0x" << c.input;
    }
}

// Worked example for RawPointerAlignedDown: raw 0x3F0 aligns down to 0x200, and 0x1300 - 0x1234 =
// 0xCC, giving 0x2CC. The unaligned VirtualAddress is used as is in that direction. For
// OffsetSumWraps: 0xFFFFF200 + (0x1FFF - 0x1000) wraps to 0x1FF. For VirtualEndWraps: 0x1000 +
// 0xFFFFFFFF wraps below the start, so nothing matches.
const ArithmeticCase kArithmeticCases[] = {
    {"RawPointerAlignedDown", 0x200, 0x1000, {0x1234, 0x1000, 0x3F0, 0x400}, true, 0x1300, 0x200 + 0xCC},
    {"RawPointerAlignedDownAtStart", 0x200, 0x1000, {0x1234, 0x1000, 0x3F0, 0x400}, true, 0x1234, 0x200},
    {"VirtualAddressAlignedDown", 0x200, 0x1000, {0x1234, 0x1000, 0x3F0, 0x400}, false, 0x500, 0x1000 - 0x3F0 + 0x500},
    {"VirtualAddressAlignedDownAtStart", 0x200, 0x1000, {0x1234, 0x1000, 0x3F0, 0x400}, false, 0x3F0, 0x1000},
    {"AlignedSection", 0x200, 0x1000, {0x2000, 0x800, 0x600, 0x800}, true, 0x2345, 0x945},
    {"AlignedSectionBack", 0x200, 0x1000, {0x2000, 0x800, 0x600, 0x800}, false, 0x945, 0x2345},
    {"FileAlignmentZeroClearsEverything", 0, 0x1000, {0x2000, 0x800, 0x600, 0x800}, true, 0x2010, 0x10},
    {"SectionAlignmentZeroClearsEverything", 0x200, 0, {0x2000, 0x800, 0x600, 0x800}, false, 0x610, 0x10},
    {"FileAlignmentOneKeepsThePointer", 1, 0x1000, {0x2000, 0x800, 0x605, 0x800}, true, 0x2010, 0x615},
    {"VirtualEndWrapsSoNothingMatches", 0x200, 0x1000, {0x1000, 0xFFFFFFFF, 0x400, 0x200}, true, 0x1000, 0},
    {"RawEndWrapsSoNothingMatches", 0x200, 0x1000, {0x1000, 0x200, 0x400, 0xFFFFFFFF}, false, 0x400, 0},
    {"LastRvaBeforeTheTop", 0x200, 0x1000, {0xFFFF0000, 0xFFFF, 0x400, 0x200}, true, 0xFFFFFFFE, 0x400 + 0xFFFE},
    {"OffsetSumWraps", 0x200, 0x1000, {0x1000, 0x1000, 0xFFFFF200, 0x800}, true, 0x1FFF, 0x1FF},
};

// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(Pe, ArithmeticTest, ::testing::ValuesIn(kArithmeticCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The value is returned as stored in the header, whether it is 0 or kUnmappedRva, with no check
// that a section holds it.
TEST_P(PeHeadersTest, EntryPointIsReportedAsWritten) {
    for (std::uint32_t rva : {0x1040u, 0u, kUnmappedRva}) {
        PeImageBuilder b(GetParam());
        b.AddSection(".text", kTextCharacteristics, Filled(0x100, 0xCC));
        b.SetEntryPoint(rva);
        const BuiltImage built = b.Build();
        const PeImage image(built.Bytes.data(), built.Bytes.size());
        EXPECT_EQ(image.GetEntryPointRva(), rva);
    }
}

// This instantiation covers every PeHeadersTest test under both formats, named by FormatName.
INSTANTIATE_TEST_SUITE_P(Pe, PeHeadersTest, ::testing::Values(PeFormat::Pe32, PeFormat::Pe32Plus),
                         [](const auto& info) { return FormatName(info.param); });

}  // namespace
}  // namespace vexilor::test
