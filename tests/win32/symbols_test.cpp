// The symbol table, the address expressions and the memory map against the
// real target programs: vexilor-cli run as a program (symbol, eval, maps) and
// the library over CWin32System. The expected values come from the target
// itself (its "symbols" and "layout" answers) and from the test's own
// queries of the target's memory.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "process/text_encoding.h"
#include "process/win32/win32_system.h"
#include "symbols/memory_dumper.h"
#include "symbols/memory_map.h"
#include "tests/targets/target_symbols.h"
#include "tests/win32/cli_program.h"
#include "tests/win32/target_process.h"

namespace vexilor::test {
namespace {

// One suite parameter: the name that suffixes each instantiated test, the bitness START_TARGET
// launches, and the file name the module list is expected to report for the main image.
struct TargetCase {
    const char* name;
    TargetBits bits;
    const char* exe;
};

// Every TEST_P below runs once per entry; the x86 run is skipped instead of failed when the host
// reports it cannot start 32-bit programs.
const TargetCase kTargets[] = {{"x64", TargetBits::k64, "target64.exe"}, {"x86", TargetBits::k32, "target32.exe"}};



// Lower-case hex with no prefix or padding, e.g. 0x7ffb1234 gives "7ffb1234"; eval output and
// symbol offsets are compared in this spelling.
std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// "%p": 16 upper-case digits.
std::string Digits16(std::uint64_t value) {
    // Padding is fixed at 16 digits for both targets, e.g. 0x401000 gives "0000000000401000",
    // which is how the maps rows begin.
    char text[32];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// ASCII-only case folding on copies of both arguments, so "KERNEL32.DLL" equals "kernel32.dll";
// other bytes are compared unchanged.
bool SameName(std::string a, std::string b) {
    for (std::string* s : {&a, &b}) {
        for (char& c : *s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return a == b;
}

using ProgramResult = CliResult;

// The target's "symbols" answer.
struct TargetSymbols {
    // Addresses as the target reports them: Sleep, its own image base and entry point, kernel32's
    // base, and one import slot whose library and function names follow.
    std::uint64_t sleep = 0, imageBase = 0, imageEntry = 0, kernelBase = 0, slot = 0;
    std::string library, function;
};

// All seven fields must parse or the result is false with `symbols` untouched; `line` keeps the
// raw reply either way for the assertion message.
bool AskSymbols(TargetProcess& target, TargetSymbols& symbols, std::string& line) {
    if (!target.WriteLine(kSymbolsRequest) || !target.ReadLine(line)) return false;
    unsigned long long sleep = 0, base = 0, entry = 0, kernel = 0, slot = 0;
    char library[256] = {}, function[256] = {};
    // %255s fits each name into its 256-byte buffer with the terminator, and stops at whitespace,
    // so a name with a blank would break the count of 7.
    if (std::sscanf(line.c_str(), "symbols %llx %llx %llx %llx %llx %255s %255s", &sleep, &base, &entry, &kernel,
                    &slot, library, function) != 7) {
        return false;
    }
    symbols = {sleep, base, entry, kernel, slot, library, function};
    return true;
}

// Only the second field, the base of code the target generated, is returned; the first is parsed
// just so a malformed reply fails.
bool AskLayout(TargetProcess& target, std::uint64_t& code, std::string& line) {
    unsigned long long allocation = 0, codeBase = 0;
    if (!target.WriteLine("layout") || !target.ReadLine(line) ||
        std::sscanf(line.c_str(), "layout %llx %llx", &allocation, &codeBase) != 2) {
        return false;
    }
    code = codeBase;
    return true;
}

// The file name of the module at base as the module list spells it, which
// is how every symbol text writes the module.
std::string ModuleFileName(CWin32System& system, DWORD pid, std::uint64_t base) {
    // Empty when the list cannot be read or no module starts exactly at `base`; an address inside
    // a module but not at its base finds nothing.
    std::vector<ModuleRecord> modules;
    if (!system.ListProcessModules(pid, modules)) return {};
    for (const ModuleRecord& module : modules) {
        if (module.Base == base) return Utf16ToUtf8(CSystem::GetFileNamePart(module.Path));
    }
    return {};
}

// The RVA of the first executable section of the image at base in the
// target, read from its headers by the test itself.
std::uint32_t FirstCodeSectionRva(HANDLE process, std::uint64_t base) {
    // Only the first 4 KiB is copied; any failure below yields 0, which the caller treats as
    // failure, since a real code section never has RVA 0.
    std::vector<std::uint8_t> headers(0x1000);
    SIZE_T copied = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(base)), headers.data(),
                           headers.size(), &copied)) {
        return 0;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(headers.data());
    // Keeps the NT headers inside the copied page: e_lfanew must be positive and at most 0x800.
    if (dos->e_lfanew <= 0 || dos->e_lfanew > 0x800) return 0;
    // The +4 skips the PE signature; the file header has one layout for 32- and 64-bit images, and
    // the section table starts after the optional header whose size it gives.
    const auto* file = reinterpret_cast<const IMAGE_FILE_HEADER*>(headers.data() + dos->e_lfanew + 4);
    const std::size_t table = dos->e_lfanew + 4 + sizeof(IMAGE_FILE_HEADER) + file->SizeOfOptionalHeader;
    // 40 is the size of one section header; the second bound stops before an entry that would run
    // past the copied page.
    for (unsigned i = 0; i < file->NumberOfSections && table + 40 * (i + 1) <= headers.size(); ++i) {
        const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(headers.data() + table + 40 * i);
        if (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) return section->VirtualAddress;
    }
    return 0;
}

// The return of VirtualQueryEx is ignored; on failure `info` stays zeroed, so the comparisons that
// use it fail rather than read garbage.
MEMORY_BASIC_INFORMATION Query(HANDLE process, std::uint64_t address) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQueryEx(process, reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)), &info, sizeof info);
    return info;
}

