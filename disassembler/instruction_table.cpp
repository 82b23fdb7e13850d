// The instruction table, compiled from instruction_table_data.inc: the data
// file gives the columns of every entry in the manual's notation, and this
// host completes them at compile time (group base, shape byte, registration
// flags). Also the variant rows, the register names and ImmediateSize.
#include "disassembler/instruction_table.h"
#include "disassembler/register_names.h"

#include <cstddef>

namespace vexilor {

// Offsets from the group base for the selector s = 0..7; 255 = no form.
constexpr VariantRow kRows16[kRow16Count] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}},                  // 0: a single form
    {{0, 1, 0, 1, 0, 1, 0, 1}},                  // 1: 16-bit form, 32-bit form with 0x66
    {{0, 0, 1, 1, 0, 0, 1, 1}},                  // 2: 16-bit addressing, 32-bit addressing with 0x67
    {{1, 1, 1, 1, 1, 1, 1, 1}},                  // 3: always the second member
    {{255, 255, 255, 255, 255, 255, 255, 255}},  // 4: not in this mode
};

constexpr VariantRow kRows32[kRow32Count] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}},                  // 0: a single form
    {{1, 0, 1, 0, 1, 0, 1, 0}},                  // 1: 32-bit form, 16-bit form with 0x66
    {{1, 1, 0, 0, 1, 1, 0, 0}},                  // 2: 32-bit addressing, 16-bit addressing with 0x67
    {{1, 1, 1, 1, 1, 1, 1, 1}},                  // 3: always the second member
    {{255, 255, 255, 255, 255, 255, 255, 255}},  // 4: not in this mode
};

constexpr VariantRow kRows64[kRow64Count] = {
    {{255, 255, 255, 255, 255, 255, 255, 255}},  // 0: not in 64-bit mode
    {{0, 0, 0, 0, 0, 0, 0, 0}},                  // 1: a single form
    {{1, 0, 1, 0, 2, 2, 2, 2}},                  // 2: 32-bit default, 16-bit with 0x66, 64-bit with REX.W
    {{0, 0, 0, 0, 1, 1, 1, 1}},                  // 3: second member with REX.W
    {{1, 1, 1, 1, 1, 1, 1, 1}},                  // 4: always the second member
    {{2, 2, 2, 2, 2, 2, 2, 2}},                  // 5: always the third member
    {{1, 0, 1, 0, 1, 0, 1, 0}},                  // 6: 32-bit, 16-bit with 0x66, REX.W ignored
    {{2, 2, 1, 1, 2, 2, 1, 1}},                  // 7: 64-bit addressing, 32-bit addressing with 0x67
    {{2, 0, 2, 0, 2, 0, 2, 0}},                  // 8: 64-bit default, 16-bit with 0x66
    {{255, 255, 255, 255, 0, 0, 0, 0}},          // 9: only with REX.W
};

