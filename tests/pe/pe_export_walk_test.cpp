// The export walk on built images: what reaches the callback (named, not
// forwarded, first 4096 names, code pointers inside the image or null), the
// stop answer, and damaged directories and arrays.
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

class PeExportsTest : public ::testing::TestWithParam<PeFormat> {};

// Alpha, a forwarder, an export by ordinal only, an export in a data
// section, one whose RVA lies in no section, and one more in code.
BuiltImage MixedExports(PeFormat format) {
    std::vector<std::uint8_t> code = Filled(0x100, 0xCC);
    code[0x10] = 0x55;
    code[0x30] = 0xE9;
    std::vector<std::uint8_t> data = Filled(0x80, 0);
    data[0x8] = 0x42;
    PeImageBuilder b(format);
    const std::uint32_t text = b.AddSection(".text", kTextCharacteristics, code);
    const std::uint32_t dataSection = b.AddSection(".data", kDataCharacteristics, data);
    b.AddExport("Alpha", text, 0x10);
    b.AddForwarder("Beta", "OTHER.Beta");
    b.AddOrdinalOnlyExport(text, 0x20);
    b.AddExport("Gamma", dataSection, 0x8);
    b.AddExportAtRva("Delta", kUnmappedRva);
    b.AddExport("Epsilon", text, 0x30);
    return b.Build();
}

ExportRecord Expected(const BuiltImage& built, const ExactBytes& bytes, const std::string& name) {
    for (const BuiltExport& e : built.Exports) {
        if (e.Name != name) continue;
        const std::uint32_t offset = built.FileOffset(e.Rva);
        return {name, e.Rva, offset ? bytes.Data() + offset : nullptr};
    }
    ADD_FAILURE() << "no export " << name;
    return {};
}

TEST_P(PeExportsTest, ExportsReportNamedNotForwardedFunctions) {
    const BuiltImage built = MixedExports(GetParam());
    const ExactBytes bytes(built.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    const std::vector<ExportRecord> exports = Exports(image);
    const std::vector<ExportRecord> expected = {Expected(built, bytes, "Alpha"), Expected(built, bytes, "Gamma"),
                                                Expected(built, bytes, "Delta"), Expected(built, bytes, "Epsilon")};
    EXPECT_EQ(exports, expected);
    ASSERT_EQ(exports.size(), 4u);
    // The code pointers lead to the bytes the builder put there.
    EXPECT_EQ(*exports[0].code, 0x55);
    EXPECT_EQ(*exports[1].code, 0x42);
    EXPECT_EQ(exports[2].code, nullptr);  // Delta's RVA lies in no section
    EXPECT_EQ(*exports[3].code, 0xE9);
    // What the hook scan asks next: is the export in code?
    EXPECT_TRUE(image.FindSectionByRva(exports[0].rva)->Characteristics & kImageScnMemExecute);
    EXPECT_FALSE(image.FindSectionByRva(exports[1].rva)->Characteristics & kImageScnMemExecute);
    EXPECT_FALSE(image.FindSectionByRva(exports[2].rva));
}

TEST_P(PeExportsTest, ExportCallbackReturningZeroEndsTheWalk) {
    const BuiltImage built = MixedExports(GetParam());
    const PeImage image(built.Bytes.data(), built.Bytes.size());
    const std::vector<ExportRecord> all = Exports(image);
    ASSERT_EQ(all.size(), 4u);
    for (int stopAt : {0, 1, 3}) {
        const std::vector<ExportRecord> some = Exports(image, stopAt);
        EXPECT_EQ(some, std::vector<ExportRecord>(all.begin(), all.begin() + stopAt + 1)) << stopAt;
    }
}

TEST_P(PeExportsTest, OnlyTheFirst4096NamesAreReported) {
    PeImageBuilder b(GetParam());
    const std::uint32_t text = b.AddSection(".text", kTextCharacteristics, Filled(0x2000, 0xC3));
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // Not in sorted order: the walk follows the name table as written.
        names.push_back(Numbered("F", 4999 - i));
        b.AddExport(names.back(), text, i);
    }
    const BuiltImage built = b.Build();
    const PeImage image(built.Bytes.data(), built.Bytes.size());
    const std::vector<ExportRecord> exports = Exports(image);
    ASSERT_EQ(exports.size(), 4096u);
    for (std::uint32_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(exports[i].name, names[i]) << i;
        ASSERT_EQ(exports[i].rva, built.Sections[text].VirtualAddress + i) << i;
    }
}

