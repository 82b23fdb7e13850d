/*
 * Turns the addressing and immediate bytes of one instruction into operand records. DecodeModRM
 * reads the ModRM, SIB and displacement bytes into a MemoryOperand and reports how many bytes it
 * used. BuildOperands walks the table entry's operand descriptors and fills record.operands. It
 * draws on the MemoryOperand passed to it, the immediate fields, and the mode, address size, REX
 * and ModRM bytes already in the record. Register ids come from maps indexed by hardware number
 * 0..15, and the upper eight are reached only through a REX extension bit. Failures come back as
 * kDecode codes, and register 0 means none.
 */
#include "disassembler/operand_decoder.h"

#include <algorithm>
#include <cstring>

namespace vexilor {

namespace {

// Register-number maps, indexed by the hardware number 0..15.
constexpr RegisterId R(unsigned r8Based, unsigned family) { return kRegR8b + (r8Based - 8) * 4 + family; }

// Without REX, numbers 4..7 name the high-byte registers, and numbers 8..15 cannot occur, so eight
// entries suffice.
constexpr RegisterId kLegacyByte[8] = {kRegAl, kRegCl, kRegDl, kRegBl, kRegAh, kRegCh, kRegDh, kRegBh};
// With REX, numbers 4..7 name the low bytes of the stack, base, source and destination registers.
// Numbers 8..15 come from R, which assumes r8..r15 each take four consecutive ids in byte, word,
// dword, qword order.
constexpr RegisterId kRexByte[16] = {kRegAl,  kRegCl,  kRegDl,  kRegBl,  kRegSpl, kRegBpl, kRegSil, kRegDil,
                                     R(8, 0), R(9, 0), R(10, 0), R(11, 0), R(12, 0), R(13, 0), R(14, 0), R(15, 0)};
constexpr RegisterId kWord[16] = {kRegAx,  kRegCx,  kRegDx,  kRegBx,  kRegSp,  kRegBp,  kRegSi,  kRegDi,
                                  R(8, 1), R(9, 1), R(10, 1), R(11, 1), R(12, 1), R(13, 1), R(14, 1), R(15, 1)};
constexpr RegisterId kDword[16] = {kRegEax, kRegEcx, kRegEdx, kRegEbx, kRegEsp, kRegEbp, kRegEsi, kRegEdi,
                                   R(8, 2), R(9, 2), R(10, 2), R(11, 2), R(12, 2), R(13, 2), R(14, 2), R(15, 2)};
constexpr RegisterId kQword[16] = {kRegRax, kRegRcx, kRegRdx, kRegRbx, kRegRsp, kRegRbp, kRegRsi, kRegRdi,
                                   R(8, 3), R(9, 3), R(10, 3), R(11, 3), R(12, 3), R(13, 3), R(14, 3), R(15, 3)};
static_assert(R(15, 3) == kRegR15);

// SIB index maps: number 4 is "no index"; 12 is a real register.
constexpr RegisterId kDwordIndex[16] = {kRegEax, kRegEcx, kRegEdx, kRegEbx, 0,       kRegEbp, kRegEsi, kRegEdi,
                                        R(8, 2), R(9, 2), R(10, 2), R(11, 2), R(12, 2), R(13, 2), R(14, 2), R(15, 2)};
constexpr RegisterId kQwordIndex[16] = {kRegRax, kRegRcx, kRegRdx, kRegRbx, 0,       kRegRbp, kRegRsi, kRegRdi,
                                        R(8, 3), R(9, 3), R(10, 3), R(11, 3), R(12, 3), R(13, 3), R(14, 3), R(15, 3)};

// One row of the 16-bit rm table; scale 0 goes with index 0.
struct Address16 {
    RegisterId base;
    RegisterId index;
    std::uint8_t scale;
};
// Indexed by ModRM.rm. Row 6 serves only mod 1 and 2, because DecodeModRM takes mod 0 rm 6 as a
// direct address first.
constexpr Address16 kAddress16[8] = {
    {kRegBx, kRegSi, 1}, {kRegBx, kRegDi, 1}, {kRegBp, kRegSi, 1}, {kRegBp, kRegDi, 1},
    {kRegSi, 0, 0},      {kRegDi, 0, 0},      {kRegBp, 0, 0},      {kRegBx, 0, 0},
};

// SIB bits 7..6 choose the multiplier: value 3 gives 8.
constexpr std::uint8_t kScale[4] = {1, 2, 4, 8};

// FixedRegister's map; code 0 names no register, which BuildOperands reports as a bad operand.
constexpr RegisterId kFixed[16] = {0,       kRegAl, kRegAx, kRegEax, kRegRax, kRegDx,          kRegDs,          kRegEs,
                                   kRegSs,  kRegFs, kRegGs, kRegCs,  kRegCl,  kRegSt0, kRegXmm0, kRegCr0 + 8};

// Bytes of a class-4 immediate by immediate kind 1..9.
constexpr std::uint8_t kImmediateKindBytes[10] = {0, 1, 2, 4, 8, 1, 2, 4, 4, 6};
// Bytes of a direct address by address-size code 1..3.
constexpr std::uint8_t kAddressBytes[4] = {0, 2, 4, 8};

constexpr bool IsRexByte(std::uint8_t byte) { return (byte & 0xF0) == 0x40; }

// Little-endian loads: Load32 of bytes 78 56 34 12 gives 0x12345678.
std::uint32_t Load16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t Load32(const std::uint8_t* p) { return Load16(p) | Load16(p + 2) << 16; }

// Builds the value from the last byte down, so bytes 34 12 with count 2 give 0x1234, and count 0
// gives 0.
std::uint64_t LoadLittleEndian(const std::uint8_t* p, unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = count; i-- > 0;) value = (value << 8) | p[i];
    return value;
}

// Kinds 1..9 copy raw immediate bytes and keep the kind as sub. Kinds 10..13 read a direct address
// of the record's address size. Any other kind, a null field or an empty field is a bad operand.
int BuildImmediate(unsigned kind, const std::uint8_t* field, unsigned fieldSize, unsigned addressSize,
                   DecodedOperand& operand) {
    if (!field || fieldSize == 0) return kDecodeBadOperand;
    if (kind >= 1 && kind <= 9) {
        // Never more than the field holds, so bytes after it cannot leak in.
        const unsigned count = std::min<unsigned>(kImmediateKindBytes[kind], fieldSize);
        std::memcpy(operand.payload.bytes, field, count);
        operand.operandClass = kOperandClassImmediate;
        operand.sub = static_cast<std::uint16_t>(kind);
        return kDecodeOk;
    }
    if (kind >= 10 && kind <= 13) {
        if (addressSize < kAddressSize16 || addressSize > kAddressSize64) return kDecodeBadOperand;
        unsigned sub;
        if (kind == 13) {
            if (addressSize != kAddressSize64) return kDecodeBadOperand;
            sub = 9;
        } else {
            // There are three subs per address size: address-size code 2 with kind 11 gives 3 * 1
            // + 1 = 4, so subs 0..8 cover kinds 10..12 and sub 9 is kind 13.
            sub = 3 * (addressSize - 1) + (kind - 10);
        }
        // A shorter field yields only its own bytes, loaded as the low part of the address.
        const unsigned count = std::min<unsigned>(kAddressBytes[addressSize], fieldSize);
        operand.operandClass = kOperandClassDirectAddress;
        operand.sub = static_cast<std::uint16_t>(sub);
        operand.payload.address = LoadLittleEndian(field, count);
        return kDecodeOk;
    }
    return kDecodeBadOperand;
}

}  // namespace