namespace {

// ---------------------------------------------------------------------------
// The notation of the data file.

constexpr OperandSpec Operand(std::uint8_t kind, std::uint8_t code, std::uint8_t size = 0) {
    return OperandSpec{kind, 0, code, size};
}

// Fixed registers (kind 1).
constexpr OperandSpec AL = Operand(kOperandFixedRegister, 1);
constexpr OperandSpec AX = Operand(kOperandFixedRegister, 2);
constexpr OperandSpec EAX = Operand(kOperandFixedRegister, 3);
constexpr OperandSpec RAX = Operand(kOperandFixedRegister, 4);
constexpr OperandSpec DX = Operand(kOperandFixedRegister, 5);
constexpr OperandSpec DS = Operand(kOperandFixedRegister, 6);
constexpr OperandSpec ES = Operand(kOperandFixedRegister, 7);
constexpr OperandSpec SS = Operand(kOperandFixedRegister, 8);
constexpr OperandSpec FS = Operand(kOperandFixedRegister, 9);
constexpr OperandSpec GS = Operand(kOperandFixedRegister, 10);
constexpr OperandSpec CS = Operand(kOperandFixedRegister, 11);
constexpr OperandSpec CL = Operand(kOperandFixedRegister, 12);
constexpr OperandSpec ST0 = Operand(kOperandFixedRegister, 13);
constexpr OperandSpec XMM0 = Operand(kOperandFixedRegister, 14);

// Constants (kind 2): the shift count 1 and the vector of INT 3.
constexpr OperandSpec one = Operand(kOperandConstant, 1);
constexpr OperandSpec three = Operand(kOperandConstant, 2);

// Registers implied by the opcode byte (kind 3): +rb, +rw, +rd, +ro and ST(i).
constexpr OperandSpec rb(int n) { return Operand(kOperandOpcodeRegister, static_cast<std::uint8_t>(1 + n)); }
constexpr OperandSpec rw(int n) { return Operand(kOperandOpcodeRegister, static_cast<std::uint8_t>(9 + n)); }
constexpr OperandSpec rd(int n) { return Operand(kOperandOpcodeRegister, static_cast<std::uint8_t>(17 + n)); }
constexpr OperandSpec rq(int n) { return Operand(kOperandOpcodeRegister, static_cast<std::uint8_t>(25 + n)); }
constexpr OperandSpec sti(int n) { return Operand(kOperandOpcodeRegister, static_cast<std::uint8_t>(33 + n)); }

// Immediates (kind 4; ib2 is the second immediate field, kind 5).
constexpr OperandSpec ib = Operand(kOperandImmediate1, 1);
constexpr OperandSpec iw = Operand(kOperandImmediate1, 2);
constexpr OperandSpec id = Operand(kOperandImmediate1, 3);
constexpr OperandSpec iq = Operand(kOperandImmediate1, 4);
constexpr OperandSpec rel8 = Operand(kOperandImmediate1, 5);
constexpr OperandSpec rel16 = Operand(kOperandImmediate1, 6);
constexpr OperandSpec rel32 = Operand(kOperandImmediate1, 7);
constexpr OperandSpec ptr16_16 = Operand(kOperandImmediate1, 8);
constexpr OperandSpec ptr16_32 = Operand(kOperandImmediate1, 9);
constexpr OperandSpec moffs8 = Operand(kOperandImmediate1, 10);
constexpr OperandSpec moffs16 = Operand(kOperandImmediate1, 11);
constexpr OperandSpec moffs32 = Operand(kOperandImmediate1, 12);
constexpr OperandSpec moffs64 = Operand(kOperandImmediate1, 13);
constexpr OperandSpec ib2 = Operand(kOperandImmediate2, 1);

// Register classes of ModRM operands.
constexpr std::uint8_t kControl = 2, kDebug = 3, kMmx = 4, kXmm = 5, kTest = 8, kSegment = 9;
constexpr std::uint8_t kByte = 10, kWord = 11, kDword = 12, kQword = 13;

// ModRM r/m operands, register or memory (kind 6): class, then memory size.
constexpr OperandSpec rm8 = Operand(kOperandRegOrMemory, kByte, 2);
constexpr OperandSpec rm16 = Operand(kOperandRegOrMemory, kWord, 3);
constexpr OperandSpec rm32 = Operand(kOperandRegOrMemory, kDword, 4);
constexpr OperandSpec rm64 = Operand(kOperandRegOrMemory, kQword, 5);
constexpr OperandSpec r32_m8 = Operand(kOperandRegOrMemory, kDword, 2);
constexpr OperandSpec r32_m16 = Operand(kOperandRegOrMemory, kDword, 3);
constexpr OperandSpec r64_m16 = Operand(kOperandRegOrMemory, kQword, 3);
constexpr OperandSpec mm_m32 = Operand(kOperandRegOrMemory, kMmx, 4);
constexpr OperandSpec mm_m64 = Operand(kOperandRegOrMemory, kMmx, 5);
constexpr OperandSpec xmm_m16 = Operand(kOperandRegOrMemory, kXmm, 3);
constexpr OperandSpec xmm_m32 = Operand(kOperandRegOrMemory, kXmm, 4);
constexpr OperandSpec xmm_m64 = Operand(kOperandRegOrMemory, kXmm, 5);
constexpr OperandSpec xmm_m128 = Operand(kOperandRegOrMemory, kXmm, 6);

// Memory-only operands (kind 7), by memory-size code.
constexpr OperandSpec m = Operand(kOperandMemory, 1);  // unsized
constexpr OperandSpec m8 = Operand(kOperandMemory, 2);
constexpr OperandSpec m16 = Operand(kOperandMemory, 3);
constexpr OperandSpec m32 = Operand(kOperandMemory, 4);
constexpr OperandSpec m64 = Operand(kOperandMemory, 5);
constexpr OperandSpec m128 = Operand(kOperandMemory, 6);
constexpr OperandSpec m16and16 = Operand(kOperandMemory, 7);   // BOUND, 16-bit
constexpr OperandSpec m16and32 = Operand(kOperandMemory, 8);   // LGDT/LIDT pseudo-descriptor
constexpr OperandSpec m16and64 = Operand(kOperandMemory, 9);   // LGDT/LIDT in 64-bit mode
constexpr OperandSpec m32and32 = Operand(kOperandMemory, 10);  // BOUND, 32-bit
constexpr OperandSpec far16_16 = Operand(kOperandMemory, 11);  // m16:16
constexpr OperandSpec far16_32 = Operand(kOperandMemory, 12);  // m16:32
constexpr OperandSpec far16_64 = Operand(kOperandMemory, 13);  // m16:64
constexpr OperandSpec m32fp = Operand(kOperandMemory, 14);
constexpr OperandSpec m64fp = Operand(kOperandMemory, 15);
constexpr OperandSpec m80fp = Operand(kOperandMemory, 16);
constexpr OperandSpec m2byte = Operand(kOperandMemory, 17);
constexpr OperandSpec m14_28byte = Operand(kOperandMemory, 18);
constexpr OperandSpec m94_108byte = Operand(kOperandMemory, 19);
constexpr OperandSpec m512byte = Operand(kOperandMemory, 20);
constexpr OperandSpec m16int = Operand(kOperandMemory, 21);
constexpr OperandSpec m32int = Operand(kOperandMemory, 22);
constexpr OperandSpec m64int = Operand(kOperandMemory, 23);
constexpr OperandSpec m80bcd = Operand(kOperandMemory, 24);        // FBLD
constexpr OperandSpec m80bcd_store = Operand(kOperandMemory, 25);  // FBSTP

// Registers named by ModRM.reg (kind 8).
constexpr OperandSpec r8 = Operand(kOperandRegField, kByte);
constexpr OperandSpec r16 = Operand(kOperandRegField, kWord);
constexpr OperandSpec r32 = Operand(kOperandRegField, kDword);
constexpr OperandSpec r64 = Operand(kOperandRegField, kQword);
constexpr OperandSpec mm = Operand(kOperandRegField, kMmx);
constexpr OperandSpec xmm = Operand(kOperandRegField, kXmm);
constexpr OperandSpec sreg = Operand(kOperandRegField, kSegment);
constexpr OperandSpec cr = Operand(kOperandRegField, kControl);
constexpr OperandSpec dr = Operand(kOperandRegField, kDebug);
constexpr OperandSpec tr = Operand(kOperandRegField, kTest);

// Register-only r/m operands (kind 9, mod = 3).
constexpr OperandSpec r32_reg = Operand(kOperandRegister, kDword);
constexpr OperandSpec r64_reg = Operand(kOperandRegister, kQword);
constexpr OperandSpec mm_reg = Operand(kOperandRegister, kMmx);
constexpr OperandSpec xmm_reg = Operand(kOperandRegister, kXmm);

enum class Member : std::uint8_t { One, First, Next };
constexpr Member One = Member::One;
constexpr Member First = Member::First;
constexpr Member Next = Member::Next;

struct RowNumbers {
    std::uint8_t row16, row32, row64;
};
constexpr RowNumbers Rows(int row16, int row32, int row64) {
    return RowNumbers{static_cast<std::uint8_t>(row16), static_cast<std::uint8_t>(row32),
                      static_cast<std::uint8_t>(row64)};
}

struct OpcodeBytes {
    std::uint8_t bytes[5];
    std::uint8_t count;
};
template <typename... Bytes>
constexpr OpcodeBytes Opc(Bytes... bytes) {
    static_assert(sizeof...(Bytes) >= 1 && sizeof...(Bytes) <= 5, "an entry has 1 to 5 opcode bytes");
    return OpcodeBytes{{static_cast<std::uint8_t>(bytes)...}, static_cast<std::uint8_t>(sizeof...(Bytes))};
}

constexpr std::uint8_t NoDigit = kNoDigit;
constexpr std::uint8_t Slash(int digit) { return static_cast<std::uint8_t>(digit); }

struct OperandList {
    OperandSpec items[4];
};
template <typename... Specs>
constexpr OperandList Ops(Specs... specs) {
    static_assert(sizeof...(Specs) <= 4, "an entry has at most four operands");
    return OperandList{{specs...}};
}

struct ImmediateSizes {
    std::uint8_t size1, size2;
};
constexpr ImmediateSizes Imm(int size1, int size2) {
    return ImmediateSizes{static_cast<std::uint8_t>(size1), static_cast<std::uint8_t>(size2)};
}

struct RawEntry {
    int line;  // line in the data file; one entry per line
    Member member;
    RowNumbers rows;
    OpcodeBytes opcode;
    std::uint8_t digit;
    const char* mnemonic;
    OperandList operands;
    ImmediateSizes immediates;
    std::uint16_t flags;
};

constexpr RawEntry kRawEntries[] = {
#define ENTRY(member, rows, opcode, digit, mnemonic, operands, immediates, flags) \
    RawEntry{__LINE__, member, rows, opcode, digit, mnemonic, operands, immediates, static_cast<std::uint16_t>(flags)},
#include "disassembler/instruction_table_data.inc"
#undef ENTRY
};
constexpr std::size_t kRawCount = sizeof(kRawEntries) / sizeof(kRawEntries[0]);

// When this fails, an entry was added to or removed from the data file:
// update kInstructionCount in instruction_table.h (and the table tests).
static_assert(kRawCount == kInstructionCount, "the data file must hold kInstructionCount entries");

// The completed table is found by line number, so each entry needs a line of its own.
constexpr bool OneEntryPerLine() {
    for (std::size_t i = 1; i < kRawCount; ++i) {
        if (kRawEntries[i].line <= kRawEntries[i - 1].line) return false;
    }
    return true;
}
static_assert(OneEntryPerLine(), "write each ENTRY on a line of its own");

// Every group starts with One or First, Next continues a First, groups have
// at most three members and their members repeat the group's rows.
constexpr bool GroupsWellFormed() {
    std::size_t size = 0;
    for (std::size_t i = 0; i < kRawCount; ++i) {
        const RawEntry& e = kRawEntries[i];
        if (e.member == Member::Next) {
            if (i == 0 || size == 0 || size >= 3) return false;
            const RawEntry& first = kRawEntries[i - size];
            if (first.member != Member::First) return false;
            ++size;
            if (e.rows.row16 != first.rows.row16 || e.rows.row32 != first.rows.row32 ||
                e.rows.row64 != first.rows.row64) {
                return false;
            }
        } else {
            if (i > 0 && kRawEntries[i - 1].member == Member::First) return false;  // a group of one is One
            size = 1;
        }
        if (e.rows.row16 >= kRow16Count || e.rows.row32 >= kRow32Count || e.rows.row64 >= kRow64Count) return false;
    }
    return kRawEntries[kRawCount - 1].member != Member::First;
}
static_assert(GroupsWellFormed(), "a variant group is First followed by one or two Next entries with the same rows");

constexpr unsigned CountGroups(unsigned size) {
    unsigned count = 0;
    for (std::size_t i = 0; i < kRawCount; ++i) {
        if (kRawEntries[i].member == Member::Next) continue;
        unsigned members = 1;
        while (i + members < kRawCount && kRawEntries[i + members].member == Member::Next) ++members;
        if (members == size) ++count;
    }
    return count;
}
// When these fail, a form was split off or merged into a variant group:
// check the group against the published opcode map, then the table tests.
static_assert(CountGroups(1) == 992, "groups of one");
static_assert(CountGroups(2) == 126, "groups of two");
static_assert(CountGroups(3) == 176, "groups of three");

// The data file carries encoding flags only; registration is computed.
constexpr bool NoRegistrationFlagsInData() {
    for (const RawEntry& e : kRawEntries) {
        if (e.flags & (0x007 | Mode16Entry | Mode32Entry | Mode64Entry)) return false;
    }
    return true;
}
static_assert(NoRegistrationFlagsInData(), "leave Mode16Entry/Mode32Entry/Mode64Entry to the host");

constexpr std::size_t RawIndexOfLine(int line) {
    std::size_t low = 0, high = kRawCount;
    while (low + 1 < high) {
        const std::size_t middle = (low + high) / 2;
        if (kRawEntries[middle].line <= line) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

// A group is registered in a mode unless its row there is all 255; the
// registered member is the one the row picks for s = 0, or the only member.
constexpr bool IsRegistered(const VariantRow& row, unsigned position) {
    bool exists = false;
    for (std::uint8_t offset : row.offsets) exists = exists || offset != kNoForm;
    if (!exists) return false;
    const unsigned picked = row.offsets[0] == kNoForm ? 0 : row.offsets[0];
    return position == picked;
}

constexpr InstructionEntry CompleteEntry(std::size_t index) {
    const RawEntry& raw = kRawEntries[index];
    std::size_t base = index;
    while (kRawEntries[base].member == Member::Next) --base;
    const unsigned position = static_cast<unsigned>(index - base);

    InstructionEntry entry{};
    for (unsigned i = 0; i < raw.opcode.count; ++i) entry.opcode[i] = raw.opcode.bytes[i];
    entry.shape = static_cast<std::uint8_t>((raw.digit << 4) | raw.opcode.count);
    entry.mnemonic = raw.mnemonic;
    for (unsigned i = 0; i < 4; ++i) entry.operands[i] = raw.operands.items[i];
    entry.immediateSize1 = raw.immediates.size1;
    entry.immediateSize2 = raw.immediates.size2;
    std::uint16_t flags = raw.flags;
    if (IsRegistered(kRows16[raw.rows.row16], position)) flags |= Mode16Entry;
    if (IsRegistered(kRows32[raw.rows.row32], position)) flags |= Mode32Entry;
    if (IsRegistered(kRows64[raw.rows.row64], position)) flags |= Mode64Entry;
    entry.flags = flags;
    entry.groupBase = static_cast<std::uint16_t>(base);
    entry.row16 = raw.rows.row16;
    entry.row32 = raw.rows.row32;
    entry.row64 = raw.rows.row64;
    return entry;
}

}  // namespace

constinit const InstructionEntry kInstructionTable[kInstructionCount] = {
#define ENTRY(...) CompleteEntry(RawIndexOfLine(__LINE__)),
#include "disassembler/instruction_table_data.inc"
#undef ENTRY
};

namespace {

// Bytes of an immediate field by size code 0..8 (0x41, the address size, apart).
constexpr std::uint8_t kImmediateBytes[9] = {0, 1, 2, 0, 4, 0, 6, 0, 8};
// Bytes of an address by address-size code 1..3.
constexpr std::uint8_t kAddressBytes[4] = {0, 2, 4, 8};
constexpr unsigned kAddressSizeCode = 0x41;

}  // namespace

const char* RegisterName(RegisterId id) {
    if (id < 1 || id > kRegisterCount) return "ERROR!";
    return kRegisterNames[id - 1];
}

unsigned ImmediateSize(unsigned addressSizeCode, unsigned sizeCode) {
    if (sizeCode < sizeof(kImmediateBytes)) return kImmediateBytes[sizeCode];
    if (sizeCode == kAddressSizeCode && addressSizeCode >= 1 && addressSizeCode <= 3) {
        return kAddressBytes[addressSizeCode];
    }
    return 0;
}

}  // namespace vexilor
