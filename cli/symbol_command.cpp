// symbol PID ADDRESS [--flags N]: the symbol text of an address in a process,
// as the symbol table built when the process is attached names it, followed
// by a line end; nothing at all when the address has no name. The flags are
// the symbol finder's (1 the nearest export plus an offset, 2 the module plus
// an offset); without --flags none is set, so only exact names answer (an
// export, an import slot, an entry point). The text is the system's ANSI text, printed as UTF-8.
#include <cstdint>
#include <limits>
#include <string>

#include "cli/cli.h"
#include "cli/process_access.h"
#include "cli/process_commands.h"
#include "process/system.h"
#include "process/text_encoding.h"
#include "symbols/memory_dumper.h"

namespace vexilor::cli {

namespace {
constexpr std::uint32_t kDefaultFlags = 0;
}  // namespace

int RunSymbol(const CommandContext& context) {
    if (!RequireSystem(context)) return kExitFailure;
    const ParsedCommand& command = context.command;
    std::uint32_t flags = kDefaultFlags;
    if (command.Has("--flags")) {
        const unsigned long long value = ParseDecimal(command.Get("--flags")).value_or(0);
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            PrintError(context.err, "symbol: --flags must be at most 4294967295, not '" + command.Get("--flags") + "'");
            return kExitUsage;
        }
        flags = static_cast<std::uint32_t>(value);
    }
    const std::uint64_t address = ParseHex(command.positionals.at(1)).value_or(0);
    CMemoryDumper dumper(*context.system);
    if (!AttachToPid(context, dumper)) return kExitFailure;
    std::u16string text;
    dumper.GetSymbolTextW(text, nullptr, flags, address);
    if (!text.empty()) context.out << Utf16ToUtf8(text) << '\n';
    return kExitSuccess;
}

}  // namespace vexilor::cli
