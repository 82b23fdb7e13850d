// Starts one of the test target programs and talks to it through its
// standard input and output.
#pragma once

#include <windows.h>

#include <string>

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

    // Starts the program and waits until it has printed its id and "ready".
    // On failure returns false and sets `error`.
    bool Start(const std::wstring& path, std::string& error);

    // Reads one line of the target's output, without the line end.
    bool ReadLine(std::string& line, DWORD timeoutMs = 10000);
    // Writes one line to the target's standard input.
    bool WriteLine(const std::string& line);

    // Closes the target's standard input and waits for it to end; returns
    // its exit code, or -1 when it did not end in time.
    long CloseAndWait(DWORD timeoutMs = 10000);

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
};

}  // namespace vexilor::test