// Damaged export tables: each case patches the mixed image and says which
// exports still arrive.
struct ExportDamageCase {
    const char* name;
    std::function<void(BuiltImage&)> damage;
    std::vector<std::string> expected;
};

void PrintTo(const ExportDamageCase& c, std::ostream* out) { *out << c.name; }

class ExportDamageTest : public ::testing::TestWithParam<std::tuple<PeFormat, ExportDamageCase>> {};

TEST_P(ExportDamageTest, ReportsWhatTheRulesLeave) {
    const auto& [format, c] = GetParam();
    BuiltImage built = MixedExports(format);
    c.damage(built);
    const ExactBytes bytes(built.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    EXPECT_EQ(fuzz::CheckPeImage(bytes.Data(), bytes.Length()), "");
    std::vector<std::string> names;
    for (const ExportRecord& r : Exports(image)) names.push_back(r.name);
    EXPECT_EQ(names, c.expected);
}

std::uint32_t ExportField(const BuiltImage& b, std::uint32_t field) {
    return b.FileOffset(b.ExportDirectoryRva) + field;
}

const ExportDamageCase kExportDamageCases[] = {
    {"Intact", [](BuiltImage&) {}, {"Alpha", "Gamma", "Delta", "Epsilon"}},
    {"DirectoryRvaZero", [](BuiltImage& b) { b.Write32(b.DataDirectoryOffset(0), 0); }, {}},
    {"DirectorySizeZero", [](BuiltImage& b) { b.Write32(b.DataDirectoryOffset(0) + 4, 0); }, {}},
    {"DirectoryUnmapped",
     [](BuiltImage& b) { b.Write32(b.DataDirectoryOffset(0), kUnmappedRva); }, {}},
    {"DirectoryBeyondTheFile",
     [](BuiltImage& b) { b.Bytes.resize(b.FileOffset(b.ExportDirectoryRva) + 39); }, {}},
    {"OrdinalIndexOutOfRangeEndsTheWalk",
     // Beta is the second name; its index becomes NumberOfFunctions.
     [](BuiltImage& b) { b.Write16(b.FileOffset(b.ExportNameOrdinalsRva) + 2, 6); },
     {"Alpha"}},
    {"LastOrdinalIndexInRange",
     [](BuiltImage& b) { b.Write16(b.FileOffset(b.ExportNameOrdinalsRva) + 2, 5); },
     {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},  // Beta now names Epsilon's function
    {"FewerFunctionsEndTheWalkEarlier",
     [](BuiltImage& b) { b.Write32(ExportField(b, 20), 4); },  // Delta's index is 4
     {"Alpha", "Gamma"}},
    {"ForwarderRangeFollowsTheDirectorySize",
     // A directory that ends before the forwarder's text makes it an export.
     [](BuiltImage& b) { b.Write32(b.DataDirectoryOffset(0) + 4, 40); },
     {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
    {"DirectoryEndWrapsSoNothingIsForwarded",
     // The directory's range is RVA <= x < RVA + size in 32 bits: a size that
     // wraps leaves an empty range, and the forwarder is reported.
     [](BuiltImage& b) { b.Write32(b.DataDirectoryOffset(0) + 4, 0xFFFFFFFF); },
     {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
    {"NameUnmappedIsSkipped",
     [](BuiltImage& b) { b.Write32(b.FileOffset(b.ExportNamesRva) + 8, kUnmappedRva); },
     {"Alpha", "Delta", "Epsilon"}},
    {"NameWithoutTerminatorIsSkipped",
     [](BuiltImage& b) {
         const std::uint32_t tail = AppendTail(b, {'G', 'a', 'm'});
         b.Write32(b.FileOffset(b.ExportNamesRva) + 8, tail);
     },
     {"Alpha", "Delta", "Epsilon"}},
    {"NameOrdinalArrayUnmapped",
     [](BuiltImage& b) { b.Write32(ExportField(b, 36), kUnmappedRva); }, {}},
    {"FunctionArrayUnmapped", [](BuiltImage& b) { b.Write32(ExportField(b, 28), kUnmappedRva); }, {}},
    {"NameArrayUnmapped", [](BuiltImage& b) { b.Write32(ExportField(b, 32), kUnmappedRva); }, {}},
    {"NameOrdinalArrayRunsOutOfTheFile",
     // Two entries at the very end of the file: index 0 (Alpha), then the end.
     [](BuiltImage& b) {
         const std::uint32_t tail = AppendTail(b, {0, 0});
         b.Write32(ExportField(b, 36), tail);
     },
     {"Alpha"}},
    {"FunctionArrayRunsOutOfTheFile",
     [](BuiltImage& b) {
         const std::uint32_t tail = AppendTail(b, LittleEndian(b.Exports[0].Rva, 4));
         b.Write32(ExportField(b, 28), tail);
     },
     {"Alpha"}},
    {"NameArrayRunsOutOfTheFile",
     [](BuiltImage& b) {
         const std::uint32_t tail = AppendTail(b, LittleEndian(b.Exports[0].NameRva, 4));
         b.Write32(ExportField(b, 32), tail);
     },
     {"Alpha"}},
    {"HugeNumberOfNamesStopsAtTheFirstBadIndex",
     // The name entries after the real ones hold texts, whose bytes make
     // ordinal indexes far beyond NumberOfFunctions.
     [](BuiltImage& b) { b.Write32(ExportField(b, 24), 0xFFFFFFFF); },
     {"Alpha", "Gamma", "Delta", "Epsilon"}},
};

INSTANTIATE_TEST_SUITE_P(Pe, ExportDamageTest,
                         ::testing::Combine(::testing::Values(PeFormat::Pe32, PeFormat::Pe32Plus),
                                            ::testing::ValuesIn(kExportDamageCases)),
                         [](const auto& info) {
                             return FormatName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

TEST_P(PeExportsTest, ExportCodePointerIsNullOutsideTheImage) {
    // A section whose raw data is claimed far beyond the end of the file.
    PeImageBuilder b(GetParam());
    const std::uint32_t text = b.AddSection(".text", kTextCharacteristics, Filled(0x100, 0xC3));
    const std::uint32_t ghost =
        b.AddSection(".ghost", kTextCharacteristics, {}, {std::nullopt, 0x1000, 0x08000000, 0x1000});
    b.AddExport("Here", text, 0);
    b.AddExport("Gone", ghost, 0x10);
    const BuiltImage built = b.Build();
    const ExactBytes bytes(built.Bytes);
    const PeImage image(bytes.Data(), bytes.Length());
    const std::vector<ExportRecord> exports = Exports(image);
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(exports[0].code, bytes.Data() + built.Sections[text].PointerToRawData);
    EXPECT_EQ(exports[1].name, "Gone");
    EXPECT_EQ(exports[1].rva, built.Sections[ghost].VirtualAddress + 0x10);
    EXPECT_EQ(exports[1].code, nullptr);
    EXPECT_EQ(image.RvaToFileOffset(exports[1].rva), 0x08000010u);
}

INSTANTIATE_TEST_SUITE_P(Pe, PeExportsTest, ::testing::Values(PeFormat::Pe32, PeFormat::Pe32Plus),
                         [](const auto& info) { return FormatName(info.param); });

}  // namespace
}  // namespace vexilor::test
