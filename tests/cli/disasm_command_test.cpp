// vexilor-cli disasm on the simulated system: the listing's lines from the
// entry point or an expression, the line count, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "process/simulated_system.h"
#include "tests/cli/run_tool.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor {
namespace {

using test::BuiltImage;
using test::PeFormat;
using test::PeImageBuilder;
using test::RunTool;

// Expected addresses below are built as base plus section RVA plus offset, so these bases appear
// directly in the address columns.
constexpr std::uint32_t kPid = 400;
constexpr std::uint64_t kAppBase = 0x140000000;
constexpr std::uint64_t kKernelBase = 0x7FF800000000;
const std::u16string kAppPath = u"C:\\Apps\\app.exe";
const std::u16string kKernelPath = u"C:\\Windows\\system32\\kernel32.dll";

// The application's entry point (text offset 0x10): mov eax, 1; ret; int3
// fills the rest of its text. kernel32's Sleep (text offset 0x40): xor eax,
// eax; ret.
struct Fixture {
    CSimulatedSystem system;
    BuiltImage app, kernel;

    // Builds two PE32+ images and maps each into kPid at its base. The same bytes are also
    // registered as files under the module paths, so each path resolves both to mapped memory and
    // to a file.
    Fixture() {
        // The 0xCC filler means any text address outside the planted code decodes as a one-byte
        // 'int 3' line.
        std::vector<std::uint8_t> code(0x1000, 0xCC);
        const std::uint8_t entry[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
        std::copy(std::begin(entry), std::end(entry), code.begin() + 0x10);
        PeImageBuilder a(PeFormat::Pe32Plus);
        a.SetEntryPointIn(a.AddSection(".text", test::kTextCharacteristics, code), 0x10);
        app = a.Build();

        std::vector<std::uint8_t> kernelCode(0x1000, 0xCC);
        kernelCode[0x40] = 0x31;
        kernelCode[0x41] = 0xC0;
        kernelCode[0x42] = 0xC3;
        PeImageBuilder k(PeFormat::Pe32Plus);
        const auto text = k.AddSection(".text", test::kTextCharacteristics, kernelCode);
        // The export library name is upper case, yet AtAnExpression resolves 'kernel32!Sleep' in
        // lower case.
        k.SetExportLibraryName("KERNEL32.dll");
        k.AddExport("Sleep", text, 0x40);
        kernel = k.Build();

        system.AddProcess({.Pid = kPid, .ImagePath = kAppPath});
        EXPECT_TRUE(system.MapImage(kPid, kAppPath, kAppBase, app.Bytes));
        system.AddFile(kAppPath, app.Bytes);
        EXPECT_TRUE(system.MapImage(kPid, kKernelPath, kKernelBase, kernel.Bytes));
        system.AddFile(kKernelPath, kernel.Bytes);
    }

    // Section 0 is .text in both images, because each builder adds only that one section.
    std::uint64_t AppText() const { return kAppBase + app.Sections.at(0).VirtualAddress; }
    std::uint64_t KernelText() const { return kKernelBase + kernel.Sections.at(0).VirtualAddress; }
};

// The address column of a 64-bit line: 0, 16 upper-case digits, colon.
std::string Column(std::uint64_t address) {
    char text[32];
    // For example, 0x140001010 becomes "00000000140001010:", a leading 0 followed by the value
    // padded to 16 digits.
    std::snprintf(text, sizeof text, "0%016llX:", static_cast<unsigned long long>(address));
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, and the final newline yields no empty last element, so the size
    // counts printed lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(DisasmCommandTest, ListsFromTheEntryPoint) {
    Fixture f;
    const auto result = RunTool({"disasm", std::to_string(kPid), "--lines", "3"}, &f.system);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // mov eax, 1 takes five bytes (B8 plus a 32-bit immediate), so ret sits at entry+5 and the
    // first int3 filler at entry+6.
    const std::uint64_t entry = f.AppText() + 0x10;
    EXPECT_EQ(result.out, Column(entry) + "    mov eax, 01h\n" +    //
                              Column(entry + 5) + "    ret\n" +       //
                              Column(entry + 6) + "    int 3\n");
}

TEST(DisasmCommandTest, DefaultIsThirtyLines) {
    Fixture f;
    const auto result = RunTool({"disasm", std::to_string(kPid)}, &f.system);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(Lines(result.out).size(), 30u);
}

TEST(DisasmCommandTest, AtAnExpression) {
    Fixture f;
    const auto result =
        RunTool({"disasm", std::to_string(kPid), "--at", "kernel32!Sleep", "--lines", "2"}, &f.system);
    ASSERT_EQ(result.code, 0) << result.err;
    const std::uint64_t sleep = f.KernelText() + 0x40;
    EXPECT_EQ(result.out, Column(sleep) + "    xor eax, eax\n" + Column(sleep + 2) + "    ret\n");
}

TEST(DisasmCommandTest, LongListingsContinueFromScreenToScreen) {
    Fixture f;
    // 600 lines: three builds of 256, 256 and 88; int3 fills the text, one byte a line.
    const auto result =
        RunTool({"disasm", std::to_string(kPid), "--at", "app+0x1100", "--lines", "600"}, &f.system);
    ASSERT_EQ(result.code, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 600u);
    for (std::size_t i = 0; i < lines.size(); i += 97) {
        EXPECT_EQ(lines[i], Column(kAppBase + 0x1100 + i) + "    int 3") << i;
    }
    EXPECT_EQ(lines[599], Column(kAppBase + 0x1100 + 599) + "    int 3");
}

TEST(DisasmCommandTest, CommentsAreIncluded) {
    Fixture f;
    const auto result =
        RunTool({"disasm", std::to_string(kPid), "--at", "0x10000", "--lines", "1"}, &f.system);
    ASSERT_EQ(result.code, 0) << result.err;
    // 0x10000 lies below both image bases, so the read fails and the line carries the memory error
    // comment instead of an instruction.
    EXPECT_EQ(result.out, Column(0x10000) + "    ??? ; memory access error\n");
}

TEST(DisasmCommandTest, ZeroLinesPrintNothing) {
    Fixture f;
    const auto result = RunTool({"disasm", std::to_string(kPid), "--lines", "0"}, &f.system);
    // A zero count is valid and succeeds with empty output, rather than being a usage error.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, "");
}

TEST(DisasmCommandTest, Failures) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Each case exits 1 with one stderr line: an unknown PID, an unknown symbol, an expression
    // ending in an operator, and a module name with nothing after '!'.
    const Case cases[] = {
        {{"disasm", "999"}, 1, "vexilor-cli: cannot open process 999\n"},
        {{"disasm", std::to_string(kPid), "--at", "nosuchname"}, 1, "vexilor-cli: Unknown sym: nosuchname\n"},
        {{"disasm", std::to_string(kPid), "--at", "1+"}, 1, "vexilor-cli: syntax error\n"},
        {{"disasm", std::to_string(kPid), "--at", "kernel32!"}, 1, "vexilor-cli: expression does not evaluate\n"},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case keeps each run independent of the ones before it.
        Fixture f;
        const auto result = RunTool(c.args, &f.system);
        EXPECT_EQ(result.code, c.code) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
        EXPECT_EQ(result.out, "") << c.args.back();
    }
}

TEST(DisasmCommandTest, NeedsWindowsNatively) {
    // No simulated system is passed here, and in that case disasm refuses with 'needs Windows'.
    const auto result = RunTool({"disasm", "4"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "vexilor-cli: disasm: needs Windows\n");
}

}  // namespace
}  // namespace vexilor
