// ps: one line per running process, in the system's snapshot order.
//   bits:     32 for a WOW64 process, 64 for a native one, ? when the
//             system cannot tell;
//   readable: 1 when the process opens with query and read rights;
//   path:     the main image's full path, empty when it cannot be read.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/process_access.h"
#include "cli/process_commands.h"
#include "process/system.h"
#include "process/text_encoding.h"

namespace vexilor::cli {

int RunPs(const CommandContext& context) {
    if (!RequireSystem(context)) return kExitFailure;
    CSystem& system = *context.system;
    std::vector<ProcessRecord> processes;
    if (!system.ListProcesses(processes)) {
        PrintError(context.err, "ps: cannot list the processes");
        return kExitFailure;
    }
    for (const ProcessRecord& process : processes) {
        bool wow64 = false;
        const char* bits = system.IsProcessWow64(process.ProcessId, wow64) ? (wow64 ? "32" : "64") : "?";
        ProcessHandle handle = system.OpenProcessHandle(process.ProcessId, kProcessReadAccess);
        const bool readable = handle != nullptr;
        if (readable) system.CloseProcessHandle(handle);
        context.out << process.ProcessId << '\t' << process.ParentProcessId << '\t' << bits << '\t'
                    << (readable ? '1' : '0') << '\t' << Utf16ToUtf8(process.ExeFile) << '\t'
                    << Utf16ToUtf8(system.GetProcessImagePath(process.ProcessId)) << '\n';
    }
    return kExitSuccess;
}

}  // namespace vexilor::cli
