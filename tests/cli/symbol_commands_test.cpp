// symbol, eval and maps on a simulated process: the exact output, worked out
// from the images the tests build, the failures and their exit codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "process/simulated_system.h"
#include "tests/cli/run_tool.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor::cli {
namespace {

using test::BuiltImage;
using test::PeFormat;
using test::PeImageBuilder;
using test::RunTool;
using test::ToolResult;

// The one process with modules mapped; kClosedPid shares its image path, but nothing is mapped
// into it.
constexpr std::uint32_t kPid = 1200;
constexpr std::uint32_t kClosedPid = 1400;  // grants no rights at all
constexpr std::uint64_t kAppBase = 0x140000000;
constexpr std::uint64_t kKernelBase = 0x7FFB20000000;
constexpr std::uint64_t kCafeBase = 0x10000000;
const std::u16string kAppPath = u"C:\\Apps\\App.exe";
const std::u16string kKernelPath = u"C:\\Windows\\system32\\KERNEL32.DLL";
const std::u16string kCafePath = u"C:\\Apps\\Caf\u00e9.dll";

// .text at 0x1000 (entry at +0x10), the import table after it.
BuiltImage BuildApp() {
    // The entry at .text + 0x10 puts @$ExeEntry at kAppBase + 0x1010 = 0x140001010. The one import
    // gives App.exe a slot for Sleep, whose RVA the symbol test reads from the built image.
    PeImageBuilder b(PeFormat::Pe32Plus);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x1000, 0xC3));
    b.SetEntryPointIn(text, 0x10);
    b.AddImport(b.AddImportLibrary("KERNEL32.dll"), "Sleep");
    return b.Build();
}

// .text at 0x1000, 0x2000 bytes; Sleep at 0x1100, SleepEx at 0x1200.
BuiltImage BuildKernel() {
    // The entry at +0x20 puts this module's own entry at 0x7FFB20000000 + 0x1020 = 0x7ffb20001020.
    // Sleep lands at 0x1100, so 0x7ffb20001110 lies 0x10 past it.
    PeImageBuilder b(PeFormat::Pe32Plus);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x2000, 0xCC));
    b.SetEntryPointIn(text, 0x20);
    // The export directory spells the library KERNEL32.dll, while the mapped path ends in
    // KERNEL32.DLL; the expected outputs show which spelling each form uses.
    b.SetExportLibraryName("KERNEL32.dll");
    b.AddExport("Sleep", text, 0x100);
    b.AddExport("SleepEx", text, 0x200);
    return b.Build();
}

// Lowercase hex without a 0x prefix, a form symbol accepts for ADDRESS. 32 bytes hold the 16
// digits of any 64-bit value.
std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

class SymbolCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = BuildApp();
        kernel = BuildKernel();
        // Every expected address assumes .text at RVA 0x1000 in both images, so a different layout
        // ends the test here.
        ASSERT_EQ(app.Sections.at(0).VirtualAddress, 0x1000u);
        ASSERT_EQ(kernel.Sections.at(0).VirtualAddress, 0x1000u);
        system.AddProcess({.Pid = kPid, .ImagePath = kAppPath});
        system.AddProcess({.Pid = kClosedPid, .ImagePath = kAppPath, .GrantedAccess = 0});
        Map(kAppPath, kAppBase, app.Bytes);
        Map(kKernelPath, kKernelBase, kernel.Bytes);
        // One read-write-execute region from the module's base; its file is
        // no image, so only its name and offsets name it.
        ASSERT_TRUE(system.AddRegion(kPid, {.BaseAddress = kCafeBase, .RegionSize = 0x3000, .State = kMemCommit,
                                            .Protect = kPageExecuteReadWrite, .Type = kMemImage}));
        // A module entry spanning the region, so addresses inside it are named Café.dll+offset.
        // The 0x200 bytes of 0x41 on disk are not a PE file.
        system.AddModule(kPid, {kCafePath, u"Caf\u00e9.dll", kCafeBase, 0x3000});
        system.AddFile(kCafePath, std::vector<std::uint8_t>(0x200, 0x41));
        // Generated code.
        ASSERT_TRUE(system.AddRegion(kPid, {.BaseAddress = 0x20000, .RegionSize = 0x1000, .State = kMemCommit,
                                            .Protect = kPageExecuteRead, .Type = kMemPrivate}));
        // Read-write and not executable, so maps leaves this region out.
        ASSERT_TRUE(system.AddRegion(kPid, {.BaseAddress = 0x30000, .RegionSize = 0x1000, .State = kMemCommit,
                                            .Protect = kPageReadWrite, .Type = kMemPrivate}));
    }

    // Maps the image into kPid only and puts the same bytes on disk under that path. An ASSERT
    // failure returns from Map, not from SetUp.
    void Map(const std::u16string& path, std::uint64_t base, const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(system.MapImage(kPid, path, base, bytes));
        system.AddFile(path, bytes);
    }

    CSimulatedSystem system;
    BuiltImage app, kernel;
};

