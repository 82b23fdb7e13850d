// Starts one of the test target programs and talks to it through its
// standard input and output.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace vexilor::test {

enum class TargetBits { k64, k32 };

// Full path of target64.exe or target32.exe.
std::wstring TargetPath(TargetBits bits);

// True when this machine can run 32-bit Windows programs at all. Some
// virtual machines cannot execute 32-bit code; the test bed tells us so.
bool HostRuns32BitPrograms();

class TargetProcess {
public:
    TargetProcess() = default;
    ~TargetProcess();
    TargetProcess(const TargetProcess&) = delete;
    TargetProcess& operator=(const TargetProcess&) = delete;

    // Starts the program with the arguments (none holds a blank or a quote)
    // and waits until it has printed its id and "ready"; the lines between
    // the two are kept in Preamble(). On failure returns false and sets
    // `error`.
    bool Start(const std::wstring& path, std::string& error, const std::vector<std::string>& arguments = {});

    // Reads one line of the target's output, without the line end.
    bool ReadLine(std::string& line, DWORD timeoutMs = 10000);
    // Writes one line to the target's standard input.
    bool WriteLine(const std::string& line);

    // Closes the target's standard input and waits for it to end; returns
    // its exit code, or -1 when it did not end in time.
    long CloseAndWait(DWORD timeoutMs = 10000);

    const std::vector<std::string>& Preamble() const { return preamble_; }
    DWORD Pid() const { return pid_; }
    DWORD ReportedPid() const { return reportedPid_; }
    HANDLE Handle() const { return process_; }

private:
    HANDLE process_ = nullptr;
    HANDLE input_ = nullptr;   // our end of the target's standard input
    HANDLE output_ = nullptr;  // our end of the target's standard output
    DWORD pid_ = 0;
    DWORD reportedPid_ = 0;
    std::string pending_;
    std::vector<std::string> preamble_;
};

// Held by every test that plants hooks in a target or scans all processes,
// so that tests run side by side (ctest -j) never see each other's hooks:
// a named mutex of the Wine session or Windows desktop.
class HookedSessionLock {
public:
    HookedSessionLock();
    ~HookedSessionLock();
    HookedSessionLock(const HookedSessionLock&) = delete;
    HookedSessionLock& operator=(const HookedSessionLock&) = delete;
    bool Owned() const { return owned_; }

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

}  // namespace vexilor::test

// Starts `target` (a TargetProcess, or anything with the same Start) with
// the arguments that follow, as strings or one vector of them; where this
// machine cannot run 32-bit programs at all, a 32-bit target that does not
// start skips the test instead of failing it.
#define START_TARGET(target, bits, ...)                                                                      \
    do {                                                                                                     \
        std::string startError;                                                                              \
        const bool started =                                                                                 \
            (target).Start(::vexilor::test::TargetPath(bits), startError, std::vector<std::string>{__VA_ARGS__}); \
        if (!started && (bits) == ::vexilor::test::TargetBits::k32 && !::vexilor::test::HostRuns32BitPrograms()) { \
            GTEST_SKIP() << "this machine cannot execute 32-bit code, so no 32-bit program can start: "      \
                         << startError;                                                                      \
        }                                                                                                    \
        ASSERT_TRUE(started) << startError;                                                                  \
    } while (false)
