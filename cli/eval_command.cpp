// eval: being built.
#include "cli/cli.h"
#include "cli/process_commands.h"

namespace vexilor::cli {

int RunEval(const CommandContext& context) {
    PrintError(context.err, "eval: not available yet");
    return kExitFailure;
}

}  // namespace vexilor::cli
