// The address-expression language: numbers, names, precedence and
// associativity, the messages and their length, the parser's stack limit,
// the resolver's view of names, evaluation through the symbol manager on
// the simulated system, the replay of the fuzz corpus, and the check that
// the checked-in parser is what its grammar generates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/expression_checks.h"
#include "process/simulated_system.h"
#include "symbols/expression.h"
#include "symbols/memory_dumper.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor {
namespace {

// kUntouched is the sentinel that failing cases expect to survive, which shows that a failed
// evaluation does not write the value.
constexpr std::uint64_t kAllOnes = UINT64_MAX;
constexpr std::uint64_t kUntouched = 0xDEADBEEFDEADBEEFull;

// These are the addresses the fake resolver returns; the arithmetic cases below are checked
// against them.
constexpr std::uint64_t kFakeKernel32 = 0x76000000;
constexpr std::uint64_t kFakeSleep = 0x76001100;
constexpr std::uint64_t kFakeOperatorPlus = 0x76002000;
constexpr std::uint64_t kFakeGdi32 = 0x75000000;
constexpr std::uint64_t kFakeEntry = 0x401010;
constexpr std::uint64_t kFakeSpaced = 0x12340000;

// One call the evaluator made to the resolver.
struct ResolverCall {
    // Kept apart from module so that a null pointer can be told from an empty, non-null module
    // part.
    bool moduleIsNull = false;
    std::string module;
    // The lengths are stored exactly as passed, because the evaluator hands each part over as a
    // pointer plus a length.
    int moduleLength = 0;
    std::string name;
    int nameLength = 0;
};

// Reaches the resolver through its void* data argument, so a test can inspect every call in order.
struct FakeNames {
    std::vector<ResolverCall> calls;
};

// Knows a few names, exactly as written: kernel32, kernel32!Sleep,
// kernel32!operator+, gdi32, @$ExeEntry and "my module!a b".
int ResolveFake(std::uint64_t* address, void* data, const char* module, int moduleLength, const char* name,
                int nameLength) {
    auto& names = *static_cast<FakeNames*>(data);
    ResolverCall call;
    call.moduleIsNull = module == nullptr;
    call.moduleLength = moduleLength;
    call.nameLength = nameLength;
    // module is read only when it is non-null. A null module therefore records an empty string and
    // matches the table's entries whose module is empty.
    if (module) call.module.assign(module, static_cast<std::size_t>(moduleLength));
    call.name.assign(name, static_cast<std::size_t>(nameLength));
    names.calls.push_back(call);
    struct Known {
        const char* module;
        const char* name;
        std::uint64_t address;
    };
    // Matching is exact and case-sensitive, so kernel32!sleep fails here. The symbol-manager tests
    // further down accept module names in any case.
    static const Known known[] = {
        {"", "kernel32", kFakeKernel32},        {"kernel32", "Sleep", kFakeSleep},
        {"kernel32", "operator+", kFakeOperatorPlus}, {"", "gdi32", kFakeGdi32},
        {"", "@$ExeEntry", kFakeEntry},         {"my module", "a b", kFakeSpaced},
    };
    for (const Known& k : known) {
        if (call.module == k.module && call.name == k.name) {
            *address = k.address;
            return 1;
        }
    }
    // A return of 0 is what makes the evaluator report "Unknown sym".
    return 0;
}

struct Outcome {
    bool ok = false;
    // These defaults differ from any success result, so a test catches an evaluator that leaves
    // the message stale on success or writes the value on failure.
    std::uint64_t value = kUntouched;
    std::string message = "stale";
};

// names may be null. A local FakeNames then takes the calls, so the resolver always has somewhere
// to log them.
Outcome Evaluate(const std::string& text, FakeNames* names = nullptr) {
    FakeNames unused;
    Outcome outcome;
    outcome.ok = EvaluateExpression(outcome.value, outcome.message, text.c_str(), ResolveFake,
                                    names ? names : &unused);
    return outcome;
}

struct ValueCase {
    std::string text;
    std::uint64_t value;
};

TEST(ExpressionTest, EvaluatesNumbersNamesAndOperators) {
    // Worked examples: 0n10+10 is decimal 10 plus hex 0x10, which is 26. 1-2*3 is 1-6, which wraps
    // to 2^64-5, kAllOnes - 4. "gdi32"*2 is 0x75000000*2 = 0xEA000000.
    const std::vector<ValueCase> cases = {
        // Numbers are hexadecimal, with an optional 0x and h; 0n is decimal.
        {"0x401000", 0x401000},
        {"401000", 0x401000},
        {"401000h", 0x401000},
        {"0x401000h", 0x401000},
        {"0X401000H", 0x401000},
        {"10", 0x10},
        {"10h", 0x10},
        {"0n10", 10},
        {"0N10", 10},
        {"0n10+10", 26},
        {"0ABCD", 0xABCD},
        {"0abcd", 0xABCD},
        // Blank texts are 0.
        {"", 0},
        {" \t\r\n ", 0},
        // Precedence and left associativity; arithmetic wraps.
        {"8-2-1", 5},
        {"16/4/2", 2},
        {"0n16/0n4/0n2", 2},
        {"0n100/0n7*0n7", 98},
        {"1+2*3", 7},
        {"2*3+1", 7},
        {"10-4/2", 0xE},
        {"1-2*3", kAllOnes - 4},
        {"0-1", kAllOnes},
        {"(1+2)*3", 9},
        {"1 + ( 2 * ( 3 + 4 ) ) / 2", 8},
        // Values too large for 64 bits saturate to all ones.
        {"0ffffffffffffffff", kAllOnes},
        {"10000000000000000", kAllOnes},
        {"0x1ffffffffffffffff", kAllOnes},
        {"0x1ffffffffffffffffh+1", 0},
        {"0n18446744073709551614", kAllOnes - 1},
        {"0n18446744073709551615", kAllOnes},
        {"0n18446744073709551616", kAllOnes},
        {"0n99999999999999999999", kAllOnes},
        // Names.
        {"kernel32", kFakeKernel32},
        {"kernel32!Sleep", kFakeSleep},
        {"kernel32!Sleep+10", kFakeSleep + 0x10},
        {"@$ExeEntry", kFakeEntry},
        {"gdi32+0x10", kFakeGdi32 + 0x10},
        {" gdi32 + 0x10 ", kFakeGdi32 + 0x10},
        {"(gdi32)", kFakeGdi32},
        {"!gdi32", kFakeGdi32},
        {"kernel32!Sleep-kernel32", 0x1100},
        // Quoted names keep operators and blanks; the closing quote may be missing.
        {"\"kernel32!operator+\"", kFakeOperatorPlus},
        {"\"kernel32!operator+\"+1", kFakeOperatorPlus + 1},
        {"\"my module!a b\"", kFakeSpaced},
        {"\"gdi32\"*2", 0xEA000000},
        {"\"kernel32!Sleep", kFakeSleep},
        {"1+\"kernel32!Sleep", kFakeSleep + 1},
    };
    // Each case must succeed, give the listed value and clear the message to empty.
    for (const ValueCase& c : cases) {
        const Outcome outcome = Evaluate(c.text);
        EXPECT_TRUE(outcome.ok) << c.text << ": " << outcome.message;
        EXPECT_EQ(outcome.value, c.value) << c.text;
        EXPECT_EQ(outcome.message, "") << c.text;
    }
}

struct MessageCase {
    std::string text;
    std::string message;
};

TEST(ExpressionTest, FailsWithTheLanguagesMessagesAndLeavesTheValue) {
    // Covers syntax errors, division by zero and name errors. For example, an unquoted name stops
    // at the +, so kernel32!operator+ is reported as the unknown name kernel32!operator.
    const std::vector<MessageCase> cases = {
        // The h after a decimal number is a name after a complete operand.
        {"0n10h", "syntax error"},
        // 0n without a digit: the 0 is a stray character.
        {"0nx", "syntax error"},
        {"0n", "syntax error"},
        {"1 0n", "syntax error"},
        {"0x", "syntax error"},
        {"( )", "syntax error"},
        {"()", "syntax error"},
        {"-1", "syntax error"},
        {"*2", "syntax error"},
        {"1+", "syntax error"},
        {"1 2", "syntax error"},
        {"(1", "syntax error"},
        {"1)", "syntax error"},
        {"5/0", "division by zero"},
        {"0/0", "division by zero"},
        {"5/(3-3)", "division by zero"},
        {"a!b!c", "Second '!' found"},
        {"\"a!b!c\"", "Second '!' found"},
        // An empty name part fails without a message.
        {"kernel32!", ""},
        {"\"kernel32!\"", ""},
        {"\"\"", ""},
        {"!", ""},
        {"1+kernel32!", ""},
        // Unknown names where an operand is expected keep their message ...
        {"ABCD", "Unknown sym: ABCD"},
        {"foo", "Unknown sym: foo"},
        {"kernel32!Foo", "Unknown sym: kernel32!Foo"},
        {"kernel32!sleep", "Unknown sym: kernel32!sleep"},
        {"1+foo", "Unknown sym: foo"},
        {"gdi\"32", "Unknown sym: gdi\"32"},
        {"kernel32!operator+", "Unknown sym: kernel32!operator"},
        {"\"kernel32!Sleep+10", "Unknown sym: kernel32!Sleep+10"},
        // ... and after a complete operand become a syntax error.
        {"1 foo", "syntax error"},
        {"gdi32 a!b!c", "syntax error"},
        {"gdi32 kernel32!", "syntax error"},
    };
    for (const MessageCase& c : cases) {
        const Outcome outcome = Evaluate(c.text);
        EXPECT_FALSE(outcome.ok) << c.text;
        EXPECT_EQ(outcome.message, c.message) << c.text;
        // Every failure leaves the value at the sentinel.
        EXPECT_EQ(outcome.value, kUntouched) << c.text;
    }
}

TEST(ExpressionTest, MessagesAreCutTo99Characters) {
    // 99 characters minus the 13-character prefix leave 86 for the name. E.g. 85 m's followed by
    // !Sleep keeps the 85 m's and the !, exactly 86 characters.
    const std::string prefix = "Unknown sym: ";  // 13 characters, leaving 86
    const std::vector<MessageCase> cases = {
        {std::string(86, 'x'), prefix + std::string(86, 'x')},
        {std::string(87, 'x'), prefix + std::string(86, 'x')},
        {std::string(300, 'x'), prefix + std::string(86, 'x')},
        {std::string(50, 'm') + "!" + std::string(60, 'n'), prefix + std::string(50, 'm') + "!" + std::string(35, 'n')},
        {std::string(85, 'm') + "!Sleep", prefix + std::string(85, 'm') + "!"},
        {std::string(86, 'm') + "!Sleep", prefix + std::string(86, 'm')},
        {std::string(90, 'm') + "!Sleep", prefix + std::string(86, 'm')},
    };
    for (const MessageCase& c : cases) {
        const Outcome outcome = Evaluate(c.text);
        EXPECT_FALSE(outcome.ok) << c.text;
        EXPECT_EQ(outcome.message, c.message) << c.text;
        EXPECT_LE(outcome.message.size(), 99u) << c.text;
    }
}

struct CallsCase {
    std::string text;
    std::vector<ResolverCall> calls;
};

TEST(ExpressionTest, ResolverGetsTheModuleAndNameParts) {
    // Bare names, and names after a leading !, reach the resolver with a null module and length 0.
    // An empty name part, a second ! or a plain number makes no call at all. In 0n10h the name h
    // is looked up even though the text ends as a syntax error.
    const std::vector<CallsCase> cases = {
        {"gdi32", {{true, "", 0, "gdi32", 5}}},
        {"!gdi32", {{true, "", 0, "gdi32", 5}}},
        {"kernel32!Sleep+1", {{false, "kernel32", 8, "Sleep", 5}}},
        {"gdi32*kernel32!Sleep", {{true, "", 0, "gdi32", 5}, {false, "kernel32", 8, "Sleep", 5}}},
        {"\"a b!c d\"", {{false, "a b", 3, "c d", 3}}},
        {"0n10h", {{true, "", 0, "h", 1}}},
        {"kernel32!", {}},
        {"a!b!c", {}},
        {"\"\"", {}},
        {"0x10", {}},
    };
    for (const CallsCase& c : cases) {
        FakeNames names;
        Evaluate(c.text, &names);
        // ASSERT ends the test on a count mismatch, so the loop below never indexes past the
        // recorded calls.
        ASSERT_EQ(names.calls.size(), c.calls.size()) << c.text;
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            const ResolverCall& got = names.calls[i];
            const ResolverCall& want = c.calls[i];
            EXPECT_EQ(got.moduleIsNull, want.moduleIsNull) << c.text << " call " << i;
            EXPECT_EQ(got.module, want.module) << c.text << " call " << i;
            EXPECT_EQ(got.moduleLength, want.moduleLength) << c.text << " call " << i;
            EXPECT_EQ(got.name, want.name) << c.text << " call " << i;
            EXPECT_EQ(got.nameLength, want.nameLength) << c.text << " call " << i;
        }
    }
}

