// The test bed itself: both builds of the target program start, report
// themselves, run with the expected bitness and end when asked.
#include <gtest/gtest.h>

#include "tests/win32/target_process.h"

namespace vexilor::test {
namespace {

struct TargetCase {
    const char* name;
    TargetBits bits;
    BOOL expectWow64;
};

class TargetProgramTest : public ::testing::TestWithParam<TargetCase> {};

// Each case pairs a build of the target program with the value IsWow64Process must report for it:
// FALSE for the 64-bit build and TRUE for the 32-bit one.
TEST_P(TargetProgramTest, StartsReportsItsIdAndEndsWhenInputCloses) {
    const TargetCase& c = GetParam();
    TargetProcess target;
    std::string error;
    bool started = target.Start(TargetPath(c.bits), error);
    // A failed start of the 32-bit build is skipped only on a host that cannot run 32-bit code.
    // Any other failure reaches the assertion below and fails the test.
    if (!started && c.bits == TargetBits::k32 && !HostRuns32BitPrograms()) {
        GTEST_SKIP() << "this machine cannot execute 32-bit code, so no 32-bit program can start: " << error;
    }
    ASSERT_TRUE(started) << error;
    // The pid the program reports about itself must equal the pid known from starting it, which
    // shows the reply came from this process.
    EXPECT_EQ(target.ReportedPid(), target.Pid());

    // The flag is seeded with the opposite of the expected value, so a call that succeeded without
    // writing it would still fail the comparison.
    BOOL wow64 = !c.expectWow64;
    ASSERT_TRUE(IsWow64Process(target.Handle(), &wow64));
    EXPECT_EQ(wow64, c.expectWow64);

    // Closing the program's input must end it with exit code 0.
    EXPECT_EQ(target.CloseAndWait(), 0);
}

// The name lambda gives each instance its case's name, for example
// "Targets/TargetProgramTest.StartsReportsItsIdAndEndsWhenInputCloses/x86".
INSTANTIATE_TEST_SUITE_P(Targets, TargetProgramTest,
                         ::testing::Values(TargetCase{"x64", TargetBits::k64, FALSE},
                                           TargetCase{"x86", TargetBits::k32, TRUE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TargetProgramTest, KeepsRunningWhileItsInputIsOpen) {
    TargetProcess target;
    std::string error;
    ASSERT_TRUE(target.Start(TargetPath(TargetBits::k64), error)) << error;
    // A 200 ms wait that times out shows the program is still running. A line written to it must
    // not end it either, so only closing the input does.
    EXPECT_EQ(WaitForSingleObject(target.Handle(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(target.WriteLine("anything"));
    EXPECT_EQ(WaitForSingleObject(target.Handle(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(target.CloseAndWait(), 0);
}

}  // namespace
}  // namespace vexilor::test
