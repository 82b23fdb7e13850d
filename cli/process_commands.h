// The commands that list what runs on the system: ps and modules. Both need
// a live system (CommandContext::system); without one they fail with
// "<command>: needs Windows".
#pragma once

#include "cli/commands.h"

namespace vexilor::cli {

// ps: pid<TAB>ppid<TAB>bits<TAB>readable<TAB>exe<TAB>path per process.
int RunPs(const CommandContext& context);

// modules PID: 0xBASE<TAB>0xSIZE<TAB>name<TAB>path per module.
int RunModules(const CommandContext& context);

}  // namespace vexilor::cli
