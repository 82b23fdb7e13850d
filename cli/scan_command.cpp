// scan: being built.
#include "cli/cli.h"
#include "cli/process_commands.h"

namespace vexilor::cli {

int RunScan(const CommandContext& context) {
    PrintError(context.err, "scan: not available yet");
    return kExitFailure;
}

}  // namespace vexilor::cli
