// ps and modules on the simulated system: the exact lines of the command
// table, the failures, and the tool without a live system.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "tests/cli/run_tool.h"
#include "process/simulated_system.h"

namespace vexilor::cli {
namespace {

using test::RunTool;
using test::ToolResult;

class ProcessCommandsTest : public ::testing::Test {
protected:
    // The processes cover the ps column cases: pid 0, System with only limited query access, a
    // normal app, a WOW64 process, one that grants no access, and non-ASCII paths.
    void SetUp() override {
        system.AddProcess({.Pid = 0, .ExeFile = u"[System Process]"});
        system.AddProcess({.Pid = 4, .ExeFile = u"System", .GrantedAccess = kProcessQueryLimitedInformation});
        system.AddProcess({.Pid = 1200, .ParentPid = 4, .ImagePath = u"C:\\Program Files\\App\\app.exe"});
        system.AddProcess({.Pid = 1300, .ParentPid = 1200, .ImagePath = u"C:\\x86\\tool32.exe", .Wow64 = true});
        system.AddProcess(
            {.Pid = 1400, .ParentPid = 1200, .ImagePath = u"C:\\secure\\secure.exe", .GrantedAccess = 0});
        system.AddProcess({.Pid = 1500, .ParentPid = 1200, .ImagePath = u"C:\\Users\\Zo\u00eb\\caf\u00e9.exe"});
        // The modules are added out of address order, and the modules output keeps that same
        // order, with low.dll last.
        system.AddModule(1200, {u"C:\\Program Files\\App\\app.exe", u"app.exe", 0x7FF6A0000000, 0x1A000});
        system.AddModule(1200, {u"C:\\Windows\\SYSTEM32\\ntdll.dll", u"ntdll.dll", 0x7FFB10000000, 0x1F8000});
        system.AddModule(1200, {u"C:\\low\\low.dll", u"low.dll", 0x10000, 0x1000});
    }

    CSimulatedSystem system;
};

TEST_F(ProcessCommandsTest, PsPrintsOneLinePerProcess) {
    ToolResult run = RunTool({"ps"}, &system);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    // Pid 0 is left out of the list. With no access the bitness shows '?' and the path is empty,
    // and System shows 64 with no path. Non-ASCII text comes out as UTF-8: é is C3 A9 and ë is C3
    // AB.
    EXPECT_EQ(run.out,
              "4\t0\t64\t0\tSystem\t\n"
              "1200\t4\t64\t1\tapp.exe\tC:\\Program Files\\App\\app.exe\n"
              "1300\t1200\t32\t1\ttool32.exe\tC:\\x86\\tool32.exe\n"
              "1400\t1200\t?\t0\tsecure.exe\t\n"
              "1500\t1200\t64\t1\tcaf\xC3\xA9.exe\tC:\\Users\\Zo\xC3\xAB\\caf\xC3\xA9.exe\n");
    // After ps runs, no simulated process handle may still be open.
    EXPECT_EQ(system.OpenProcessHandleCount(), 0u);
}

TEST_F(ProcessCommandsTest, ModulesPrintsBaseSizeNameAndPath) {
    ToolResult run = RunTool({"modules", "1200"}, &system);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    // The modules output shows base and size as lower-case 0x hex, then the name, then the path.
    EXPECT_EQ(run.out,
              "0x7ff6a0000000\t0x1a000\tapp.exe\tC:\\Program Files\\App\\app.exe\n"
              "0x7ffb10000000\t0x1f8000\tntdll.dll\tC:\\Windows\\SYSTEM32\\ntdll.dll\n"
              "0x10000\t0x1000\tlow.dll\tC:\\low\\low.dll\n");
}

TEST_F(ProcessCommandsTest, FailuresExitOneWithOneLine) {
    system.AddProcess({.Pid = 1600, .ParentPid = 4, .ImagePath = u"C:\\wow\\w.exe", .Wow64 = true});
    system.SetModuleSnapshotFails(1600, true);
    system.AddModule(1600, {u"C:\\wow\\w.exe", u"w.exe", 0x400000, 0x3000});
    ToolResult listed = RunTool({"modules", "1600"}, &system);
    EXPECT_EQ(listed.code, 0) << "the modules come through the handle when the snapshot fails";
    EXPECT_EQ(listed.out, "0x400000\t0x3000\tw.exe\tC:\\wow\\w.exe\n");

    const struct {
        std::vector<std::string> args;
        bool failSnapshot;
        std::string err;
    } cases[] = {
        {{"modules", "9999"}, false, "vexilor-cli: cannot list the modules of process 9999\n"},
        {{"modules", "1400"}, false, "vexilor-cli: cannot list the modules of process 1400\n"},
        {{"ps"}, true, "vexilor-cli: ps: cannot list the processes\n"},
    };
    // The snapshot flag is set on every pass, so only the ps case fails its process snapshot. 9999
    // does not exist and 1400 grants no access, yet both give the same message.
    for (const auto& c : cases) {
        system.SetProcessSnapshotFails(c.failSnapshot);
        ToolResult run = RunTool(c.args, &system);
        EXPECT_EQ(run.code, 1) << c.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(ProcessCommandsWithoutSystemTest, NeedWindows) {
    for (const char* command : {"ps", "modules"}) {
        std::vector<std::string> args = {command};
        // modules is given a PID so the parser accepts it, and the failure then comes from the
        // missing system rather than from usage.
        if (args[0] == "modules") args.push_back("4");
        ToolResult run = RunTool(args, nullptr);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("vexilor-cli: ") + command + ": needs Windows\n");
    }
}

}  // namespace
}  // namespace vexilor::cli
