/*
 * Start launches a target with pipes on its standard input and output, takes its first line as the
 * process id it reports, and keeps any further lines up to "ready" as the preamble. Afterwards
 * WriteLine and ReadLine carry one-line requests and replies, with ReadLine keeping bytes read
 * past a line end in pending_ for its next call. CloseAndWait closes the target's input and waits
 * for its exit; the destructor calls it and terminates a target still running after five seconds.
 * HookedSessionLock serialises tests across processes with a named mutex.
 */
#include "tests/win32/target_process.h"

#include <cstdlib>
#include <vector>

namespace vexilor::test {

std::wstring TargetPath(TargetBits bits) {
    return std::wstring(VEXILOR_TARGETS_DIR) + (bits == TargetBits::k64 ? L"\\target64.exe" : L"\\target32.exe");
}

bool HostRuns32BitPrograms() {
    const char* value = std::getenv("VEXILOR_HOST_RUNS_32BIT");
    // Only an explicit "0" says no; an unset variable or any other value counts as yes.
    return value == nullptr || std::string(value) != "0";
}

HookedSessionLock::HookedSessionLock() {
    mutex_ = CreateMutexW(nullptr, FALSE, L"vexilor-hook-scan-tests");
    if (mutex_ != nullptr) {
        // Waits up to ten minutes; an abandoned mutex still counts as owned, while a timeout
        // leaves owned_ false and the test goes on unlocked, which Owned() reports.
        const DWORD waited = WaitForSingleObject(mutex_, 600000);
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
}

HookedSessionLock::~HookedSessionLock() {
    if (owned_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

TargetProcess::~TargetProcess() {
    if (process_ != nullptr) {
        // A negative result means the target had not exited five seconds after its input closed,
        // so it is killed before the handle is released.
        if (CloseAndWait(5000) < 0) TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
    if (input_ != nullptr) CloseHandle(input_);
    if (output_ != nullptr) CloseHandle(output_);
}

bool TargetProcess::Start(const std::wstring& path, std::string& error, const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (!CreatePipe(&childInput, &input_, &inherit, 0) || !CreatePipe(&output_, &childOutput, &inherit, 0)) {
        error = "CreatePipe failed: " + std::to_string(GetLastError());
        return false;
    }
    // Our ends must not be inherited: a child holding its own input's write end would never see
    // end of input when we close ours.
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::vector<wchar_t> commandLine;
    std::wstring quoted = L"\"" + path + L"\"";
    // Arguments are widened byte by byte, so only ASCII arguments pass through unchanged, and none
    // are quoted.
    for (const std::string& argument : arguments) quoted += L" " + std::wstring(argument.begin(), argument.end());
    commandLine.assign(quoted.begin(), quoted.end());
    commandLine.push_back(L'\0');
    BOOL started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                  nullptr, &startup, &info);
    // Captured before the CloseHandle calls, which may change the last error.
    DWORD startError = GetLastError();
    // Closing the child's ends here leaves the target their only holder, so reads fail once it
    // exits instead of waiting forever.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (!started) {
        error = "CreateProcessW failed: " + std::to_string(startError);
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;

    std::string line;
    if (!ReadLine(line)) {
        error = "the target printed no process id";
        return false;
    }
    // A non-numeric first line gives 0; pid_ from CreateProcessW stays separate for comparison.
    reportedPid_ = static_cast<DWORD>(std::strtoul(line.c_str(), nullptr, 10));
    preamble_.clear();
    while (ReadLine(line, 20000) && line != "ready") preamble_.push_back(line);
    if (line != "ready") {
        error = "the target did not print ready (last line '" + line + "')";
        return false;
    }
    return true;
}

bool TargetProcess::ReadLine(std::string& line, DWORD timeoutMs) {
    DWORD waited = 0;
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending_.erase(0, end + 1);
            return true;
        }
        DWORD available = 0;
        // Peeking first keeps ReadFile from blocking so the timeout can apply; the peek fails once
        // the target has closed its output.
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) {
            // The timeout counts idle sleeps only, e.g. the default 10000 ms allows 1000 empty
            // polls of 10 ms.
            if (waited >= timeoutMs) return false;
            Sleep(10);
            waited += 10;
            continue;
        }
        char buffer[512];
        DWORD read = 0;
        if (!ReadFile(output_, buffer, sizeof(buffer), &read, nullptr) || read == 0) return false;
        pending_.append(buffer, read);
    }
}

bool TargetProcess::WriteLine(const std::string& line) {
    std::string text = line + "\n";
    DWORD written = 0;
    // A short write counts as failure.
    return WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

long TargetProcess::CloseAndWait(DWORD timeoutMs) {
    if (input_ != nullptr) {
        CloseHandle(input_);
        input_ = nullptr;
    }
    // A timeout or failed wait returns -1, which is also what an exit code of 0xFFFFFFFF would
    // read as.
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<long>(code);
}

}  // namespace vexilor::test
