/*
 * Turns one argument list into one command run. Help and version requests are answered at once.
 * Otherwise the first argument is looked up in the command table, and a --help or -h among the
 * remaining arguments prints only that command's usage. Failing that, the remaining arguments are
 * parsed against the command's spec, and the parsed result goes to the command's handler together
 * with the output streams and the system. Wrong command lines return exit code 2, and a listed
 * command with no handler returns 1.
 */
#include "cli/cli.h"

#include "cli/command_line.h"
#include "cli/commands.h"
#include "version.h"

namespace vexilor::cli {
namespace {

constexpr const char* kProgram = "vexilor-cli";

void PrintHelp(std::ostream& out) {
    out << "Usage: " << kProgram << " COMMAND [ARGUMENTS]\n"
        << "Inspects running 64-bit Windows processes, read-only.\n\n"
        << "Commands:\n";
    // Commands print in table order; a command with an empty usage, such as ps, shows its name
    // alone.
    for (const CommandSpec& spec : Commands()) {
        out << "  " << spec.name;
        if (!spec.usage.empty()) out << ' ' << spec.usage;
        out << "\n      " << spec.summary << '\n';
    }
    out << "\nA, ADDRESS and O are hexadecimal with or without 0x; N is decimal;\n"
        << "EXPRESSION is an address expression such as kernel32!Sleep+10.\n"
        << "Exit codes: 0 success, 1 the operation failed, 2 usage error.\n\n"
        << "Options:\n"
        << "  --help      show this help\n"
        << "  --version   show the version\n";
}

void PrintCommandHelp(std::ostream& out, const CommandSpec& spec) {
    out << "Usage: " << kProgram << ' ' << spec.name;
    if (!spec.usage.empty()) out << ' ' << spec.usage;
    out << "\n" << spec.summary << '\n';
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CSystem* system) {
    if (args.empty()) {
        PrintError(err, "no command given; try '" + std::string(kProgram) + " --help'");
        return kExitUsage;
    }
    const std::string& first = args.front();
    if (first == "--help" || first == "-h" || first == "help") {
        PrintHelp(out);
        return kExitSuccess;
    }
    if (first == "--version") {
        out << kProgram << ' ' << VEXILOR_VERSION_STRING << '\n';
        return kExitSuccess;
    }
    const CommandSpec* spec = FindCommand(first);
    if (spec == nullptr) {
        PrintError(err, "unknown command '" + first + "'; try '" + std::string(kProgram) + " --help'");
        return kExitUsage;
    }
    // Only the arguments after the command name are parsed, so the name itself never fills a
    // positional slot.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // The help scan stops at "--", so a "--help" after it reaches the parser as an ordinary
    // argument; before it, even an option's value such as "decode --address -h" prints help.
    for (const std::string& arg : rest) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            PrintCommandHelp(out, *spec);
            return kExitSuccess;
        }
    }
    std::string error;
    std::optional<ParsedCommand> parsed = ParseCommand(*spec, rest, error);
    if (!parsed) {
        PrintError(err, error);
        return kExitUsage;
    }
    // The command line was valid here, so a listed command whose handler is not registered fails
    // with 1 rather than the usage code 2.
    CommandHandler handler = FindHandler(spec->name);
    if (handler == nullptr) {
        PrintError(err, std::string(spec->name) + ": not available yet");
        return kExitFailure;
    }
    return handler(CommandContext{*parsed, out, err, system});
}

}  // namespace vexilor::cli