// One system object per test, used for module lookups and handed to CMemoryDumper.
class SymbolsTargetTest : public ::testing::TestWithParam<TargetCase> {
protected:
    CWin32System system;
};

TEST_P(SymbolsTargetTest, TheToolEvaluatesNamesAsTheTargetSeesThem) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);
    TargetSymbols symbols;
    std::string line;
    ASSERT_TRUE(AskSymbols(target, symbols, line)) << line;
    const std::string pid = std::to_string(target.Pid());

    // Expected values come from the target's own answer, so they hold wherever the modules load.
    // "+10" is hex here: for "kernel32!Sleep+10-kernel32" the value is Sleep's offset from
    // kernel32's base plus 0x10; a bare module name, in any case, gives its base.
    const struct {
        const char* expression;
        std::uint64_t expected;
    } cases[] = {
        {"kernel32!Sleep", symbols.sleep},
        {"@$ExeEntry", symbols.imageEntry},
        {"kernel32+0x10", symbols.kernelBase + 0x10},
        {"KERNEL32.DLL", symbols.kernelBase},
        {"kernel32!Sleep+10-kernel32", symbols.sleep + 0x10 - symbols.kernelBase},
    };
    for (const auto& e : cases) {
        // Each expression is a fresh run of the tool against the pid; success is exit 0, empty
        // stderr and "0x", lower-case hex and a newline on stdout.
        ProgramResult run = RunCliProgram({"eval", pid, e.expression});
        EXPECT_EQ(run.code, 0) << e.expression << ": " << run.err;
        EXPECT_EQ(run.err, "") << e.expression;
        EXPECT_EQ(run.out, "0x" + Hex(e.expected) + "\n") << e.expression;
    }
    // An unknown export fails with exit 1, empty stdout and this exact message.
    ProgramResult unknown = RunCliProgram({"eval", pid, "kernel32!NoSuchExport"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "vexilor-cli: Unknown sym: kernel32!NoSuchExport\n");
}

