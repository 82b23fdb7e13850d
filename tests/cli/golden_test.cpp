// Golden files of the command-line tool: each NAME.cmd in tests/cli/golden
// holds one command line ({dir} stands for the golden folder), NAME.out the
// whole expected output, written by hand from the listing's rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace vexilor::cli {
namespace {

// VEXILOR_SOURCE_DIR is pasted as a string literal before the relative part, so the folder is
// found in the source tree whatever the working directory is.
const std::string kGoldenDir = VEXILOR_SOURCE_DIR "/tests/cli/golden";

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the bytes exactly, including line endings, so the comparison with the .out
    // file is exact.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Arguments(const std::string& commandLine) {
    std::vector<std::string> args;
    std::istringstream words(commandLine);
    for (std::string word; words >> word;) {
        // Every {dir} inside a word is replaced, not just the first. Splitting on whitespace means
        // no argument in a .cmd file can contain a space.
        for (std::size_t at; (at = word.find("{dir}")) != std::string::npos;) word.replace(at, 5, kGoldenDir);
        args.push_back(word);
    }
    return args;
}

TEST(GoldenTest, EveryCommandPrintsItsExpectedOutput) {
    std::vector<std::filesystem::path> cases;
    for (const auto& entry : std::filesystem::directory_iterator(kGoldenDir)) {
        if (entry.path().extension() == ".cmd") cases.push_back(entry.path());
    }
    // Sorting fixes the order of the cases whatever order the directory listing returns.
    std::sort(cases.begin(), cases.end());
    // Requiring at least eight cases makes a wrong folder fail the test instead of passing with
    // nothing checked.
    ASSERT_GE(cases.size(), 8u) << "golden files missing in " << kGoldenDir;
    for (const std::filesystem::path& cmd : cases) {
        SCOPED_TRACE(cmd.filename().string());
        std::filesystem::path expectedPath = cmd;
        expectedPath.replace_extension(".out");
        ASSERT_TRUE(std::filesystem::exists(expectedPath));
        std::ostringstream out, err;
        const int code = RunCommandLine(Arguments(ReadText(cmd)), out, err);
        EXPECT_EQ(code, kExitSuccess);
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(out.str(), ReadText(expectedPath));
    }
}

}  // namespace
}  // namespace vexilor::cli
