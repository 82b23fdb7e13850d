/*
 * Runs the built CLI program as a child process with the given arguments and collects what it
 * printed on standard output and standard error, and its exit code, into a CliResult. Each stream
 * goes through an anonymous pipe whose write end only the child keeps, so Drain sees end of file
 * once the child has exited. Both pipes are drained before the wait for exit.
 */
#include "tests/win32/cli_program.h"

#include <windows.h>

#include <thread>

namespace vexilor::test {

namespace {

// Loops until ReadFile fails or returns zero bytes, which happens once every write end of the pipe
// is closed.
void Drain(HANDLE pipe, std::string& text) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read != 0) text.append(buffer, read);
}

}  // namespace

CliResult RunCliProgram(const std::vector<std::string>& arguments) {
    CliResult result;
    const std::string program = VEXILOR_CLI_PROGRAM;
    // Widens each byte to one wchar_t, so only ASCII paths come through unchanged.
    std::wstring path(program.begin(), program.end());
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    // Only the program path is quoted; arguments are appended bare, so a blank inside one would
    // split it into two.
    std::wstring commandLine = L"\"" + path + L"\"";
    for (const std::string& argument : arguments) commandLine += L" " + std::wstring(argument.begin(), argument.end());

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return result;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return result;
    }
    // The read ends stay in this process alone; only the write ends are inherited through the
    // startup handles.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
    // The parent's own copies of the write ends must be closed here, or Drain would never see end
    // of file and would block after the child exits.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        result.started = true;
        CloseHandle(info.hThread);
        // Both pipes are read at once, so neither can fill up and stall the tool.
        std::thread errReader([&] { Drain(errRead, result.err); });
        Drain(outRead, result.out);
        errReader.join();
        DWORD code = 0;
        // The wait runs only after both pipes reached end of file; a child still running after 120
        // seconds leaves code at -1.
        if (WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code)) {
            result.code = static_cast<long>(code);
        }
        CloseHandle(info.hProcess);
    } else {
        // started stays false and out stays empty, so callers see the reason only in err.
        result.err = "CreateProcessW failed: " + std::to_string(GetLastError());
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

}  // namespace vexilor::test
