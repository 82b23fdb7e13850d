// The commands about what runs on the system: ps, modules, symbol, eval,
// disasm, maps and scan. All need a live system (CommandContext::system);
// without one they fail with "<command>: needs Windows".
#pragma once

#include "cli/commands.h"

namespace vexilor::cli {

// ps: pid<TAB>ppid<TAB>bits<TAB>readable<TAB>exe<TAB>path per process.
int RunPs(const CommandContext& context);

// modules PID: 0xBASE<TAB>0xSIZE<TAB>name<TAB>path per module.
int RunModules(const CommandContext& context);

// symbol PID ADDRESS [--flags N]: the symbol text of the address.
int RunSymbol(const CommandContext& context);

// eval PID EXPRESSION: 0xVALUE of an address expression.
int RunEval(const CommandContext& context);

// disasm PID [--at EXPRESSION] [--lines N]: the listing's lines.
int RunDisasm(const CommandContext& context);

// maps PID: the executable memory regions, one row per line.
int RunMaps(const CommandContext& context);

// scan PID...|--all [--json]: the inline hooks found.
int RunScan(const CommandContext& context);

}  // namespace vexilor::cli
