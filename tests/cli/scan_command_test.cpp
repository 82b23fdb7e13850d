// scan on the simulated system: the result tree of one and of several
// processes, "Nothing found", the JSON lines and their escaping, the
// progress line, cancellation and the failures. Built DLLs are mapped into
// simulated processes with some exports patched in memory; every expected
// line below is worked out from the builder's layout (.text at RVA 0x1000,
// exports in the order added).
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/process_commands.h"
#include "process/simulated_system.h"
#include "tests/cli/run_tool.h"
#include "tests/pe/pe_image_builder.h"

namespace vexilor::cli {
namespace {

using test::RunTool;
using test::ToolResult;
using Bytes = std::vector<std::uint8_t>;

// A DLL whose one executable section (at RVA 0x1000) holds 8B FF pairs and
// the given named exports at offsets of that section.
Bytes BuildDll(const std::vector<std::pair<std::string, std::uint32_t>>& exports) {
    // Every call builds the same layout, so the text section sits at RVA 0x1000 and file offset
    // 0x400 whatever exports are added. The two checks below fail the test if either value moves,
    // since Patched and every expected address rely on them.
    test::PeImageBuilder builder(test::PeFormat::Pe32Plus);
    Bytes text(0x100);
    // Even offsets get 0x8B and odd ones 0xFF, so each export placed at an even offset such as
    // 0x10, 0x20 or 0x30 begins with the pair 8B FF.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = i % 2 == 0 ? 0x8B : 0xFF;
    const std::uint32_t section = builder.AddSection(".text", test::kTextCharacteristics, text);
    for (const auto& [name, offset] : exports) builder.AddExport(name, section, offset);
    const test::BuiltImage image = builder.Build();
    EXPECT_EQ(image.Sections[section].VirtualAddress, 0x1000u);
    EXPECT_EQ(image.Sections[section].PointerToRawData, 0x400u);
    return image.Bytes;
}

// The file with an int3 written over the first byte of each given offset
// of the .text section (file offset 0x400 + offset).
Bytes Patched(Bytes file, std::initializer_list<std::uint32_t> textOffsets) {
    // The file is taken by value, so the caller keeps its unpatched copy for the disk. at() throws
    // std::out_of_range rather than writing past the end. For example, offsets {0x10, 0x30} put
    // 0xCC at file bytes 0x410 and 0x430.
    for (std::uint32_t offset : textOffsets) file.at(0x400 + offset) = 0xCC;
    return file;
}

void Load(CSimulatedSystem& system, std::uint32_t pid, const std::u16string& path, std::uint64_t base,
          const Bytes& file, const Bytes& memory) {
    // The memory image and the disk file share one path. Process 1400, loaded with the same bytes
    // in both places, yields no hits, while each patched export yields one. An ASSERT failure here
    // returns from Load only.
    ASSERT_TRUE(system.MapImage(pid, path, base, memory));
    system.AddFile(path, file);
}

// Runs scan with a console of the test's own and an output stream of its
// choice.
ToolResult RunScanWith(const std::vector<std::string>& args, CSystem* system, CommandConsole& console,
                       std::ostream& out) {
    std::string error;
    // Everything after the command name is parsed against the command that the name finds.
    // FindCommand's result is dereferenced as it stands, so args[0] must name a known command.
    const std::vector<std::string> afterName(args.begin() + 1, args.end());
    const std::optional<ParsedCommand> parsed = ParseCommand(*FindCommand(args.at(0)), afterName, error);
    EXPECT_TRUE(parsed) << error;
    // On a parse error the parser's message comes back as err with code -1, and scan never runs.
    if (!parsed) return {-1, "", error};
    std::ostringstream err;
    // This calls RunScan directly so that the test's own console reaches it, which RunTool cannot
    // do. The out field stays empty because the text went to the caller's stream.
    const int code = RunScan(CommandContext{*parsed, out, err, system, &console});
    return {code, "", err.str()};
}

// An output that sets the cancel flag when the first line ends, as a
// Ctrl+C right after the first hit would. It has no buffer, so it sees
// every character as it is written.
class CancelAtFirstLine : public std::streambuf {
public:
    explicit CancelAtFirstLine(CommandConsole& console) : console_(console) {}
    const std::string& str() const { return text_; }
    bool WasInterruptible() const { return wasInterruptible_; }

protected:
    // No put area is ever set, so the stream hands every character to this function one at a time.
    // The first newline is therefore seen the moment it is written.
    int overflow(int c) override {
        // An eof argument is a flush request, not a character. not_eof reports success without
        // storing anything.
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        text_.push_back(static_cast<char>(c));
        // Only the first newline acts; cancelled_ keeps later lines from requesting a cancel
        // again.
        if (c == '\n' && !cancelled_) {
            cancelled_ = true;
            // The flag is read before the request, so it records whether the running scan had
            // taken the interrupt when its first line ended.
            wasInterruptible_ = console_.interruptible.load();
            RequestCancel(console_);
        }
        return c;
    }

private:
    // Held by reference, so this reads and sets the same flags that the scan under test watches.
    CommandConsole& console_;
    std::string text_;
    bool cancelled_ = false;
    bool wasInterruptible_ = false;
};

class ScanCommandTest : public ::testing::Test {
protected:
    // 1200 has Alpha and Gamma of one.dll (offsets 0x10 and 0x30) and Open of two.dll patched,
    // giving 3 hits. 1300 has Beta (0x20) patched, giving 1 hit. 1400 maps one.dll unchanged and
    // has none. An address is base + 0x1000 + offset, e.g. 0x180000000 + 0x1010 = 0x180001010 for
    // Alpha.
    void SetUp() override {
        const Bytes one = BuildDll({{"Alpha", 0x10}, {"Beta", 0x20}, {"Gamma", 0x30}});
        const Bytes two = BuildDll({{"Open", 0x10}});
        system.AddProcess({.Pid = 1200, .ImagePath = u"C:\\Program Files\\App\\app.exe"});
        Load(system, 1200, u"C:\\Windows\\system32\\one.dll", 0x180000000, one, Patched(one, {0x10, 0x30}));
        Load(system, 1200, u"C:\\lib\\two.dll", 0x10000000, two, Patched(two, {0x10}));
        system.AddProcess({.Pid = 1300, .ImagePath = u"C:\\x\\other.exe"});
        // The same file at another base: Beta here lies at 0x7FF800000000 + 0x1020 =
        // 0x7ff800001020.
        Load(system, 1300, u"C:\\Windows\\system32\\one.dll", 0x7FF800000000, one, Patched(one, {0x20}));
        system.AddProcess({.Pid = 1400, .ImagePath = u"C:\\x\\clean.exe"});
        Load(system, 1400, u"C:\\Windows\\system32\\one.dll", 0x180000000, one, one);
    }