struct OutputCase {
    std::vector<std::string> args;
    std::string out;
};

// Each case must exit 0 with nothing on stderr and leave no process handle open. The arguments
// joined by spaces label any failure.
void CheckOutputs(CSimulatedSystem& system, const std::vector<OutputCase>& cases) {
    for (const OutputCase& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        ToolResult run = RunTool(c.args, &system);
        EXPECT_EQ(run.code, 0) << line;
        EXPECT_EQ(run.err, "") << line;
        EXPECT_EQ(run.out, c.out) << line;
        EXPECT_EQ(system.OpenProcessHandleCount(), 0u) << line;
    }
}

// In these cases --flags 0, also the default, gives only exact names. Flag 1 adds export+offset
// and falls back to module+offset. Flags 2 and 3 give module+offset even at an exact name, e.g.
// 0x7FFB20001100 - kKernelBase = 0x1100, printed 01100h. Addresses outside every module print
// nothing and still exit 0.
TEST_F(SymbolCommandsTest, SymbolPrintsTheTextOfTheAddress) {
    const std::string pid = std::to_string(kPid);
    // The import slot's address; its name prints as KERNEL32.dll, not with the module's file name
    // KERNEL32.DLL.
    const std::string slot = Hex(kAppBase + app.Imports.at(0).SlotRva);
    CheckOutputs(system, {
        {{"symbol", pid, "7ffb20001100", "--flags", "0"}, "KERNEL32.DLL!Sleep\n"},
        // Without --flags: exact names only.
        {{"symbol", pid, "0x7FFB20001100"}, "KERNEL32.DLL!Sleep\n"},
        {{"symbol", pid, "7ffb20001110"}, ""},
        {{"symbol", pid, slot}, "KERNEL32.dll!Sleep\n"},
        {{"symbol", pid, "0x7FFB20001100", "--flags", "3"}, "KERNEL32.DLL+01100h\n"},
        {{"symbol", pid, "7ffb20001110", "--flags", "1"}, "KERNEL32.DLL!Sleep+010h\n"},
        {{"symbol", pid, "7ffb20001110", "--flags=0"}, ""},
        {{"symbol", pid, "7ffb20001050", "--flags", "1"}, "KERNEL32.DLL+01050h\n"},
        {{"symbol", pid, slot, "--flags", "0"}, "KERNEL32.dll!Sleep\n"},
        {{"symbol", pid, "140001010", "--flags", "0"}, "@$ExeEntry\n"},
        {{"symbol", pid, "7ffb20001020", "--flags", "1"}, "@$ExeEntry\n"},
        {{"symbol", pid, "140001010"}, "@$ExeEntry\n"},
        {{"symbol", pid, "140001010", "--flags", "2"}, "App.exe+01010h\n"},
        {{"symbol", pid, "140000000", "--flags", "3"}, "App.exe+00h\n"},
        {{"symbol", pid, "140000000"}, ""},
        // The ANSI name, printed as UTF-8.
        {{"symbol", pid, "10000010", "--flags", "3"}, "Caf\xC3\xA9.dll+010h\n"},
        {{"symbol", pid, "0"}, ""},
        {{"symbol", pid, "20000"}, ""},
        {{"symbol", pid, "ffffffffffffffff"}, ""},
    });
}

// Module names match in any case and without their extension. Numbers are hex unless 0n marks them
// decimal (0n10 * (2 + 1) = 30 = 0x1e), 0 - 1 wraps to the largest 64-bit value, and a blank
// expression is 0.
TEST_F(SymbolCommandsTest, EvalPrintsTheValue) {
    const std::string pid = std::to_string(kPid);
    CheckOutputs(system, {
        {{"eval", pid, "kernel32!Sleep"}, "0x7ffb20001100\n"},
        {{"eval", pid, "KERNEL32.DLL!Sleep+10"}, "0x7ffb20001110\n"},
        {{"eval", pid, "@$ExeEntry"}, "0x140001010\n"},
        {{"eval", pid, "kernel32!@$exentry"}, "0x7ffb20001020\n"},
        {{"eval", pid, "kernel32+0x10"}, "0x7ffb20000010\n"},
        {{"eval", pid, "app"}, "0x140000000\n"},
        {{"eval", pid, "0n10*(2+1)"}, "0x1e\n"},
        {{"eval", pid, "0-1"}, "0xffffffffffffffff\n"},
        {{"eval", pid, " "}, "0x0\n"},
    });
}

