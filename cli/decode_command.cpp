// decode: one instruction from hexadecimal bytes, printed as the listing line
// or, with --tokens, as its tokens. Bytes that do not decode print the
// listing's "???" line with its "; db" comment and still exit 0: the output
// is what the listing would show. Hex text that is not whole bytes is a
// usage error (exit 2).
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/output_format.h"
#include "cli/disassembly_commands.h"
#include "cli/instruction_lines.h"
#include "disassembler/line_text.h"

namespace vexilor::cli {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the bytes of one argument ("48", "488b05"); false when it is not
// an even number of hex digits.
bool AppendHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes) {
    if (text.empty() || text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace

int RunDecode(const CommandContext& context) {
    const ParsedCommand& command = context.command;
    std::vector<std::uint8_t> bytes;
    for (const std::string& argument : command.positionals) {
        if (!AppendHexBytes(argument, bytes)) {
            PrintError(context.err, "decode: HEX must be whole bytes of hexadecimal digits, not '" + argument + "'");
            return kExitUsage;
        }
    }
    const std::uint64_t address = ParseHex(command.Get("--address", "0")).value_or(0);
    const CDisasm engine(EngineMode(command.Get("--mode")));
    AsmTokenList tokens;
    FormatCodeLine(engine, bytes.data(), static_cast<std::uint32_t>(bytes.size()), address, tokens, true);
    if (command.Has("--tokens")) {
        for (const AsmToken& token : tokens) {
            context.out << token.kind << '\t' << token.style << '\t' << HexNumber(token.value) << '\t' << token.text
                        << '\n';
        }
    } else {
        context.out << LineText(tokens) << '\n';
    }
    return kExitSuccess;
}

}  // namespace vexilor::cli
