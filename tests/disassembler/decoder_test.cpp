/*
 * Exercises the CDisasm decoder in two ways: small tables built with EntryBuilder and Table reach
 * table faults, trie registration and allocation failure, and the real instruction table is
 * reached through three shared engines returned by Engine. Every decode goes through DecodeBytes,
 * which copies the input into an exactly sized heap block and checks the record contract on each
 * result, so every test checks that contract too. The allocation tests share global counters with
 * LimitedAllocate and LimitedRelease. They reset what they use and set allocationsLeft back to -1
 * so that later tests never see failing allocations.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "disassembler/disasm.h"
#include "disassembler/operand_decoder.h"
#include "tests/disassembler/hand_made_entries.h"

namespace vexilor {
namespace {

using testing::EntryBuilder;
using testing::kAllModes;
using testing::Op;
using testing::Table;
using Bytes = std::vector<std::uint8_t>;

// Register ids for r8 to r15 are taken as four consecutive ids per register starting at kRegR8b,
// so R8(12, 3) is kRegR8b + 4 * 4 + 3, the quad form of r12; an n below 8 would wrap the unsigned
// arithmetic.
constexpr RegisterId R8(unsigned n, unsigned family) { return kRegR8b + (n - 8) * 4 + family; }  // family 0 b, 1 w, 2 d, 3 q

// Each byte becomes two uppercase hex digits and a trailing space, so {0x0F, 0x05} gives "0F 05 ";
// it is used only in trace messages.
std::string Hex(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        text += digits[byte >> 4];
        text += digits[byte & 15];
        text += ' ';
    }
    return text;
}

// Appends the parts in the given order, so Concat({k66x14, {0x90}}) is fourteen 66 bytes followed
// by 90.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pairs the decode result code with the record it left behind, so a caller can inspect both after
// DecodeBytes has checked the contract.
struct Outcome {
    int result;
    DecodedInstruction record;
};

// Decodes from a heap block of exactly the given size, so that the sanitizer
// catches any read past it, and checks the record contract: untouched on
// failure, fully written (free slots zero) on success.
Outcome DecodeBytes(const CDisasm& engine, const Bytes& bytes) {
    // An empty input still gets a one-byte block, so the pointer is non-null while the length
    // passed to Decode stays 0.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    Outcome outcome;
    // The 0xA5 fill makes any byte that Decode leaves unwritten stand out: on failure the whole
    // record must still match the snapshot, and on success the unused operand slots must have been
    // zeroed over it.
    std::memset(&outcome.record, 0xA5, sizeof outcome.record);
    // Only this exact size is accepted; any other value makes Decode return kDecodeBadRecordSize,
    // as the first hand-made test shows.
    outcome.record.size = kDecodedInstructionSize;
    DecodedInstruction before;
    std::memcpy(&before, &outcome.record, sizeof before);
    outcome.result = engine.Decode(exact.get(), static_cast<std::uint32_t>(bytes.size()), outcome.record);
    // kDecodeOk is the only success code; every other result is held to the untouched-record rule.
    if (outcome.result != kDecodeOk) {
        EXPECT_EQ(std::memcmp(&before, &outcome.record, sizeof before), 0) << "record written on failure";
    } else {
        const DecodedInstruction& r = outcome.record;
        EXPECT_EQ(r.size, kDecodedInstructionSize);
        EXPECT_GE(r.length, 1);
        EXPECT_LE(r.length, 15);
        EXPECT_LE(r.operandCount, 4);
        EXPECT_EQ(r.opcodeStart, r.opcodeOffset);
        // The record carries the engine's mode, so the same bytes decoded by two engines differ at
        // least in this field.
        EXPECT_EQ(r.mode, engine.Mode());
        // Slots from operandCount up to kMaxOperands must be all zero bytes, which the 0xA5 fill
        // would reveal if Decode skipped them.
        for (unsigned i = r.operandCount; i < kMaxOperands; ++i) {
            static const DecodedOperand zero{};
            EXPECT_EQ(std::memcmp(&r.operands[i], &zero, sizeof zero), 0) << "operand slot " << i;
        }
    }
    return outcome;
}

// The function-local statics are built once, on first use, from the real table because no table is
// passed, and are shared by every test that calls Engine; any mode other than kMode16 or kMode32
// yields the 64-bit engine.
const CDisasm& Engine(int mode) {
    static const CDisasm engine16(kMode16);
    static const CDisasm engine32(kMode32);
    static const CDisasm engine64(kMode64);
    return mode == kMode16 ? engine16 : mode == kMode32 ? engine32 : engine64;
}

// ---------------------------------------------------------------------------
// The decoding flow on small hand-made tables, including the table faults
// that the real table never shows.

TEST(DecoderTest, RecordWithWrongSizeIsRejectedAndUntouched) {
    // Every wrong size, including 0 and the 32-bit maximum, must be rejected with the record left
    // byte for byte as it was; the correct size then decodes the same byte, which shows the table
    // itself is usable.
    const auto table = Table({EntryBuilder({0x90}, "NOP").Flags(kAllModes)});
    const CDisasm engine(kMode64, table);
    const std::uint8_t bytes[] = {0x90};
    for (std::uint32_t size : {0u, 176u, 183u, 185u, 0xFFFFFFFFu}) {
        DecodedInstruction record;
        std::memset(&record, 0x5A, sizeof record);
        record.size = size;
        DecodedInstruction before;
        std::memcpy(&before, &record, sizeof before);
        EXPECT_EQ(engine.Decode(bytes, 1, record), kDecodeBadRecordSize) << size;
        EXPECT_EQ(std::memcmp(&before, &record, sizeof before), 0) << size;
    }
    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    EXPECT_EQ(engine.Decode(bytes, 1, record), kDecodeOk);
}

// An empty buffer and a null pointer are both reported as kDecodeOnlyPrefixes; the null pointer is
// treated like no bytes even though the length says 5.
TEST(DecoderTest, NoBytesAreAllPrefixes) {
    const auto table = Table({EntryBuilder({0x90}, "NOP").Flags(kAllModes)});
    const CDisasm engine(kMode32, table);
    EXPECT_EQ(DecodeBytes(engine, {}).result, kDecodeOnlyPrefixes);
    DecodedInstruction record{};
    record.size = kDecodedInstructionSize;
    EXPECT_EQ(engine.Decode(nullptr, 5, record), kDecodeOnlyPrefixes);
}

TEST(DecoderTest, TableFaultsAreReportedAsInconsistent) {
    // A digit form needs both HasModRM and RegDigit; the case "digit without HasModRM" sets
    // RegDigit alone to show that this is a table error.
    constexpr std::uint16_t kDigitForm = HasModRM | RegDigit;
    const OperandSpec rm32 = Op(kOperandRegOrMemory, kClassDword, 4);
    // Each case pairs a small table and a mode with input bytes and the result code the engine
    // must return.
    struct Case {
        const char* name;
        std::vector<InstructionEntry> table;
        int mode;
        Bytes bytes;
        int expected;
    };
    const std::vector<Case> cases = {
        {"group base beyond the table", Table({EntryBuilder({0x90}).Flags(kAllModes).Group(7, 0, 0, 1)}), 6, {0x90},
         kDecodeTableError},
        {"16-bit row beyond the rows", Table({EntryBuilder({0x90}).Flags(kAllModes).Group(0, 5, 0, 1)}), 5, {0x90},
         kDecodeTableError},
        {"32-bit row beyond the rows", Table({EntryBuilder({0x90}).Flags(kAllModes).Group(0, 0, 5, 1)}), 6, {0x90},
         kDecodeTableError},
        {"64-bit row beyond the rows", Table({EntryBuilder({0x90}).Flags(kAllModes).Group(0, 0, 0, 10)}), 7, {0x90},
         kDecodeTableError},
        {"selected member beyond the table", Table({EntryBuilder({0x90}).Flags(kAllModes).Group(0, 3, 3, 4)}), 6,
         {0x90}, kDecodeTableError},
        {"no form for the prefixes", Table({EntryBuilder({0x90}).Flags(kAllModes).Group(0, 4, 4, 0)}), 6, {0x90},
         kDecodeUnknownOpcode},
        {"walk through a digit, member without one",
         Table({EntryBuilder({0xFE}).Digit(1).Flags(kAllModes | kDigitForm).Operands({rm32}).Group(0, 3, 3, 4),
                EntryBuilder({0xFE}).Flags(HasModRM).Operands({rm32}).Group(0, 3, 3, 4)}),
         6, {0xFE, 0xC8}, kDecodeTableError},
        {"member with a digit, walk without one",
         Table({EntryBuilder({0x01}).Flags(kAllModes | HasModRM).Operands({rm32}).Group(0, 3, 3, 4),
                EntryBuilder({0x01}).Digit(1).Flags(kDigitForm).Operands({rm32}).Group(0, 3, 3, 4)}),
         6, {0x01, 0xC8}, kDecodeTableError},
        {"digit without HasModRM",
         Table({EntryBuilder({0xFE}).Digit(1).Flags(kAllModes | RegDigit).Operands({rm32})}), 6, {0xFE, 0xC8},
         kDecodeTableError},
        {"first immediate size code 3",
         Table({EntryBuilder({0x6A}).Flags(kAllModes).Operands({Op(kOperandImmediate1, 1)}).Immediates(3)}), 6,
         {0x6A, 0, 0, 0, 0}, kDecodeTableError},
        {"second immediate size code 7",
         Table({EntryBuilder({0xC8}).Flags(kAllModes).Operands({Op(kOperandImmediate1, 2)}).Immediates(2, 7)}), 6,
         {0xC8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDecodeTableError},
        {"ModRM without an r/m operand or Mod3Opcode",
         Table({EntryBuilder({0x0F, 0x05}).Flags(kAllModes | HasModRM).Operands({Op(kOperandRegField, kClassDword)})}),
         6, {0x0F, 0x05, 0xC0}, kDecodeTableError},
        {"unknown operand kind",
         Table({EntryBuilder({0x90}).Flags(kAllModes).Operands({Op(12, 1)})}), 7, {0x90}, kDecodeTableError},
    };
    // Each case builds its own engine, since the table is fixed at construction; all cases but "no
    // form for the prefixes" are table faults and must come back as kDecodeTableError.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CDisasm engine(c.mode, c.table);
        EXPECT_EQ(DecodeBytes(engine, c.bytes).result, c.expected);
    }
}

// The ModRM byte E8 here belongs to the opcode: mod is 3 and reg is 5, so it counts toward length
// 3 and is recorded at offset 2 with no operands, while the trailing CC is left alone; 0F AE 28
// has mod 0 and finds no form.
TEST(DecoderTest, ModRMOnlyFormWithMod3OpcodeTakesOneByte) {
    // LFENCE-like: 0F AE /5 with mod = 3 only, no operands.
    const auto table = Table({EntryBuilder({0x0F, 0xAE}, "LFENCE").Digit(5).Flags(kAllModes | HasModRM | Mod3Opcode)});
    const CDisasm engine(kMode64, table);
    const Outcome outcome = DecodeBytes(engine, {0x0F, 0xAE, 0xE8, 0xCC});
    ASSERT_EQ(outcome.result, kDecodeOk);
    EXPECT_EQ(outcome.record.length, 3);
    EXPECT_EQ(outcome.record.modrmOffset, 2);
    EXPECT_EQ(outcome.record.modrm, 0xE8);
    EXPECT_EQ(outcome.record.operandCount, 0);
    EXPECT_STREQ(outcome.record.mnemonic, "LFENCE");
    EXPECT_EQ(DecodeBytes(engine, {0x0F, 0xAE, 0x28}).result, kDecodeUnknownOpcode);
}

// Modes other than the three known ones register nothing even with all sixteen flag bits set, so
// the plain trie stays at the 256 cells of its root and 90 finds no entry.
TEST(DecoderTest, EngineWithAnotherModeRegistersNothing) {
    const auto table = Table({EntryBuilder({0x90}, "NOP").Flags(0xFFFF)});
    for (int mode : {0, 4, 8, -1}) {
        SCOPED_TRACE(mode);
        const CDisasm engine(mode, table);
        EXPECT_EQ(engine.PlainTrie().CellCount(), 256u);
        EXPECT_EQ(DecodeBytes(engine, {0x90}).result, kDecodeUnknownOpcode);
        EXPECT_EQ(DecodeBytes(engine, {0x48, 0x90}).result, kDecodeUnknownOpcode);  // no REX outside mode 7
    }
}

// In 32-bit mode the plain trie keeps only its root, because 90 is a root leaf and SYSCALL is
// registered for 64-bit mode only, while the entries starting with F3 and 66 need nodes in the
// prefixed trie at 256 cells each.
TEST(DecoderTest, EntriesGoToTheTrieOfTheirFirstByteAndMode) {
    const auto table = Table({
        EntryBuilder({0x90}, "NOP").Flags(kAllModes),
        EntryBuilder({0xF3, 0x90}, "PAUSE").Flags(kAllModes),
        EntryBuilder({0x0F, 0x05}, "SYSCALL").Flags(Mode64Entry),
        EntryBuilder({0x66, 0x0F, 0x58}, "ADDPD").Flags(Mode32Entry | HasModRM).Operands(
            {Op(kOperandRegField, kClassXmm), Op(kOperandRegOrMemory, kClassXmm, 6)}),
    });
    const CDisasm engine32(kMode32, table);
    EXPECT_EQ(engine32.PlainTrie().CellCount(), 256u);        // 90 only
    EXPECT_EQ(engine32.PrefixedTrie().CellCount(), 4 * 256u);  // root, F3, 66, 66 0F
    EXPECT_STREQ(DecodeBytes(engine32, {0xF3, 0x90}).record.mnemonic, "PAUSE");
    EXPECT_STREQ(DecodeBytes(engine32, {0x66, 0x0F, 0x58, 0xC1}).record.mnemonic, "ADDPD");
    // The 32-bit plain trie has no 0F node, so 0F 05 finds no entry.
    EXPECT_EQ(DecodeBytes(engine32, {0x0F, 0x05}).result, kDecodeUnknownOpcode);
    const CDisasm engine64(kMode64, table);
    EXPECT_STREQ(DecodeBytes(engine64, {0x0F, 0x05}).record.mnemonic, "SYSCALL");
    // ADDPD is not registered in 64-bit mode: 66 is then an operand-size
    // prefix before an unknown 0F 58.
    EXPECT_EQ(DecodeBytes(engine64, {0x66, 0x0F, 0x58, 0xC1}).result, kDecodeUnknownOpcode);
}

// An allocator that fails from a chosen allocation on, and counts.
int allocationsLeft = -1;  // -1: never fail
// allocations counts only the calls that returned memory; releases counts every call to
// LimitedRelease.
int allocations = 0;
int releases = 0;
// Once allocationsLeft reaches 0 every call fails without being counted; a positive value is spent
// one per call, so 2 lets exactly two allocations through.
void* LimitedAllocate(std::size_t byteCount) {
    if (allocationsLeft == 0) return nullptr;
    if (allocationsLeft > 0) --allocationsLeft;
    ++allocations;
    return std::malloc(byteCount);
}
void LimitedRelease(void* memory) {
    ++releases;
    std::free(memory);
}

TEST(DecoderTest, AllocationFailureLeavesEntriesUnregistered) {
    const auto table = Table({EntryBuilder({0x90}, "NOP").Flags(kAllModes),
                              EntryBuilder({0x0F, 0x05}, "SYSCALL").Flags(kAllModes),
                              EntryBuilder({0xF3, 0x90}, "PAUSE").Flags(kAllModes)});
    // With two allocations the two trie roots exist but no deeper node can be made, so NOP
    // registers as a root leaf while SYSCALL, needing a 0F node, and PAUSE, needing an F3 node,
    // stay unregistered instead of failing construction.
    allocationsLeft = 2;  // the two roots
    {
        const CDisasm engine(kMode64, table, LimitedAllocate, LimitedRelease);
        EXPECT_STREQ(DecodeBytes(engine, {0x90}).record.mnemonic, "NOP");
        EXPECT_EQ(DecodeBytes(engine, {0x0F, 0x05}).result, kDecodeUnknownOpcode);
        const Outcome pause = DecodeBytes(engine, {0xF3, 0x90});
        ASSERT_EQ(pause.result, kDecodeOk);
        EXPECT_STREQ(pause.record.mnemonic, "NOP");  // F3 fell back to a repeat prefix
        EXPECT_EQ(pause.record.repeatPrefix, 0xF3);
    }
    // With no allocation at all even the roots are missing; construction still completes and every
    // lookup ends in kDecodeUnknownOpcode.
    allocationsLeft = 0;
    {
        const CDisasm engine(kMode64, table, LimitedAllocate, LimitedRelease);
        EXPECT_EQ(DecodeBytes(engine, {0x90}).result, kDecodeUnknownOpcode);
        EXPECT_EQ(DecodeBytes(engine, {0xF3, 0x90}).result, kDecodeUnknownOpcode);
    }
    // Restores the default so that later tests allocate without a limit.
    allocationsLeft = -1;
}

TEST(DecoderTest, StorageIsReleasedAndDecodeDoesNotAllocate) {
    // The counters are reset because other tests also run through this allocator; this engine
    // loads the real table through it.
    allocations = releases = 0;
    allocationsLeft = -1;
    {
        const CDisasm engine(kMode64, LimitedAllocate, LimitedRelease);
        // The 400 decodes, including the truncated 0F, must not change the allocation count;
        // whatever construction allocated beyond the two trie storages was released before it
        // returned, and destroying the engine releases the rest.
        const int afterConstruction = allocations;
        EXPECT_GT(afterConstruction, 0);
        const Bytes samples[] = {{0x90}, {0x48, 0x8B, 0x05, 0x10, 0, 0, 0}, {0xF3, 0x48, 0x0F, 0xB8, 0xC1}, {0x0F}};
        for (int round = 0; round < 100; ++round) {
            for (const Bytes& bytes : samples) DecodeBytes(engine, bytes);
        }
        EXPECT_EQ(allocations, afterConstruction);
        // Two live storages at the end: one per trie.
        EXPECT_EQ(allocations - releases, 2);
    }
    EXPECT_EQ(allocations, releases);
}

TEST(DecoderTest, RealTableSurvivesAllocationFailure) {
    allocationsLeft = 2;  // the roots only: single-byte forms still decode
    {
        // Single-byte entries such as 90 and 8B are leaves in the roots and still decode, 8B with
        // its ModRM operand; FE needs a node for its ModRM digit and the F3 0F form needs a
        // prefixed node, so both come back unknown.
        const CDisasm engine(kMode64, LimitedAllocate, LimitedRelease);
        EXPECT_STREQ(DecodeBytes(engine, {0x90}).record.mnemonic, "NOP");
        EXPECT_EQ(DecodeBytes(engine, {0x0F, 0x05}).result, kDecodeUnknownOpcode);
        EXPECT_STREQ(DecodeBytes(engine, {0x8B, 0xC0}).record.mnemonic, "MOV");  // a root leaf
        EXPECT_EQ(DecodeBytes(engine, {0xFE, 0xC0}).result, kDecodeUnknownOpcode);  // needs a ModRM node
        EXPECT_EQ(DecodeBytes(engine, {0xF3, 0x0F, 0xB8, 0xC1}).result, kDecodeUnknownOpcode);
    }
    allocationsLeft = -1;
}

// ---------------------------------------------------------------------------
// Edge cases on the real table.

struct CodeCase {
    // The mode is 5, 6 or 7 and is passed to Engine.
    int mode;
    Bytes bytes;
    // Failing rows pass nullptr and 0 for the mnemonic and length, since these are only compared
    // on kDecodeOk.
    int expected;
    const char* mnemonic;  // checked when expected is 0
    unsigned length;       // checked when expected is 0
};

// ASSERT_EQ on the result ends the whole function at the first mismatch, so later rows go
// unchecked once one fails. The mnemonic is checked both in the record and in kInstructionTable at
// entryIndex, so entryIndex must point at the matched entry.
void ExpectCodes(const std::vector<CodeCase>& cases) {
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ": " << Hex(c.bytes));
        const Outcome outcome = DecodeBytes(Engine(c.mode), c.bytes);
        ASSERT_EQ(outcome.result, c.expected);
        if (c.expected != kDecodeOk) continue;
        EXPECT_STREQ(outcome.record.mnemonic, c.mnemonic);
        EXPECT_STREQ(kInstructionTable[outcome.record.entryIndex].mnemonic, c.mnemonic);
        EXPECT_EQ(outcome.record.length, c.length);
    }
}

// These fill the 15-byte limit: fourteen 66 bytes plus a one-byte opcode make exactly 15, fifteen
// leave no room so only prefixes are seen, and thirteen 2E bytes before a seven-byte MOV would
// need 20 bytes and end as truncated.
const Bytes k66x14(14, 0x66);
const Bytes k66x15(15, 0x66);
const Bytes k2Ex13(13, 0x2E);

TEST(DecoderEdgeCaseTest, ResultCodes) {
    // Each row gives mode, bytes and expected code, plus the mnemonic and length for kDecodeOk;
    // for example 66 48 63 C1 counts both prefixes with opcode and ModRM for a length of 4.
    ExpectCodes({
        {7, {0x48, 0x48, 0x89, 0xC0}, kDecodeOnlyPrefixes, nullptr, 0},  // second REX byte
        {7, {0x48, 0x66, 0x48, 0x89, 0xC0}, kDecodeOnlyPrefixes, nullptr, 0},
        {6, {0x48, 0x48, 0x89, 0xC0}, kDecodeOk, "DEC", 1},  // no REX outside 64-bit mode
        {7, Concat({k66x15, {0x90}}), kDecodeOnlyPrefixes, nullptr, 0},
        {7, Concat({k66x14, {0x90}}), kDecodeOk, "NOP", 15},
        {7, {0x66, 0xF0, 0x2E}, kDecodeOnlyPrefixes, nullptr, 0},
        {7, {0x48}, kDecodeOnlyPrefixes, nullptr, 0},
        {7, {0x63, 0xC1}, kDecodeUnknownOpcode, nullptr, 0},  // MOVSXD only with REX.W
        {7, {0x48, 0x63, 0xC1}, kDecodeOk, "MOVSXD", 3},
        {7, {0x66, 0x63, 0xC1}, kDecodeUnknownOpcode, nullptr, 0},
        {7, {0x67, 0x63, 0x00}, kDecodeUnknownOpcode, nullptr, 0},
        {7, {0x66, 0x48, 0x63, 0xC1}, kDecodeOk, "MOVSXD", 4},
        {7, {0xF0}, kDecodeOnlyPrefixes, nullptr, 0},  // the LOCK entry is never reached
        {7, {0xF0, 0x90}, kDecodeOk, "NOP", 2},
        {7, {0x66, 0x0F, 0x73}, kDecodeTruncated, nullptr, 0},  // mandatory-prefix form without its ModRM
        {7, {0x66, 0x41, 0x0F, 0x73}, kDecodeTruncated, nullptr, 0},
        {7, {0x66, 0x41, 0x0F, 0x73, 0xF9, 0x04}, kDecodeOk, "PSLLDQ", 6},
        {7, {0xFE, 0xF8}, kDecodeUnknownOpcode, nullptr, 0},  // no FE /7
        {7, {0x8D, 0xC0}, kDecodeBadRegister, nullptr, 0},    // LEA needs memory
        {7, {0x0F, 0x01, 0xFC}, kDecodeBadRegister, nullptr, 0},  // INVLPG needs memory
        {7, {0x0F}, kDecodeUnknownOpcode, nullptr, 0},
        {7, {0xD9}, kDecodeTruncated, nullptr, 0},  // D9 needs its ModRM byte to pick a form
        {7, {0x67, 0x48, 0xA1, 1, 2, 3, 4}, kDecodeBadOperand, nullptr, 0},
        {7, {0x67, 0xA1, 1, 2, 3, 4}, kDecodeOk, "MOV", 6},
        {6, {0x67, 0xA1, 0x11, 0x22}, kDecodeOk, "MOV", 4},
        {7, Concat({k2Ex13, {0x8B, 0x04, 0x25, 1, 2, 3, 4}}), kDecodeTruncated, nullptr, 0},
        {7, {0x0F, 0x01, 0xF8}, kDecodeOk, "SWAPGS", 3},
        {6, {0x0F, 0x01, 0xF8}, kDecodeBadRegister, nullptr, 0},  // falls back to INVLPG
        // the bytes end inside the instruction
        {7, {0x01}, kDecodeTruncated, nullptr, 0},
        {7, {0x0F, 0x20}, kDecodeTruncated, nullptr, 0},  // register-only r/m, ModRM missing
        {7, {0x0F, 0x20, 0xC0}, kDecodeOk, "MOV", 3},
        {7, {0x0F, 0x20, 0x00}, kDecodeNeedsRegister, nullptr, 0},
        {7, {0x8B, 0x04}, kDecodeTruncated, nullptr, 0},
        {7, {0x8B, 0x05, 0x10, 0x00}, kDecodeTruncated, nullptr, 0},
        {7, {0xB8, 1, 2, 3}, kDecodeTruncated, nullptr, 0},
        {7, {0xE8, 1, 2, 3}, kDecodeTruncated, nullptr, 0},
        {7, {0x66, 0x0F, 0x3A, 0xDF}, kDecodeTruncated, nullptr, 0},
        {7, {0x66, 0x0F, 0x3A, 0xDF, 0xC1}, kDecodeTruncated, nullptr, 0},
        {7, {0x66, 0x0F, 0x3A, 0xDF, 0xC1, 0x01}, kDecodeOk, "AESKEYGENASSIST", 6},
        // fourteen prefixes leave room for a one-byte opcode only
        {7, Concat({k66x14, {0x0F, 0x05}}), kDecodeUnknownOpcode, nullptr, 0},
        {7, Concat({k66x14, {0x01, 0xC0}}), kDecodeTruncated, nullptr, 0},
        {7, {0x0F, 0x0B}, kDecodeOk, "UD2", 2},
        {7, {0x0F, 0x05}, kDecodeOk, "SYSCALL", 2},
        {6, {0x0F, 0x05}, kDecodeUnknownOpcode, nullptr, 0},
        {7, {0x8C, 0xF0}, kDecodeOk, "MOV", 2},  // segment register 6 does not fail
        {7, {0xC4, 0xE1, 0x79, 0x6E, 0xC0}, kDecodeUnknownOpcode, nullptr, 0},  // VEX
        {7, {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x00}, kDecodeUnknownOpcode, nullptr, 0},  // EVEX
    });
}

// Each sequence must be unknown to the 64-bit engine and decode in 32-bit mode with the listed
// mnemonic and length; 9A, for example, is followed by a four-byte offset and a two-byte selector,
// 7 bytes in all.
TEST(DecoderEdgeCaseTest, GroupsMissingIn64BitModeDecodeIn32BitMode) {
    struct Case {
        Bytes bytes;
        const char* mnemonic32;
        unsigned length32;
    };
    const Case cases[] = {
        {{0x37}, "AAA", 1},
        {{0xD5, 0x0A}, "AAD", 2},
        {{0xD4, 0x0A}, "AAM", 2},
        {{0x3F}, "AAS", 1},
        {{0x27}, "DAA", 1},
        {{0x2F}, "DAS", 1},
        {{0x62, 0x00}, "BOUND", 2},
        {{0x9A, 1, 2, 3, 4, 5, 6}, "CALL", 7},
        {{0xEA, 1, 2, 3, 4, 5, 6}, "JMP", 7},
        {{0xCE}, "INTO", 1},
        {{0x9F}, "LAHF", 1},
        {{0x9E}, "SAHF", 1},
        {{0xC5, 0x00}, "LDS", 2},
        {{0xC4, 0x00}, "LES", 2},
        {{0x82, 0xC0, 0x01}, "ADD", 3},
        {{0x82, 0xF8, 0x01}, "CMP", 3},
        {{0xD6}, "SALC", 1},
        {{0x06}, "PUSH", 1},
        {{0x0E}, "PUSH", 1},
        {{0x16}, "PUSH", 1},
        {{0x1E}, "PUSH", 1},
        {{0x07}, "POP", 1},
        {{0x17}, "POP", 1},
        {{0x1F}, "POP", 1},
        {{0x60}, "PUSHAD", 1},
        {{0x61}, "POPAD", 1},
        {{0x0F, 0xAA}, "RSM", 2},
        {{0x63, 0xC1}, "ARPL", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(DecodeBytes(Engine(7), c.bytes).result, kDecodeUnknownOpcode);
        const Outcome outcome = DecodeBytes(Engine(6), c.bytes);
        ASSERT_EQ(outcome.result, kDecodeOk);
        EXPECT_STREQ(outcome.record.mnemonic, c.mnemonic32);
        EXPECT_EQ(outcome.record.length, c.length32);
    }
    // 40..4F are REX prefixes in 64-bit mode and INC/DEC elsewhere.
    EXPECT_EQ(DecodeBytes(Engine(7), {0x40}).result, kDecodeOnlyPrefixes);
    // In 32-bit mode 40 is a one-byte INC and 4F a one-byte DEC.
    EXPECT_STREQ(DecodeBytes(Engine(6), {0x40}).record.mnemonic, "INC");
    EXPECT_STREQ(DecodeBytes(Engine(6), {0x4F}).record.mnemonic, "DEC");
}

TEST(DecoderEdgeCaseTest, PrefixesAndMandatoryPrefixes) {
    {
        SCOPED_TRACE("F3 48 0F B8 C1: REX between mandatory prefix and opcode");
        const Outcome o = DecodeBytes(Engine(7), {0xF3, 0x48, 0x0F, 0xB8, 0xC1});
        ASSERT_EQ(o.result, kDecodeOk);
        const DecodedInstruction& r = o.record;
        EXPECT_STREQ(r.mnemonic, "POPCNT");
        EXPECT_EQ(r.length, 5);
        EXPECT_EQ(r.rex, 0x48);
        EXPECT_EQ(r.hasMandatoryPrefix, 1);
        EXPECT_EQ(r.mandatoryPrefixOffset, 0);
        // opcodeByteCount is 3 although four bytes lie between offset 0 and the ModRM byte at
        // offset 4, with the REX byte among them.
        EXPECT_EQ(r.opcodeOffset, 0);
        EXPECT_EQ(r.opcodeByteCount, 3);
        // F3 was taken as the mandatory prefix, so it is not also recorded as a repeat prefix.
        EXPECT_EQ(r.repeatPrefix, 0);
        EXPECT_EQ(r.modrmOffset, 4);
        EXPECT_EQ(r.modrm, 0xC1);
        ASSERT_EQ(r.operandCount, 2);
        EXPECT_EQ(r.operands[0].payload.registerId, kRegRax);
        EXPECT_EQ(r.operands[1].operandClass, kOperandClassModRM);
        EXPECT_EQ(r.operands[1].payload.memory.form, kMemoryFormRegister);
        EXPECT_EQ(r.operands[1].payload.memory.value, kRegRcx);
    }
    {
        SCOPED_TRACE("48 66 0F 7E C0: REX before the mandatory prefix");
        const Outcome o = DecodeBytes(Engine(7), {0x48, 0x66, 0x0F, 0x7E, 0xC0});
        ASSERT_EQ(o.result, kDecodeOk);
        const DecodedInstruction& r = o.record;
        EXPECT_STREQ(r.mnemonic, "MOVQ");
        EXPECT_EQ(r.rex, 0x48);
        EXPECT_EQ(r.opcodeOffset, 1);
        EXPECT_EQ(r.mandatoryPrefixOffset, 1);
        EXPECT_EQ(r.hasMandatoryPrefix, 1);
        // The 66 is consumed as the mandatory prefix, so operandSizePrefix stays 0 and
        // opcodeOffset points at the 66 that follows the REX byte.
        EXPECT_EQ(r.operandSizePrefix, 0);
        ASSERT_EQ(r.operandCount, 2);
        EXPECT_EQ(r.operands[0].payload.memory.value, kRegRax);  // r/m64 destination
        EXPECT_EQ(r.operands[1].payload.registerId, kRegXmm0);
    }
    {
        SCOPED_TRACE("66 2E 0F 58 00: 66 not adjacent, so ADDPS");
        const Outcome o = DecodeBytes(Engine(7), {0x66, 0x2E, 0x0F, 0x58, 0x00});
        ASSERT_EQ(o.result, kDecodeOk);
        const DecodedInstruction& r = o.record;
        EXPECT_STREQ(r.mnemonic, "ADDPS");
        EXPECT_EQ(r.segmentPrefix, 0x2E);
        EXPECT_EQ(r.operandSizePrefix, 0x66);
        EXPECT_EQ(r.hasMandatoryPrefix, 0);
        // A 66 that is not directly before 0F serves only as an operand-size prefix, so the plain
        // form is chosen and opcodeByteCount stays 0, as on other forms without a mandatory
        // prefix.
        EXPECT_EQ(r.opcodeByteCount, 0);
        EXPECT_EQ(r.opcodeOffset, 2);
        EXPECT_EQ(r.length, 5);
        ASSERT_EQ(r.operandCount, 2);
        EXPECT_EQ(r.operands[0].payload.registerId, kRegXmm0);
        EXPECT_EQ(r.operands[1].payload.memory.form, kMemoryFormBaseIndex);
        EXPECT_EQ(r.operands[1].payload.memory.base, kRegRax);
    }
    {
        SCOPED_TRACE("66 90: NOP with an operand-size prefix");
        const Outcome o = DecodeBytes(Engine(7), {0x66, 0x90});
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_STREQ(o.record.mnemonic, "NOP");
        EXPECT_EQ(o.record.operandSizePrefix, 0x66);
        EXPECT_EQ(o.record.hasMandatoryPrefix, 0);
    }
    {
        SCOPED_TRACE("later prefixes of a group replace earlier ones");
        const Outcome o = DecodeBytes(Engine(6), {0x2E, 0xF2, 0x3E, 0xF0, 0xF3, 0x67, 0xA4});
        ASSERT_EQ(o.result, kDecodeOk);
        const DecodedInstruction& r = o.record;
        EXPECT_STREQ(r.mnemonic, "MOVSB");
        // Prefixes of the same group overwrite each other: 2E then 3E leaves 3E, and F2 then F3
        // leaves F3. Six prefixes put the opcode at offset 6, and 67 in 32-bit mode switches to
        // 16-bit addressing.
        EXPECT_EQ(r.segmentPrefix, 0x3E);
        EXPECT_EQ(r.repeatPrefix, 0xF3);
        EXPECT_EQ(r.lockPrefix, 0xF0);
        EXPECT_EQ(r.addressSizePrefix, 0x67);
        EXPECT_EQ(r.addressSize, kAddressSize16);
        EXPECT_EQ(r.opcodeOffset, 6);
        EXPECT_EQ(r.length, 7);
    }
    {
        SCOPED_TRACE("a REX byte followed by legacy prefixes stays recorded");
        const Outcome o = DecodeBytes(Engine(7), {0x48, 0x2E, 0x8B, 0xC1});
        ASSERT_EQ(o.result, kDecodeOk);
        // The REX byte is not directly before the opcode here, yet it is kept and still widens the
        // register operand to rax.
        EXPECT_EQ(o.record.rex, 0x48);
        EXPECT_EQ(o.record.operands[0].payload.registerId, kRegRax);
    }
    {
        SCOPED_TRACE("F0 01 00: lock prefix");
        const Outcome o = DecodeBytes(Engine(6), {0xF0, 0x01, 0x00});
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_EQ(o.record.lockPrefix, 0xF0);
        EXPECT_STREQ(o.record.mnemonic, "ADD");
        // The flags come from the table entry, so LockPrintable must be set on this ADD form.
        EXPECT_TRUE(o.record.flags & LockPrintable);
    }
}

TEST(DecoderEdgeCaseTest, VariantSelectionByPrefixes) {
    // With REX.W, ADC keeps a four-byte immediate (6 bytes in all) while 66 shortens it to two (4
    // bytes); in 16-bit mode the default is two bytes and 66 widens it to four, giving lengths 3
    // and 6. 67 picks JRCXZ, JECXZ or JCXZ the same way per mode.
    ExpectCodes({
        {7, {0x01, 0xC0}, kDecodeOk, "ADD", 2},
        {7, {0x48, 0x15, 1, 2, 3, 4}, kDecodeOk, "ADC", 6},
        {7, {0x66, 0x15, 1, 2}, kDecodeOk, "ADC", 4},
        {6, {0x15, 1, 2, 3, 4}, kDecodeOk, "ADC", 5},
        {6, {0x66, 0x15, 1, 2}, kDecodeOk, "ADC", 4},
        {5, {0x15, 1, 2}, kDecodeOk, "ADC", 3},
        {5, {0x66, 0x15, 1, 2, 3, 4}, kDecodeOk, "ADC", 6},
        {7, {0xE3, 0x10}, kDecodeOk, "JRCXZ", 2},
        {7, {0x67, 0xE3, 0x10}, kDecodeOk, "JECXZ", 3},
        {6, {0xE3, 0x10}, kDecodeOk, "JECXZ", 2},
        {6, {0x67, 0xE3, 0x10}, kDecodeOk, "JCXZ", 3},
        {5, {0xE3, 0x10}, kDecodeOk, "JCXZ", 2},
        {7, {0xE8, 1, 2, 3, 4}, kDecodeOk, "CALL", 5},
        {7, {0x66, 0xE8, 1, 2, 3, 4}, kDecodeOk, "CALL", 6},  // 64-bit mode keeps rel32
        {6, {0x66, 0xE8, 1, 2}, kDecodeOk, "CALL", 4},
        {7, {0x50}, kDecodeOk, "PUSH", 1},
        {7, {0x66, 0x50}, kDecodeOk, "PUSH", 2},
        {7, {0x0F, 0xC7, 0x08}, kDecodeOk, "CMPXCHG8B", 3},
        {7, {0x48, 0x0F, 0xC7, 0x08}, kDecodeOk, "CMPXCHG16B", 4},
        {7, {0xF3, 0x0F, 0xAE, 0xC0}, kDecodeOk, "RDFSBASE", 4},
        {7, {0xF3, 0x48, 0x0F, 0xAE, 0xC0}, kDecodeOk, "RDFSBASE", 5},
        // not registered in 32-bit mode: F3 becomes a repeat prefix and
        // 0F AE /0 is FXSAVE, which needs memory
        {6, {0xF3, 0x0F, 0xAE, 0xC0}, kDecodeBadRegister, nullptr, 0},
        {7, {0x98}, kDecodeOk, "CWDE", 1},
        {7, {0x48, 0x98}, kDecodeOk, "CDQE", 2},
        {7, {0x66, 0x98}, kDecodeOk, "CBW", 2},
        {7, {0xA5}, kDecodeOk, "MOVSD", 1},
        {7, {0x48, 0xA5}, kDecodeOk, "MOVSQ", 2},
        {7, {0xF2, 0x0F, 0x10, 0xC1}, kDecodeOk, "MOVSD", 4},
        {7, {0xCC}, kDecodeOk, "INT", 1},
        {7, {0xF1}, kDecodeOk, "ICEBP", 1},
    });
    // The 64-bit register forms follow REX.W, the 16-bit ones 0x66.
    const Outcome push = DecodeBytes(Engine(7), {0x41, 0x53});
    ASSERT_EQ(push.result, kDecodeOk);
    // REX.B in 41 extends register 3 of 53 to r11, and the default 64-bit push size gives its quad
    // form.
    EXPECT_EQ(push.record.operands[0].payload.registerId, R8(11, 3));
    const Outcome push16 = DecodeBytes(Engine(7), {0x66, 0x53});
    ASSERT_EQ(push16.result, kDecodeOk);
    // 66 selects the 16-bit register; in 32-bit mode the default is the 32-bit one.
    EXPECT_EQ(push16.record.operands[0].payload.registerId, kRegBx);
    const Outcome push32 = DecodeBytes(Engine(6), {0x53});
    ASSERT_EQ(push32.result, kDecodeOk);
    EXPECT_EQ(push32.record.operands[0].payload.registerId, kRegEbx);
}

TEST(DecoderEdgeCaseTest, MemoryOperandsAndRegisters) {
    struct Case {
        const char* name;
        int mode;
        Bytes bytes;
        unsigned length;
        unsigned operand;  // which operand holds the ModRM memory
        MemoryOperand memory;
    };
    constexpr auto F2 = kMemoryFormDirect32;
    constexpr auto F3 = kMemoryFormRipRelative;
    constexpr auto F4 = kMemoryFormBaseIndex;
    // In 42 8B 04 A0 the SIB byte A0 has scale bits 2 giving 4, index 4 extended by REX.X to r12
    // and base 0 giving rax; there is no displacement, so the length is 4.
    const Case cases[] = {
        {"48 8B 05: rip-relative", 7, {0x48, 0x8B, 0x05, 0x10, 0, 0, 0}, 7, 1, {F3, 0x10, 0, 0, 0, 0}},
        {"8B 04 25: neither base nor index", 7, {0x8B, 0x04, 0x25, 0x30, 0, 0, 0}, 7, 1, {F2, 0x30, 0, 0, 1, 0}},
        {"42 8B 04 A0: r12 index", 7, {0x42, 0x8B, 0x04, 0xA0}, 4, 1, {F4, 0, 0, kRegRax, 4, R8(12, 3)}},
        {"8B 04 8D: index without base", 7, {0x8B, 0x04, 0x8D, 0, 0, 0, 0}, 7, 1, {F4, 3, 0, 0, 4, kRegRcx}},
        {"8B 44 24 F8: rsp-8", 7, {0x8B, 0x44, 0x24, 0xF8}, 4, 1, {F4, 1, 0xF8, kRegRsp, 1, 0}},
        {"8B 46 FE: bp-2", 5, {0x8B, 0x46, 0xFE}, 3, 1, {F4, 1, 0xFE, kRegBp, 0, 0}},
        {"8B 1E 34 12: direct 16-bit", 5, {0x8B, 0x1E, 0x34, 0x12}, 4, 1, {kMemoryFormDirect16, 0x1234, 0, 0, 0, 0}},
        {"67 8B 00: 32-bit addressing in 64-bit mode", 7, {0x67, 0x8B, 0x00}, 3, 1, {F4, 0, 0, kRegEax, 0, 0}},
        {"67 8B 00: 16-bit addressing in 32-bit mode", 6, {0x67, 0x8B, 0x00}, 3, 1, {F4, 0, 0, kRegBx, 1, kRegSi}},
        {"67 8B 05: eip-relative", 7, {0x67, 0x8B, 0x05, 1, 0, 0, 0}, 7, 1, {F3, 1, 0, 0, 0, 0}},
        {"8B 05 in 32-bit mode: direct address", 6, {0x8B, 0x05, 1, 0, 0, 0}, 6, 1, {F2, 1, 0, 0, 0, 0}},
        {"89 84 C8: store with SIB and disp32", 6, {0x89, 0x84, 0xC8, 0x78, 0x56, 0x34, 0x12}, 7, 0,
         {F4, 3, 0x12345678, kRegEax, 8, kRegEcx}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = DecodeBytes(Engine(c.mode), c.bytes);
        ASSERT_EQ(o.result, kDecodeOk);
        const DecodedInstruction& r = o.record;
        EXPECT_STREQ(r.mnemonic, "MOV");
        EXPECT_EQ(r.length, c.length);
        ASSERT_EQ(r.operandCount, 2);
        const DecodedOperand& operand = r.operands[c.operand];
        EXPECT_EQ(operand.operandClass, kOperandClassModRM);
        const MemoryOperand& m = operand.payload.memory;
        EXPECT_EQ(m.form, c.memory.form);
        EXPECT_EQ(m.value, c.memory.value);
        EXPECT_EQ(m.displacement, c.memory.displacement);
        EXPECT_EQ(m.base, c.memory.base);
        EXPECT_EQ(m.scale, c.memory.scale);
        EXPECT_EQ(m.index, c.memory.index);
        // These MOV forms have a one-byte opcode, so ModRM follows it directly; for 67 8B 00 that
        // is offset 2.
        const unsigned modrmOffset = r.opcodeOffset + 1;
        EXPECT_EQ(r.modrmOffset, modrmOffset);
        EXPECT_EQ(r.modrm, c.bytes[modrmOffset]);
        // Masking with 0xC7 keeps mod and r/m; 04, 44 and 84 are r/m 100 with mod 0, 1 or 2, which
        // brings a SIB byte in 32- and 64-bit addressing but not in 16-bit addressing. For example
        // 8B 44 24 F8 has its SIB byte 24 at offset 2.
        if ((c.bytes[modrmOffset] & 0xC7) == 0x04 || (c.bytes[modrmOffset] & 0xC7) == 0x44 ||
            (c.bytes[modrmOffset] & 0xC7) == 0x84) {
            if (r.addressSize != kAddressSize16) {
                EXPECT_EQ(r.sibOffset, modrmOffset + 1);
                EXPECT_EQ(r.sib, c.bytes[modrmOffset + 1]);
                continue;
            }
        }
        // Every other case, including all 16-bit addressing, must leave both SIB fields at 0.
        EXPECT_EQ(r.sibOffset, 0);
        EXPECT_EQ(r.sib, 0);
    }

    {
        SCOPED_TRACE("65 8B 04 25: segment prefix");
        const Outcome o = DecodeBytes(Engine(7), {0x65, 0x8B, 0x04, 0x25, 0x30, 0, 0, 0});
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_EQ(o.record.segmentPrefix, 0x65);
        EXPECT_EQ(o.record.length, 8);
        EXPECT_EQ(o.record.operands[1].payload.memory.form, kMemoryFormDirect32);
        // The GS prefix 65 is recorded and counted in the length of 8, while the address stays the
        // direct 32-bit value 0x30.
        EXPECT_EQ(o.record.operands[1].payload.memory.value, 0x30u);
    }

    struct RegisterCase {
        const char* name;
        int mode;
        Bytes bytes;
        RegisterId first;  // as register (class 1) or register form of the r/m operand
        RegisterId second;
    };
    // 88 E0 has mod 3, reg 4 and r/m 0: operand 0 is AL from r/m, and operand 1 is register 4, AH
    // without REX and SPL with any REX. REX.B turns the r/m register into r8b, and 67 has no
    // effect on register forms.
    const RegisterCase registers[] = {
        {"40 88 E0: MOV al, spl", 7, {0x40, 0x88, 0xE0}, kRegAl, kRegSpl},
        {"88 E0: MOV al, ah", 7, {0x88, 0xE0}, kRegAl, kRegAh},
        {"41 88 E0: MOV r8b, spl", 7, {0x41, 0x88, 0xE0}, R8(8, 0), kRegSpl},
        {"67 41 88 E0: MOV r8b, spl", 7, {0x67, 0x41, 0x88, 0xE0}, R8(8, 0), kRegSpl},
        {"44 0F 20 C0: MOV rax, cr8", 7, {0x44, 0x0F, 0x20, 0xC0}, kRegRax, kRegCr0 + 8},
        {"0F 22 D8: MOV cr3, eax", 6, {0x0F, 0x22, 0xD8}, kRegCr0 + 3, kRegEax},
        {"8E F8: MOV with segment register 7", 6, {0x8E, 0xF8}, 0, kRegAx},
        {"4D 8B C1: MOV r8, r9", 7, {0x4D, 0x8B, 0xC1}, kRegR8, R8(9, 3)},
        {"66 45 8B C1: MOV r8w, r9w", 7, {0x66, 0x45, 0x8B, 0xC1}, R8(8, 1), R8(9, 1)},
    };
    for (const RegisterCase& c : registers) {
        SCOPED_TRACE(c.name);
        const Outcome o = DecodeBytes(Engine(c.mode), c.bytes);
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_STREQ(o.record.mnemonic, "MOV");
        ASSERT_EQ(o.record.operandCount, 2);
        const RegisterId expected[2] = {c.first, c.second};
        // A register form of the r/m operand comes back as kOperandClassModRM with
        // kMemoryFormRegister and the register id in value; other operands come back as
        // kOperandClassRegister.
        for (unsigned i = 0; i < 2; ++i) {
            const DecodedOperand& operand = o.record.operands[i];
            if (operand.operandClass == kOperandClassModRM) {
                EXPECT_EQ(operand.payload.memory.form, kMemoryFormRegister) << i;
                EXPECT_EQ(operand.payload.memory.value, expected[i]) << i;
            } else {
                EXPECT_EQ(operand.operandClass, kOperandClassRegister) << i;
                EXPECT_EQ(operand.payload.registerId, expected[i]) << i;
            }
        }
    }
}

TEST(DecoderEdgeCaseTest, ImmediatesAndDirectAddresses) {
    {
        SCOPED_TRACE("C8 10 00 01: ENTER");
        // ENTER takes a two-byte and then a one-byte immediate, so its length is 4, its sub values
        // are 2 and 1, and ImmediateBits reads 10 00 as 0x0010.
        const Outcome o = DecodeBytes(Engine(7), {0xC8, 0x10, 0x00, 0x01});
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_STREQ(o.record.mnemonic, "ENTER");
        EXPECT_EQ(o.record.length, 4);
        ASSERT_EQ(o.record.operandCount, 2);
        EXPECT_EQ(o.record.operands[0].operandClass, kOperandClassImmediate);
        EXPECT_EQ(o.record.operands[0].sub, 2);
        EXPECT_EQ(ImmediateBits(o.record.operands[0]), 0x0010u);
        EXPECT_EQ(o.record.operands[1].sub, 1);
        EXPECT_EQ(ImmediateBits(o.record.operands[1]), 0x01u);
    }
    {
        SCOPED_TRACE("48 B8: MOV rax, imm64");
        const Outcome o = DecodeBytes(Engine(7), {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8});
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_STREQ(o.record.mnemonic, "MOV");
        EXPECT_EQ(o.record.length, 10);
        EXPECT_EQ(o.record.operands[0].payload.registerId, kRegRax);
        EXPECT_EQ(o.record.operands[1].operandClass, kOperandClassImmediate);
        EXPECT_EQ(o.record.operands[1].sub, 4);
        // The eight immediate bytes are read little-endian as 0x0807060504030201, and the REX byte
        // brings the length to 10.
        EXPECT_EQ(ImmediateBits(o.record.operands[1]), 0x0807060504030201u);
    }
    {
        SCOPED_TRACE("9A: far CALL in 32-bit mode");
        const Outcome o = DecodeBytes(Engine(6), {0x9A, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12});
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_STREQ(o.record.mnemonic, "CALL");
        EXPECT_EQ(o.record.length, 7);
        ASSERT_EQ(o.record.operandCount, 1);
        const DecodedOperand& far = o.record.operands[0];
        EXPECT_EQ(far.operandClass, kOperandClassImmediate);
        EXPECT_EQ(far.sub, 9);
        EXPECT_EQ(ImmediateBits(far), 0x123412345678u);  // offset, then selector
    }
    {
        SCOPED_TRACE("83 C0 F8: the immediate is kept as encoded");
        const Outcome o = DecodeBytes(Engine(7), {0x83, 0xC0, 0xF8});
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_STREQ(o.record.mnemonic, "ADD");
        // An imm8 of F8 stays 0xF8 and is not sign-extended.
        EXPECT_EQ(ImmediateBits(o.record.operands[1]), 0xF8u);
    }
    struct DirectCase {
        const char* name;
        int mode;
        Bytes bytes;
        unsigned length;
        std::uint8_t addressSize;
        unsigned operand;
        unsigned sub;
        std::uint64_t address;
    };
    // Direct addresses are 8 bytes in 64-bit mode and 4 with 67 there, and 2 bytes with 67 in
    // 32-bit mode and by default in 16-bit mode; for example 67 A1 plus four bytes is 6 long. The
    // address is operand 1 for the loads and operand 0 for the A3 store.
    const DirectCase direct[] = {
        {"A0 + 8 bytes: byte operand, 64-bit address", 7, {0xA0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 3, 1, 6,
         0x0807060504030201u},
        {"67 A1 + 4 bytes: dword operand, 32-bit address", 7, {0x67, 0xA1, 1, 2, 3, 4}, 6, 2, 1, 5, 0x04030201u},
        {"48 A3 + 8 bytes: qword operand", 7, {0x48, 0xA3, 1, 2, 3, 4, 5, 6, 7, 8}, 10, 3, 0, 9, 0x0807060504030201u},
        {"67 A1 11 22: 16-bit address", 6, {0x67, 0xA1, 0x11, 0x22}, 4, 1, 1, 2, 0x2211u},
        {"A1 in 16-bit mode", 5, {0xA1, 0x11, 0x22}, 3, 1, 1, 1, 0x2211u},
        {"66 A1 in 32-bit mode: word operand", 6, {0x66, 0xA1, 1, 2, 3, 4}, 6, 2, 1, 4, 0x04030201u},
    };
    for (const DirectCase& c : direct) {
        SCOPED_TRACE(c.name);
        const Outcome o = DecodeBytes(Engine(c.mode), c.bytes);
        ASSERT_EQ(o.result, kDecodeOk);
        EXPECT_STREQ(o.record.mnemonic, "MOV");
        EXPECT_EQ(o.record.length, c.length);
        EXPECT_EQ(o.record.addressSize, c.addressSize);
        ASSERT_EQ(o.record.operandCount, 2);
        const DecodedOperand& operand = o.record.operands[c.operand];
        EXPECT_EQ(operand.operandClass, kOperandClassDirectAddress);
        EXPECT_EQ(operand.sub, c.sub);
        EXPECT_EQ(operand.payload.address, c.address);
    }
}

TEST(DecoderEdgeCaseTest, HeaderFieldsOfPlainForms) {
    // In 2E 48 8B 44 24 08 the opcode sits at 2 after the two prefixes, ModRM at 3, SIB at 4 and
    // an eight-bit displacement at 5, for a length of 6.
    const Outcome o = DecodeBytes(Engine(7), {0x2E, 0x48, 0x8B, 0x44, 0x24, 0x08});
    ASSERT_EQ(o.result, kDecodeOk);
    const DecodedInstruction& r = o.record;
    EXPECT_EQ(r.length, 6);
    EXPECT_EQ(r.addressSize, kAddressSize64);
    EXPECT_EQ(r.rex, 0x48);
    EXPECT_EQ(r.opcodeOffset, 2);
    EXPECT_EQ(r.opcodeStart, 2);
    EXPECT_EQ(r.modrmOffset, 3);
    EXPECT_EQ(r.modrm, 0x44);
    EXPECT_EQ(r.sibOffset, 4);
    EXPECT_EQ(r.sib, 0x24);
    EXPECT_EQ(r.hasMandatoryPrefix, 0);
    EXPECT_EQ(r.mandatoryPrefixOffset, 0);
    EXPECT_EQ(r.opcodeByteCount, 0);
    EXPECT_EQ(r.segmentPrefix, 0x2E);
    EXPECT_EQ(r.mode, 7);
    EXPECT_EQ(r.flags, kInstructionTable[r.entryIndex].flags);
    // EXPECT_EQ on char pointers compares addresses, so the record's mnemonic must point into the
    // table entry rather than at a copy.
    EXPECT_EQ(r.mnemonic, kInstructionTable[r.entryIndex].mnemonic);

    // Without a ModRM byte both offsets stay 0.
    const Outcome nop = DecodeBytes(Engine(6), {0x90});
    ASSERT_EQ(nop.result, kDecodeOk);
    EXPECT_EQ(nop.record.modrmOffset, 0);
    EXPECT_EQ(nop.record.sibOffset, 0);
    EXPECT_EQ(nop.record.operandCount, 0);
    // The default address size follows the mode, and 67 switches 16-bit mode to 32-bit addressing.
    EXPECT_EQ(nop.record.addressSize, kAddressSize32);
    EXPECT_EQ(DecodeBytes(Engine(5), {0x90}).record.addressSize, kAddressSize16);
    EXPECT_EQ(DecodeBytes(Engine(5), {0x67, 0x90}).record.addressSize, kAddressSize32);
}

TEST(DecoderEdgeCaseTest, FixedModRMFormsHaveNoModRMField) {
    // D8 C3 is matched as a whole two-byte opcode, so modrmOffset stays 0, and its operands are
    // ST0 and ST3, taken from the low three bits of C3.
    const Outcome fadd = DecodeBytes(Engine(7), {0xD8, 0xC3});
    ASSERT_EQ(fadd.result, kDecodeOk);
    EXPECT_STREQ(fadd.record.mnemonic, "FADD");
    EXPECT_EQ(fadd.record.length, 2);
    EXPECT_EQ(fadd.record.modrmOffset, 0);
    ASSERT_EQ(fadd.record.operandCount, 2);
    EXPECT_EQ(fadd.record.operands[0].payload.registerId, kRegSt0);
    EXPECT_EQ(fadd.record.operands[1].payload.registerId, kRegSt0 + 3);

    const Outcome fchs = DecodeBytes(Engine(6), {0xD9, 0xE0});
    ASSERT_EQ(fchs.result, kDecodeOk);
    EXPECT_STREQ(fchs.record.mnemonic, "FCHS");
    EXPECT_EQ(fchs.record.length, 2);

    // The same D8 with a memory ModRM byte decodes as the memory form of FADD.
    const Outcome fadd32 = DecodeBytes(Engine(6), {0xD8, 0x00});
    ASSERT_EQ(fadd32.result, kDecodeOk);
    EXPECT_STREQ(fadd32.record.mnemonic, "FADD");
    EXPECT_EQ(fadd32.record.operands[0].memorySize, 14);

    const Outcome lfence = DecodeBytes(Engine(7), {0x0F, 0xAE, 0xE8});
    ASSERT_EQ(lfence.result, kDecodeOk);
    EXPECT_STREQ(lfence.record.mnemonic, "LFENCE");
    EXPECT_EQ(lfence.record.length, 3);
    // Unlike the fixed D8 and D9 forms, LFENCE keeps its ModRM offset because it is a Mod3Opcode
    // form.
    EXPECT_EQ(lfence.record.modrmOffset, 2);
    EXPECT_EQ(lfence.record.operandCount, 0);

    const Outcome pslldq = DecodeBytes(Engine(7), {0x66, 0x0F, 0x73, 0xF9, 0x04});
    ASSERT_EQ(pslldq.result, kDecodeOk);
    EXPECT_STREQ(pslldq.record.mnemonic, "PSLLDQ");
    EXPECT_EQ(pslldq.record.length, 5);
    EXPECT_EQ(pslldq.record.operands[0].payload.registerId, kRegXmm0 + 1);
    // F9 has mod 3, reg 7 and r/m 1, giving XMM1; 39 has mod 0, so no register-only PSLLDQ form
    // matches.
    EXPECT_EQ(DecodeBytes(Engine(7), {0x66, 0x0F, 0x73, 0x39, 0x04}).result, kDecodeUnknownOpcode);
}

// Any bytes: one of the codes, the record contract, and no dependence on the
// bytes after the instruction.
TEST(DecoderPropertyTest, RandomBytesKeepTheContract) {
    // A fixed seed makes every run decode the same inputs, so a failure trace can be reproduced.
    // About half of the bytes come from interesting: prefixes, escape bytes and ModRM or SIB
    // values that reach rarer paths.
    std::mt19937 random(20240601);
    const std::uint8_t interesting[] = {0x66, 0x67, 0xF2, 0xF3, 0xF0, 0x2E, 0x65, 0x48, 0x41, 0x4F, 0x0F, 0x38, 0x3A,
                                        0xC4, 0xD9, 0xDF, 0x8B, 0xFF, 0x00, 0x04, 0x05, 0x24, 0x25, 0xE0, 0xC0};
    for (int mode : {kMode16, kMode32, kMode64}) {
        const CDisasm& engine = Engine(mode);
        for (int round = 0; round < 4000; ++round) {
            // Input lengths run from 1 to 15 bytes.
            Bytes bytes(1 + random() % 15);
            for (std::uint8_t& byte : bytes) {
                byte = random() % 2 ? interesting[random() % std::size(interesting)] : static_cast<std::uint8_t>(random());
            }
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ": " << Hex(bytes));
            const Outcome outcome = DecodeBytes(engine, bytes);
            // Every result must lie between kDecodeBadOperand and 0 inclusive.
            ASSERT_TRUE(outcome.result <= 0 && outcome.result >= kDecodeBadOperand) << outcome.result;
            if (outcome.result != kDecodeOk) continue;
            ASSERT_LE(outcome.record.length, bytes.size());
            // Only the decoded bytes are kept, and twenty random bytes are appended; the second
            // decode must give a byte-identical record, so the result depends only on the first
            // length bytes and not on the buffer size.
            Bytes longer(bytes.begin(), bytes.begin() + outcome.record.length);
            for (int extra = 0; extra < 20; ++extra) longer.push_back(static_cast<std::uint8_t>(random()));
            const Outcome again = DecodeBytes(engine, longer);
            ASSERT_EQ(again.result, kDecodeOk);
            ASSERT_EQ(std::memcmp(&again.record, &outcome.record, sizeof again.record), 0);
        }
    }
}

}  // namespace
}  // namespace vexilor
