/*
 * Exercises OpcodeTrie, which registers opcode byte keys from an InstructionEntry table and later
 * walks input bytes back to an entry index. Insert takes a table, an index and a mode; 6 and 7 are
 * used here, and 7 is the mode in which the REX.W marker byte is dropped. Insert returns false on
 * conflicting or malformed keys and leaves earlier entries intact. Walk returns a status, the
 * entry, the offset past the bytes it consumed, whether a ModRM reg digit chose the entry, and the
 * offset of a skipped REX byte. Storage is a cell array made of a 256-cell root, 256-cell byte
 * nodes and 264-cell ModRM nodes, allocated through optional hooks and limited to 15-bit cell
 * payloads.
 */
#include "disassembler/opcode_trie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/disassembler/hand_made_entries.h"

namespace vexilor {
namespace {

using testing::EntryBuilder;
using testing::kAllModes;
using testing::Table;

// RegDigit entries are selected by the ModRM reg field under any mod. Adding Mod3Opcode limits
// them to mod 3, as with entry 4 below ("0F AE /5 mod 3 only").
constexpr std::uint16_t kModRMDigit = HasModRM | RegDigit;
constexpr std::uint16_t kMod3Digit = HasModRM | Mod3Opcode;

// The entry, next and throughDigit fields are compared only when status is kMatch. rexPosition is
// always compared and is -1 when no REX byte was skipped.
struct WalkCase {
    std::vector<std::uint8_t> bytes;
    bool allowRex;
    TrieWalkStatus status;
    std::uint32_t entry;  // checked on a match
    std::uint32_t next;
    bool throughDigit;
    std::int32_t rexPosition;
};

// Renders bytes for the failure trace, for example {0x0F, 0x05} becomes "0F 05 ".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        text += digits[byte >> 4];
        text += digits[byte & 15];
        text += ' ';
    }
    return text;
}

void ExpectWalks(const OpcodeTrie& trie, const std::vector<InstructionEntry>& table,
                 const std::vector<WalkCase>& cases) {
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        const TrieWalkResult result =
            trie.Walk(table, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), c.allowRex);
        ASSERT_EQ(result.status, c.status);
        EXPECT_EQ(result.rexPosition, c.rexPosition);
        // A failed walk carries no meaningful entry or offset, so only its status and rexPosition
        // are checked.
        if (c.status != TrieWalkStatus::kMatch) continue;
        EXPECT_EQ(result.entry, c.entry);
        EXPECT_EQ(result.next, c.next);
        EXPECT_EQ(result.throughDigit, c.throughDigit);
    }
}

constexpr auto kMatch = TrieWalkStatus::kMatch;
constexpr auto kNoMatch = TrieWalkStatus::kNoMatch;
constexpr auto kMissing = TrieWalkStatus::kMissingModRM;

