// maps PID: the executable memory regions of a process, one row per line in
// ascending address order, as the memory map lists them:
// Address(name)<TAB>Length<TAB>Type<TAB>Prot. Region bases inside a module
// are named by the symbol table built when the process is attached.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/process_access.h"
#include "cli/process_commands.h"
#include "process/system.h"
#include "process/text_encoding.h"
#include "symbols/memory_dumper.h"
#include "symbols/memory_map.h"

namespace vexilor::cli {

int RunMaps(const CommandContext& context) {
    if (!RequireSystem(context)) return kExitFailure;
    CMemoryDumper dumper(*context.system);
    if (!AttachToPid(context, dumper)) return kExitFailure;
    for (const MemoryMapRow& row : ListMemoryMapRows(*context.system, PidArgument(context), dumper)) {
        context.out << Utf16ToUtf8(row.AddressText) << '\t' << Utf16ToUtf8(row.LengthText) << '\t'
                    << Utf16ToUtf8(row.TypeText) << '\t' << Utf16ToUtf8(row.ProtectionText) << '\n';
    }
    return kExitSuccess;
}

}  // namespace vexilor::cli
