// vexilor-cli disasm against the real target programs: the listing starts
// at the entry point, a call through an import thunk reads as the imported
// name, and a planted hook shows at the first line of the hooked export.
// The expected addresses and names come from the targets themselves.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/targets/target_listing.h"
#include "tests/targets/target_symbols.h"
#include "tests/win32/cli_program.h"
#include "tests/win32/target_process.h"

namespace vexilor::test {
namespace {

struct TargetCase {
    const char* name;
    TargetBits bits;
};

// The names become the test-name suffixes through the lambda at the end, for example
// ListingStartsAtTheEntryPoint/x64.
const TargetCase kTargets[] = {{"x64", TargetBits::k64}, {"x86", TargetBits::k32}};


// The address column of a listing line: 0 and 16 upper-case digits for a
// 64-bit process, 0 and 8 for a 32-bit one, then a colon.
std::string Column(TargetBits bits, std::uint64_t address) {
    // For a 64-bit target, 0x7FF6A0001000 gives "000007FF6A0001000:", 18 characters; for a 32-bit
    // target, 0x401000 gives "000401000:", 10 characters. Column(bits, 0).size() is used as the
    // width of that column.
    char text[32];
    if (bits == TargetBits::k64) {
        std::snprintf(text, sizeof text, "0%016llX:", static_cast<unsigned long long>(address));
    } else {
        std::snprintf(text, sizeof text, "0%08llX:", static_cast<unsigned long long>(address));
    }
    return text;
}

// Lower-case with 0x, the form the tests pass to --at.
std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Symbols {
    unsigned long long sleep = 0, base = 0, entry = 0, kernel = 0, slot = 0;
    std::string library, function;
};

// False when the write or the read fails or fewer than all seven fields parse; line keeps whatever
// was read, for the failure message. The library and function names stop at the first blank and
// hold at most 255 characters.
bool AskSymbols(TargetProcess& target, Symbols& symbols, std::string& line) {
    char library[256] = {}, function[256] = {};
    if (!target.WriteLine(kSymbolsRequest) || !target.ReadLine(line) ||
        std::sscanf(line.c_str(), "symbols %llx %llx %llx %llx %llx %255s %255s", &symbols.sleep, &symbols.base,
                    &symbols.entry, &symbols.kernel, &symbols.slot, library, function) != 7) {
        return false;
    }
    symbols.library = library;
    symbols.function = function;
    return true;
}

class ListingTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(ListingTargetTest, ListingStartsAtTheEntryPoint) {
    const TargetBits bits = GetParam().bits;
    TargetProcess target;
    START_TARGET(target, bits);
    Symbols symbols;
    std::string line;
    ASSERT_TRUE(AskSymbols(target, symbols, line)) << line;

    // The default listing, expected to be 30 lines, and an explicit five-line listing at the
    // @$ExeEntry name; both must begin at the entry address the target computed from its own
    // headers.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"disasm", std::to_string(target.Pid())},
          std::vector<std::string>{"disasm", std::to_string(target.Pid()), "--at", "@$ExeEntry", "--lines", "5"}}) {
        const CliResult run = RunCliProgram(args);
        ASSERT_EQ(run.code, 0) << run.err;
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), args.size() == 2 ? 30u : 5u);
        EXPECT_EQ(lines[0].substr(0, Column(bits, 0).size()), Column(bits, symbols.entry)) << lines[0];
        // Four blanks right after the address column, the same separator the other two tests put
        // before the instruction text.
        EXPECT_EQ(lines[0].substr(Column(bits, 0).size(), 4), "    ") << lines[0];
    }
}

TEST_P(ListingTargetTest, CallThroughAnImportThunkReadsAsTheImportedName) {
    const TargetBits bits = GetParam().bits;
    TargetProcess target;
    START_TARGET(target, bits);
    Symbols symbols;
    std::string line;
    ASSERT_TRUE(AskSymbols(target, symbols, line)) << line;
    unsigned long long function = 0;
    // The thunk line carries CallThroughThunk's address, where the listing starts.
    ASSERT_TRUE(target.WriteLine(kThunkRequest) && target.ReadLine(line) &&
                std::sscanf(line.c_str(), "thunk %llx", &function) == 1)
        << line;

    const CliResult run =
        RunCliProgram({"disasm", std::to_string(target.Pid()), "--at", Hex(function), "--lines", "8"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The library as the main image's import descriptor spells it.
    const std::string call = "call <<" + symbols.library + "!GetCurrentThreadId>>";
    bool found = false;
    // Any of the eight lines may hold the call; it must end the line, after the four-blank
    // separator.
    for (const std::string& listed : Lines(run.out)) found = found || listed.ends_with("    " + call);
    EXPECT_TRUE(found) << "no line ends in '" << call << "' in:\n" << run.out;
}

TEST_P(ListingTargetTest, PlantedJumpShowsAtTheHookedExport) {
    const TargetBits bits = GetParam().bits;
    HookedSessionLock lock;  // no scan of all processes meets this target
    ASSERT_TRUE(lock.Owned());
    TargetProcess target;
    START_TARGET(target, bits, "--hook", "sleep");
    // "hook <module path> Sleep <address>"
    ASSERT_EQ(target.Preamble().size(), 1u);
    const std::string& hook = target.Preamble()[0];
    ASSERT_EQ(hook.rfind("hook ", 0), 0u) << hook;
    // The address is the last blank-separated field of the hook line, read as hexadecimal.
    const std::uint64_t sleep = std::strtoull(hook.c_str() + hook.rfind(' ') + 1, nullptr, 16);

    const CliResult run =
        RunCliProgram({"disasm", std::to_string(target.Pid()), "--at", "kernel32!Sleep", "--lines", "2"});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    // The planted rel32 jump must be the first instruction at Sleep's own address.
    const std::string start = Column(bits, sleep) + "    jmp ";
    EXPECT_EQ(lines[0].substr(0, start.size()), start) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Targets, ListingTargetTest, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexilor::test