// With no resolver every name is unknown, while pure arithmetic still succeeds and clears the
// message.
TEST(ExpressionTest, NullResolverResolvesNoName) {
    std::uint64_t value = kUntouched;
    std::string message;
    EXPECT_FALSE(EvaluateExpression(value, message, "gdi32+1", nullptr, nullptr));
    EXPECT_EQ(message, "Unknown sym: gdi32");
    EXPECT_EQ(value, kUntouched);
    EXPECT_TRUE(EvaluateExpression(value, message, "0n5*2", nullptr, nullptr));
    EXPECT_EQ(value, 10u);
    EXPECT_EQ(message, "");
}

// E.g. Nested(2) is ((1)).
std::string Nested(std::size_t depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
}

TEST(ExpressionTest, ParserStackGrowsTo10000EntriesAndNoFurther) {
    // At its deepest, N parentheses around 1 hold the start state, N open
    // parentheses, the inner operand and the first closing parenthesis: N + 3
    // entries. The stack starts with 200 entries and doubles (400, ... 6400,
    // then 10000); it grows when a push fills it, and a full stack of 10000
    // cannot grow. So 9999 entries, N = 9996, is the deepest that evaluates;
    // N = 197 is the first that needs the stack to grow.
    struct DepthCase {
        std::size_t depth;
        bool ok;
    };
    // 196 fits the initial 200 entries without filling them. 197, 397 and 6397 are depths where a
    // push fills 200, 400 and 6400 entries, and the depth after each is checked as well. 9996 and
    // 9997 sit at the 10000 cap.
    const std::vector<DepthCase> cases = {
        {196, true}, {197, true}, {198, true}, {397, true}, {398, true}, {6397, true}, {6398, true},
        {9996, true}, {9997, false}, {10000, false}, {50000, false},
    };
    for (const DepthCase& c : cases) {
        const Outcome outcome = Evaluate(Nested(c.depth));
        EXPECT_EQ(outcome.ok, c.ok) << c.depth;
        EXPECT_EQ(outcome.message, c.ok ? "" : "memory exhausted") << c.depth;
        // On overflow the message is "memory exhausted" and the value stays untouched.
        EXPECT_EQ(outcome.value, c.ok ? 1 : kUntouched) << c.depth;
    }
}