// Each failure exits 1 with nothing on stdout and the evaluator's message after the tool's prefix.
// An export name that differs only in case is unknown, and a leading minus is a syntax error.
TEST_F(SymbolCommandsTest, EvalFailsWithTheEvaluatorsMessage) {
    const std::string pid = std::to_string(kPid);
    const struct {
        std::string expression;
        std::string err;
    } cases[] = {
        {"kernel32!sleep", "vexilor-cli: Unknown sym: kernel32!sleep\n"},
        {"nosuch", "vexilor-cli: Unknown sym: nosuch\n"},
        {"5/0", "vexilor-cli: division by zero\n"},
        {"(kernel32", "vexilor-cli: syntax error\n"},
        {"-1", "vexilor-cli: syntax error\n"},
        {"a!b!c", "vexilor-cli: Second '!' found\n"},
        // The evaluator gives no message for an empty name part.
        {"kernel32!", "vexilor-cli: expression does not evaluate\n"},
        // A quoted name may hold a line end; the error stays one line.
        {"\"no\nsuch\"", "vexilor-cli: Unknown sym: no such\n"},
    };
    for (const auto& c : cases) {
        // The -- ends the options, so expressions such as -1 reach eval as EXPRESSION.
        ToolResult run = RunTool({"eval", pid, "--", c.expression}, &system);
        EXPECT_EQ(run.code, 1) << c.expression;
        EXPECT_EQ(run.out, "") << c.expression;
        EXPECT_EQ(run.err, c.err) << c.expression;
    }
}

// Only executable regions are listed, each line giving 16 upper-case hex digits, module+offset
// where a module covers the address, and the size in decimal (0x3000 = 12288, 0x2000 = 8192). The
// type and the E, R and W letters for the protection follow.
TEST_F(SymbolCommandsTest, MapsPrintsTheExecutableRegions) {
    CheckOutputs(system, {
        {{"maps", std::to_string(kPid)},
         "0000000000020000\t4096\tMEM_PRIVATE\tER\n"
         "0000000010000000(Caf\xC3\xA9.dll+00h)\t12288\tMEM_IMAGE\tERW\n"
         "0000000140001000(App.exe+01000h)\t4096\tMEM_IMAGE\tER\n"
         "00007FFB20001000(KERNEL32.DLL+01000h)\t8192\tMEM_IMAGE\tER\n"},
    });
}

// 1400 grants no rights, 9999 is no process and 0 fails as well. All three commands give the same
// message and exit 1, and no handle stays open.
TEST_F(SymbolCommandsTest, AProcessThatCannotBeOpenedFails) {
    for (const char* pid : {"1400", "9999", "0"}) {
        const std::vector<std::string> commands[] = {
            {"symbol", pid, "140001000"},
            {"eval", pid, "0"},
            {"maps", pid},
        };
        for (const auto& args : commands) {
            ToolResult run = RunTool(args, &system);
            EXPECT_EQ(run.code, 1) << args[0] << " " << pid;
            EXPECT_EQ(run.out, "") << args[0] << " " << pid;
            EXPECT_EQ(run.err, std::string("vexilor-cli: cannot open process ") + pid + "\n") << args[0];
        }
    }
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
}

// Usage errors exit 2 and print nothing to stdout. --flags must be decimal and fit in 32 bits
// (4294967296 is 2^32), ADDRESS must be hex, eval needs an expression and maps takes one argument.
TEST_F(SymbolCommandsTest, UsageErrorsExitTwo) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"symbol", "1200", "140001000", "--flags", "4294967296"},
         "vexilor-cli: symbol: --flags must be at most 4294967295, not '4294967296'\n"},
        {{"symbol", "1200", "14000g"}, "vexilor-cli: symbol: ADDRESS must be a hexadecimal number, not '14000g'\n"},
        {{"symbol", "1200", "140001000", "--flags", "0x3"},
         "vexilor-cli: symbol: --flags must be a decimal number, not '0x3'\n"},
        {{"eval", "1200"}, "vexilor-cli: eval: missing EXPRESSION\n"},
        {{"maps", "1200", "1300"}, "vexilor-cli: maps: unexpected argument '1300'\n"},
    };
    for (const auto& c : cases) {
        ToolResult run = RunTool(c.args, &system);
        EXPECT_EQ(run.code, 2) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    // The largest flag word is taken.
    ToolResult run = RunTool({"symbol", "1200", "7ffb20001110", "--flags", "4294967295"}, &system);
    // All 32 bits set gives the module+offset form, as flags 3 does.
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "KERNEL32.DLL+01110h\n");
}

// Without a system object, each command writes nothing to out, says it needs Windows and exits 1.
TEST(SymbolCommandsWithoutSystemTest, NeedWindows) {
    const std::vector<std::string> commands[] = {
        {"symbol", "4", "1000"},
        {"eval", "4", "kernel32!Sleep"},
        {"maps", "4"},
    };
    for (const auto& args : commands) {
        ToolResult run = RunTool(args, nullptr);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "vexilor-cli: " + args[0] + ": needs Windows\n");
    }
}

}  // namespace
}  // namespace vexilor::cli
