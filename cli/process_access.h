// What the commands about live processes share: the live system, the PID
// argument, attaching the symbol manager and evaluating an address
// expression, each failing with the one-line message the commands use.
#pragma once

#include <cstdint>
#include <string>

#include "cli/commands.h"

namespace vexilor {
class CMemoryDumper;
}

namespace vexilor::cli {

// False after "<command>: needs Windows" when the build has no live system.
bool RequireSystem(const CommandContext& context);

// The first positional argument, a process id (checked by the command table).
std::uint32_t PidArgument(const CommandContext& context);

// Attaches dumper to the PID argument (which builds the symbol table);
// false after "cannot open process PID".
bool AttachToPid(const CommandContext& context, CMemoryDumper& dumper);

// Evaluates an address expression with the dumper's names; false after the
// evaluator's message, or "expression does not evaluate" where it has none.
// A line break in the message (a quoted name may hold one) becomes a blank,
// so the error stays one line.
bool EvaluateOrReport(const CommandContext& context, const std::string& expression, const CMemoryDumper& dumper,
                      std::uint64_t& value);

}  // namespace vexilor::cli
