// eval PID EXPRESSION: the value of an address expression of the go-to
// language in a process, as 0xVALUE. Names resolve through the symbol table
// built when the process is attached. An expression that does not evaluate
// fails with the evaluator's message, or with a fixed one where the
// evaluator gives none (an empty name part such as kernel32!). A line end in
// the message (a quoted name may hold one) becomes a blank, so that the
// error stays one line.
#include <cstdint>
#include <string>

#include "cli/cli.h"
#include "cli/output_format.h"
#include "cli/process_commands.h"
#include "process/system.h"
#include "symbols/expression.h"
#include "symbols/memory_dumper.h"

namespace vexilor::cli {

namespace {

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

int RunEval(const CommandContext& context) {
    if (context.system == nullptr) {
        PrintError(context.err, "eval: needs Windows");
        return kExitFailure;
    }
    const std::string& pidText = context.command.positionals.at(0);
    const auto pid = static_cast<std::uint32_t>(ParseDecimal(pidText).value_or(0));
    CMemoryDumper dumper(*context.system);
    if (!dumper.Attach(pid)) {
        PrintError(context.err, "cannot open process " + pidText);
        return kExitFailure;
    }
    std::uint64_t value = 0;
    std::string message;
    if (!EvaluateAddressExpression(value, message, context.command.positionals.at(1).c_str(), &dumper)) {
        PrintError(context.err, message.empty() ? "expression does not evaluate" : OneLine(message));
        return kExitFailure;
    }
    context.out << HexNumber(value) << '\n';
    return kExitSuccess;
}

}  // namespace vexilor::cli
