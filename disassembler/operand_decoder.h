// Operand decoding: the register lookups, the ModRM/SIB/displacement decoder
// for 16-, 32- and 64-bit addressing, and the operand builder.
#pragma once

#include <cstdint>

#include "disassembler/decoded_instruction.h"
#include "disassembler/instruction_table.h"

namespace vexilor {

// RegisterId values by name, in the order of the register-name table.
enum RegisterIds : RegisterId {
    kRegAl = 1, kRegAh, kRegAx, kRegEax, kRegRax,
    kRegBl, kRegBh, kRegBx, kRegEbx, kRegRbx,
    kRegCl, kRegCh, kRegCx, kRegEcx, kRegRcx,
    kRegDl, kRegDh, kRegDx, kRegEdx, kRegRdx,
    kRegDil, kRegDi, kRegEdi, kRegRdi,
    kRegSil, kRegSi, kRegEsi, kRegRsi,
    kRegSpl, kRegSp, kRegEsp, kRegRsp,
    kRegBpl, kRegBp, kRegEbp, kRegRbp,
    kRegR8b, kRegR8w, kRegR8d, kRegR8,  // r9 .. r15 follow in steps of four
    kRegR15 = kRegR8 + 7 * 4,
    kRegCr0, kRegDr0 = kRegCr0 + 16, kRegMm0 = kRegDr0 + 16, kRegXmm0 = kRegMm0 + 8,
    kRegYmm0 = kRegXmm0 + 16, kRegSt0 = kRegYmm0 + 16, kRegTr0 = kRegSt0 + 8,
    kRegEs = kRegTr0 + 8, kRegCs, kRegSs, kRegDs, kRegFs, kRegGs,
};
static_assert(kRegR15 == 68 && kRegCr0 == 69 && kRegXmm0 == 109 && kRegGs == kRegisterCount,
              "register ids follow the register-name table; update both together");

// Register classes of operand kinds 6, 8 and 9.
inline constexpr unsigned kClassControl = 2;
inline constexpr unsigned kClassDebug = 3;
inline constexpr unsigned kClassMmx = 4;
inline constexpr unsigned kClassXmm = 5;
inline constexpr unsigned kClassYmm = 6;
inline constexpr unsigned kClassSt = 7;
inline constexpr unsigned kClassTest = 8;
inline constexpr unsigned kClassSegment = 9;
inline constexpr unsigned kClassByte = 10;
inline constexpr unsigned kClassWord = 11;
inline constexpr unsigned kClassDword = 12;
inline constexpr unsigned kClassQword = 13;
// Passed for memory-only operands: it has no registers, so mod = 3 fails.
inline constexpr unsigned kClassMemoryOnly = 14;

// DecodeModRM reads at most this many bytes from the ModRM byte on (ModRM,
// SIB, 32-bit displacement); the caller's buffer must hold them.
inline constexpr unsigned kModRMMaxBytes = 6;

// The register of a fixed-register code 1..15 (al .. cr8); 0 for others.
RegisterId FixedRegister(unsigned code);

// The register of an opcode-register code 1..40. rexByte is the REX byte in
// 64-bit mode and 0 otherwise; REX.B extends the general registers.
RegisterId OpcodeRegister(std::uint8_t rexByte, unsigned code);

// The register of a class and a ModRM field number 0..7, extended to 8..15
// by a set extension bit where the class and mode have those registers.
RegisterId FieldRegister(int mode, unsigned registerClass, unsigned number, bool rexPresent, unsigned extension);

// Decodes the ModRM byte at bytes[0] with its SIB byte and displacement.
// Returns the number of bytes used (1..6), or 0 when mod = 3 names no register
// of registerClass; on 0 neither output is written.
unsigned DecodeModRM(unsigned addressSize, int mode, std::uint8_t rexByte, unsigned registerClass,
                     const std::uint8_t* bytes, MemoryOperand& memory, bool& sibUsed);

// Where the two immediate fields lie; a size of 0 means the entry has none.
struct ImmediateFields {
    const std::uint8_t* first = nullptr;
    unsigned firstSize = 0;
    const std::uint8_t* second = nullptr;
    unsigned secondSize = 0;
};

// Fills record.operands and record.operandCount from the entry's operand
// descriptors. Reads mode, rex, modrm and addressSize from the record.
// Returns kDecodeOk, kDecodeTableError, kDecodeBadRegister or kDecodeBadOperand.
int BuildOperands(const InstructionEntry& entry, const MemoryOperand& memory, const ImmediateFields& immediates,
                  DecodedInstruction& record);

}  // namespace vexilor
