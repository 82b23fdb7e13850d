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
#include "cli/process_access.h"
#include "cli/process_commands.h"
#include "process/system.h"
#include "symbols/memory_dumper.h"

namespace vexilor::cli {

int RunEval(const CommandContext& context) {
    if (!RequireSystem(context)) return kExitFailure;
    CMemoryDumper dumper(*context.system);
    if (!AttachToPid(context, dumper)) return kExitFailure;
    std::uint64_t value = 0;
    if (!EvaluateOrReport(context, context.command.positionals.at(1), dumper, value)) return kExitFailure;
    context.out << HexNumber(value) << '\n';
    return kExitSuccess;
}

}  // namespace vexilor::cli
