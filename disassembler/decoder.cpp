/*
 * Builds the decoder for one mode and decodes one instruction at a time. The constructor registers
 * each table entry flagged for the mode in one of two tries: entries whose first opcode byte is
 * 66, F2 or F3 go to prefixedTrie, and all others go to plainTrie. Decode copies up to 15 bytes
 * into a zero-padded buffer and scans prefixes, trying prefixedTrie at each 66/F2/F3, then walks
 * plainTrie from the first byte that is not a prefix. It then picks the variant from the group's
 * row by prefixes and REX.W, decodes ModRM once and sizes the immediates. Operands are built in a
 * local record, which is copied to the caller only on success.
 */
#include <algorithm>
#include <cstring>

#include "disassembler/disasm.h"
#include "disassembler/operand_decoder.h"

namespace vexilor {

namespace {

// These bytes may begin a mandatory-prefix form, and when no such form matches they still count as
// ordinary prefixes.
constexpr bool IsMandatoryPrefix(std::uint8_t byte) { return byte == 0x66 || byte == 0xF2 || byte == 0xF3; }

// Any mode other than 5, 6 or 7 yields 0, and then the constructor registers no entry at all.
std::uint16_t RegistrationFlag(int mode) {
    switch (mode) {
    case kMode16:
        return Mode16Entry;
    case kMode32:
        return Mode32Entry;
    case kMode64:
        return Mode64Entry;
    default:
        return 0;
    }
}

// Room for the 15 instruction bytes plus the farthest ModRM/SIB/displacement
// read that can start at byte 15; the tail stays zero, so a form whose bytes
// run past the input is measured without reading outside the copy.
constexpr unsigned kWorkBufferSize = 32;
static_assert(kMaxInstructionLength + kModRMMaxBytes <= kWorkBufferSize);

}  // namespace

CDisasm::CDisasm(int engineMode, AllocateFunction allocateFunction, ReleaseFunction releaseFunction)
    : CDisasm(engineMode, std::span<const InstructionEntry>(kInstructionTable, kInstructionCount), allocateFunction,
              releaseFunction) {}

CDisasm::CDisasm(int engineMode, std::span<const InstructionEntry> entries, AllocateFunction allocateFunction,
                 ReleaseFunction releaseFunction)
    : addressColumnMode(engineMode),
      allocate(allocateFunction ? allocateFunction : DefaultAllocate),
      release(releaseFunction ? releaseFunction : DefaultRelease),
      mode(engineMode),
      table(entries),
      prefixedTrie(allocate, release),
      plainTrie(allocate, release) {
    const std::uint16_t flag = RegistrationFlag(mode);
    if (flag == 0) return;
    // A failed insertion leaves that entry unregistered; its bytes then do
    // not decode, which is all a caller could be told.
    for (std::uint32_t index = 0; index < table.size(); ++index) {
        const InstructionEntry& entry = table[index];
        if ((entry.flags & flag) && IsMandatoryPrefix(entry.opcode[0])) prefixedTrie.Insert(table, index, mode);
    }
    for (std::uint32_t index = 0; index < table.size(); ++index) {
        const InstructionEntry& entry = table[index];
        if ((entry.flags & flag) && !IsMandatoryPrefix(entry.opcode[0])) plainTrie.Insert(table, index, mode);
    }
}

int CDisasm::Decode(const std::uint8_t* bytes, std::uint32_t count, DecodedInstruction& record) const {
    // This is checked before anything else, so a bad size leaves the record untouched.
    if (record.size != kDecodedInstructionSize) return kDecodeBadRecordSize;

    // The zeroed local record makes absent prefixes, unused operand slots and offsets of missing
    // ModRM/SIB bytes read 0.
    DecodedInstruction local;
    std::memset(&local, 0, sizeof local);
    local.size = kDecodedInstructionSize;

    std::uint8_t buffer[kWorkBufferSize] = {};
    // A null pointer counts as zero bytes. With count 0 or null bytes the scan never runs, and the
    // result is kDecodeOnlyPrefixes.
    const std::uint32_t available = bytes ? std::min<std::uint32_t>(count, kMaxInstructionLength) : 0;
    if (available == kMaxInstructionLength) {
        std::memcpy(buffer, bytes, kMaxInstructionLength);  // the usual case, with a fixed-size copy
    } else if (available) {
        std::memcpy(buffer, bytes, available);
    }

    // Prefix scan. A 66, F2 or F3 first tries to start a mandatory-prefix
    // form; otherwise it is an ordinary prefix like the others.
    TrieWalkResult match;
    unsigned opcodeOffset = 0;
    bool prefixed = false;
    bool opcodeFound = false;
    for (unsigned i = 0; i < available && !opcodeFound; ++i) {
        const std::uint8_t byte = buffer[i];
        if (IsMandatoryPrefix(byte)) {
            // The last argument is true only in 64-bit mode. On a match, a non-negative
            // rexPosition is the offset, from this prefix, of the REX byte the form contains.
            match = prefixedTrie.Walk(table, buffer + i, available - i, mode == kMode64);
            // A form that needs a ModRM byte past the input fails at once, even though the byte
            // could also be read as an ordinary prefix.
            if (match.status == TrieWalkStatus::kMissingModRM) return kDecodeTruncated;
            if (match.status == TrieWalkStatus::kMatch) {
                opcodeOffset = i;
                prefixed = true;
                opcodeFound = true;
                if (match.rexPosition >= 0) local.rex = buffer[i + match.rexPosition];
                break;
            }
        }
        // In 64-bit mode a REX byte is recorded and the scan goes on. A second REX fails the
        // decode.
        if (mode == kMode64 && (byte & 0xF0) == 0x40) {
            if (local.rex) return kDecodeOnlyPrefixes;
            local.rex = byte;
            continue;
        }
        // A later prefix of the same kind overwrites an earlier one: F2 F3 leaves repeatPrefix at
        // F3, and 2E 3E leaves segmentPrefix at 3E.
        switch (byte) {
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
        case 0x64:
        case 0x65:
            local.segmentPrefix = byte;
            break;
        case 0x66:
            local.operandSizePrefix = byte;
            break;
        case 0x67:
            local.addressSizePrefix = byte;
            break;
        case 0xF0:
            local.lockPrefix = byte;
            break;
        case 0xF2:
        case 0xF3:
            local.repeatPrefix = byte;
            break;
        default:
            opcodeOffset = i;
            opcodeFound = true;
            break;
        }
    }
    // Reached when every available byte is a prefix.
    if (!opcodeFound) return kDecodeOnlyPrefixes;

    if (!prefixed) {
        // The opcode walk stays inside the first 15 bytes, like the prefix
        // scan: an opcode that reaches past them cannot decode anyway.
        match = plainTrie.Walk(table, buffer + opcodeOffset, available - opcodeOffset, false);
        if (match.status == TrieWalkStatus::kMissingModRM) return kDecodeTruncated;
        if (match.status != TrieWalkStatus::kMatch) return kDecodeUnknownOpcode;
    }
    // match.next counts the bytes the walk consumed from opcodeOffset, so afterOpcode indexes the
    // ModRM byte or the first immediate.
    const unsigned afterOpcode = opcodeOffset + match.next;

    // Variant selection from the prefixes, starting again at the group base.
    const unsigned selector = (local.operandSizePrefix ? 1 : 0) + (local.addressSizePrefix ? 2 : 0) +
                              (mode == kMode64 && (local.rex & 0x08) ? 4 : 0);
    // selector has bit 0 for 66, bit 1 for 67 and bit 2 for REX.W in 64-bit mode. For example, 66
    // with REX 48 in 64-bit mode gives 5. The base entry's row for the mode maps each selector to
    // an offset from groupBase.
    const unsigned groupBase = table[match.entry].groupBase;
    if (groupBase >= table.size()) return kDecodeTableError;
    const InstructionEntry& base = table[groupBase];
    const VariantRow* row;
    switch (mode) {
    case kMode16:
        if (base.row16 >= kRow16Count) return kDecodeTableError;
        row = &kRows16[base.row16];
        break;
    case kMode32:
        if (base.row32 >= kRow32Count) return kDecodeTableError;
        row = &kRows32[base.row32];
        break;
    case kMode64:
        if (base.row64 >= kRow64Count) return kDecodeTableError;
        row = &kRows64[base.row64];
        break;
    default:
        return kDecodeTableError;
    }
    const unsigned offset = row->offsets[selector];
    // The group has no form for this combination of prefixes.
    if (offset == kNoForm) return kDecodeUnknownOpcode;
    const unsigned selected = groupBase + offset;
    if (selected >= table.size()) return kDecodeTableError;
    const InstructionEntry& entry = table[selected];
    // The trie path and the selected entry must agree on whether the ModRM reg field was part of
    // the match.
    if (match.throughDigit != entry.HasDigit()) return kDecodeTableError;
    const bool hasModRM = (entry.flags & HasModRM) != 0;
    if (entry.HasDigit() && !hasModRM) return kDecodeTableError;

    // A 67 prefix switches 16-bit addressing to 32-bit and back, and it takes 64-bit addressing
    // down to 32-bit.
    std::uint8_t addressSize;
    switch (mode) {
    case kMode16:
        addressSize = local.addressSizePrefix ? kAddressSize32 : kAddressSize16;
        break;
    case kMode32:
        addressSize = local.addressSizePrefix ? kAddressSize16 : kAddressSize32;
        break;
    case kMode64:
        addressSize = local.addressSizePrefix ? kAddressSize32 : kAddressSize64;
        break;
    default:
        return kDecodeTableError;
    }

    // The ModRM byte (with SIB and displacement) is decoded once, for the
    // first operand that reads the r/m field.
    MemoryOperand memory{};
    unsigned modrmBytes = 0;
    bool sibUsed = false;
    if (hasModRM) {
        // Decided before the ModRM byte is read, so that a register-only form
        // is not judged by the zero padding after the bytes.
        if (afterOpcode >= available) return kDecodeTruncated;
        // The r/m field belongs to the first descriptor that is a register-or-memory, memory or
        // register operand. The list ends at the first kOperandNone.
        const OperandSpec* rmDescriptor = nullptr;
        for (const OperandSpec& descriptor : entry.operands) {
            if (descriptor.kind == kOperandNone) break;
            if (descriptor.kind == kOperandRegOrMemory || descriptor.kind == kOperandMemory ||
                descriptor.kind == kOperandRegister) {
                rmDescriptor = &descriptor;
                break;
            }
        }
        if (rmDescriptor) {
            // A memory-only operand asks for kClassMemoryOnly, and the others pass their own
            // register class.
            const unsigned registerClass =
                rmDescriptor->kind == kOperandMemory ? kClassMemoryOnly : rmDescriptor->code;
            modrmBytes =
                DecodeModRM(addressSize, mode, local.rex, registerClass, buffer + afterOpcode, memory, sibUsed);
            // A result of 0 bytes means DecodeModRM refused the byte, and Decode reports that as a
            // bad register.
            if (modrmBytes == 0) return kDecodeBadRegister;
            if (rmDescriptor->kind == kOperandRegister && memory.form != kMemoryFormRegister) {
                return kDecodeNeedsRegister;
            }
        } else {
            // With no operand reading r/m, only a Mod3Opcode form may carry ModRM, and then it
            // counts as one byte.
            if (!(entry.flags & Mod3Opcode)) return kDecodeTableError;
            modrmBytes = 1;
        }
    }

    unsigned immediate1 = 0;
    unsigned immediate2 = 0;
    if (entry.immediateSize1) {
        // The immediate's byte count depends on the address size and the entry's size code. A
        // result of 0 means the code is not known.
        immediate1 = ImmediateSize(addressSize, entry.immediateSize1);
        if (immediate1 == 0) return kDecodeTableError;
    }
    if (entry.immediateSize2) {
        immediate2 = ImmediateSize(addressSize, entry.immediateSize2);
        if (immediate2 == 0) return kDecodeTableError;
    }

    // Example: one prefix, a one-byte opcode, ModRM and a 4-byte immediate give 1 + 1 + 1 + 4 = 7.
    // Comparing with count rejects forms measured over the zero padding.
    const unsigned length = afterOpcode + modrmBytes + immediate1 + immediate2;
    if (length > kMaxInstructionLength || length > count) return kDecodeTruncated;

    local.entryIndex = static_cast<std::uint16_t>(selected);
    local.length = static_cast<std::uint8_t>(length);
    local.addressSize = addressSize;
    local.mnemonic = entry.mnemonic;
    local.flags = entry.flags;
    local.mode = mode;
    local.opcodeOffset = static_cast<std::uint8_t>(opcodeOffset);
    local.opcodeStart = static_cast<std::uint8_t>(opcodeOffset);
    if (prefixed) {
        local.hasMandatoryPrefix = 1;
        local.mandatoryPrefixOffset = static_cast<std::uint8_t>(opcodeOffset);
        // The byte count comes from the matched prefixed entry, which holds the prefix, not from
        // the selected variant.
        local.opcodeByteCount = static_cast<std::uint8_t>(table[match.entry].OpcodeByteCount());
    }
    if (hasModRM) {
        local.modrmOffset = static_cast<std::uint8_t>(afterOpcode);
        local.modrm = buffer[afterOpcode];
        if (sibUsed) {
            local.sibOffset = static_cast<std::uint8_t>(afterOpcode + 1);
            local.sib = buffer[afterOpcode + 1];
        }
    }

    // These pointers point into the local buffer and are valid only during this call.
    ImmediateFields immediates;
    if (immediate1) {
        immediates.first = buffer + afterOpcode + modrmBytes;
        immediates.firstSize = immediate1;
    }
    if (immediate2) {
        immediates.second = buffer + afterOpcode + modrmBytes + immediate1;
        immediates.secondSize = immediate2;
    }
    // BuildOperands fills the operands of local. On failure its code is returned and the caller's
    // record stays unchanged.
    const int built = BuildOperands(entry, memory, immediates, local);
    if (built != kDecodeOk) return built;

    // The caller's record is written only here, after every check has passed.
    std::memcpy(&record, &local, sizeof local);
    return kDecodeOk;
}

}  // namespace vexilor