// Codes 16 and up name no register.
RegisterId FixedRegister(unsigned code) { return code < 16 ? kFixed[code] : 0; }

// Codes come in bands of eight: 1..8 byte, 9..16 word, 17..24 dword, 25..32 qword, 33..40 the x87
// stack. Only the general-register bands honour REX.B. Example: code 20 with REX 0x41 gives
// kDword[3 + 8], the dword form of r11.
RegisterId OpcodeRegister(std::uint8_t rexByte, unsigned code) {
    const unsigned extension = IsRexByte(rexByte) && (rexByte & 1) ? 8 : 0;
    if (code >= 1 && code <= 8) return rexByte ? kRexByte[code - 1 + extension] : kLegacyByte[code - 1];
    if (code >= 9 && code <= 16) return kWord[code - 9 + extension];
    if (code >= 17 && code <= 24) return kDword[code - 17 + extension];
    if (code >= 25 && code <= 32) return kQword[code - 25 + extension];
    if (code >= 33 && code <= 40) return kRegSt0 + (code - 33);
    return 0;
}

// Maps a 3-bit ModRM field to a register of the class. extension adds 8 for general registers only
// in mode 7, for control, debug, xmm and ymm in any mode, and never for mmx, x87 or test
// registers. Returns 0 for qword outside mode 7 and for segment numbers 6 and 7.
RegisterId FieldRegister(int mode, unsigned registerClass, unsigned number, bool rexPresent, unsigned extension) {
    if (number > 7) return 0;
    const unsigned extended = number + (extension ? 8 : 0);
    const bool longMode = mode == 7;
    switch (registerClass) {
    case kClassByte:
        // In mode 7 with REX, numbers 4..7 become the low-byte registers; otherwise they are the
        // high bytes.
        return longMode && rexPresent ? kRexByte[extended] : kLegacyByte[number];
    case kClassWord:
        return kWord[longMode ? extended : number];
    case kClassDword:
        return kDword[longMode ? extended : number];
    case kClassQword:
        return longMode ? kQword[extended] : 0;
    case kClassControl:
        return kRegCr0 + extended;
    case kClassDebug:
        return kRegDr0 + extended;
    case kClassXmm:
        return kRegXmm0 + extended;
    case kClassYmm:
        return kRegYmm0 + extended;
    case kClassMmx:
        return kRegMm0 + number;
    case kClassSt:
        return kRegSt0 + number;
    case kClassTest:
        return kRegTr0 + number;
    case kClassSegment:
        return number < 6 ? kRegEs + number : 0;
    default:
        return 0;
    }
}