// A default-built trie already owns a zeroed 256-cell root, and a walk over any byte, or over no
// bytes, ends in kNoMatch.
TEST(OpcodeTrieTest, EmptyTrieHasZeroedRootAndMatchesNothing) {
    OpcodeTrie trie;
    const auto table = Table({EntryBuilder({0x90}).Flags(kAllModes)});
    EXPECT_EQ(trie.CellCount(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(trie.Cells().Cells()[i], kCellEmpty) << i;
    ExpectWalks(trie, table, {{{0x90}, false, kNoMatch, 0, 0, false, -1}, {{}, false, kNoMatch, 0, 0, false, -1}});
}

TEST(OpcodeTrieTest, InsertsAndWalksEveryKindOfKey) {
    const auto table = Table({
        EntryBuilder({0x90}),                                                  // 0: one byte
        EntryBuilder({0x0F, 0x05}),                                            // 1: two bytes
        EntryBuilder({0xFE}).Digit(1).Flags(kModRMDigit),                      // 2: FE /1, any mod
        EntryBuilder({0x0F, 0xAE}).Digit(5).Flags(kModRMDigit),                // 3: 0F AE /5 memory
        EntryBuilder({0x0F, 0xAE}).Digit(5).Flags(kMod3Digit),                 // 4: 0F AE /5 mod 3 only
        EntryBuilder({0x0F, 0x01, 0xC8}).Flags(Mod3Opcode),                    // 5: complete ModRM value
        EntryBuilder({0x0F, 0x01}).Digit(1).Flags(kModRMDigit),                // 6: 0F 01 /1
        EntryBuilder({0xD8, 0xC1}).Flags(Mod3Opcode),                          // 7: two-byte fixed form
        EntryBuilder({0x0F, 0x01, 0xF8}).Flags(Mod3Opcode | HasModRM),         // 8: fixed value with ModRM operand
    });
    OpcodeTrie trie;
    // Every key here is distinct or can share a node, so all nine inserts succeed in mode 6. The
    // cell total works out to 2 × 256 + 4 × 264 = 1568.
    for (std::uint32_t i = 0; i < table.size(); ++i) EXPECT_TRUE(trie.Insert(table, i, 6)) << i;
    // root, node 0F, ModRM nodes FE, 0F AE, 0F 01, D8
    EXPECT_EQ(trie.CellCount(), 256u * 2 + 264u * 4);

    // next excludes a ModRM byte that only selects a digit (FE 08 gives 1) but includes a ModRM
    // byte fixed by the opcode (0F 01 C8 gives 3). With HasModRM the fixed byte is left as an
    // operand byte (0F 01 F8 gives 2). A missing ModRM byte after a ModRM node gives
    // kMissingModRM, while input ending inside a byte node gives kNoMatch.
    ExpectWalks(trie, table,
                {
                    {{0x90, 0x11}, false, kMatch, 0, 1, false, -1},
                    {{0x91}, false, kNoMatch, 0, 0, false, -1},
                    {{0x0F, 0x05}, false, kMatch, 1, 2, false, -1},
                    {{0x0F}, false, kNoMatch, 0, 0, false, -1},  // ran out inside a byte node
                    {{0x0F, 0x06}, false, kNoMatch, 0, 0, false, -1},
                    {{0xFE, 0x08}, false, kMatch, 2, 1, true, -1},  // mod 0, reg 1
                    {{0xFE, 0xC8}, false, kMatch, 2, 1, true, -1},  // mod 3, reg 1: falls back to the digit cell
                    {{0xFE, 0x00}, false, kNoMatch, 0, 0, false, -1},
                    {{0xFE}, false, kMissing, 0, 0, false, -1},
                    {{0x0F, 0xAE, 0x28}, false, kMatch, 3, 2, true, -1},
                    {{0x0F, 0xAE, 0xE8}, false, kMatch, 4, 2, true, -1},
                    {{0x0F, 0xAE, 0xEF}, false, kMatch, 4, 2, true, -1},
                    {{0x0F, 0xAE, 0xF0}, false, kNoMatch, 0, 0, false, -1},
                    {{0x0F, 0x01, 0xC8}, false, kMatch, 5, 3, false, -1},  // ModRM belongs to the opcode
                    {{0x0F, 0x01, 0xC9}, false, kMatch, 6, 2, true, -1},   // not registered: digit 1
                    {{0x0F, 0x01, 0x08}, false, kMatch, 6, 2, true, -1},
                    {{0x0F, 0x01, 0xF8}, false, kMatch, 8, 2, false, -1},  // HasModRM: ModRM is an operand byte
                    {{0x0F, 0x01}, false, kMissing, 0, 0, false, -1},
                    {{0xD8, 0xC1}, false, kMatch, 7, 2, false, -1},
                    {{0xD8, 0xC2}, false, kNoMatch, 0, 0, false, -1},
                    {{0xD8, 0x01}, false, kNoMatch, 0, 0, false, -1},
                });
}

// E0 is mod 3, reg 4, rm 0, so the fixed entry and the /4 entry share the D9 ModRM node. The exact
// E0 cell wins whatever the insertion order, while E1 (also reg 4) and 20 (mod 0, reg 4) fall to
// the digit entry.
TEST(OpcodeTrieTest, FixedAndDigitFormsShareANodeInEitherOrder) {
    const auto fixedFirst = Table({EntryBuilder({0xD9, 0xE0}).Flags(Mod3Opcode),
                                   EntryBuilder({0xD9}).Digit(4).Flags(kModRMDigit)});
    const auto digitFirst = Table({EntryBuilder({0xD9}).Digit(4).Flags(kModRMDigit),
                                   EntryBuilder({0xD9, 0xE0}).Flags(Mod3Opcode)});
    for (const auto* table : {&fixedFirst, &digitFirst}) {
        OpcodeTrie trie;
        ASSERT_TRUE(trie.Insert(*table, 0, 5));
        ASSERT_TRUE(trie.Insert(*table, 1, 5));
        // In the digit-first table, entry 0 has a digit, so the fixed form is index 1. In the
        // other table the fixed form is index 0.
        const std::uint32_t fixed = (*table)[0].HasDigit() ? 1 : 0;
        ExpectWalks(trie, *table,
                    {{{0xD9, 0xE0}, false, kMatch, fixed, 2, false, -1},
                     {{0xD9, 0xE1}, false, kMatch, 1 - fixed, 1, true, -1},
                     {{0xD9, 0x20}, false, kMatch, 1 - fixed, 1, true, -1}});
    }
}

TEST(OpcodeTrieTest, FixedFormReplacesMod3DigitCell) {
    // A later complete-ModRM form takes its one cell from an earlier
    // mod-3 digit form; the digit form keeps the other seven.
    const auto table = Table({EntryBuilder({0x0F, 0xAE}).Digit(7).Flags(kMod3Digit),
                              EntryBuilder({0x0F, 0xAE, 0xF8}).Flags(Mod3Opcode)});
    OpcodeTrie trie;
    ASSERT_TRUE(trie.Insert(table, 0, 6));
    ASSERT_TRUE(trie.Insert(table, 1, 6));
    // F8 (mod 3, reg 7, rm 0) now reaches the fixed entry and consumes three bytes. F9 has the
    // same reg 7 and still reaches the digit entry.
    ExpectWalks(trie, table,
                {{{0x0F, 0xAE, 0xF8}, false, kMatch, 1, 3, false, -1},
                 {{0x0F, 0xAE, 0xF9}, false, kMatch, 0, 2, true, -1}});
}

// Covers a duplicate key, a key that is a prefix of another or passes through a leaf, and a digit
// or plain key colliding with a node of the other kind. It also covers a digit form lacking
// RegDigit and Mod3Opcode, a digit above 7, and byte counts of 0 or above 5.
TEST(OpcodeTrieTest, ConflictingKeysAreRefused) {
    struct Case {
        const char* name;
        std::vector<InstructionEntry> table;  // every entry but the last inserts; the last must fail
    };
    const std::vector<Case> cases = {
        {"same byte twice", Table({EntryBuilder({0x90}), EntryBuilder({0x90})})},
        {"prefix of a longer key", Table({EntryBuilder({0x0F, 0x05}), EntryBuilder({0x0F})})},
        {"longer key through a leaf", Table({EntryBuilder({0x0F}), EntryBuilder({0x0F, 0x05})})},
        {"digit where a byte node is", Table({EntryBuilder({0x0F, 0x05}), EntryBuilder({0x0F}).Digit(1).Flags(kModRMDigit)})},
        {"plain key where a ModRM node is",
         Table({EntryBuilder({0xFE}).Digit(1).Flags(kModRMDigit), EntryBuilder({0xFE})})},
        {"longer plain key through a ModRM node",
         Table({EntryBuilder({0xFE}).Digit(1).Flags(kModRMDigit), EntryBuilder({0xFE, 0x01, 0x02})})},
        {"digit without RegDigit or Mod3Opcode into a ModRM node",
         Table({EntryBuilder({0xFE}).Digit(1).Flags(kModRMDigit), EntryBuilder({0xFE}).Digit(2).Flags(HasModRM)})},
        {"digit above 7", Table({EntryBuilder({0xFE}).Digit(8).Flags(kModRMDigit)})},
        {"no opcode bytes", Table({EntryBuilder({0x90}).ByteCount(0)})},
        {"more than five opcode bytes", Table({EntryBuilder({0x90}).ByteCount(6)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpcodeTrie trie;
        // Every entry but the last must go in, so each case tests only the refusal of the final
        // entry.
        for (std::uint32_t i = 0; i + 1 < c.table.size(); ++i) ASSERT_TRUE(trie.Insert(c.table, i, 6));
        EXPECT_FALSE(trie.Insert(c.table, static_cast<std::uint32_t>(c.table.size() - 1), 6));
        // The earlier entries still walk to themselves.
        if (c.table.size() > 1) {
            const InstructionEntry& first = c.table[0];
            // The first entry's opcode bytes, followed by ModRM 0x08, reach a digit /1 entry. For
            // plain entries the walk stops before that extra byte.
            std::vector<std::uint8_t> bytes(first.opcode, first.opcode + first.OpcodeByteCount());
            bytes.push_back(0x08);  // ModRM mod 0, reg 1 for the digit forms
            const TrieWalkResult result = trie.Walk(c.table, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
            EXPECT_EQ(result.status, kMatch);
            EXPECT_EQ(result.entry, 0u);
        }
    }
    OpcodeTrie trie;
    const auto table = Table({EntryBuilder({0x90})});
    // A one-entry table has no index 1, and Insert must reject it rather than read past the table.
    EXPECT_FALSE(trie.Insert(table, 1, 6)) << "index beyond the table";
}

// In mode 7 a leading 0x48 is not stored as a key byte, so "63 C1" matches with next 1 and "48 63
// C1" fails without allowRex. In mode 6 the 0x48 is an ordinary first key byte.
TEST(OpcodeTrieTest, RexWMarkerIsSkippedOnlyIn64BitMode) {
    const auto table = Table({EntryBuilder({0x48, 0x63}).Flags(HasModRM)});
    OpcodeTrie trie64;
    ASSERT_TRUE(trie64.Insert(table, 0, 7));
    ExpectWalks(trie64, table,
                {{{0x63, 0xC1}, false, kMatch, 0, 1, false, -1}, {{0x48, 0x63, 0xC1}, false, kNoMatch, 0, 0, false, -1}});
    OpcodeTrie trie32;
    ASSERT_TRUE(trie32.Insert(table, 0, 6));
    ExpectWalks(trie32, table,
                {{{0x48, 0x63, 0xC1}, false, kMatch, 0, 2, false, -1}, {{0x63, 0xC1}, false, kNoMatch, 0, 0, false, -1}});
    // A marker alone has nothing left to register.
    const auto markerOnly = Table({EntryBuilder({0x48})});
    OpcodeTrie trie;
    // Once the 0x48 marker is dropped in mode 7 the key has no bytes left, and Insert refuses it
    // like a zero-length key.
    EXPECT_FALSE(trie.Insert(markerOnly, 0, 7));
}

// With allowRex, a single REX byte (0x40–0x4F here) met after mandatory prefix bytes is skipped.
// rexPosition reports its offset, and next still counts it, so "F3 48 0F B8" gives next 4 and
// position 1. A second REX byte, or one after 0F, ends the walk, though rexPosition still reports
// the first skip.
TEST(OpcodeTrieTest, WalkSkipsOneRexByteAfterMandatoryPrefixes) {
    const auto table = Table({EntryBuilder({0xF3, 0x0F, 0xB8}).Flags(HasModRM),
                              EntryBuilder({0x66, 0xF2, 0x0F, 0x38, 0xF1}).Flags(HasModRM)});
    OpcodeTrie trie;
    ASSERT_TRUE(trie.Insert(table, 0, 7));
    ASSERT_TRUE(trie.Insert(table, 1, 7));
    ExpectWalks(trie, table,
                {
                    {{0xF3, 0x48, 0x0F, 0xB8, 0xC1}, true, kMatch, 0, 4, false, 1},
                    {{0xF3, 0x0F, 0xB8, 0xC1}, true, kMatch, 0, 3, false, -1},
                    {{0xF3, 0x48, 0x0F, 0xB8, 0xC1}, false, kNoMatch, 0, 0, false, -1},
                    {{0x66, 0xF2, 0x4C, 0x0F, 0x38, 0xF1}, true, kMatch, 1, 6, false, 2},
                    // only one REX byte, and only before the first other byte
                    {{0xF3, 0x48, 0x48, 0x0F, 0xB8}, true, kNoMatch, 0, 0, false, 1},
                    {{0xF3, 0x0F, 0x48, 0xB8}, true, kNoMatch, 0, 0, false, -1},
                    {{0xF3, 0x48}, true, kNoMatch, 0, 0, false, 1},
                });
}

// An allocator that fails from a chosen allocation on.
int allocationsLeft = -1;  // -1: never fail
// Shared countdown: -1 never fails, a positive value is decremented on each call, and 0 makes
// every later call return null.
void* LimitedAllocate(std::size_t byteCount) {
    if (allocationsLeft == 0) return nullptr;
    if (allocationsLeft > 0) --allocationsLeft;
    return std::malloc(byteCount);
}
void LimitedRelease(void* memory) { std::free(memory); }

// The count is global, so each block sets it before building its trie, and the test restores -1 at
// the end so later tests allocate normally.
TEST(OpcodeTrieTest, AllocationFailureLeavesEntriesUnregistered) {
    const auto table = Table({EntryBuilder({0x90}), EntryBuilder({0x0F, 0x05}), EntryBuilder({0x0F, 0x0B}),
                              EntryBuilder({0xC3})});
    {
        // Zero allocations means the root itself fails: CellCount is 0, no insert succeeds, and
        // walks find nothing.
        allocationsLeft = 0;
        OpcodeTrie trie(LimitedAllocate, LimitedRelease);
        EXPECT_EQ(trie.CellCount(), 0u);
        EXPECT_FALSE(trie.Insert(table, 0, 6));
        ExpectWalks(trie, table, {{{0x90}, false, kNoMatch, 0, 0, false, -1}});
    }
    {
        // One allocation covers the root, so one-byte keys that live in root cells still register.
        // Keys needing the new 0F node fail and leave no partial path behind.
        allocationsLeft = 1;  // the root only
        OpcodeTrie trie(LimitedAllocate, LimitedRelease);
        EXPECT_TRUE(trie.Insert(table, 0, 6));   // a root cell needs no storage
        EXPECT_FALSE(trie.Insert(table, 1, 6));  // the 0F node does
        EXPECT_FALSE(trie.Insert(table, 2, 6));
        EXPECT_TRUE(trie.Insert(table, 3, 6));
        ExpectWalks(trie, table,
                    {{{0x90}, false, kMatch, 0, 1, false, -1},
                     {{0x0F, 0x05}, false, kNoMatch, 0, 0, false, -1},
                     {{0x0F, 0x0B}, false, kNoMatch, 0, 0, false, -1},
                     {{0xC3}, false, kMatch, 3, 1, false, -1}});
    }
    // Restores unlimited allocation so the global does not leak into later tests.
    allocationsLeft = -1;
}

TEST(OpcodeTrieTest, NodesAndIndexesStayWithinTheFifteenBitPayload) {
    // 127 byte nodes after the root start below cell 32768; the next would not.
    std::vector<InstructionEntry> table;
    for (unsigned b = 0; b < 128; ++b) {
        table.push_back(EntryBuilder({static_cast<std::uint8_t>(b), 0x01}));
        table.back().groupBase = static_cast<std::uint16_t>(b);
    }
    OpcodeTrie trie;
    // Node k begins at cell 256 × k. The 127th byte node begins at 32512, below 32768, and entry
    // 127 would need a node at cell 32768, which 15 bits cannot hold.
    for (std::uint32_t i = 0; i < 127; ++i) ASSERT_TRUE(trie.Insert(table, i, 6)) << i;
    EXPECT_FALSE(trie.Insert(table, 127, 6));
    // The first, second and last registered entries must still walk to their own index after the
    // refused insert.
    for (std::uint8_t b : {0, 1, 126}) {
        const std::uint8_t bytes[] = {b, 0x01};
        const TrieWalkResult result = trie.Walk(table, bytes, 2, false);
        EXPECT_EQ(result.status, kMatch);
        EXPECT_EQ(result.entry, b);
    }

    // With 0x8001 entries, index 0x8000 (32768) cannot be stored in a 15-bit cell while 0x7FFF
    // can.
    std::vector<InstructionEntry> large(0x8001, EntryBuilder({0x90}));
    OpcodeTrie other;
    EXPECT_FALSE(other.Insert(large, 0x8000, 6));
    EXPECT_TRUE(other.Insert(large, 0x7FFF, 6));
}

}  // namespace
}  // namespace vexilor
