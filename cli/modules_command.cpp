// modules PID: one line per module of the process, in the system's order,
// with the path as the system reports it.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/output_format.h"
#include "cli/process_access.h"
#include "cli/process_commands.h"
#include "process/system.h"
#include "process/text_encoding.h"

namespace vexilor::cli {
int RunModules(const CommandContext& context) {
    if (!RequireSystem(context)) return kExitFailure;
    const std::string& pidText = context.command.positionals.at(0);
    const auto pid = static_cast<std::uint32_t>(ParseDecimal(pidText).value_or(0));
    std::vector<ModuleRecord> modules;
    if (!context.system->ListProcessModules(pid, modules)) {
        PrintError(context.err, "cannot list the modules of process " + pidText);
        return kExitFailure;
    }
    for (const ModuleRecord& module : modules) {
        context.out << HexNumber(module.Base) << '\t' << HexNumber(module.Size) << '\t' << Utf16ToUtf8(module.ModuleName) << '\t'
                    << Utf16ToUtf8(module.Path) << '\n';
    }
    return kExitSuccess;
}

}  // namespace vexilor::cli
