// symbol: being built.
#include "cli/cli.h"
#include "cli/process_commands.h"

namespace vexilor::cli {

int RunSymbol(const CommandContext& context) {
    PrintError(context.err, "symbol: not available yet");
    return kExitFailure;
}

}  // namespace vexilor::cli
