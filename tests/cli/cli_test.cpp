/*
 * Checks the tool's outer behaviour through RunTool, which gives back the exit code, standard
 * output and standard error of one run. It covers --version, the --help command list, help for a
 * single command, and usage errors, which must exit 2 with a single line on standard error.
 */
#include "cli/cli.h"
#include "tests/cli/run_tool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "version.h"

namespace vexilor::cli {
namespace {

using test::RunTool;
using test::ToolResult;

TEST(CliTest, VersionPrintsTheProjectVersion) {
    ToolResult run = RunTool({"--version"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, std::string("vexilor-cli ") + VEXILOR_VERSION_STRING + "\n");
    EXPECT_EQ(run.err, "");
}

TEST(CliTest, HelpListsEveryCommand) {
    ToolResult run = RunTool({"--help"});
    EXPECT_EQ(run.code, 0);
    // Searching for two spaces before each name ties the match to an indented entry in the list,
    // not to the word appearing anywhere in the text.
    for (const char* name : {"decode", "sweep", "pe", "ps", "modules", "symbol", "eval", "disasm", "maps", "scan"}) {
        EXPECT_NE(run.out.find(std::string("  ") + name), std::string::npos) << name;
    }
}

TEST(CliTest, CommandHelpShowsItsUsage) {
    ToolResult run = RunTool({"disasm", "--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("vexilor-cli disasm PID [--at EXPRESSION] [--lines N]"), std::string::npos);
}

TEST(CliTest, UsageErrorsExitTwoWithOneLine) {
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"frobnicate"}, {"decode", "90"}, {"modules"}, {"ps", "--all"}};
    for (const std::vector<std::string>& args : commandLines) {
        ToolResult run = RunTool(args);
        EXPECT_EQ(run.code, 2) << (args.empty() ? "" : args.front());
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty());
        // rfind with position 0 can only match at the start, so this is a starts-with test for the
        // prefix.
        EXPECT_EQ(run.err.rfind("vexilor-cli: ", 0), 0u) << run.err;
        // The first newline must be the last character, so the message is exactly one terminated
        // line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

}  // namespace
}  // namespace vexilor::cli
