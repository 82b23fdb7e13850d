// maps: being built.
#include "cli/cli.h"
#include "cli/process_commands.h"

namespace vexilor::cli {

int RunMaps(const CommandContext& context) {
    PrintError(context.err, "maps: not available yet");
    return kExitFailure;
}

}  // namespace vexilor::cli
