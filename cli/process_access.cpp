/*
 * Shared steps for the process commands. Each helper that can fail writes one error line to the
 * context's error stream and returns false, so the caller can return its exit code at once.
 */
#include "cli/process_access.h"

#include "cli/command_line.h"
#include "symbols/expression.h"
#include "symbols/memory_dumper.h"

namespace vexilor::cli {

bool RequireSystem(const CommandContext& context) {
    if (context.system != nullptr) return true;
    // The command's own name from its spec heads the message, e.g. "maps: needs Windows".
    PrintError(context.err, std::string(context.command.spec->name) + ": needs Windows");
    return false;
}

std::uint32_t PidArgument(const CommandContext& context) {
    // Text that does not parse as decimal becomes process id 0.
    return static_cast<std::uint32_t>(ParseDecimal(context.command.positionals.at(0)).value_or(0));
}

bool AttachToPid(const CommandContext& context, CMemoryDumper& dumper) {
    if (dumper.Attach(PidArgument(context))) return true;
    // The message quotes the argument as typed rather than the parsed number.
    PrintError(context.err, "cannot open process " + context.command.positionals.at(0));
    return false;
}

bool EvaluateOrReport(const CommandContext& context, const std::string& expression, const CMemoryDumper& dumper,
                      std::uint64_t& value) {
    std::string message;
    if (EvaluateAddressExpression(value, message, expression.c_str(), &dumper)) return true;
    for (char& c : message) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    PrintError(context.err, message.empty() ? "expression does not evaluate" : message);
    return false;
}

}  // namespace vexilor::cli
