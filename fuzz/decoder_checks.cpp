/*
 * Checks the decoder against properties that must hold for any input bytes. CheckDecode takes one
 * of three shared engines from the first byte and decodes the rest from a heap copy of exactly
 * that size into a poisoned record. On success it decodes the instruction's bytes alone, then
 * padded with different trailing bytes, and requires byte-identical records each time.
 */
#include "fuzz/decoder_checks.h"

#include <cstring>
#include <memory>
#include <vector>

#include "disassembler/disasm.h"

namespace vexilor::fuzz {
namespace {

const CDisasm& Engine(int mode) {
    // Built once on the first call and shared by every check after it; the array order matches
    // mode - kMode16 for the three modes.
    static const CDisasm engines[3] = {CDisasm(kMode16), CDisasm(kMode32), CDisasm(kMode64)};
    return engines[mode - kMode16];
}

bool IsResultCode(int code) {
    // -3 means an inconsistent table, -8 and -9 are never returned here.
    return code == kDecodeOk || code == kDecodeOnlyPrefixes || code == kDecodeUnknownOpcode ||
           code == kDecodeBadRegister || code == kDecodeTruncated || code == kDecodeNeedsRegister ||
           code == kDecodeBadOperand;
}

// Decodes from a heap block of exactly `count` bytes, so that a sanitizer
// sees any read beyond them.
int DecodeExact(const CDisasm& engine, const std::uint8_t* bytes, std::size_t count, DecodedInstruction& record) {
    // A zero count still allocates one byte so that the pointer names a real block, while Decode
    // is told 0 and so has no bytes it may read.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[count ? count : 1]);
    if (count) std::memcpy(copy.get(), bytes, count);
    return engine.Decode(copy.get(), static_cast<std::uint32_t>(count), record);
}

DecodedInstruction Poisoned() {
    DecodedInstruction record;
    // Every byte, padding included, becomes 0xA5, so a decode that writes anything, even on
    // failure, shows in the byte comparison; only size keeps its proper value.
    std::memset(&record, 0xA5, sizeof record);
    record.size = kDecodedInstructionSize;
    return record;
}

}  // namespace

std::string CheckDecode(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return {};
    // For example, a first byte of 7 gives kMode16 + 1 and a first byte of 200 gives kMode16 + 2.
    const int mode = kMode16 + data[0] % 3;
    const CDisasm& engine = Engine(mode);
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;

    const DecodedInstruction before = Poisoned();
    DecodedInstruction record = before;
    const int code = DecodeExact(engine, bytes, count, record);
    if (!IsResultCode(code)) return "unexpected result " + std::to_string(code);
    if (code != kDecodeOk) {
        if (std::memcmp(&record, &before, sizeof record) != 0) return "a failed decode changed the record";
        return {};
    }
    if (record.length < 1 || record.length > kMaxInstructionLength) return "length out of 1..15";
    if (record.length > count) return "length beyond the bytes given";
    if (record.operandCount > kMaxOperands) return "more than four operands";
    if (record.entryIndex >= kInstructionCount) return "entry index out of the table";
    if (record.mode != mode) return "wrong mode in the record";

    // The result depends only on the instruction's own bytes: the bytes
    // alone, and the bytes followed by others, decode to the same record.
    std::vector<std::uint8_t> variant(bytes, bytes + record.length);
    // Both decodes start from the same poison, so equal bytes mean the same fields were written
    // with the same values and nothing else was touched.
    DecodedInstruction alone = Poisoned();
    if (DecodeExact(engine, variant.data(), variant.size(), alone) != kDecodeOk ||
        std::memcmp(&alone, &record, sizeof record) != 0) {
        return "the instruction's bytes alone decode differently";
    }
    // Pads the copy to kMaxInstructionLength bytes that differ from the originals: with length 3
    // and count 5, positions 3 and 4 get ~bytes[3] and ~bytes[4], and positions 5 to 14 get 0x0F.
    for (std::size_t i = record.length; i < kMaxInstructionLength; ++i) {
        variant.push_back(static_cast<std::uint8_t>(i < count ? ~bytes[i] : 0x0F));
    }
    DecodedInstruction followed = Poisoned();
    if (DecodeExact(engine, variant.data(), variant.size(), followed) != kDecodeOk ||
        std::memcmp(&followed, &record, sizeof record) != 0) {
        return "other bytes after the instruction change the result";
    }
    return {};
}

}  // namespace vexilor::fuzz
