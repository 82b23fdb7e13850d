/*
 * Tests the argument layer that sits below the commands. ParseHex and ParseDecimal turn text into
 * 64-bit values or nullopt. FindCommand looks up a command's spec by name. ParseCommand takes that
 * spec and the arguments after the command name, and it either returns the positionals and options
 * or fills the error string. The table-driven cases fix the exact phrase that each kind of
 * rejection must contain.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace vexilor::cli {
namespace {

TEST(ParseHexTest, AcceptsWithAndWithoutPrefix) {
    struct Case {
        const char* text;
        std::optional<unsigned long long> expected;
    } cases[] = {
        {"0", 0},
        {"10", 0x10},
        {"0x10", 0x10},
        {"0X7ffA", 0x7ffa},
        {"ffffffffffffffff", 0xffffffffffffffffull},
        {"0x1ffffffffffffffff", std::nullopt},  // 17 digits do not fit
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"12g", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
    };
    // The cases show that the 0x prefix is optional and either case is accepted, while a sign, a
    // leading space, an empty text or a bare prefix give nullopt.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHex(c.text), c.expected) << c.text;
    }
}

// The accepted range is exactly that of an unsigned 64-bit value: 18446744073709551615 is 2^64-1
// and one more is rejected. 4294967296 shows that values past 32 bits are kept, and hex or
// exponent forms are refused.
TEST(ParseDecimalTest, RejectsNonDigitsAndOverflow) {
    EXPECT_EQ(ParseDecimal("0"), 0u);
    EXPECT_EQ(ParseDecimal("4294967296"), 4294967296ull);
    EXPECT_EQ(ParseDecimal("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(ParseDecimal("18446744073709551616"), std::nullopt);
    EXPECT_EQ(ParseDecimal("0x10"), std::nullopt);
    EXPECT_EQ(ParseDecimal("1e3"), std::nullopt);
    EXPECT_EQ(ParseDecimal(""), std::nullopt);
}

TEST(CommandTableTest, HasEveryCommandOfTheTool) {
    for (const char* name : {"decode", "sweep", "pe", "ps", "modules", "symbol", "eval", "disasm", "maps", "scan"}) {
        EXPECT_NE(FindCommand(name), nullptr) << name;
    }
    // A name missing from the table gives nullptr rather than some fallback command.
    EXPECT_EQ(FindCommand("dump"), nullptr);
}

struct ParseCase {
    std::vector<std::string> args;  // command name first
    bool ok;
    std::string errorPart;  // a part of the error message when !ok
};

class ParseCommandTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandTest, AcceptsOrRejects) {
    const ParseCase& c = GetParam();
    const CommandSpec* spec = FindCommand(c.args.front());
    ASSERT_NE(spec, nullptr);
    std::string error;
    // The spec comes from the first argument, and only the words after it are passed to
    // ParseCommand.
    auto parsed = ParseCommand(*spec, {c.args.begin() + 1, c.args.end()}, error);
    EXPECT_EQ(parsed.has_value(), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        // Error messages must be single lines, so the caller can print them as one stderr line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// Together these cases show that a value may follow as a separate word or after '=', and that
// --tokens takes no value. Options may come after positionals, a repeated option is rejected, and
// '--' ends option parsing so '--odd' counts as a positional. For scan, --all and PIDs exclude
// each other.
INSTANTIATE_TEST_SUITE_P(
    Commands, ParseCommandTest,
    ::testing::Values(
        ParseCase{{"decode", "--mode", "64", "48", "8b", "05"}, true, ""},
        ParseCase{{"decode", "--mode=32", "--address", "0x401000", "--tokens", "488b05"}, true, ""},
        ParseCase{{"decode", "--mode", "8", "90"}, false, "--mode must be 16, 32 or 64"},
        ParseCase{{"decode", "90"}, false, "missing --mode"},
        ParseCase{{"decode", "--mode", "64"}, false, "missing HEX"},
        ParseCase{{"decode", "--mode", "64", "--address", "zz", "90"}, false, "--address must be"},
        ParseCase{{"decode", "--mode", "64", "--tokens=1", "90"}, false, "takes no value"},
        ParseCase{{"decode", "--mode", "64", "--mode", "32", "90"}, false, "given twice"},
        ParseCase{{"sweep", "--mode", "16", "file.bin", "--offset", "200", "--length", "64"}, true, ""},
        ParseCase{{"sweep", "--mode", "16", "a", "b"}, false, "unexpected argument 'b'"},
        ParseCase{{"sweep", "--mode", "16", "a", "--length", "0x10"}, false, "--length must be a decimal"},
        ParseCase{{"pe", "exports", "kernel32.dll"}, true, ""},
        ParseCase{{"pe", "symbols", "kernel32.dll"}, false, "sections|exports|imports|entry"},
        ParseCase{{"pe", "entry"}, false, "missing FILE"},
        ParseCase{{"ps"}, true, ""},
        ParseCase{{"ps", "1"}, false, "unexpected argument"},
        ParseCase{{"modules", "1234"}, true, ""},
        ParseCase{{"modules", "0x10"}, false, "PID must be"},
        ParseCase{{"modules", "4294967296"}, false, "PID must be"},
        ParseCase{{"symbol", "1", "7ff6a0001000", "--flags", "3"}, true, ""},
        ParseCase{{"symbol", "1"}, false, "missing ADDRESS"},
        ParseCase{{"eval", "1", "kernel32!Sleep+10"}, true, ""},
        ParseCase{{"eval", "1", "--", "--odd"}, true, ""},
        ParseCase{{"disasm", "1", "--at", "ntdll!NtClose", "--lines", "5"}, true, ""},
        ParseCase{{"disasm", "1", "--lines", "-5"}, false, "--lines must be"},
        ParseCase{{"disasm", "1", "--at"}, false, "--at needs a value"},
        ParseCase{{"maps", "1", "--json"}, false, "unknown option --json"},
        ParseCase{{"scan", "1", "2", "3"}, true, ""},
        ParseCase{{"scan", "--all", "--json"}, true, ""},
        ParseCase{{"scan"}, false, "missing PID"},
        ParseCase{{"scan", "--all", "12"}, false, "not both"}));

// Positionals keep their order around interleaved options. Get with a second argument returns that
// default for an option that is absent, and Has only reports whether the option was given.
TEST(ParseCommandTest, CollectsPositionalsAndOptions) {
    std::string error;
    auto parsed = ParseCommand(*FindCommand("decode"), {"--mode", "64", "48", "--address=10", "8b", "05"}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->positionals, (std::vector<std::string>{"48", "8b", "05"}));
    EXPECT_EQ(parsed->Get("--mode"), "64");
    EXPECT_EQ(parsed->Get("--address"), "10");
    EXPECT_FALSE(parsed->Has("--tokens"));
    EXPECT_EQ(parsed->Get("--base", "0"), "0");
}

}  // namespace
}  // namespace vexilor::cli
