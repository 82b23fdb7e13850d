/*
 * Tests the operand decoder's lookups and builders. RegisterName prints register ids.
 * FixedRegister, OpcodeRegister and FieldRegister map encoded register numbers to ids, returning 0
 * when no register exists. DecodeModRM turns ModRM, SIB and displacement bytes into a
 * MemoryOperand and a byte count. BuildOperands fills a DecodedInstruction's operand slots from an
 * entry's descriptors, the decoded memory operand and the immediate fields, returning a kDecode
 * status. Modes 5, 6 and 7 and address sizes 1, 2 and 3 are the values exercised, and REX bits
 * affect the results only in the mode 7 cases.
 */
#include "disassembler/operand_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/disassembler/hand_made_entries.h"

namespace vexilor {
namespace {

using testing::EntryBuilder;
using testing::Op;

// Ids for r8–r15 come in groups of four, so R8(12, 0) is kRegR8b + 16 and R8(11, 1) is kRegR8b +
// 13.
constexpr RegisterId R8(unsigned n, unsigned family) { return kRegR8b + (n - 8) * 4 + family; }  // family 0 b, 1 w, 2 d, 3 q

// Offsets such as kRegCr0 + 15 and kRegXmm0 + 15 show that control, debug, MMX, XMM, YMM, x87 and
// test registers form runs counted from their first id.
TEST(RegisterIdsTest, MatchTheNamesOfTheRegisterTable) {
    const std::vector<std::pair<RegisterId, std::string>> names = {
        {kRegAl, "al"},     {kRegAh, "ah"},     {kRegRax, "rax"},   {kRegBh, "bh"},       {kRegRbx, "rbx"},
        {kRegCl, "cl"},     {kRegEcx, "ecx"},   {kRegDx, "dx"},     {kRegRdx, "rdx"},     {kRegDil, "dil"},
        {kRegDi, "di"},     {kRegRdi, "rdi"},   {kRegSil, "sil"},   {kRegEsi, "esi"},     {kRegSpl, "spl"},
        {kRegRsp, "rsp"},   {kRegBpl, "bpl"},   {kRegEbp, "ebp"},   {kRegR8b, "r8b"},     {kRegR8, "r8"},
        {R8(12, 0), "r12b"}, {R8(11, 1), "r11w"}, {R8(15, 2), "r15d"}, {kRegR15, "r15"},  {kRegCr0, "cr0"},
        {kRegCr0 + 15, "cr15"}, {kRegDr0, "dr0"}, {kRegDr0 + 15, "dr15"}, {kRegMm0 + 7, "mm7"}, {kRegXmm0, "xmm0"},
        {kRegXmm0 + 15, "xmm15"}, {kRegYmm0 + 8, "ymm8"}, {kRegSt0 + 7, "st7"}, {kRegTr0 + 6, "tr6"}, {kRegEs, "es"},
        {kRegCs, "cs"},     {kRegSs, "ss"},     {kRegDs, "ds"},     {kRegFs, "fs"},       {kRegGs, "gs"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(RegisterName(id), name) << id;
}

TEST(RegisterLookupTest, FixedRegisters) {
    const RegisterId expected[] = {0,      kRegAl, kRegAx, kRegEax, kRegRax, kRegDx,  kRegDs,   kRegEs,       kRegSs,
                                   kRegFs, kRegGs, kRegCs, kRegCl,  kRegSt0, kRegXmm0, kRegCr0 + 8, 0};
    // Codes 1 through 15 map to the listed registers, with 15 giving cr8. Code 0, code 16 and code
    // 255 give 0.
    for (unsigned code = 0; code < std::size(expected); ++code) EXPECT_EQ(FixedRegister(code), expected[code]) << code;
    EXPECT_EQ(FixedRegister(255), 0u);
}

// Codes 1–8 give byte registers, 9–16 word, 17–24 dword, 25–32 qword and 33–40 st0–st7. REX.B adds
// 8 to the general register number but not to st. Any REX byte, even 0x40 or 0x48, turns byte
// numbers 4–7 from ah–bh into spl–dil. Codes 0 and above 40 give 0.
TEST(RegisterLookupTest, OpcodeRegisters) {
    struct Case {
        std::uint8_t rex;
        unsigned code;
        RegisterId expected;
    };
    const Case cases[] = {
        {0x00, 1, kRegAl},     {0x00, 5, kRegAh},       {0x00, 8, kRegBh},       {0x40, 5, kRegSpl},
        {0x40, 8, kRegDil},    {0x41, 1, kRegR8b},      {0x41, 5, R8(12, 0)},    {0x48, 6, kRegBpl},
        {0x00, 9, kRegAx},     {0x00, 12, kRegBx},      {0x41, 12, R8(11, 1)},   {0x44, 12, kRegBx},  // REX.R is not REX.B
        {0x00, 20, kRegEbx},   {0x49, 20, R8(11, 2)},   {0x00, 24, kRegEdi},     {0x00, 25, kRegRax},
        {0x00, 28, kRegRbx},   {0x41, 28, R8(11, 3)},   {0x41, 32, kRegR15},     {0x48, 29, kRegRsp},
        {0x00, 33, kRegSt0},   {0x41, 33, kRegSt0},     {0x00, 40, kRegSt0 + 7}, {0x00, 0, 0},
        {0x41, 41, 0},         {0x00, 255, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OpcodeRegister(c.rex, c.code), c.expected) << int(c.rex) << " " << c.code;
}

// The extension adds 8 only in mode 7, and byte number 4 becomes spl instead of ah only there with
// a REX present. Quadword registers exist only in mode 7. Segment numbers 6 and 7 and number 8
// give 0, and segment and MMX lookups ignore the extension. Classes 0, 1, kClassMemoryOnly and 15
// never name a register.
TEST(RegisterLookupTest, FieldRegisters) {
    struct Case {
        int mode;
        unsigned registerClass;
        unsigned number;
        bool rexPresent;
        unsigned extension;
        RegisterId expected;
    };
    const Case cases[] = {
        {5, kClassByte, 4, false, 0, kRegAh},       {7, kClassByte, 4, false, 0, kRegAh},
        {7, kClassByte, 4, true, 0, kRegSpl},       {7, kClassByte, 7, true, 0, kRegDil},
        {7, kClassByte, 4, true, 1, R8(12, 0)},     {6, kClassByte, 4, true, 1, kRegAh},
        {6, kClassWord, 3, false, 1, kRegBx},       {7, kClassWord, 3, true, 1, R8(11, 1)},
        {5, kClassDword, 5, false, 0, kRegEbp},     {7, kClassDword, 7, true, 1, R8(15, 2)},
        {7, kClassQword, 0, true, 0, kRegRax},      {7, kClassQword, 7, true, 1, kRegR15},
        {7, kClassQword, 4, false, 0, kRegRsp},     {6, kClassQword, 0, false, 0, 0},
        {5, kClassQword, 0, false, 0, 0},           {6, kClassControl, 0, false, 0, kRegCr0},
        {7, kClassControl, 0, true, 1, kRegCr0 + 8}, {7, kClassDebug, 7, true, 1, kRegDr0 + 15},
        {7, kClassMmx, 7, true, 1, kRegMm0 + 7},    {7, kClassXmm, 7, true, 1, kRegXmm0 + 15},
        {6, kClassXmm, 2, false, 0, kRegXmm0 + 2},  {7, kClassYmm, 0, true, 1, kRegYmm0 + 8},
        {7, kClassSt, 3, true, 1, kRegSt0 + 3},     {7, kClassTest, 6, true, 1, kRegTr0 + 6},
        {6, kClassSegment, 0, false, 0, kRegEs},    {6, kClassSegment, 5, false, 0, kRegGs},
        {7, kClassSegment, 2, true, 1, kRegSs},     {6, kClassSegment, 6, false, 0, 0},
        {6, kClassSegment, 7, false, 0, 0},         {7, kClassDword, 8, true, 0, 0},
        {7, 0, 0, true, 0, 0},                      {7, 1, 0, true, 0, 0},
        {7, kClassMemoryOnly, 0, true, 0, 0},       {7, 15, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldRegister(c.mode, c.registerClass, c.number, c.rexPresent, c.extension), c.expected)
            << "mode " << c.mode << " class " << c.registerClass << " number " << c.number << " rex "
            << c.rexPresent << " ext " << c.extension;
    }
}

// addressSize 1, 2 and 3 select 16-, 32- and 64-bit addressing; rex is the REX byte, or 0 when
// absent.
struct ModRMCase {
    const char* name;
    unsigned addressSize;
    int mode;
    std::uint8_t rex;
    unsigned registerClass;
    std::vector<std::uint8_t> bytes;
    unsigned count;  // 0: failure
    bool sib;
    MemoryOperand memory;  // form, value, displacement, base, scale, index
};

// In a base-index result, value is a displacement size code (0 none, 1 byte, 2 word, 3 dword), and
// the displacement is kept as encoded, so -1 is 0xFF. Register forms keep the register id in
// value, and direct and RIP forms keep the address or offset there. scale is 1 whenever a SIB byte
// exists, even without an index, and 0 otherwise.
TEST(DecodeModRMTest, DecodesEveryAddressingForm) {
    constexpr auto F0 = kMemoryFormRegister;
    constexpr auto F1 = kMemoryFormDirect16;
    constexpr auto F2 = kMemoryFormDirect32;
    constexpr auto F3 = kMemoryFormRipRelative;
    constexpr auto F4 = kMemoryFormBaseIndex;
    const std::vector<ModRMCase> cases = {
        // 16-bit addressing
        {"[bx+si]", 1, 5, 0, kClassWord, {0x00}, 1, false, {F4, 0, 0, kRegBx, 1, kRegSi}},
        {"[bx+di+1234h]", 1, 5, 0, kClassWord, {0x81, 0x34, 0x12}, 3, false, {F4, 2, 0x1234, kRegBx, 1, kRegDi}},
        {"[bp+si-1]", 1, 5, 0, kClassWord, {0x42, 0xFF}, 2, false, {F4, 1, 0xFF, kRegBp, 1, kRegSi}},
        {"[bp+di]", 1, 5, 0, kClassWord, {0x03}, 1, false, {F4, 0, 0, kRegBp, 1, kRegDi}},
        {"[si]", 1, 5, 0, kClassWord, {0x04}, 1, false, {F4, 0, 0, kRegSi, 0, 0}},
        {"[di+8000h]", 1, 5, 0, kClassWord, {0x85, 0x00, 0x80}, 3, false, {F4, 2, 0x8000, kRegDi, 0, 0}},
        {"[bp-2]", 1, 5, 0, kClassWord, {0x46, 0xFE}, 2, false, {F4, 1, 0xFE, kRegBp, 0, 0}},
        {"[bx]", 1, 5, 0, kClassWord, {0x07}, 1, false, {F4, 0, 0, kRegBx, 0, 0}},
        {"[1234h]", 1, 5, 0, kClassWord, {0x06, 0x34, 0x12}, 3, false, {F1, 0x1234, 0, 0, 0, 0}},
        {"16-bit addressing in 32-bit mode", 1, 6, 0, kClassDword, {0x46, 0x00}, 2, false, {F4, 1, 0, kRegBp, 0, 0}},
        {"bx", 1, 5, 0, kClassWord, {0xC3}, 1, false, {F0, kRegBx, 0, 0, 0, 0}},
        {"bl", 1, 5, 0, kClassByte, {0xC3}, 1, false, {F0, kRegBl, 0, 0, 0, 0}},
        {"edi with 16-bit addressing", 1, 6, 0, kClassDword, {0xC7}, 1, false, {F0, kRegEdi, 0, 0, 0, 0}},
        {"no quadword registers in 16-bit mode", 1, 5, 0, kClassQword, {0xC0}, 0, false, {}},
        {"memory-only class, 16-bit", 1, 5, 0, kClassMemoryOnly, {0xC0}, 0, false, {}},
        // 32-bit addressing
        {"[12345678h]", 2, 6, 0, kClassDword, {0x05, 0x78, 0x56, 0x34, 0x12}, 5, false, {F2, 0x12345678, 0, 0, 0, 0}},
        {"[esp]", 2, 6, 0, kClassDword, {0x04, 0x24}, 2, true, {F4, 0, 0, kRegEsp, 1, 0}},
        {"[30h] through SIB", 2, 6, 0, kClassDword, {0x04, 0x25, 0x30, 0, 0, 0}, 6, true, {F2, 0x30, 0, 0, 1, 0}},
        {"[esp-8]", 2, 6, 0, kClassDword, {0x44, 0x24, 0xF8}, 3, true, {F4, 1, 0xF8, kRegEsp, 1, 0}},
        {"[eax+ecx*4+100h]", 2, 6, 0, kClassDword, {0x84, 0x88, 0x00, 0x01, 0, 0}, 6, true,
         {F4, 3, 0x100, kRegEax, 4, kRegEcx}},
        {"[ecx*4+0]", 2, 6, 0, kClassDword, {0x04, 0x8D, 0, 0, 0, 0}, 6, true, {F4, 3, 0, 0, 4, kRegEcx}},
        {"[ebp+edx*8+1]", 2, 6, 0, kClassDword, {0x44, 0xD5, 0x01}, 3, true, {F4, 1, 1, kRegEbp, 8, kRegEdx}},
        {"[ebp+8]", 2, 6, 0, kClassDword, {0x45, 0x08}, 2, false, {F4, 1, 8, kRegEbp, 0, 0}},
        {"[ebp+1000h]", 2, 6, 0, kClassDword, {0x85, 0x00, 0x10, 0, 0}, 5, false, {F4, 3, 0x1000, kRegEbp, 0, 0}},
        {"[esi]", 2, 6, 0, kClassDword, {0x06}, 1, false, {F4, 0, 0, kRegEsi, 0, 0}},
        {"ecx", 2, 6, 0, kClassDword, {0xC1}, 1, false, {F0, kRegEcx, 0, 0, 0, 0}},
        {"memory-only class, 32-bit", 2, 6, 0, kClassMemoryOnly, {0xC1}, 0, false, {}},
        {"no register 6 among the segments", 2, 6, 0, kClassSegment, {0xC6}, 0, false, {}},
        {"gs as r/m", 2, 6, 0, kClassSegment, {0xC5}, 1, false, {F0, kRegGs, 0, 0, 0, 0}},
        // 64-bit mode
        {"[rip+10h]", 3, 7, 0, kClassQword, {0x05, 0x10, 0, 0, 0}, 5, false, {F3, 0x10, 0, 0, 0, 0}},
        {"[rip] whatever REX.B", 3, 7, 0x41, kClassQword, {0x05, 0xF0, 0xFF, 0xFF, 0xFF}, 5, false,
         {F3, 0xFFFFFFF0u, 0, 0, 0, 0}},
        {"[eip] with 32-bit addressing", 2, 7, 0, kClassDword, {0x05, 0x10, 0, 0, 0}, 5, false, {F3, 0x10, 0, 0, 0, 0}},
        {"[rax+r12*4]", 3, 7, 0x42, kClassDword, {0x04, 0xA0}, 2, true, {F4, 0, 0, kRegRax, 4, R8(12, 3)}},
        {"[rax] with SIB index 4", 3, 7, 0x40, kClassDword, {0x04, 0xA0}, 2, true, {F4, 0, 0, kRegRax, 4, 0}},
        {"[30h] through SIB whatever REX.B", 3, 7, 0x41, kClassDword, {0x04, 0x25, 0x30, 0, 0, 0}, 6, true,
         {F2, 0x30, 0, 0, 1, 0}},
        {"[r12*1+30h]", 3, 7, 0x43, kClassDword, {0x04, 0x25, 0x30, 0, 0, 0}, 6, true,
         {F4, 3, 0x30, 0, 1, R8(12, 3)}},
        {"[r12]", 3, 7, 0x41, kClassDword, {0x04, 0x24}, 2, true, {F4, 0, 0, R8(12, 3), 1, 0}},
        {"[r13+0] (mod 1)", 3, 7, 0x41, kClassDword, {0x45, 0x00}, 2, false, {F4, 1, 0, R8(13, 3), 0, 0}},
        {"[r13] through SIB with mod 1", 3, 7, 0x41, kClassDword, {0x44, 0x25, 0x00}, 3, true,
         {F4, 1, 0, R8(13, 3), 1, 0}},
        {"[rsp-8]", 3, 7, 0, kClassDword, {0x44, 0x24, 0xF8}, 3, true, {F4, 1, 0xF8, kRegRsp, 1, 0}},
        {"[rcx*4+0]", 3, 7, 0, kClassDword, {0x04, 0x8D, 0, 0, 0, 0}, 6, true, {F4, 3, 0, 0, 4, kRegRcx}},
        {"[r8d] with 32-bit addressing", 2, 7, 0x41, kClassDword, {0x00}, 1, false, {F4, 0, 0, R8(8, 2), 0, 0}},
        {"[r15+rbp*2-80000000h]", 3, 7, 0x41, kClassDword, {0x84, 0x6F, 0x00, 0x00, 0x00, 0x80}, 6, true,
         {F4, 3, 0x80000000u, kRegR15, 2, kRegRbp}},
        {"al with a REX byte", 3, 7, 0x40, kClassByte, {0xC0}, 1, false, {F0, kRegAl, 0, 0, 0, 0}},
        {"spl with a REX byte", 3, 7, 0x40, kClassByte, {0xC4}, 1, false, {F0, kRegSpl, 0, 0, 0, 0}},
        {"ah without one", 3, 7, 0, kClassByte, {0xC4}, 1, false, {F0, kRegAh, 0, 0, 0, 0}},
        {"r12b", 3, 7, 0x41, kClassByte, {0xC4}, 1, false, {F0, R8(12, 0), 0, 0, 0, 0}},
        {"r12b with 32-bit addressing", 2, 7, 0x41, kClassByte, {0xC4}, 1, false, {F0, R8(12, 0), 0, 0, 0, 0}},
        {"r8", 3, 7, 0x49, kClassQword, {0xC0}, 1, false, {F0, kRegR8, 0, 0, 0, 0}},
        {"xmm8", 3, 7, 0x41, kClassXmm, {0xC0}, 1, false, {F0, kRegXmm0 + 8, 0, 0, 0, 0}},
        {"mm0 ignores REX.B", 3, 7, 0x41, kClassMmx, {0xC0}, 1, false, {F0, kRegMm0, 0, 0, 0, 0}},
        {"memory-only class, 64-bit", 3, 7, 0x48, kClassMemoryOnly, {0xC0}, 0, false, {}},
    };
    for (const ModRMCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Unused buffer bytes are zero, and the count check below proves each form reads exactly
        // its own bytes and no more.
        std::uint8_t bytes[kModRMMaxBytes] = {};
        std::memcpy(bytes, c.bytes.data(), c.bytes.size());
        MemoryOperand memory{};
        memory.form = 0xEEEE;  // must stay when decoding fails
        bool sib = false;
        const unsigned count = DecodeModRM(c.addressSize, c.mode, c.rex, c.registerClass, bytes, memory, sib);
        ASSERT_EQ(count, c.count);
        if (count == 0) {
            EXPECT_EQ(memory.form, 0xEEEEu);
            continue;
        }
        // For example, [eax+ecx*4+100h] needs ModRM, SIB and four displacement bytes, giving 6.
        EXPECT_EQ(count, c.bytes.size()) << "count must cover exactly the bytes of the form";
        EXPECT_EQ(sib, c.sib);
        EXPECT_EQ(memory.form, c.memory.form);
        EXPECT_EQ(memory.value, c.memory.value);
        EXPECT_EQ(memory.displacement, c.memory.displacement);
        EXPECT_EQ(memory.base, c.memory.base);
        EXPECT_EQ(memory.scale, c.memory.scale);
        EXPECT_EQ(memory.index, c.memory.index);
    }
}

// Operand building from hand-made descriptors.
DecodedInstruction RecordFor(int mode, std::uint8_t addressSize, std::uint8_t rex = 0, std::uint8_t modrm = 0) {
    // Zeroing the whole record makes untouched operand slots read 0, which
    // CountStopsAtTheFirstEmptyDescriptor relies on.
    DecodedInstruction record;
    std::memset(&record, 0, sizeof record);
    // The size member is set to kDecodedInstructionSize; nothing else in the record is left
    // non-zero apart from the arguments.
    record.size = kDecodedInstructionSize;
    record.mode = mode;
    record.addressSize = addressSize;
    record.rex = rex;
    record.modrm = modrm;
    return record;
}

// Distinct bytes show how many were copied and in what order; a 4-byte little-endian read gives
// 0x44332211.
const std::uint8_t kFieldBytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

TEST(BuildOperandsTest, ImmediatesKeepTheirEncodedBytes) {
    // Indexed by kind, so immediate kinds 1–9 take 1, 2, 4, 8, 1, 2, 4, 4 and 6 bytes; slot 0 is
    // unused.
    const unsigned bytesByKind[] = {0, 1, 2, 4, 8, 1, 2, 4, 4, 6};
    for (unsigned kind = 1; kind <= 9; ++kind) {
        SCOPED_TRACE(kind);
        const InstructionEntry entry = EntryBuilder({0x00}).Operands({Op(kOperandImmediate1, kind)});
        DecodedInstruction record = RecordFor(7, kAddressSize64);
        ImmediateFields fields;
        fields.first = kFieldBytes;
        fields.firstSize = bytesByKind[kind];
        ASSERT_EQ(BuildOperands(entry, MemoryOperand{}, fields, record), kDecodeOk);
        ASSERT_EQ(record.operandCount, 1);
        const DecodedOperand& operand = record.operands[0];
        EXPECT_EQ(operand.operandClass, kOperandClassImmediate);
        EXPECT_EQ(operand.sub, kind);
        // All 24 payload bytes are checked, so bytes past the immediate's size must stay zero.
        for (unsigned i = 0; i < 24; ++i) {
            EXPECT_EQ(operand.payload.bytes[i], i < bytesByKind[kind] ? kFieldBytes[i] : 0) << i;
        }
    }
}

TEST(BuildOperandsTest, ImmediateNeverTakesMoreThanItsField) {
    // A quadword kind over a 4-byte field must not pull in the bytes after it.
    const InstructionEntry entry = EntryBuilder({0x00}).Operands({Op(kOperandImmediate1, 4)});
    DecodedInstruction record = RecordFor(7, kAddressSize64);
    ImmediateFields fields{kFieldBytes, 4, nullptr, 0};
    ASSERT_EQ(BuildOperands(entry, MemoryOperand{}, fields, record), kDecodeOk);
    // Only the field's 4 bytes are read, giving 0x44332211 rather than the 8-byte value
    // 0x8877665544332211.
    EXPECT_EQ(ImmediateBits(record.operands[0]), 0x44332211u);
}

TEST(BuildOperandsTest, EnterTakesBothImmediateFields) {
    const InstructionEntry entry =
        EntryBuilder({0xC8}).Operands({Op(kOperandImmediate1, 2), Op(kOperandImmediate2, 1)}).Immediates(2, 1);
    const std::uint8_t bytes[] = {0x10, 0x00, 0x01};
    DecodedInstruction record = RecordFor(7, kAddressSize64);
    // The first descriptor reads the 2-byte first field (0x0010) and the second reads the 1-byte
    // second field (0x01).
    ImmediateFields fields{bytes, 2, bytes + 2, 1};
    ASSERT_EQ(BuildOperands(entry, MemoryOperand{}, fields, record), kDecodeOk);
    ASSERT_EQ(record.operandCount, 2);
    EXPECT_EQ(record.operands[0].sub, 2);
    EXPECT_EQ(ImmediateBits(record.operands[0]), 0x0010u);
    EXPECT_EQ(record.operands[1].sub, 1);
    EXPECT_EQ(ImmediateBits(record.operands[1]), 0x01u);
}

TEST(BuildOperandsTest, DirectAddressKindsByAddressSize) {
    struct Case {
        unsigned kind;
        std::uint8_t addressSize;
        int result;
        unsigned sub;
        std::uint64_t address;
    };
    // Kinds 10–13 become direct addresses with sub = (addressSize − 1) × 3 + (kind − 10), so kind
    // 11 at size 2 gives 4. Kind 13 succeeds only at size 3. Address size 0, kind 14 and kind 0
    // give kDecodeBadOperand.
    const Case cases[] = {
        {10, 1, kDecodeOk, 0, 0x2211},       {11, 1, kDecodeOk, 1, 0x2211},
        {12, 1, kDecodeOk, 2, 0x2211},       {13, 1, kDecodeBadOperand, 0, 0},
        {10, 2, kDecodeOk, 3, 0x44332211},   {11, 2, kDecodeOk, 4, 0x44332211},
        {12, 2, kDecodeOk, 5, 0x44332211},   {13, 2, kDecodeBadOperand, 0, 0},
        {10, 3, kDecodeOk, 6, 0x8877665544332211}, {11, 3, kDecodeOk, 7, 0x8877665544332211},
        {12, 3, kDecodeOk, 8, 0x8877665544332211}, {13, 3, kDecodeOk, 9, 0x8877665544332211},
        {12, 0, kDecodeBadOperand, 0, 0},    {14, 3, kDecodeBadOperand, 0, 0},
        {0, 3, kDecodeBadOperand, 0, 0},
    };
    const unsigned addressBytes[] = {0, 2, 4, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " address size " << int(c.addressSize));
        const InstructionEntry entry = EntryBuilder({0xA0}).Operands({Op(kOperandImmediate1, c.kind)});
        DecodedInstruction record = RecordFor(7, c.addressSize);
        // Field length follows the address size (2, 4 or 8 bytes), and size 0 is given 8 bytes, so
        // each failure comes from the kind or size and not from a short field.
        ImmediateFields fields{kFieldBytes, c.addressSize <= 3 ? addressBytes[c.addressSize] : 8, nullptr, 0};
        if (fields.firstSize == 0) fields.firstSize = 8;
        ASSERT_EQ(BuildOperands(entry, MemoryOperand{}, fields, record), c.result);
        if (c.result != kDecodeOk) continue;
        EXPECT_EQ(record.operands[0].operandClass, kOperandClassDirectAddress);
        EXPECT_EQ(record.operands[0].sub, c.sub);
        EXPECT_EQ(record.operands[0].payload.address, c.address);
    }
}

TEST(BuildOperandsTest, FailuresByDescriptor) {
    MemoryOperand registerForm{};
    registerForm.form = kMemoryFormRegister;
    registerForm.value = kRegEcx;
    MemoryOperand memoryForm{};
    memoryForm.form = kMemoryFormBaseIndex;
    memoryForm.base = kRegRax;
    struct Case {
        const char* name;
        OperandSpec descriptor;
        const MemoryOperand* memory;
        bool withField;
        int result;
    };
    // Codes outside each lookup's range and immediates without their field give kDecodeBadOperand.
    // A register form for a memory descriptor, or memory for a register descriptor, gives
    // kDecodeBadRegister. Unknown descriptor kinds give kDecodeTableError.
    const Case cases[] = {
        {"fixed register code 0", Op(kOperandFixedRegister, 0), &memoryForm, true, kDecodeBadOperand},
        {"fixed register code 16", Op(kOperandFixedRegister, 16), &memoryForm, true, kDecodeBadOperand},
        {"opcode register code 41", Op(kOperandOpcodeRegister, 41), &memoryForm, true, kDecodeBadOperand},
        {"opcode register code 0", Op(kOperandOpcodeRegister, 0), &memoryForm, true, kDecodeBadOperand},
        {"first immediate without its field", Op(kOperandImmediate1, 1), &memoryForm, false, kDecodeBadOperand},
        {"second immediate without its field", Op(kOperandImmediate2, 1), &memoryForm, true, kDecodeBadOperand},
        {"immediate kind 14", Op(kOperandImmediate1, 14), &memoryForm, true, kDecodeBadOperand},
        {"memory operand given a register", Op(kOperandMemory, 4), &registerForm, true, kDecodeBadRegister},
        {"register operand given memory", Op(kOperandRegister, kClassDword), &memoryForm, true, kDecodeBadRegister},
        {"unknown descriptor kind 10", Op(10, 1), &memoryForm, true, kDecodeTableError},
        {"unknown descriptor kind 255", Op(255, 1), &memoryForm, true, kDecodeTableError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstructionEntry entry = EntryBuilder({0x00}).Operands({c.descriptor});
        DecodedInstruction record = RecordFor(7, kAddressSize64);
        // Without withField both fields stay empty; with it only the first field is set, which is
        // why the second-immediate case still fails.
        ImmediateFields fields;
        if (c.withField) {
            fields.first = kFieldBytes;
            fields.firstSize = 1;
        }
        EXPECT_EQ(BuildOperands(entry, *c.memory, fields, record), c.result);
    }
}

TEST(BuildOperandsTest, BuildsEveryOperandKind) {
    MemoryOperand memory{};
    memory.form = kMemoryFormBaseIndex;
    memory.base = kRegRbx;
    memory.value = kDisplacement8;
    memory.displacement = 0x10;
    // ModRM 0x5B: mod 1, reg 3, rm 3; REX.R and REX.B set.
    const InstructionEntry entry = EntryBuilder({0x00}).Operands(
        {Op(kOperandRegField, kClassQword), Op(kOperandRegOrMemory, kClassQword, 5), Op(kOperandOpcodeRegister, 28),
         Op(kOperandConstant, 2)});
    // REX 0x4D sets W, R and B, so reg 3 becomes r11 and opcode code 28 (qword number 3) also
    // becomes r11.
    DecodedInstruction record = RecordFor(7, kAddressSize64, 0x4D, 0x5B);
    ASSERT_EQ(BuildOperands(entry, memory, ImmediateFields{}, record), kDecodeOk);
    ASSERT_EQ(record.operandCount, 4);
    EXPECT_EQ(record.operands[0].operandClass, kOperandClassRegister);
    EXPECT_EQ(record.operands[0].payload.registerId, R8(11, 3));
    EXPECT_EQ(record.operands[1].operandClass, kOperandClassModRM);
    // The third descriptor argument, 5, is packed above the class as 5 << 8 and is also copied
    // into memorySize.
    EXPECT_EQ(record.operands[1].sub, kClassQword | 5 << 8);
    EXPECT_EQ(record.operands[1].memorySize, 5);
    // The memory operand is stored byte for byte as passed in, with no change to its base or
    // displacement.
    EXPECT_EQ(std::memcmp(&record.operands[1].payload.memory, &memory, sizeof memory), 0);
    EXPECT_EQ(record.operands[2].payload.registerId, R8(11, 3));  // code 28 = number 3, REX.B
    EXPECT_EQ(record.operands[3].operandClass, kOperandClassConstant);
    EXPECT_EQ(record.operands[3].payload.constant, 2);

    const InstructionEntry memoryOnly =
        EntryBuilder({0x00}).Operands({Op(kOperandMemory, 18), Op(kOperandFixedRegister, 13)});
    DecodedInstruction second = RecordFor(6, kAddressSize32);
    ASSERT_EQ(BuildOperands(memoryOnly, memory, ImmediateFields{}, second), kDecodeOk);
    ASSERT_EQ(second.operandCount, 2);
    EXPECT_EQ(second.operands[0].sub, 18);
    EXPECT_EQ(second.operands[0].memorySize, 18);
    // Fixed register code 13 is st0, the same as FixedRegister(13) above.
    EXPECT_EQ(second.operands[1].payload.registerId, kRegSt0);
}

TEST(BuildOperandsTest, CountStopsAtTheFirstEmptyDescriptor) {
    const InstructionEntry entry =
        EntryBuilder({0x00}).Operands({Op(kOperandFixedRegister, 1), Op(kOperandNone), Op(kOperandFixedRegister, 2)});
    DecodedInstruction record = RecordFor(6, kAddressSize32);
    ASSERT_EQ(BuildOperands(entry, MemoryOperand{}, ImmediateFields{}, record), kDecodeOk);
    // Building stops at the kOperandNone descriptor, so the third descriptor is never built and
    // its slot stays zero from RecordFor.
    EXPECT_EQ(record.operandCount, 1);
    EXPECT_EQ(record.operands[1].operandClass, 0u);
    EXPECT_EQ(record.operands[2].operandClass, 0u);
}

TEST(BuildOperandsTest, MissingSegmentRegisterIsStoredAsZero) {
    // MOV Sreg, r/m with reg 7: no such segment register, yet no failure.
    MemoryOperand memory{};
    memory.form = kMemoryFormRegister;
    memory.value = kRegEax;
    const InstructionEntry entry =
        EntryBuilder({0x8E}).Operands({Op(kOperandRegField, kClassSegment), Op(kOperandRegOrMemory, kClassWord, 3)});
    // ModRM 0xF8 is mod 3, reg 7, rm 0, and segment number 7 maps to no register.
    DecodedInstruction record = RecordFor(6, kAddressSize32, 0, 0xF8);
    ASSERT_EQ(BuildOperands(entry, memory, ImmediateFields{}, record), kDecodeOk);
    EXPECT_EQ(record.operands[0].operandClass, kOperandClassRegister);
    // The reg-field operand stays a register operand with id 0, and the status is kDecodeOk,
    // unlike the kDecodeBadRegister returned when a form does not match its descriptor.
    EXPECT_EQ(record.operands[0].payload.registerId, 0u);
}

}  // namespace
}  // namespace vexilor