TEST(ExpressionTest, LeftAssociativeChainsNeedNoStack) {
    // Each + is reduced as soon as the next one arrives, so 0x10000 operands
    // never hold more than a few entries.
    std::string text = "1";
    // 0xFFFF additions after the first 1 give 0x10000.
    for (int i = 1; i < 0x10000; ++i) text += "+1";
    const Outcome outcome = Evaluate(text);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.value, 0x10000u);
}

// ---- Through the symbol manager, on the simulated system ----

constexpr std::uint32_t kPid = 100;
// These bases equal the fake resolver's kernel32 and gdi32 addresses, so both parts of the file
// use the same layout.
constexpr std::uint64_t kAppBase = 0x400000;
constexpr std::uint64_t kKernelBase = 0x76000000;
constexpr std::uint64_t kGdiBase = 0x75000000;
const std::u16string kAppPath = u"C:\\Apps\\Target.EXE";
const std::u16string kKernelPath = u"C:\\Windows\\system32\\KERNEL32.DLL";
const std::u16string kGdiPath = u"C:\\Windows\\system32\\gdi32.dll";

// A PE32+ image with a 0x1000-byte .text. The entry point and each export are offsets inside that
// section.
test::BuiltImage BuildImage(std::uint32_t entryOffset,
                            const std::vector<std::pair<const char*, std::uint32_t>>& exports) {
    test::PeImageBuilder b(test::PeFormat::Pe32Plus);
    const auto text = b.AddSection(".text", test::kTextCharacteristics, std::vector<std::uint8_t>(0x1000, 0xCC));
    b.SetEntryPointIn(text, entryOffset);
    for (const auto& [name, offset] : exports) b.AddExport(name, text, offset);
    return b.Build();
}

