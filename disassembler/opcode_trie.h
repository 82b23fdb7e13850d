// A byte trie over opcode bytes, one per engine mode and opcode class, whose
// leaves are instruction-table indexes.
#pragma once

#include <cstdint>
#include <span>

#include "disassembler/cell_array.h"
#include "disassembler/instruction_table.h"

namespace vexilor {

// Cell values: the kind in bits 15 and up, a 15-bit payload below.
inline constexpr std::uint32_t kCellEmpty = 0;
inline constexpr std::uint32_t kCellLeaf = 0x10000;       // payload: table index
inline constexpr std::uint32_t kCellByteNode = 0x18000;   // payload: first cell of a byte node
inline constexpr std::uint32_t kCellModRMNode = 0x20000;  // payload: first cell of a ModRM node
inline constexpr std::uint32_t kCellPayloadMask = 0x7FFF;
inline constexpr std::uint32_t kCellPayloadLimit = 0x8000;

inline constexpr std::uint32_t kCellKindEmpty = 0;
inline constexpr std::uint32_t kCellKindLeaf = 2;
inline constexpr std::uint32_t kCellKindByteNode = 3;
inline constexpr std::uint32_t kCellKindModRMNode = 4;

constexpr std::uint32_t CellKind(std::uint32_t cell) { return cell >> 15; }
constexpr std::uint32_t CellPayload(std::uint32_t cell) { return cell & kCellPayloadMask; }

// A byte node is indexed by the next opcode byte. A ModRM node is indexed by
// a complete ModRM byte 0xC0..0xFF (cells 0..0xBF unused) or, at
// kModRMDigitCell + reg, by the opcode-extension digit.
inline constexpr std::uint32_t kByteNodeCells = 256;
inline constexpr std::uint32_t kModRMNodeCells = 264;
inline constexpr std::uint32_t kModRMDigitCell = 256;

enum class TrieWalkStatus {
    kNoMatch,
    kMatch,
    kMissingModRM,  // the bytes end where a ModRM byte must pick the form
};

struct TrieWalkResult {
    TrieWalkStatus status = TrieWalkStatus::kNoMatch;
    std::uint32_t entry = 0;         // table index of the leaf
    std::uint32_t next = 0;          // position just after the opcode bytes
    bool throughDigit = false;       // the match used an opcode-extension digit
    std::int32_t rexPosition = -1;   // position of a skipped REX byte, or -1
};

class OpcodeTrie {
public:
    // Creates the trie with its zeroed root node; if that allocation fails
    // the trie stays empty and every insertion fails.
    explicit OpcodeTrie(AllocateFunction allocate = DefaultAllocate, ReleaseFunction release = DefaultRelease);

    // Registers entry `index` of `table`. False when the key is already taken
    // (or conflicts with a longer or shorter one), when the entry cannot be
    // encoded in a cell, or when storage runs out; the entry is then not
    // reachable, though nodes created on the way stay.
    bool Insert(std::span<const InstructionEntry> table, std::uint32_t index, int mode);

    // Finds the entry that bytes[0..count-1] start with. With allowRex a REX
    // byte that follows the leading mandatory prefixes is skipped and its
    // position reported. Reads no byte at or beyond count.
    TrieWalkResult Walk(std::span<const InstructionEntry> table, const std::uint8_t* bytes, std::uint32_t count,
                        bool allowRex) const;

    std::uint32_t CellCount() const { return cells.Used(); }
    const CellArray& Cells() const { return cells; }

private:
    std::uint32_t ReserveNode(std::uint32_t cellCount);

    CellArray cells;
};

}  // namespace vexilor
