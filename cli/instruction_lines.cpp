/*
 * Maps the --mode text to the engine's mode constant, and formats one instruction as tokens,
 * falling back to the engine's undecodable line with a byte comment.
 */
#include "cli/instruction_lines.h"

#include <string>

namespace vexilor::cli {

int EngineMode(const std::string& modeOption) {
    if (modeOption == "16") return kMode16;
    if (modeOption == "32") return kMode32;
    if (modeOption == "64") return kMode64;
    // Any other text gives 0; the parser admits only 16, 32 or 64 for --mode.
    return 0;
}

unsigned FormatCodeLine(const CDisasm& engine, const std::uint8_t* bytes, std::uint32_t count,
                        std::uint64_t address, AsmTokenList& tokens, bool withComment) {
    tokens.clear();
    if (count == 0) return 0;
    DecodedInstruction record;
    record.size = kDecodedInstructionSize;
    // The decoded length is returned only when both decoding and formatting succeed; otherwise the
    // result is 1, so the caller steps past a single byte.
    if (engine.Decode(bytes, count, record) == kDecodeOk &&
        engine.FormatInstruction(tokens, address, record) == 0) {
        return record.length;
    }
    engine.FormatUndecodable(tokens, address);
    if (withComment) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // "; db 0%xh" with the first byte.
        char comment[] = "; db 0??h";
        std::size_t length = sizeof comment - 1;
        // Bytes below 16 print with one digit, so 0x05 gives "; db 05h" and 0xCC gives "; db
        // 0cch".
        if (bytes[0] < 16) {
            comment[6] = kDigits[bytes[0]];
            comment[7] = 'h';
            --length;
        } else {
            comment[6] = kDigits[bytes[0] >> 4];
            comment[7] = kDigits[bytes[0] & 15];
        }
        tokens.Append(kTokenComment, 0, std::string_view(comment, length), kStyleComment);
    }
    return 1;
}

}  // namespace vexilor::cli