// Returns the bytes used from ModRM through displacement (1..6) and reads no byte past that count.
// Returns 0 when mod 3 names no register of the class. memory and sibUsed are written only on
// success.
unsigned DecodeModRM(unsigned addressSize, int mode, std::uint8_t rexByte, unsigned registerClass,
                     const std::uint8_t* bytes, MemoryOperand& memory, bool& sibUsed) {
    const std::uint8_t modrm = bytes[0];
    const unsigned mod = modrm >> 6;
    const unsigned rm = modrm & 7;
    MemoryOperand result{};
    unsigned count;
    bool sib = false;

    if (addressSize == kAddressSize16) {
        if (mod == 3) {
            result.form = kMemoryFormRegister;
            result.value = FieldRegister(mode, registerClass, rm, false, 0);
            if (result.value == 0) return 0;
            count = 1;
        } else if (mod == 0 && rm == 6) {
            result.form = kMemoryFormDirect16;
            result.value = Load16(bytes + 1);
            count = 3;
        } else {
            result.form = kMemoryFormBaseIndex;
            result.base = kAddress16[rm].base;
            result.index = kAddress16[rm].index;
            result.scale = kAddress16[rm].scale;
            if (mod == 0) {
                result.value = kDisplacementNone;
                count = 1;
            } else if (mod == 1) {
                result.value = kDisplacement8;
                result.displacement = bytes[1];
                count = 2;
            } else {
                result.value = kDisplacement16;
                result.displacement = Load16(bytes + 1);
                count = 3;
            }
        }
    } else {
        // Any nonzero rexByte counts as REX here; B extends rm or the SIB base by 8, and X extends
        // the SIB index by 8.
        const bool rexPresent = rexByte != 0;
        const unsigned rexB = rexPresent && (rexByte & 1) ? 8 : 0;
        const unsigned rexX = rexPresent && (rexByte & 2) ? 8 : 0;
        const RegisterId* baseMap = addressSize == kAddressSize64 ? kQword : kDword;
        if (mod == 3) {
            result.form = kMemoryFormRegister;
            result.value = FieldRegister(mode, registerClass, rm, rexPresent, rexB);
            if (result.value == 0) return 0;
            count = 1;
        } else if (mod == 0 && rm == 5) {
            // In mode 7 this form is RIP-relative even with 32-bit addressing; outside mode 7 only
            // 64-bit addressing makes it so.
            result.form = addressSize == kAddressSize64 || mode == 7 ? kMemoryFormRipRelative : kMemoryFormDirect32;
            result.value = Load32(bytes + 1);
            count = 5;
        } else if (rm == 4) {
            sib = true;
            const std::uint8_t sibByte = bytes[1];
            const unsigned sibBase = sibByte & 7;
            result.scale = kScale[sibByte >> 6];
            // Index 4 without REX.X means no index, but REX.X turns it into 12, a real index.
            result.index = (addressSize == kAddressSize64 ? kQwordIndex : kDwordIndex)[rexX + ((sibByte >> 3) & 7)];
            // mod 0 with SIB base 5 has no base register, with or without REX.B, and a 32-bit
            // displacement follows the SIB byte.
            result.base = mod == 0 && sibBase == 5 ? 0 : baseMap[rexB + sibBase];
            if (mod == 0) {
                // With neither base nor index, the displacement is an absolute address, making 6
                // bytes in all.
                if (result.base == 0 && result.index == 0) {
                    result.form = kMemoryFormDirect32;
                    result.value = Load32(bytes + 2);
                    count = 6;
                } else if (result.base == 0) {
                    result.form = kMemoryFormBaseIndex;
                    result.value = kDisplacement32;
                    result.displacement = Load32(bytes + 2);
                    count = 6;
                } else {
                    result.form = kMemoryFormBaseIndex;
                    result.value = kDisplacementNone;
                    count = 2;
                }
            } else if (mod == 1) {
                result.form = kMemoryFormBaseIndex;
                result.value = kDisplacement8;
                result.displacement = bytes[2];
                count = 3;
            } else {
                result.form = kMemoryFormBaseIndex;
                result.value = kDisplacement32;
                result.displacement = Load32(bytes + 2);
                count = 6;
            }
        } else {
            result.form = kMemoryFormBaseIndex;
            // rm 5 reaches here only with mod 1 or 2, so it is a base register plus a
            // displacement.
            result.base = baseMap[rexB + rm];
            if (mod == 0) {
                result.value = kDisplacementNone;
                count = 1;
            } else if (mod == 1) {
                result.value = kDisplacement8;
                result.displacement = bytes[1];
                count = 2;
            } else {
                result.value = kDisplacement32;
                result.displacement = Load32(bytes + 1);
                count = 5;
            }
        }
    }
    memory = result;
    sibUsed = sib;
    return count;
}