    CSimulatedSystem system;
};

// With one process there is no process line: modules start the line, their exports are indented
// two spaces, and the total of 3 counts Alpha, Gamma and Open.
TEST_F(ScanCommandTest, OneProcessListsModulesAtTheTopLevel) {
    ToolResult run = RunTool({"scan", "1200"}, &system);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "C:\\Windows\\system32\\one.dll\n"
              "  Alpha\n"
              "  Gamma\n"
              "C:\\lib\\two.dll\n"
              "  Open\n"
              "3 hook(s) found\n");
    // Every process handle the scan opened has been closed by the time it returns.
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
}

// With several processes, each process that has hits gets its own line, with its modules two
// spaces in and its exports four. 1400 has no hits and so no line, and the total is 3 + 1 = 4.
TEST_F(ScanCommandTest, SeveralProcessesGetAProcessLevelEachWithTheirOwnModuleItems) {
    const std::string bothInOrder =
        "C:\\Program Files\\App\\app.exe\n"
        "  C:\\Windows\\system32\\one.dll\n"
        "    Alpha\n"
        "    Gamma\n"
        "  C:\\lib\\two.dll\n"
        "    Open\n"
        "C:\\x\\other.exe\n"
        "  C:\\Windows\\system32\\one.dll\n"
        "    Beta\n"
        "4 hook(s) found\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"scan", "--all"}, bothInOrder},
        {{"scan", "1200", "1300", "1400"}, bothInOrder},
        // Processes in the order given; each one once.
        {{"scan", "1300", "1200", "1300"},
         "C:\\x\\other.exe\n"
         "  C:\\Windows\\system32\\one.dll\n"
         "    Beta\n"
         "C:\\Program Files\\App\\app.exe\n"
         "  C:\\Windows\\system32\\one.dll\n"
         "    Alpha\n"
         "    Gamma\n"
         "  C:\\lib\\two.dll\n"
         "    Open\n"
         "4 hook(s) found\n"},
        {{"scan", "1300"},
         "C:\\Windows\\system32\\one.dll\n"
         "  Beta\n"
         "1 hook(s) found\n"},
    };
    for (const auto& c : cases) {
        ToolResult run = RunTool(c.args, &system);
        // The second argument labels the failing case.
        EXPECT_EQ(run.code, 0) << c.args[1];
        EXPECT_EQ(run.err, "") << c.args[1];
        EXPECT_EQ(run.out, c.out) << c.args[1];
    }
}

