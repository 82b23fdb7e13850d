// pe sections|exports|imports|entry on an image built for the test: the
// lines of the command table, with the values the builder laid out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "tests/cli/run_tool.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor::cli {
namespace {

using test::RunTool;
using test::ToolResult;

// Lower-case hex with a 0x prefix, the form used in the command's columns; for example 4096
// becomes 0x1000.
std::string Hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Parameterized over PE32 and PE32+, so every test runs once for each format.
class PeCommandTest : public ::testing::TestWithParam<test::PeFormat> {
protected:
    // Builds an image with code and data sections, a named export in each, a forwarder, an
    // ordinal-only export and two kernel32 imports. It then saves the image to a temporary .dll
    // named with the format's number, so the two runs use different files.
    void SetUp() override {
        test::PeImageBuilder builder(GetParam());
        const std::uint32_t text = builder.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x80, 0xCC));
        const std::uint32_t data = builder.AddSection(".data", test::kDataCharacteristics, std::vector<std::uint8_t>(0x40, 0));
        builder.SetEntryPointIn(text, 0x20);
        builder.AddExport("Alpha", text, 0x10);
        builder.AddForwarder("Forwarded", "NTDLL.RtlAllocateHeap");
        builder.AddOrdinalOnlyExport(text, 0x30);
        builder.AddExport("Beta", data, 0x8);
        const std::uint32_t kernel32 = builder.AddImportLibrary("KERNEL32.dll");
        builder.AddImport(kernel32, "Sleep", 7);
        builder.AddImportByOrdinal(kernel32, 12);
        image = builder.Build();
        path = (std::filesystem::temp_directory_path() /
                ("vexilor-pe-command-" + std::to_string(static_cast<int>(GetParam())) + ".dll"))
                   .string();
        ASSERT_TRUE(image.SaveTo(path));
    }
    void TearDown() override { std::remove(path.c_str()); }

    test::BuiltImage image;
    std::string path;
};

TEST_P(PeCommandTest, SectionsListTheSectionTable) {
    std::string expected;
    // The expected table is built from the builder's own layout, so no offsets are fixed in the
    // test.
    for (const test::BuiltSection& s : image.Sections) {
        expected += s.Name + "\t" + Hex(s.VirtualAddress) + "\t" + Hex(s.VirtualSize) + "\t" + Hex(s.PointerToRawData) +
                    "\t" + Hex(s.SizeOfRawData) + "\t" + Hex(s.Characteristics) + "\n";
    }
    const ToolResult run = RunTool({"pe", "sections", path});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

TEST_P(PeCommandTest, ExportsListNamedFunctionsButNoForwarders) {
    std::string expected;
    for (const test::BuiltExport& e : image.Exports) {
        // Only exports that have a name and no forwarder are expected, so Forwarded and the
        // ordinal-only entry must not appear.
        if (!e.Name.empty() && e.Forwarder.empty()) expected += Hex(e.Rva) + "\t" + e.Name + "\n";
    }
    // These asserts stop an over-strict filter from producing an empty expectation that an empty
    // output would then match.
    ASSERT_NE(expected.find("\tAlpha\n"), std::string::npos);
    ASSERT_NE(expected.find("\tBeta\n"), std::string::npos);
    const ToolResult run = RunTool({"pe", "exports", path});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

TEST_P(PeCommandTest, ImportsGiveNameOrOrdinalAndSlot) {
    ASSERT_EQ(image.Imports.size(), 2u);
    // An import by name prints its name, and one by ordinal prints '#' and the number; the 7
    // passed with Sleep does not appear in the line.
    const std::string expected = "KERNEL32.dll\tSleep\t" + Hex(image.Imports[0].SlotRva) + "\nKERNEL32.dll\t#12\t" +
                                 Hex(image.Imports[1].SlotRva) + "\n";
    const ToolResult run = RunTool({"pe", "imports", path});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

TEST_P(PeCommandTest, EntryIsTheEntryPointRva) {
    const ToolResult run = RunTool({"pe", "entry", path});
    EXPECT_EQ(run.code, 0) << run.err;
    // The entry point was set 0x20 into .text, which is section 0, so the expected RVA is its
    // VirtualAddress plus 0x20.
    EXPECT_EQ(run.out, Hex(image.Sections[0].VirtualAddress + 0x20) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, PeCommandTest, ::testing::Values(test::PeFormat::Pe32, test::PeFormat::Pe32Plus),
                         [](const auto& info) { return info.param == test::PeFormat::Pe32 ? "Pe32" : "Pe32Plus"; });

TEST(PeCommandErrorsTest, FilesThatAreNoImagesFailWithOneLine) {
    const std::string notPe = (std::filesystem::temp_directory_path() / "vexilor-pe-command-text.txt").string();
    {
        // The text starts with the DOS signature but has no headers behind it, so it must give 'is
        // not a PE image', while the missing path gives 'cannot read'.
        FILE* file = std::fopen(notPe.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("MZ but nothing more\n", file);
        std::fclose(file);
    }
    const std::string missing = (std::filesystem::temp_directory_path() / "vexilor-no-such-file.dll").string();
    for (const auto& [file, message] : {std::pair{notPe, "is not a PE image"}, std::pair{missing, "cannot read"}}) {
        const ToolResult run = RunTool({"pe", "exports", file});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("vexilor-cli: pe: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    }
    std::remove(notPe.c_str());
}

}  // namespace
}  // namespace vexilor::cli
