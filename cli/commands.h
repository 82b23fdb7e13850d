// The handlers of vexilor-cli's commands. Each gets its parsed command line
// and returns the exit code; output to `out`, one-line errors to `err`
// (through PrintError).
#pragma once

#include <ostream>
#include <string>

#include "cli/command_line.h"

namespace vexilor {
class CSystem;
}

namespace vexilor::cli {

struct CommandContext {
    const ParsedCommand& command;
    std::ostream& out;
    std::ostream& err;
    // The live system that commands about processes work on; null in a
    // build that has none (the native Linux tool).
    CSystem* system = nullptr;
};

using CommandHandler = int (*)(const CommandContext& context);

// The handler of a command, or null while the command is not built yet.
CommandHandler FindHandler(std::string_view name);

// Writes "vexilor-cli: <message>" and a line end to `err`.
void PrintError(std::ostream& err, const std::string& message);

}  // namespace vexilor::cli