// Naming 1400 twice still gives a single Nothing found line.
TEST_F(ScanCommandTest, NothingFoundIsFollowedByTheCount) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scan", "1400"}, std::vector<std::string>{"scan", "1400", "1400"}}) {
        ToolResult run = RunTool(args, &system);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "Nothing found\n0 hook(s) found\n");
    }
    // In JSON form a process with no hits prints nothing at all, not even the count.
    ToolResult json = RunTool({"scan", "1400", "--json"}, &system);
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.out, "") << "the JSON form has one line per hit and nothing else";
}

// Each line carries the pid, process, module, export and address, the address in lowercase hex
// with a 0x prefix, as in 0x7ff800001020 for Beta in 1300.
TEST_F(ScanCommandTest, JsonGivesOneObjectPerHitInTheOrderFound) {
    ToolResult run = RunTool({"scan", "--all", "--json"}, &system);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              R"({"pid":1200,"process":"C:\\Program Files\\App\\app.exe","module":"C:\\Windows\\system32\\one.dll","export":"Alpha","address":"0x180001010"})"
              "\n"
              R"({"pid":1200,"process":"C:\\Program Files\\App\\app.exe","module":"C:\\Windows\\system32\\one.dll","export":"Gamma","address":"0x180001030"})"
              "\n"
              R"({"pid":1200,"process":"C:\\Program Files\\App\\app.exe","module":"C:\\lib\\two.dll","export":"Open","address":"0x10001010"})"
              "\n"
              R"({"pid":1300,"process":"C:\\x\\other.exe","module":"C:\\Windows\\system32\\one.dll","export":"Beta","address":"0x7ff800001020"})"
              "\n");
}

TEST(ScanCommandEscapingTest, JsonEscapesQuotesBackslashesAndControlsAndKeepsUtf8) {
    CSimulatedSystem system;
    // Names a crafted file or a strange path may carry. The simulated ANSI
    // code page is ISO 8859-1: the byte E9 is U+00E9.
    system.AddProcess({.Pid = 7, .ImagePath = u"C:\\a \"b\"\\c\td\u00e9\U0001F600\xD800.exe"});
    // The export name holds a quote, a backslash, a newline, the controls 0x01 and 0x1F, DEL
    // (0x7F) and the ANSI byte E9.
    const Bytes dll = BuildDll({{"Q\"\\\n\x01\x1f\x7f\xe9", 0x10}});
    Load(system, 7, u"C:\\m\\\u00fc\\n.dll", 0x10000000, dll, Patched(dll, {0x10}));
    ToolResult run = RunTool({"scan", "7", "--json"}, &system);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out,
              "{\"pid\":7,"
              "\"process\":\"C:\\\\a \\\"b\\\"\\\\c\\td\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD.exe\","
              "\"module\":\"C:\\\\m\\\\\xC3\xBC\\\\n.dll\","
              "\"export\":\"Q\\\"\\\\\\n\\u0001\\u001f\x7f\xC3\xA9\","
              "\"address\":\"0x10001010\"}\n");
    // The text form shows the same names as UTF-8.
    ToolResult text = RunTool({"scan", "7"}, &system);
    // rfind from position 0 is a starts-with test: the module line, then the export line beginning
    // with Q.
    EXPECT_EQ(text.out.rfind("C:\\m\\\xC3\xBC\\n.dll\n  Q", 0), 0u) << text.out;
    EXPECT_TRUE(text.out.ends_with("\xC3\xA9\n1 hook(s) found\n")) << text.out;
}

