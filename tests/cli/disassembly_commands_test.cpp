// decode and sweep: byte spellings, defaults, the listing's "???" lines, and
// the errors of both commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/run_tool.h"

namespace vexilor::cli {
namespace {

using test::RunTool;
using test::ToolResult;

// This is the error shape shared by decode and sweep: the given exit code, nothing on stdout, and
// stderr starting with 'vexilor-cli: ' with its only newline at the end.
void ExpectOneErrorLine(const ToolResult& run, int code, const std::string& context) {
    EXPECT_EQ(run.code, code) << context;
    EXPECT_EQ(run.out, "") << context;
    EXPECT_EQ(run.err.rfind("vexilor-cli: ", 0), 0u) << context << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << context << ": " << run.err;
}

// A file in the temporary folder, removed at the end of the test.
class TempFile {
public:
    // Binary mode writes the bytes unchanged, and the stream closes at the end of the constructor,
    // before any test reads the file.
    TempFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
        : path(std::filesystem::temp_directory_path() / name) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The error_code overload of remove does not throw, so a file that is already gone cannot make
    // the destructor throw.
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::string Name() const { return path.string(); }

private:
    std::filesystem::path path;
};

TEST(DecodeCommandTest, BytesMaySeparateOrRunTogether) {
    // The operand is RIP-relative: 0x7ff6a0001000 + 7 (the instruction length) + 0x10 =
    // 0x7ff6a0001017.
    const std::string expected = "000007FF6A0001000:    mov rax, qword [000007ff6a0001017h]\n";
    // All three spellings give the same seven bytes, so byte words may be split, joined or mixed,
    // and written in either case.
    const std::vector<std::vector<std::string>> spellings = {
        {"48", "8b", "05", "10", "00", "00", "00"},
        {"488b0510000000"},
        {"488B05", "10", "000000"},
    };
    for (const std::vector<std::string>& bytes : spellings) {
        std::vector<std::string> args = {"decode", "--mode", "64", "--address", "0x7ff6a0001000"};
        args.insert(args.end(), bytes.begin(), bytes.end());
        const ToolResult run = RunTool(args);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, expected) << bytes.front();
        EXPECT_EQ(run.err, "");
    }
}

TEST(DecodeCommandTest, LinesOfEachMode) {
    struct Case {
        std::vector<std::string> args;
        const char* out;
    };
    // The column width follows the mode: 0 plus 4 digits for 16-bit, 8 for 32-bit and 16 for
    // 64-bit. In the jmp case, eb 10 at 0x401000 lands at 0x401000 + 2 + 0x10 = 0x401012.
    const std::vector<Case> cases = {
        {{"decode", "--mode", "32", "90"}, "000000000:    nop\n"},  // address 0 by default
        {{"decode", "--mode", "16", "--address", "1000", "90"}, "01000:    nop\n"},
        {{"decode", "--mode", "64", "90"}, "00000000000000000:    nop\n"},
        {{"decode", "--mode", "64", "90", "cc", "cc"}, "00000000000000000:    nop\n"},  // one instruction only
        {{"decode", "--mode", "32", "--address", "401000", "eb", "10"}, "000401000:    jmp 000401012h\n"},
        {{"decode", "--mode", "64", "--address", "7FF6A0001000", "f0", "01", "08"},
         "000007FF6A0001000:    lock add dword [rax], ecx\n"},
        // Bytes that do not decode: the listing's line with its comment.
        {{"decode", "--mode", "64", "ff", "ff"}, "00000000000000000:    ??? ; db 0ffh\n"},
        {{"decode", "--mode", "32", "e8", "00"}, "000000000:    ??? ; db 0e8h\n"},  // too short
        {{"decode", "--mode", "64", "66666666666666666666666666666690"}, "00000000000000000:    ??? ; db 066h\n"},
        {{"decode", "--mode", "32", "00"}, "000000000:    ??? ; db 00h\n"},
    };
    for (const Case& c : cases) {
        const ToolResult run = RunTool(c.args);
        EXPECT_EQ(run.code, 0) << c.args.back();
        EXPECT_EQ(run.out, c.out) << c.args.back();
        EXPECT_EQ(run.err, "") << c.args.back();
    }
}

TEST(DecodeCommandTest, HexThatIsNotWholeBytesIsAUsageError) {
    // Each word must be an even number of hex digits. Odd counts, non-hex letters, a 0x prefix, an
    // embedded space and the letter O in place of zero are all usage errors.
    for (const char* hex : {"123", "4", "zz", "4g", "0x90", "90 90", "9O"}) {
        ExpectOneErrorLine(RunTool({"decode", "--mode", "64", "90", hex}), kExitUsage, hex);
    }
    ExpectOneErrorLine(RunTool({"decode", "--mode", "48", "90"}), kExitUsage, "mode 48");
    ExpectOneErrorLine(RunTool({"decode", "--mode", "64"}), kExitUsage, "no bytes");
}

TEST(SweepCommandTest, OffsetsAreFileOffsetsAndAddressesCountFromTheBase) {
    // jmp $ (EB FE) at file offset 2 jumps to base + 2.
    TempFile file("vexilor_sweep_base.bin", {0x90, 0x90, 0xEB, 0xFE, 0xC3});
    const ToolResult whole = RunTool({"sweep", "--mode", "32", "--base", "401000", file.Name()});
    EXPECT_EQ(whole.code, 0);
    // The columns are the file offset in hex, the length and the text, and the base only moves
    // targets. EB FE at offset 2 jumps to 0x401000 + 2 + 2 - 2 = 0x401002.
    EXPECT_EQ(whole.out, "0x0\t1\tnop\n0x1\t1\tnop\n0x2\t2\tjmp 000401002h\n0x4\t1\tret\n");
    const ToolResult part = RunTool({"sweep", "--mode", "32", "--base", "401000", file.Name(), "--offset", "0x2"});
    EXPECT_EQ(part.out, "0x2\t2\tjmp 000401002h\n0x4\t1\tret\n");
    // Without --base the base is 0, so the same jump reads 002h, and a length of 2 stops right
    // after it.
    const ToolResult noBase = RunTool({"sweep", "--mode", "64", file.Name(), "--offset", "2", "--length", "2"});
    EXPECT_EQ(noBase.out, "0x2\t2\tjmp 002h\n");
}

TEST(SweepCommandTest, RangesAtAndPastTheEnd) {
    TempFile file("vexilor_sweep_range.bin", {0x90, 0x90, 0x90});
    struct Case {
        std::vector<std::string> options;
        const char* out;
    };
    // Lengths past the end are clipped to the file, even the largest 64-bit length.
    const std::vector<Case> cases = {
        {{"--offset", "3"}, ""},                          // at the end: nothing to sweep
        {{"--length", "0"}, ""},
        {{"--length", "2"}, "0x0\t1\tnop\n0x1\t1\tnop\n"},
        {{"--offset", "1", "--length", "99"}, "0x1\t1\tnop\n0x2\t1\tnop\n"},  // ends with the file
        {{"--length", "18446744073709551615"}, "0x0\t1\tnop\n0x1\t1\tnop\n0x2\t1\tnop\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sweep", "--mode", "64", file.Name()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult run = RunTool(args);
        EXPECT_EQ(run.code, 0) << c.options.back();
        EXPECT_EQ(run.out, c.out) << c.options.back();
        EXPECT_EQ(run.err, "");
    }
}

TEST(SweepCommandTest, ErrorsExitOneWithOneLine) {
    TempFile file("vexilor_sweep_errors.bin", {0x90, 0x90});
    // An offset past the end of the 2-byte file fails with exit 1, whereas an offset equal to the
    // file size succeeded above with empty output.
    ExpectOneErrorLine(RunTool({"sweep", "--mode", "64", file.Name(), "--offset", "3"}), kExitFailure, "offset");
    ExpectOneErrorLine(RunTool({"sweep", "--mode", "64", file.Name(), "--offset", "ffffffffffffffff"}), kExitFailure,
                       "huge offset");
    const std::string missing = (std::filesystem::temp_directory_path() / "vexilor_no_such_file.bin").string();
    ExpectOneErrorLine(RunTool({"sweep", "--mode", "64", missing}), kExitFailure, "missing file");
    ExpectOneErrorLine(RunTool({"sweep", "--mode", "64", std::filesystem::temp_directory_path().string()}),
                       kExitFailure, "a folder");
    // A missing mode and a negative length are caught by the parser with kExitUsage, unlike the
    // runtime failures above, which exit with kExitFailure.
    ExpectOneErrorLine(RunTool({"sweep", file.Name()}), kExitUsage, "no mode");
    ExpectOneErrorLine(RunTool({"sweep", "--mode", "64", file.Name(), "--length", "-1"}), kExitUsage, "length");
}

TEST(SweepCommandTest, LongSweepPrintsEveryLine) {
    // More output than the command buffers at a time.
    const std::size_t count = 70000;
    TempFile file("vexilor_sweep_long.bin", std::vector<std::uint8_t>(count, 0x90));
    const ToolResult run = RunTool({"sweep", "--mode", "32", file.Name()});
    EXPECT_EQ(run.code, 0);
    std::istringstream lines(run.out);
    std::size_t n = 0;
    std::string line, last;
    while (std::getline(lines, line)) {
        // Each 0x90 is a one-byte nop, so line n sits at offset n; the first three lines and the
        // last are checked.
        if (n < 3 || n == count - 1) {
            std::ostringstream expected;
            expected << "0x" << std::hex << n << "\t1\tnop";
            EXPECT_EQ(line, expected.str());
        }
        ++n;
    }
    // Counting every line catches output that was lost or repeated between the command's buffered
    // writes.
    EXPECT_EQ(n, count);
}

}  // namespace
}  // namespace vexilor::cli
