/*
 * Sweeps code blocks linearly with one of three decoders and counts decoded instructions and
 * failures. Sweep dispatches on the Decoder value to a file-local sweep function. Each one walks
 * every block from offset 0, advancing by the decoded length on success or by one byte on failure.
 * CorpusForMode prepares the blocks for one mode under an optional byte budget.
 */
#include "bench/decode_sweeps.h"

#include <Zydis/Zydis.h>
#include <distorm3/distorm.h>

#include <algorithm>

#include "disassembler/disasm.h"

namespace vexilor::bench {
namespace {

SweepCount SweepVexilor(int mode, const std::vector<test::CodeBlock>& blocks) {
    // Built on the first call and reused, so only the first sweep pays for construction; every
    // mode but kMode64 uses the 32-bit engine.
    static CDisasm engine32(kMode32), engine64(kMode64);
    const CDisasm& engine = mode == kMode64 ? engine64 : engine32;
    SweepCount count;
    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    for (const test::CodeBlock& block : blocks) {
        const std::uint8_t* bytes = block.bytes.data();
        const std::size_t size = block.bytes.size();
        for (std::size_t at = 0; at < size;) {
            // At most 15 bytes, the x86 instruction length limit, and never past the block's end:
            // a 5-byte block gives n = 5 at offset 0 and, after a 3-byte instruction, n = 2.
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(15, size - at));
            if (engine.Decode(bytes + at, n, record) == kDecodeOk) {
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

SweepCount SweepZydis(int mode, const std::vector<test::CodeBlock>& blocks) {
    ZydisDecoder decoder;
    if (mode == kMode64) {
        ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    } else {
        ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    }
    SweepCount count;
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    for (const test::CodeBlock& block : blocks) {
        const std::uint8_t* bytes = block.bytes.data();
        const std::size_t size = block.bytes.size();
        for (std::size_t at = 0; at < size;) {
            // Unlike the Vexilor sweep, the whole rest of the block is passed as the buffer
            // length, with no 15-byte cap.
            if (ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes + at, size - at, &instruction, operands))) {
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

SweepCount SweepDistorm(int mode, const std::vector<test::CodeBlock>& blocks) {
    // diStorm decodes in batches and emits undecodable bytes as one-byte
    // entries flagged FLAG_NOT_DECODABLE: the same one-byte skip.
    static _DInst results[4096];
    SweepCount count;
    for (const test::CodeBlock& block : blocks) {
        _CodeInfo info{};
        info.codeOffset = 0;
        info.code = block.bytes.data();
        info.codeLen = static_cast<int>(block.bytes.size());
        info.dt = mode == kMode64 ? Decode64Bits : Decode32Bits;
        while (info.codeLen > 0) {
            unsigned int used = 0;
            distorm_decompose(&info, results, 4096, &used);
            // No entries means no progress, so the loop stops rather than call again on the same
            // bytes.
            if (used == 0) break;
            std::uint64_t consumed = 0;
            for (unsigned int i = 0; i < used; ++i) {
                if (results[i].flags == FLAG_NOT_DECODABLE) {
                    ++count.failures;
                } else {
                    ++count.instructions;
                }
            }
            // The difference of the two offsets is the count of bytes this batch covered; code,
            // length and offset all advance by it, so the next call resumes where this one
            // stopped.
            consumed = info.nextOffset - info.codeOffset;
            info.code += consumed;
            info.codeLen -= static_cast<int>(consumed);
            info.codeOffset = info.nextOffset;
        }
    }
    return count;
}

}  // namespace

const char* DecoderName(Decoder decoder) {
    switch (decoder) {
    case Decoder::kVexilor: return "vexilor";
    case Decoder::kZydis: return "zydis";
    case Decoder::kDistorm: return "distorm";
    }
    return "?";
}

SweepCount Sweep(Decoder decoder, int mode, const std::vector<test::CodeBlock>& blocks) {
    switch (decoder) {
    case Decoder::kVexilor: return SweepVexilor(mode, blocks);
    case Decoder::kZydis: return SweepZydis(mode, blocks);
    case Decoder::kDistorm: return SweepDistorm(mode, blocks);
    }
    return {};
}

// With byteLimit 100 and matching blocks of 60, 60 and 60 bytes, the first is kept whole (total
// 60) and the second is cut to 40 (total 100). The third then meets total >= byteLimit and ends
// the loop. Blocks of other modes are skipped without counting.
std::vector<test::CodeBlock> CorpusForMode(int mode, std::size_t byteLimit) {
    std::vector<test::CodeBlock> blocks;
    std::size_t total = 0;
    for (test::CodeBlock& block : test::RealCodeCorpus()) {
        if (block.mode != mode) continue;
        if (byteLimit != 0) {
            if (total >= byteLimit) break;
            if (block.bytes.size() > byteLimit - total) block.bytes.resize(byteLimit - total);
        }
        total += block.bytes.size();
        blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace vexilor::bench
