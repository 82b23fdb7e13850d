/*
 * Decodes and formats every instruction of a set of code blocks with one of three disassemblers.
 * Each uses the same rule as the decode-only sweeps: advance by the instruction's length, or by
 * one byte where decoding fails. FormatSweep dispatches on the Decoder value. Every sweep gives
 * each instruction the address SweepBase(mode) plus its offset in its block, so every block is
 * laid at the same base. Each text feeds a checksum, so the formatting work cannot be dropped as
 * unused.
 */
#include "bench/format_sweeps.h"

#include <Zydis/Zydis.h>
#include <distorm3/distorm.h>

#include <algorithm>
#include <string>

#include "disassembler/disasm.h"
#include "disassembler/line_text.h"

namespace vexilor::bench {
namespace {

// The listing's way: one token list and one line text reused for every line.
FormatCount FormatVexilor(int mode, const std::vector<test::CodeBlock>& blocks) {
    // Built on the first call and kept, which is why the counter tool makes one empty sweep before
    // the measured one.
    static CDisasm engine32(kMode32), engine64(kMode64);
    const CDisasm& engine = mode == kMode64 ? engine64 : engine32;
    FormatCount count;
    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    AsmTokenList tokens;
    std::string line;
    std::uint64_t base = SweepBase(mode);
    for (const test::CodeBlock& block : blocks) {
        const std::uint8_t* bytes = block.bytes.data();
        const std::size_t size = block.bytes.size();
        for (std::size_t at = 0; at < size;) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(15, size - at));
            if (engine.Decode(bytes + at, n, record) == kDecodeOk) {
                // The token list is reused, so it is emptied before each instruction.
                tokens.clear();
                // Targets are formatted against base + at; for example, offset 0x20 of a 64-bit
                // block is placed at SweepBase(kMode64) + 0x20.
                engine.FormatInstruction(tokens, base + at, record);
                LineText(tokens, line);
                // The full line length goes into the checksum, so the line text must be built.
                count.checksum += line.size();
                ++count.instructions;
                at += record.length;
            } else {
                ++count.failures;
                ++at;
            }
        }
    }
    return count;
}

FormatCount FormatZydis(int mode, const std::vector<test::CodeBlock>& blocks) {
    ZydisDecoder decoder;
    if (mode == kMode64) {
        ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    } else {
        ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    }
    ZydisFormatter formatter;
    ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    FormatCount count;
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    char text[256];
    std::uint64_t base = SweepBase(mode);
    for (const test::CodeBlock& block : blocks) {
        const std::uint8_t* bytes = block.bytes.data();
        const std::size_t size = block.bytes.size();
        for (std::size_t at = 0; at < size;) {
            if (ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes + at, size - at, &instruction, operands))) {
                ZydisFormatterFormatInstruction(&formatter, &instruction, operands, instruction.operand_count_visible,
                                                text, sizeof text, base + at, nullptr);
                // Only the first character of the text feeds the checksum, enough to make the
                // result depend on the formatter's output.
                count.checksum += static_cast<unsigned char>(text[0]);
                ++count.instructions;
                at += instruction.length;
            } else {
                ++count.failures;
                ++at;
            }
        }
    }
    return count;
}

FormatCount FormatDistorm(int mode, const std::vector<test::CodeBlock>& blocks) {
    static _DInst results[4096];
    _DecodedInst text;
    FormatCount count;
    for (const test::CodeBlock& block : blocks) {
        _CodeInfo info{};
        // Starting at the sweep base rather than 0 gives diStorm the same addresses as the other
        // two. The step below still works because it is the difference of two offsets.
        info.codeOffset = SweepBase(mode);
        info.code = block.bytes.data();
        info.codeLen = static_cast<int>(block.bytes.size());
        info.dt = mode == kMode64 ? Decode64Bits : Decode32Bits;
        while (info.codeLen > 0) {
            unsigned int used = 0;
            distorm_decompose(&info, results, 4096, &used);
            if (used == 0) break;
            for (unsigned int i = 0; i < used; ++i) {
                if (results[i].flags == FLAG_NOT_DECODABLE) {
                    ++count.failures;
                    continue;
                }
                distorm_format(&info, &results[i], &text);
                count.checksum += text.mnemonic.length + text.operands.length;
                ++count.instructions;
            }
            // nextOffset - codeOffset is the count of bytes this batch covered; advancing code,
            // length and offset together lets the next decompose resume where this one stopped.
            const std::uint64_t consumed = info.nextOffset - info.codeOffset;
            info.code += consumed;
            info.codeLen -= static_cast<int>(consumed);
            info.codeOffset = info.nextOffset;
        }
    }
    return count;
}

}  // namespace

// Every mode other than kMode64 gets the 32-bit base.
std::uint64_t SweepBase(int mode) { return mode == kMode64 ? 0x7FF6A0001000u : 0x10001000u; }

FormatCount FormatSweep(Decoder decoder, int mode, const std::vector<test::CodeBlock>& blocks) {
    switch (decoder) {
    case Decoder::kVexilor: return FormatVexilor(mode, blocks);
    case Decoder::kZydis: return FormatZydis(mode, blocks);
    case Decoder::kDistorm: return FormatDistorm(mode, blocks);
    }
    // Zero counts for a value outside the three enumerators.
    return {};
}

}  // namespace vexilor::bench
