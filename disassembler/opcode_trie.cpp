/*
 * Builds and searches a trie that maps opcode bytes to instruction-table indexes. Insert threads
 * an entry's opcode bytes through byte nodes and ends either in a leaf cell or, when the ModRM
 * byte picks the form, in a ModRM node that holds leaves for complete mod-3 ModRM values and for
 * the eight reg digits. Walk follows input bytes along the same cells to a leaf. All nodes live in
 * one CellArray, and node 0 is the 256-cell root that the constructor reserves. Each link cell
 * stores its child's first cell in 15 bits, so no node may start at cell 0x8000 or beyond.
 */
#include "disassembler/opcode_trie.h"

#include <cstring>

namespace vexilor {

namespace {

// These bytes may stand before a REX byte without ending Walk's REX search; unlike the REX byte
// they are still looked up in the trie as key bytes.
constexpr bool IsMandatoryPrefix(std::uint8_t byte) { return byte == 0x66 || byte == 0xF2 || byte == 0xF3; }
// Any byte 0x40..0x4F counts, whatever its W, R, X and B bits.
constexpr bool IsRex(std::uint8_t byte) { return (byte & 0xF0) == 0x40; }

}  // namespace

// Insert and Walk check whether this root exists by testing Used() against 256.
OpcodeTrie::OpcodeTrie(AllocateFunction allocate, ReleaseFunction release) : cells(allocate, release) {
    ReserveNode(kByteNodeCells);
}

// Returns the first of cellCount zeroed cells, or kReserveFailed. The zeroing matters because an
// empty cell (0) is what Insert treats as free and Walk treats as no match.
std::uint32_t OpcodeTrie::ReserveNode(std::uint32_t cellCount) {
    // A node's first cell must fit the 15-bit payload of the cell that
    // points to it.
    if (cells.Used() >= kCellPayloadLimit) return CellArray::kReserveFailed;
    const std::uint32_t first = cells.Reserve(cellCount);
    if (first == CellArray::kReserveFailed) return first;
    std::memset(cells.Cells() + first, 0, std::size_t{cellCount} * sizeof(std::uint32_t));
    return first;
}

// Walks the entry's opcode bytes from the root and creates byte nodes for missing inner bytes. It
// stops where the entry's leaf can be written; finding a cell already taken at that spot means a
// conflict.
bool OpcodeTrie::Insert(std::span<const InstructionEntry> table, std::uint32_t index, int mode) {
    if (cells.Used() < kByteNodeCells) return false;  // the root could not be created
    // The index must fit the 15-bit leaf payload: index 0x8000 would give 0x10000 + 0x8000 =
    // 0x18000, which is a byte-node cell.
    if (index >= table.size() || index >= kCellPayloadLimit) return false;
    const InstructionEntry& entry = table[index];
    const unsigned count = entry.OpcodeByteCount();
    if (count < 1 || count > sizeof entry.opcode) return false;
    const bool hasDigit = entry.HasDigit();
    const unsigned digit = entry.Digit();
    // A digit indexes one of the eight digit cells or mod-3 rows.
    if (hasDigit && digit > 7) return false;
    const bool mod3Opcode = (entry.flags & Mod3Opcode) != 0;
    const bool regDigit = (entry.flags & RegDigit) != 0;
    const std::uint32_t leaf = kCellLeaf + index;

    // The leaf cells of a digit: the eight mod-3 ModRM values of that digit,
    // or its digit cell.
    auto storeDigit = [&](std::uint32_t modrmNode) {
        std::uint32_t* node = cells.Cells() + modrmNode;
        if (mod3Opcode) {
            // Digit 2 fills cells 0xD0..0xD7, which are every mod-3 ModRM value with reg 2.
            for (unsigned j = 0; j < 8; ++j) node[0xC0 + digit * 8 + j] = leaf;
        } else {
            // Cell 256 + digit is read by Walk for any ModRM with this reg field that no
            // complete-ModRM leaf claims.
            node[kModRMDigitCell + digit] = leaf;
        }
    };

    // The REX.W marker of the forms that exist only with REX.W is not
    // matched against the input in 64-bit mode.
    unsigned i = (mode == 7 && IsRex(entry.opcode[0])) ? 1 : 0;
    std::uint32_t node = 0;
    for (; i < count; ++i) {
        const std::uint8_t byte = entry.opcode[i];
        const bool last = i == count - 1;
        const bool secondLast = count >= 2 && i == count - 2;
        // The kind of this byte's cell in the current node decides whether to build, descend,
        // attach or stop.
        const std::uint32_t cell = cells.Cells()[node + byte];
        switch (CellKind(cell)) {
        case kCellKindEmpty: {
            // Example: bytes 0F 01 D9 with Mod3Opcode and no digit. 0F gets a byte node, 01 gets a
            // ModRM node, and cell 0xD9 of that node gets the leaf, so the last byte is never a
            // trie step.
            if (mod3Opcode && secondLast && !hasDigit) {
                // The last opcode byte is a complete ModRM value.
                const std::uint32_t modrmNode = ReserveNode(kModRMNodeCells);
                if (modrmNode == CellArray::kReserveFailed) return false;
                cells.Cells()[node + byte] = kCellModRMNode + modrmNode;
                cells.Cells()[modrmNode + entry.opcode[i + 1]] = leaf;
                return true;
            }
            // A plain key ends in a leaf; a longer key sharing this prefix later fails at the
            // default case.
            if (last && !hasDigit) {
                cells.Cells()[node + byte] = leaf;
                return true;
            }
            // A digit entry hangs a new ModRM node on its last byte, so later entries with other
            // digits share that node.
            if (last) {
                const std::uint32_t modrmNode = ReserveNode(kModRMNodeCells);
                if (modrmNode == CellArray::kReserveFailed) return false;
                cells.Cells()[node + byte] = kCellModRMNode + modrmNode;
                storeDigit(modrmNode);
                return true;
            }
            const std::uint32_t byteNode = ReserveNode(kByteNodeCells);
            if (byteNode == CellArray::kReserveFailed) return false;
            cells.Cells()[node + byte] = kCellByteNode + byteNode;
            node = byteNode;
            break;
        }
        case kCellKindByteNode:
            // A key that ends where a longer key continues cannot be told apart from it.
            if (last) return false;
            node = CellPayload(cell);
            break;
        case kCellKindModRMNode: {
            const std::uint32_t modrmNode = CellPayload(cell);
            // Another complete-ModRM form with the same leading bytes joins the existing ModRM
            // node.
            if (mod3Opcode && secondLast && !hasDigit) {
                cells.Cells()[modrmNode + entry.opcode[i + 1]] = leaf;
                return true;
            }
            // An existing ModRM node may be joined only by a digit entry on its last byte that has
            // Mod3Opcode or RegDigit.
            if ((!mod3Opcode && !regDigit) || !last || !hasDigit) return false;
            storeDigit(modrmNode);
            return true;
        }
        default:  // a leaf, or a cell this trie never writes
            return false;
        }
    }
    return false;  // nothing but the REX.W marker
}

// Follows input bytes from the root until a leaf is met. At a ModRM node it uses the next byte: it
// tries the complete-ModRM cell when mod is 3, then the reg digit cell. Running out of bytes
// inside byte nodes leaves kNoMatch.
TrieWalkResult OpcodeTrie::Walk(std::span<const InstructionEntry> table, const std::uint8_t* bytes,
                                std::uint32_t count, bool allowRex) const {
    TrieWalkResult result;
    const std::uint32_t* cell = cells.Cells();
    if (cells.Used() < kByteNodeCells) return result;
    std::uint32_t node = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        // Only the first byte that is not 66, F2 or F3 may be taken as REX. The prefixes before it
        // are still walked as key bytes, so a REX byte after them is skipped while the walk stays
        // on the node they reached.
        if (allowRex && !IsMandatoryPrefix(byte)) {
            allowRex = false;
            if (IsRex(byte)) {
                result.rexPosition = static_cast<std::int32_t>(i);
                continue;
            }
        }
        const std::uint32_t value = cell[node + byte];
        switch (CellKind(value)) {
        case kCellKindLeaf:
            // A payload past the table ends the walk as no match instead of returning a bad index.
            if (CellPayload(value) >= table.size()) return result;
            result.status = TrieWalkStatus::kMatch;
            result.entry = CellPayload(value);
            result.next = i + 1;
            return result;
        case kCellKindByteNode:
            node = CellPayload(value);
            break;
        case kCellKindModRMNode: {
            // The ModRM byte would be bytes[count], which must not be read.
            if (i + 1 == count) {
                result.status = TrieWalkStatus::kMissingModRM;
                return result;
            }
            const std::uint32_t modrmNode = CellPayload(value);
            const std::uint8_t modrm = bytes[i + 1];
            // Complete-ModRM leaves exist only for mod-3 values, so lower ModRM bytes go straight
            // to the digit cell.
            if (modrm >= 0xC0) {
                const std::uint32_t full = cell[modrmNode + modrm];
                if (CellKind(full) == kCellKindLeaf) {
                    const std::uint32_t entry = CellPayload(full);
                    if (entry >= table.size()) return result;
                    result.status = TrieWalkStatus::kMatch;
                    result.entry = entry;
                    result.throughDigit = table[entry].HasDigit();
                    // Without a ModRM operand the byte belonged to the opcode.
                    result.next = (table[entry].flags & HasModRM) ? i + 1 : i + 2;
                    return result;
                }
                // Insert never writes an occupied non-leaf cell here, so such a cell ends the
                // walk.
                if (full != kCellEmpty) return result;
            }
            // The reg field picks the digit cell; next points at the ModRM byte, leaving it
            // unconsumed.
            const std::uint32_t digit = cell[modrmNode + kModRMDigitCell + ((modrm >> 3) & 7)];
            if (CellKind(digit) != kCellKindLeaf || CellPayload(digit) >= table.size()) return result;
            result.status = TrieWalkStatus::kMatch;
            result.entry = CellPayload(digit);
            result.throughDigit = true;
            result.next = i + 1;
            return result;
        }
        default:  // empty
            return result;
        }
    }
    return result;
}

}  // namespace vexilor
