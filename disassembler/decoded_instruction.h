// The decoded-instruction record that CDisasm::Decode fills and the
// formatter and the listing read, with its operands and the result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "disassembler/instruction_table.h"

namespace vexilor {

// Result codes of CDisasm::Decode (and, for -8, of the formatter).
inline constexpr int kDecodeOk = 0;
// The first min(count, 15) bytes are all prefixes, or a second REX byte.
inline constexpr int kDecodeOnlyPrefixes = -1;
// No registered opcode matches, or the group has no form for the prefixes.
inline constexpr int kDecodeUnknownOpcode = -2;
// The table or the mode is inconsistent; never seen with a correct table.
inline constexpr int kDecodeTableError = -3;
// ModRM names a register where memory is needed, or a register the class lacks.
inline constexpr int kDecodeBadRegister = -4;
// Longer than 15 bytes or than the bytes given, or ModRM beyond the bytes.
inline constexpr int kDecodeTruncated = -5;
// ModRM names memory where a register is needed.
inline constexpr int kDecodeNeedsRegister = -6;
// An operand cannot be built for this address size.
inline constexpr int kDecodeBadOperand = -7;
// Reserved for the formatting step.
inline constexpr int kFormatBadRecord = -8;
// The record's size field is not kDecodedInstructionSize; nothing is written.
inline constexpr int kDecodeBadRecordSize = -9;

// The value callers put into DecodedInstruction::size. It is a protocol
// constant checked by Decode, not sizeof(DecodedInstruction): the record's
// in-memory size (176 bytes here) depends on the compiler's layout.
inline constexpr std::uint32_t kDecodedInstructionSize = 184;

inline constexpr unsigned kMaxInstructionLength = 15;
inline constexpr unsigned kMaxOperands = 4;

// DecodedOperand::operandClass
inline constexpr std::uint32_t kOperandClassRegister = 1;
inline constexpr std::uint32_t kOperandClassConstant = 2;
inline constexpr std::uint32_t kOperandClassModRM = 3;
inline constexpr std::uint32_t kOperandClassImmediate = 4;
inline constexpr std::uint32_t kOperandClassDirectAddress = 5;

// MemoryOperand::form
inline constexpr std::uint32_t kMemoryFormRegister = 0;
inline constexpr std::uint32_t kMemoryFormDirect16 = 1;
inline constexpr std::uint32_t kMemoryFormDirect32 = 2;
inline constexpr std::uint32_t kMemoryFormRipRelative = 3;
inline constexpr std::uint32_t kMemoryFormBaseIndex = 4;

// MemoryOperand::value for kMemoryFormBaseIndex: the displacement kind.
inline constexpr std::uint32_t kDisplacementNone = 0;
inline constexpr std::uint32_t kDisplacement8 = 1;
inline constexpr std::uint32_t kDisplacement16 = 2;
inline constexpr std::uint32_t kDisplacement32 = 3;

// Address-size codes (DecodedInstruction::addressSize).
inline constexpr std::uint8_t kAddressSize16 = 1;
inline constexpr std::uint8_t kAddressSize32 = 2;
inline constexpr std::uint8_t kAddressSize64 = 3;

// The result of decoding a ModRM byte (with its SIB and displacement).
struct MemoryOperand {
    std::uint32_t form;
    // form 0: RegisterId; 1: the 16-bit address; 2, 3: the 32-bit signed
    // displacement's bits; 4: the displacement kind (kDisplacement...).
    std::uint32_t value;
    // form 4: the displacement's bits zero-extended from its encoded width.
    std::uint32_t displacement;
    RegisterId base;     // 0 when none
    std::uint8_t scale;  // 1, 2, 4, 8 with a SIB byte; 1 for 16-bit forms with an index; else 0
    RegisterId index;    // 0 when none
};

union OperandPayload {
    RegisterId registerId;  // class 1
    std::uint8_t constant;  // class 2: the constant code, 1 or 2
    MemoryOperand memory;   // class 3
    std::uint8_t bytes[24]; // class 4: the immediate's bytes in instruction order
    std::uint64_t address;  // class 5: the direct address, zero-extended
};

struct DecodedOperand {
    std::uint32_t operandClass;  // kOperandClass...
    // class 3: descriptor code | size << 8; class 4: immediate kind 1..9;
    // class 5: direct-address kind 0..9; otherwise 0.
    std::uint16_t sub;
    std::uint8_t memorySize;  // class 3: the memory-size code to print
    OperandPayload payload;
};

struct DecodedInstruction {
    std::uint32_t size;  // set by the caller to kDecodedInstructionSize
    std::uint16_t entryIndex;
    std::uint8_t length;
    std::uint8_t addressSize;  // kAddressSize16/32/64
    std::uint8_t rex;          // 0x40..0x4F, or 0
    std::uint8_t opcodeOffset;
    std::uint8_t modrmOffset;  // 0 when the form has no ModRM byte
    std::uint8_t modrm;
    std::uint8_t sibOffset;  // 0 when there is no SIB byte
    std::uint8_t sib;
    std::uint8_t hasMandatoryPrefix;
    std::uint8_t mandatoryPrefixOffset;
    std::uint8_t opcodeStart;      // equals opcodeOffset
    std::uint8_t opcodeByteCount;  // mandatory-prefix forms only, prefix included
    std::uint8_t operandCount;
    DecodedOperand operands[kMaxOperands];  // slots beyond operandCount are zero
    std::uint8_t segmentPrefix;      // 26, 2E, 36, 3E, 64, 65 or 0
    std::uint8_t addressSizePrefix;  // 67 or 0
    std::uint8_t operandSizePrefix;  // 66 as an ordinary prefix, or 0
    std::uint8_t repeatPrefix;       // F2 or F3 as an ordinary prefix, or 0
    std::uint8_t lockPrefix;         // F0 or 0
    const char* mnemonic;
    std::uint16_t flags;
    std::int32_t mode;  // 5, 6 or 7
};

// The immediate bytes of a class-4 operand as a little-endian number.
inline std::uint64_t ImmediateBits(const DecodedOperand& operand) {
    std::uint64_t value = 0;
    for (unsigned i = 8; i-- > 0;) value = (value << 8) | operand.payload.bytes[i];
    return value;
}

// The record is copied and compared bytewise; these pin what that relies on.
// If one fails after a field change, keep the union at 24 bytes and the
// record free of constructors.
static_assert(sizeof(MemoryOperand) <= 24, "MemoryOperand must fit the 24-byte operand payload");
static_assert(sizeof(OperandPayload) == 24, "the operand payload is 24 bytes");
static_assert(std::is_trivially_copyable_v<DecodedInstruction>, "Decode copies the record with memcpy");
static_assert(std::is_standard_layout_v<DecodedInstruction>, "the record is a plain record");
static_assert(offsetof(DecodedInstruction, entryIndex) < offsetof(DecodedInstruction, operandCount) &&
                  offsetof(DecodedInstruction, operandCount) < offsetof(DecodedInstruction, operands) &&
                  offsetof(DecodedInstruction, operands) < offsetof(DecodedInstruction, segmentPrefix) &&
                  offsetof(DecodedInstruction, lockPrefix) < offsetof(DecodedInstruction, mnemonic) &&
                  offsetof(DecodedInstruction, mnemonic) < offsetof(DecodedInstruction, mode),
              "record fields keep their documented order");
static_assert(offsetof(DecodedInstruction, size) == 0, "the size field comes first");

}  // namespace vexilor
