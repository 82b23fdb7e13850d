// disasm PID [--at EXPRESSION] [--lines N]: the listing's lines of a process
// from an address (default: the main image's entry point), each drawn as
// the listing draws it, comment tokens included. The lines are built a
// screen at a time, each screen starting where the last one ended, so a
// long listing needs no more memory than a short one.
#include <algorithm>
#include <cstdint>
#include <string>

#include "cli/cli.h"
#include "cli/output_format.h"
#include "cli/process_access.h"
#include "cli/process_commands.h"
#include "disassembler/line_text.h"
#include "listing/listing_model.h"
#include "process/system.h"

namespace vexilor::cli {

namespace {

constexpr unsigned long long kDefaultLines = 30;
constexpr std::int32_t kScreenLines = 256;  // lines per build; one line is one unit high

}  // namespace

int RunDisasm(const CommandContext& context) {
    if (!RequireSystem(context)) return kExitFailure;
    CListingModel model(*context.system);
    if (!model.OpenProcessById(PidArgument(context))) {
        PrintError(context.err, "cannot open process " + context.command.positionals.at(0));
        return kExitFailure;
    }
    if (context.command.Has("--at")) {
        std::uint64_t address = 0;
        if (!EvaluateOrReport(context, context.command.Get("--at"), model.Dumper(), address)) return kExitFailure;
        model.GoToAddress(address, true);
    }
    unsigned long long left = kDefaultLines;
    if (context.command.Has("--lines")) left = ParseDecimal(context.command.Get("--lines")).value_or(kDefaultLines);
    std::string text;
    while (left > 0) {
        const auto screen = static_cast<std::int32_t>(std::min<unsigned long long>(left, kScreenLines));
        model.BuildLines(1, screen);
        for (const ListingLine& line : model.Lines()) {
            LineText(line.Tokens, text);
            context.out << text << '\n';
        }
        left -= static_cast<unsigned long long>(screen);
        if (left > 0) model.ScrollDown(screen);
    }
    return kExitSuccess;
}

}  // namespace vexilor::cli
