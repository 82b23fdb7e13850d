// vexilor-cli's process entry: collects the arguments as UTF-8 and runs them.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "process/win32/win32_system.h"

namespace {
std::string ToUtf8(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string result(static_cast<size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

// Ctrl+C or Ctrl+Break: a scan that is running stops at its next test and
// prints what it found; otherwise (or at a second press) the program ends
// as usual.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    return vexilor::cli::RequestCancel(vexilor::cli::ToolConsole()) ? TRUE : FALSE;
}

bool IsConsole(DWORD standardHandle) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    // The same bytes as the Linux tool: lines end in a bare line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(ToUtf8(argv[i]));
    // Progress is for a person watching, never for a file or a pipe.
    if (IsConsole(STD_ERROR_HANDLE)) vexilor::cli::ToolConsole().progress = &std::cerr;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    vexilor::CWin32System system;
    int code = vexilor::cli::RunCommandLine(args, std::cout, std::cerr, &system);
    std::cout.flush();
    return code;
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = vexilor::cli::RunCommandLine(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
#endif
