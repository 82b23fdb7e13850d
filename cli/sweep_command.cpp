// sweep: a linear sweep over the raw bytes of a file. OFFSET is the file
// offset of each instruction; its address for relative targets is the base
// plus that offset. A range that runs past the end of the file ends there.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/output_format.h"
#include "cli/disassembly_commands.h"
#include "cli/instruction_lines.h"
#include "disassembler/line_text.h"

namespace vexilor::cli {


int RunSweep(const CommandContext& context) {
    const ParsedCommand& command = context.command;
    const std::string& file = command.positionals.at(0);
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(file, bytes)) {
        PrintError(context.err, "sweep: cannot read '" + file + "'");
        return kExitFailure;
    }
    const std::uint64_t base = ParseHex(command.Get("--base", "0")).value_or(0);
    const std::uint64_t offset = ParseHex(command.Get("--offset", "0")).value_or(0);
    if (offset > bytes.size()) {
        std::string message = "sweep: offset ";
        message += HexNumber(offset);
        message += " lies beyond the end of '" + file + "' (";
        message += HexNumber(bytes.size());
        message += " bytes)";
        PrintError(context.err, message);
        return kExitFailure;
    }
    std::uint64_t end = bytes.size();
    if (command.Has("--length")) {
        const std::uint64_t length = ParseDecimal(command.Get("--length")).value_or(0);
        if (length < end - offset) end = offset + length;
    }

    const CDisasm engine(EngineMode(command.Get("--mode")));
    AsmTokenList tokens;
    std::string text;
    std::string output;
    for (std::uint64_t at = offset; at < end;) {
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxInstructionLength, end - at));
        const unsigned length = FormatCodeLine(engine, bytes.data() + at, count, base + at, tokens, false);
        LineText(tokens, text, AddressColumn::kOmitted);
        output += HexNumber(at);
        output += '\t';
        output += std::to_string(length);
        output += '\t';
        output += text;
        output += '\n';
        if (output.size() >= 1 << 16) {
            context.out << output;
            output.clear();
        }
        at += length;
    }
    context.out << output;
    return kExitSuccess;
}

}  // namespace vexilor::cli