// Maps three images into one simulated process and also registers each one as a file, because the
// symbol manager loads module files to build its table.
struct SymbolFixture {
    CSimulatedSystem system;
    test::BuiltImage app = BuildImage(0x10, {});
    test::BuiltImage kernel = BuildImage(0x20, {{"Sleep", 0x100}, {"SleepEx", 0x200}});
    test::BuiltImage gdi = BuildImage(0x40, {{"BitBlt", 0x80}});

    SymbolFixture() {
        CSimulatedSystem::Process process;
        process.Pid = kPid;
        process.ImagePath = kAppPath;
        system.AddProcess(process);
        Map(kAppPath, kAppBase, app);
        Map(kKernelPath, kKernelBase, kernel);
        Map(kGdiPath, kGdiBase, gdi);
    }

    // ASSERT inside a void helper returns only from Map, so the constructor carries on after a
    // failed mapping.
    void Map(const std::u16string& path, std::uint64_t base, const test::BuiltImage& image) {
        ASSERT_TRUE(system.MapImage(kPid, path, base, image.Bytes));
        system.AddFile(path, image.Bytes);
    }
};

// Sections.at(0) is the .text that BuildImage adds first.
std::uint64_t TextAt(std::uint64_t base, const test::BuiltImage& image, std::uint32_t offset) {
    return base + image.Sections.at(0).VirtualAddress + offset;
}

