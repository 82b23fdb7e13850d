// The handlers of vexilor-cli's commands. Each gets its parsed command line
// and returns the exit code; output to `out`, one-line errors to `err`
// (through PrintError).
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "cli/command_line.h"

namespace vexilor {
class CSystem;
}

namespace vexilor::cli {

// What a long-running command (scan) may use of the console it runs in.
struct CommandConsole {
    // True while a command runs that stops early when `cancel` is set.
    std::atomic<bool> interruptible{false};
    // Set from another thread (the Windows tool's Ctrl+C handler, through
    // RequestCancel) to make that command stop at its next test.
    std::atomic<bool> cancel{false};
    // Where progress goes while the command runs: standard error when it is
    // a terminal; null when progress is not to be shown.
    std::ostream* progress = nullptr;
};

// The tool's own console, set up by its process entry.
inline CommandConsole& ToolConsole() {
    static CommandConsole console;
    return console;
}

// An interrupt (Ctrl+C) arrived: true when a running command took it and
// will stop early; false when none can, or it was already asked to, so that
// the interrupt should end the program as usual.
inline bool RequestCancel(CommandConsole& console) {
    if (!console.interruptible.load()) return false;
    return !console.cancel.exchange(true);
}

struct CommandContext {
    const ParsedCommand& command;
    std::ostream& out;
    std::ostream& err;
    // The live system that commands about processes work on; null in a
    // build that has none (the native Linux tool).
    CSystem* system = nullptr;
    // The cancel hook and progress stream of long-running commands.
    CommandConsole* console = &ToolConsole();
};

using CommandHandler = int (*)(const CommandContext& context);

// The handler of a command, or null while the command is not built yet.
CommandHandler FindHandler(std::string_view name);

// Writes "vexilor-cli: <message>" and a line end to `err`.
void PrintError(std::ostream& err, const std::string& message);

}  // namespace vexilor::cli