TEST_P(SymbolsTargetTest, TheToolNamesAddressesAsTheSymbolTableDoes) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);
    TargetSymbols symbols;
    std::string line;
    ASSERT_TRUE(AskSymbols(target, symbols, line)) << line;
    // The import descriptor's spelling of the library is checked only case-insensitively; the
    // exact spelling is what the slot lookups must echo.
    EXPECT_TRUE(SameName(symbols.library, "kernel32.dll")) << line;
    const std::string pid = std::to_string(target.Pid());
    // Module names exactly as the module list spells them, which the non-import expectations below
    // are built from.
    const std::string exe = ModuleFileName(system, target.Pid(), symbols.imageBase);
    const std::string kernel = ModuleFileName(system, target.Pid(), symbols.kernelBase);
    EXPECT_TRUE(SameName(exe, c.exe)) << exe;
    EXPECT_TRUE(SameName(kernel, "kernel32.dll")) << kernel;

    // As these cases show: --flags 1 adds offsets like "Sleep+03h"; --flags 3 also names module
    // offsets, e.g. a slot 0x2010 past the image base gives exe + "+02010h" and kernel32's base
    // gives "+00h"; with no flags the base and address 0 print nothing. Addresses are accepted
    // with or without "0x".
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        // An import slot: the library as its descriptor spells it, not the module's file.
        {{"symbol", pid, Hex(symbols.slot), "--flags", "0"}, symbols.library + "!" + symbols.function + "\n"},
        {{"symbol", pid, Hex(symbols.sleep), "--flags", "0"}, kernel + "!Sleep\n"},
        {{"symbol", pid, Hex(symbols.sleep + 3), "--flags", "1"}, kernel + "!Sleep+03h\n"},
        {{"symbol", pid, Hex(symbols.imageEntry), "--flags", "0"}, "@$ExeEntry\n"},
        // Without --flags only exact names answer.
        {{"symbol", pid, Hex(symbols.slot)}, symbols.library + "!" + symbols.function + "\n"},
        {{"symbol", pid, "0x" + Hex(symbols.kernelBase)}, ""},
        {{"symbol", pid, Hex(symbols.slot), "--flags", "3"}, exe + "+0" + Hex(symbols.slot - symbols.imageBase) + "h\n"},
        {{"symbol", pid, "0x" + Hex(symbols.kernelBase), "--flags", "3"}, kernel + "+00h\n"},
        {{"symbol", pid, "0"}, ""},
    };
    // Every case, even one that prints nothing, must exit 0; args[2] is the address text, used
    // only in messages.
    for (const auto& s : cases) {
        ProgramResult run = RunCliProgram(s.args);
        EXPECT_EQ(run.code, 0) << s.args[2] << ": " << run.err;
        EXPECT_EQ(run.out, s.expected) << s.args[2];
    }
}

TEST_P(SymbolsTargetTest, TheToolListsTheCodeSectionsAndGeneratedCode) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);
    TargetSymbols symbols;
    std::uint64_t code = 0;
    std::string line;
    ASSERT_TRUE(AskSymbols(target, symbols, line)) << line;
    ASSERT_TRUE(AskLayout(target, code, line)) << line;
    const std::string exe = ModuleFileName(system, target.Pid(), symbols.imageBase);
    // The expected code section is found from the image headers independently of the tool.
    const std::uint32_t textRva = FirstCodeSectionRva(target.Handle(), symbols.imageBase);
    ASSERT_NE(textRva, 0u);
    // The region holding the section's start supplies the size expected in that row.
    const MEMORY_BASIC_INFORMATION text = Query(target.Handle(), symbols.imageBase + textRva);

    ProgramResult run = RunCliProgram({"maps", std::to_string(target.Pid())});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A leading newline lets every expected row, which begins with "\n", match only whole lines,
    // the first included.
    const std::string output = "\n" + run.out;
    // e.g. base 0x140000000 and RVA 0x1000 for x64 give "0000000140001000(target64.exe+01000h)", a
    // tab, the region size in decimal, then MEM_IMAGE and ER.
    const std::string textLine = "\n" + Digits16(symbols.imageBase + textRva) + "(" + exe + "+0" + Hex(textRva) +
                                 "h)\t" + std::to_string(text.RegionSize) + "\tMEM_IMAGE\tER\n";
    EXPECT_NE(output.find(textLine), std::string::npos) << textLine << "in\n" << run.out;
    // The generated code shows as one 4096-byte private region with no module part.
    const std::string codeLine = "\n" + Digits16(code) + "\t4096\tMEM_PRIVATE\tER\n";
    EXPECT_NE(output.find(codeLine), std::string::npos) << codeLine << "in\n" << run.out;
    const std::string kernelName = ModuleFileName(system, target.Pid(), symbols.kernelBase);
    // For kernel32 only the presence of some row naming it with an offset is checked.
    EXPECT_NE(output.find("(" + kernelName + "+0"), std::string::npos) << run.out;
}

