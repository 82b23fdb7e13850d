// The commands that disassemble bytes given on the command line or in a
// file: decode and sweep.
#pragma once

#include "cli/commands.h"

namespace vexilor::cli {

// decode --mode 16|32|64 [--address A] [--tokens] HEX...
int RunDecode(const CommandContext& context);

// sweep --mode 16|32|64 [--base A] FILE [--offset O] [--length N]
int RunSweep(const CommandContext& context);

}  // namespace vexilor::cli