TEST(ExpressionAddressTest, ResolvesNamesThroughTheSymbolManager) {
    SymbolFixture f;
    CMemoryDumper dumper(f.system);
    ASSERT_TRUE(dumper.Attach(kPid));
    const std::uint64_t sleep = TextAt(kKernelBase, f.kernel, 0x100);
    // Extra cases: kernel32!@$ExeEntry gives kernel32's own entry, and target matches the main
    // image's base name without its .EXE.
    const std::vector<ValueCase> values = {
        // The go-to dialog's examples.
        {"0x401000", 0x401000},
        {"kernel32!Sleep", sleep},
        {"@$ExeEntry", TextAt(kAppBase, f.app, 0x10)},
        {"gdi32+0x10", kGdiBase + 0x10},
        // Module names ignore case and may carry the extension.
        {"KERNEL32.DLL!Sleep+10", sleep + 0x10},
        {"Kernel32!SleepEx-kernel32!Sleep", 0x100},
        {"@$exentry", TextAt(kAppBase, f.app, 0x10)},
        {"kernel32!@$ExeEntry", TextAt(kKernelBase, f.kernel, 0x20)},
        {"target", kAppBase},
        {"kernel32-gdi32", kKernelBase - kGdiBase},
    };
    for (const ValueCase& c : values) {
        std::uint64_t value = kUntouched;
        std::string message = "stale";
        EXPECT_TRUE(EvaluateAddressExpression(value, message, c.text.c_str(), &dumper)) << c.text << ": " << message;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(message, "") << c.text;
    }
    const std::vector<MessageCase> failures = {
        {"kernel32!sleep", "Unknown sym: kernel32!sleep"},  // export names keep their case
        {"kernel!Sleep", "Unknown sym: kernel!Sleep"},
        {"Sleep", "Unknown sym: Sleep"},  // a bare name is a module
        {"gdi32!", ""},
    };
    for (const MessageCase& c : failures) {
        std::uint64_t value = kUntouched;
        std::string message;
        EXPECT_FALSE(EvaluateAddressExpression(value, message, c.text.c_str(), &dumper)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(value, kUntouched) << c.text;
    }
}

// A null dumper and an unattached one both behave like the null resolver: names fail and
// arithmetic succeeds.
TEST(ExpressionAddressTest, NoNameResolvesWithoutADumperOrAProcess) {
    SymbolFixture f;
    CMemoryDumper closed(f.system);
    const CMemoryDumper* const dumpers[] = {nullptr, &closed};
    for (const CMemoryDumper* dumper : dumpers) {
        std::uint64_t value = kUntouched;
        std::string message;
        EXPECT_FALSE(EvaluateAddressExpression(value, message, "gdi32+1", dumper));
        EXPECT_EQ(message, "Unknown sym: gdi32");
        EXPECT_EQ(value, kUntouched);
        EXPECT_TRUE(EvaluateAddressExpression(value, message, "0n7*2", dumper));
        EXPECT_EQ(value, 14u);
    }
}

// ---- The fuzz corpus and the generated parser ----

std::string ReadFile(const std::filesystem::path& path) {
    // A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExpressionCorpusTest, FuzzCorpusKeepsEveryProperty) {
    // The corpus is read from the source tree.
    const std::filesystem::path folder =
        std::filesystem::path(VEXILOR_SOURCE_DIR) / "fuzz" / "corpus" / "expression";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Sorted so that failures are reported in a stable order.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        const std::string bytes = ReadFile(file);
        EXPECT_EQ(fuzz::CheckExpression(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << file.filename();
    }
    // Also keeps an emptied corpus from passing with nothing checked.
    EXPECT_GE(files.size(), 8u) << "the seed corpus";
}

TEST(ExpressionCorpusTest, ChecksCatchABrokenProperty) {
    // The checks themselves: a name the fuzz resolver knows, in any case.
    const std::string known = "KERNEL32!Sleep+gdi32";
    EXPECT_EQ(fuzz::CheckExpression(reinterpret_cast<const std::uint8_t*>(known.data()), known.size()), "");
    std::uint64_t value = 0;
    fuzz::ExpressionResolverLog log;
    // A non-null module of length 0 differs from the null module the evaluator passes for bare
    // names. The fuzz resolver returns 0 and records a violation.
    EXPECT_EQ(fuzz::ResolveFuzzName(&value, &log, "x", 0, "gdi32", 5), 0);
    EXPECT_NE(log.Violation, "");
}

TEST(ExpressionParserTest, CheckedInParserIsWhatTheGrammarGenerates) {
#ifdef _WIN32
    GTEST_SKIP() << "Bison and scripts/regenerate-parser run in the native build";
#else
    // Skips rather than fails where bison is absent.
    if (std::system("bison --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bison is not installed";
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the created
    // folder.
    char pattern[] = "/tmp/vexilor-parser-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path temporary = pattern;
    const std::filesystem::path source = VEXILOR_SOURCE_DIR;
    // Both paths are single-quoted for the shell so that spaces in them survive.
    const std::string command =
        "'" + (source / "scripts" / "regenerate-parser").string() + "' '" + temporary.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"expression_parser.cpp", "expression_parser.h"}) {
        const std::string generated = ReadFile(temporary / name);
        const std::string checkedIn = ReadFile(source / "symbols" / name);
        EXPECT_FALSE(generated.empty()) << name;
        // A byte-for-byte compare. EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing
        // both whole files.
        EXPECT_TRUE(generated == checkedIn)
            << "symbols/" << name << " differs from what symbols/expression_parser.y generates: "
            << "run scripts/regenerate-parser and check in its output";
    }
    // Still runs after failed expectations, because EXPECT does not return.
    std::filesystem::remove_all(temporary);
#endif
}

}  // namespace
}  // namespace vexilor