// The rows through the library: each one a region that the test's own query
// finds executable with the listed length and kind, in ascending order.
TEST_P(SymbolsTargetTest, TheRowsAreTheExecutableRegionsOfTheProcess) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    START_TARGET(target, c.bits);
    TargetSymbols symbols;
    std::uint64_t code = 0;
    std::string line;
    ASSERT_TRUE(AskSymbols(target, symbols, line)) << line;
    ASSERT_TRUE(AskLayout(target, code, line)) << line;

    // The library must agree with the target on Sleep and the entry point before its rows are
    // trusted as a basis for the checks below.
    CMemoryDumper dumper(system);
    ASSERT_TRUE(dumper.Attach(target.Pid()));
    std::uint64_t address = 0;
    EXPECT_TRUE(dumper.ResolveSymbol("kernel32", "Sleep", address));
    EXPECT_EQ(address, symbols.sleep);
    EXPECT_EQ(dumper.GetMainEntry(), symbols.imageEntry);

    const std::vector<MemoryMapRow> rows = ListMemoryMapRows(system, target.Pid(), dumper);
    ASSERT_FALSE(rows.empty());
    std::uint64_t previousEnd = 0;
    bool foundCode = false, foundImage = false;
    for (const MemoryMapRow& row : rows) {
        SCOPED_TRACE(Utf16ToUtf8(row.AddressText));
        // Rows must ascend without overlap: each starts at or after the previous row's end.
        EXPECT_GE(row.BaseAddress, previousEnd);
        previousEnd = row.BaseAddress + row.RegionSize;
        // Re-querying at the row's base must give that exact base and size, so each row is a whole
        // region from its start, committed and with some execute protection.
        const MEMORY_BASIC_INFORMATION info = Query(target.Handle(), row.BaseAddress);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.BaseAddress), row.BaseAddress);
        EXPECT_EQ(info.RegionSize, row.RegionSize);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
        EXPECT_NE(info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY),
                  0u);
        EXPECT_EQ(Utf16ToUtf8(row.LengthText), std::to_string(info.RegionSize));
        // Only the first 16 characters, the padded address, are checked; a module part after them
        // is not.
        EXPECT_EQ(Utf16ToUtf8(row.AddressText).substr(0, 16), Digits16(row.BaseAddress));
        if (row.BaseAddress == code) {
            foundCode = true;
            // The generated-code row must match field by field, with no module text after the
            // address.
            EXPECT_EQ(row, (MemoryMapRow{code, 0x1000, Utf8ToUtf16(Digits16(code)), u"4096", u"MEM_PRIVATE", u"ER"}));
        }
        // Matches a row that starts after the image base and at or before the entry point; the +1
        // makes the bound inclusive.
        if (row.BaseAddress > symbols.imageBase && row.BaseAddress < symbols.imageEntry + 1) foundImage = true;
    }
    EXPECT_TRUE(foundCode);
    EXPECT_TRUE(foundImage) << "the main image's code holds its entry point";
}

// The name generator gives test names such as
// Targets/SymbolsTargetTest.TheRowsAreTheExecutableRegionsOfTheProcess/x64.
INSTANTIATE_TEST_SUITE_P(Targets, SymbolsTargetTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexilor::test