// The buffer requests the cancel as the first line ends. In text form that line is the first
// heading, yet Alpha still follows while Gamma, the next export of the same module, does not. In
// JSON form the first line is Beta's hit from 1300, and nothing from 1200 appears. Text form still
// ends with the count, and every case exits 1.
TEST_F(ScanCommandTest, ACancelKeepsTheHitsSoFarAndFails) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"scan", "1200"}, "C:\\Windows\\system32\\one.dll\n  Alpha\n1 hook(s) found\n"},
        {{"scan", "--all"},
         "C:\\Program Files\\App\\app.exe\n  C:\\Windows\\system32\\one.dll\n    Alpha\n1 hook(s) found\n"},
        {{"scan", "1300", "1200", "--json"},
         R"({"pid":1300,"process":"C:\\x\\other.exe","module":"C:\\Windows\\system32\\one.dll","export":"Beta","address":"0x7ff800001020"})"
         "\n"},
    };
    for (const auto& c : cases) {
        CommandConsole console;
        CancelAtFirstLine buffer(console);
        std::ostream out(&buffer);
        // The returned out field is empty here, so the text is read from the buffer.
        ToolResult run = RunScanWith(c.args, &system, console, out);
        EXPECT_EQ(run.code, 1) << c.args[1];
        EXPECT_EQ(buffer.str(), c.out) << c.args[1];
        EXPECT_EQ(run.err, "vexilor-cli: scan: cancelled\n");
        EXPECT_TRUE(buffer.WasInterruptible()) << "a running scan takes the interrupt";
        EXPECT_FALSE(console.interruptible) << "and no longer once it has ended";
    }
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
}

// With a cancel already set when scan starts, no hit from 1200 or 1300 is reported. The text form
// still ends with Nothing found and the count, and the exit code is 1.
TEST_F(ScanCommandTest, ACancelBeforeTheScanFindsNothing) {
    CommandConsole console;
    console.cancel = true;
    std::ostringstream out;
    ToolResult run = RunScanWith({"scan", "1200", "1300"}, &system, console, out);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(out.str(), "Nothing found\n0 hook(s) found\n");
    EXPECT_EQ(run.err, "vexilor-cli: scan: cancelled\n");
}

// RequestCancel takes the interrupt only while a scan has marked itself interruptible, and only
// once; otherwise it returns false and leaves cancel as it was.
TEST(ScanCommandConsoleTest, AnInterruptIsTakenOnlyByARunningScanAndOnlyOnce) {
    CommandConsole console;
    EXPECT_FALSE(RequestCancel(console)) << "nothing runs: the interrupt ends the program";
    EXPECT_FALSE(console.cancel);
    console.interruptible = true;
    EXPECT_TRUE(RequestCancel(console));
    EXPECT_TRUE(console.cancel);
    EXPECT_FALSE(RequestCancel(console)) << "a second interrupt ends the program";
}

