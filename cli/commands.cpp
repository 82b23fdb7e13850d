/*
 * Maps command names to their handlers through a fixed table searched in order, and writes error
 * lines with the program's prefix so that every command's errors look alike.
 */
#include "cli/commands.h"

#include <utility>

#include "cli/disassembly_commands.h"
#include "cli/pe_command.h"
#include "cli/process_commands.h"

namespace vexilor::cli {

namespace {

// Each command's handler is added here as the command is built.
constexpr std::pair<std::string_view, CommandHandler> kHandlers[] = {
    {"decode", RunDecode},
    {"sweep", RunSweep},
    {"pe", RunPe},
    {"ps", RunPs},
    {"modules", RunModules},
    {"symbol", RunSymbol},
    {"eval", RunEval},
    {"disasm", RunDisasm},
    {"maps", RunMaps},
    {"scan", RunScan},
};

}  // namespace

// A name not in the table gives null, which RunCommandLine reports as not available.
CommandHandler FindHandler(std::string_view name) {
    for (const auto& [command, handler] : kHandlers) {
        if (command == name) return handler;
    }
    return nullptr;
}

void PrintError(std::ostream& err, const std::string& message) {
    err << "vexilor-cli: " << message << '\n';
}

}  // namespace vexilor::cli