// Fills record.operands in descriptor order until a kind-0 descriptor or kMaxOperands. On an error
// it returns at once, leaving operandCount unchanged and the earlier operands already written.
int BuildOperands(const InstructionEntry& entry, const MemoryOperand& memory, const ImmediateFields& immediates,
                  DecodedInstruction& record) {
    const bool rexPresent = record.rex != 0;
    unsigned count = 0;
    for (; count < kMaxOperands; ++count) {
        const OperandSpec& descriptor = entry.operands[count];
        if (descriptor.kind == kOperandNone) break;
        DecodedOperand& operand = record.operands[count];
        switch (descriptor.kind) {
        case kOperandFixedRegister:
            operand.operandClass = kOperandClassRegister;
            operand.payload.registerId = FixedRegister(descriptor.code);
            if (operand.payload.registerId == 0) return kDecodeBadOperand;
            break;
        case kOperandConstant:
            operand.operandClass = kOperandClassConstant;
            operand.payload.constant = descriptor.code;
            break;
        case kOperandOpcodeRegister:
            operand.operandClass = kOperandClassRegister;
            operand.payload.registerId = OpcodeRegister(record.rex, descriptor.code);
            if (operand.payload.registerId == 0) return kDecodeBadOperand;
            break;
        case kOperandImmediate1:
        case kOperandImmediate2: {
            const bool first = descriptor.kind == kOperandImmediate1;
            const int result = BuildImmediate(descriptor.code, first ? immediates.first : immediates.second,
                                              first ? immediates.firstSize : immediates.secondSize,
                                              record.addressSize, operand);
            if (result != kDecodeOk) return result;
            break;
        }
        case kOperandRegOrMemory:
            operand.operandClass = kOperandClassModRM;
            // The low byte holds the register class and the high byte the memory-size code: class
            // 3 and size 4 give 0x0403.
            operand.sub = static_cast<std::uint16_t>(descriptor.code | descriptor.size << 8);
            operand.memorySize = descriptor.size;
            operand.payload.memory = memory;
            break;
        case kOperandMemory:
            // A memory-only operand rejects mod 3.
            if (memory.form == kMemoryFormRegister) return kDecodeBadRegister;
            operand.operandClass = kOperandClassModRM;
            operand.sub = descriptor.code;
            operand.memorySize = descriptor.code;
            operand.payload.memory = memory;
            break;
        case kOperandRegField:
            // A number the class lacks (segment 6, 7) stays register 0.
            operand.operandClass = kOperandClassRegister;
            operand.payload.registerId =
                FieldRegister(record.mode, descriptor.code, (record.modrm >> 3) & 7, rexPresent, record.rex & 4);
            break;
        case kOperandRegister:
            // A register-only operand needs mod 3, where DecodeModRM left the rm register in
            // memory.value.
            if (memory.form != kMemoryFormRegister) return kDecodeBadRegister;
            operand.operandClass = kOperandClassRegister;
            operand.payload.registerId = memory.value;
            break;
        default:
            // A descriptor kind above 9.
            return kDecodeTableError;
        }
    }
    record.operandCount = static_cast<std::uint8_t>(count);
    return kDecodeOk;
}

}  // namespace vexilor