// 1500 grants no access rights and 1600 has no modules mapped. Both fail with the same message as
// the unknown pid 9999, while hits from the other processes are still printed, and the exit code
// becomes 1.
TEST_F(ScanCommandTest, AProcessThatCannotBeScannedFailsButTheOthersAreScanned) {
    system.AddProcess({.Pid = 1500, .ImagePath = u"C:\\locked.exe", .GrantedAccess = 0});
    system.AddProcess({.Pid = 1600, .ImagePath = u"C:\\empty.exe"});
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"scan", "9999"}, "Nothing found\n0 hook(s) found\n", "vexilor-cli: cannot scan process 9999\n"},
        {{"scan", "1500", "1300", "1600"},
         "C:\\x\\other.exe\n  C:\\Windows\\system32\\one.dll\n    Beta\n1 hook(s) found\n",
         "vexilor-cli: cannot scan process 1500\nvexilor-cli: cannot scan process 1600\n"},
        {{"scan", "1600", "--json"}, "", "vexilor-cli: cannot scan process 1600\n"},
    };
    for (const auto& c : cases) {
        ToolResult run = RunTool(c.args, &system);
        EXPECT_EQ(run.code, 1) << c.args[1];
        EXPECT_EQ(run.out, c.out) << c.args[1];
        EXPECT_EQ(run.err, c.err) << c.args[1];
    }
    // A scan of all processes passes over those it cannot examine.
    ToolResult all = RunTool({"scan", "--all", "--json"}, &system);
    // --all passes over 1500 and 1600 with no error lines and exits 0.
    EXPECT_EQ(all.code, 0);
    EXPECT_EQ(all.err, "");

    // When the process list itself cannot be taken, --all prints the empty result and the count,
    // reports the failure and exits 1.
    system.SetProcessSnapshotFails(true);
    ToolResult unlisted = RunTool({"scan", "--all"}, &system);
    EXPECT_EQ(unlisted.code, 1);
    EXPECT_EQ(unlisted.out, "Nothing found\n0 hook(s) found\n");
    EXPECT_EQ(unlisted.err, "vexilor-cli: scan: cannot list the processes\n");
}

TEST(ScanCommandProgressTest, ShowsEachTextOnOneLineAndErasesItBeforeEachHit) {
    CSimulatedSystem system;
    system.AddProcess({.Pid = 5, .ImagePath = u"C:\\app\\app.exe"});
    const Bytes dll = BuildDll({{"F", 0x10}});
    Load(system, 5, u"C:\\lib\\first-module.dll", 0x10000000, dll, dll);
    Load(system, 5, u"C:\\lib\\b.dll", 0x20000000, dll, Patched(dll, {0x10}));
    CommandConsole console;
    std::ostringstream progress;
    // Each progress text is the 17 columns of "0 hook[s] found. ", then the exe's file name, a bar
    // and the module's file name. That gives 17 + 8 + 16 = 41 columns for first-module.dll and 17
    // + 8 + 5 = 30 for b.dll, hence the 11 padding spaces. Erasing writes \r, as many spaces as
    // the last text and \r again.
    console.progress = &progress;
    std::ostringstream out;
    ToolResult run = RunScanWith({"scan", "5"}, &system, console, out);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(out.str(), "C:\\lib\\b.dll\n  F\n1 hook(s) found\n");
    EXPECT_EQ(run.err, "");
    // 41 columns, then 30 padded to 41, erased (30) before the hit, then 30
    // erased at the end.
    EXPECT_EQ(progress.str(), "\r0 hook[s] found. app.exe|first-module.dll"
                              "\r0 hook[s] found. app.exe|b.dll" + std::string(11, ' ') +
                                  "\r" + std::string(30, ' ') + "\r"
                                  "\r1 hook[s] found. app.exe|b.dll"
                                  "\r" + std::string(30, ' ') + "\r");
}

// Without a system object, scan writes nothing to out, reports that it needs Windows and exits 1.
TEST(ScanCommandWithoutSystemTest, NeedsWindows) {
    ToolResult run = RunTool({"scan", "--all"}, nullptr);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vexilor-cli: scan: needs Windows\n");
}

}  // namespace
}  // namespace vexilor::cli
