// The static instruction table: one entry per opcode and operand-size (or
// address-size) form, the variant rows that pick a form from the prefixes,
// and the register names.
#pragma once

#include <cstdint>

namespace vexilor {

// One operand descriptor of a table entry; code and size are read by kind.
struct OperandSpec {
    std::uint8_t kind;      // 0 ends the list, 1..9 see OperandKind
    std::uint8_t reserved;  // always 0
    std::uint8_t code;
    std::uint8_t size;
};

enum OperandKind : std::uint8_t {
    kOperandNone = 0,
    kOperandFixedRegister = 1,   // code: FixedRegister
    kOperandConstant = 2,        // code 1 prints "1", code 2 prints "3"
    kOperandOpcodeRegister = 3,  // code: register implied by the opcode byte
    kOperandImmediate1 = 4,      // code: ImmediateKind
    kOperandImmediate2 = 5,      // code: ImmediateKind
    kOperandRegOrMemory = 6,     // code: register class, size: memory-size code
    kOperandMemory = 7,          // code: memory-size code
    kOperandRegField = 8,        // code: register class of ModRM.reg
    kOperandRegister = 9,        // code: register class of ModRM.rm (mod = 3 only)
};

// Flag bits of InstructionEntry::flags. The three low bits are never read.
enum EntryFlags : std::uint16_t {
    Mode16Entry = 0x008,
    Mode32Entry = 0x010,
    Mode64Entry = 0x020,
    HasModRM = 0x040,
    RegDigit = 0x080,
    Mod3Opcode = 0x100,
    RepPrintable = 0x200,
    LockPrintable = 0x400,
};

struct InstructionEntry {
    std::uint8_t opcode[5];  // bytes beyond the count are 0
    std::uint8_t shape;      // high nibble: digit 0..7 or 15 for none; low nibble: byte count 1..5
    const char* mnemonic;    // upper case
    OperandSpec operands[4];
    std::uint8_t immediateSize1;
    std::uint8_t immediateSize2;
    std::uint16_t flags;
    std::uint16_t groupBase;  // first entry of this entry's variant group
    std::uint8_t row16;
    std::uint8_t row32;
    std::uint8_t row64;

    constexpr unsigned OpcodeByteCount() const { return shape & 0x0F; }
    constexpr unsigned Digit() const { return shape >> 4; }
    constexpr bool HasDigit() const { return (shape >> 4) != 15; }
};

inline constexpr unsigned kInstructionCount = 1772;
inline constexpr unsigned kNoDigit = 15;
extern const InstructionEntry kInstructionTable[kInstructionCount];

// Eight entry offsets from the group base, indexed by the selector
// s = (0x66 ? 1 : 0) + (0x67 ? 2 : 0) + (64-bit mode and REX.W ? 4 : 0).
struct VariantRow {
    std::uint8_t offsets[8];
};
inline constexpr std::uint8_t kNoForm = 255;
inline constexpr unsigned kRow16Count = 5;
inline constexpr unsigned kRow32Count = 5;
inline constexpr unsigned kRow64Count = 10;
extern const VariantRow kRows16[kRow16Count];
extern const VariantRow kRows32[kRow32Count];
extern const VariantRow kRows64[kRow64Count];

// Register numbers 1..162; 0 means no register.
using RegisterId = std::uint32_t;
inline constexpr RegisterId kRegisterCount = 162;

// The lower-case name of a register, "ERROR!" for 0 and ids above 162.
const char* RegisterName(RegisterId id);

// Byte count of an immediate field; addressSizeCode 1 = 16-bit, 2 = 32-bit,
// 3 = 64-bit addressing. 0 for an invalid size code.
unsigned ImmediateSize(unsigned addressSizeCode, unsigned sizeCode);

}  // namespace vexilor
