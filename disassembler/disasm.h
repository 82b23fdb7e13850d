// The disassembler engine for one processor mode: the decoder (tries built
// from the instruction table, prefix scan, variant selection) and, beside it,
// the formatter's settings.
#pragma once

#include <cstdint>
#include <span>

#include "disassembler/cell_array.h"
#include "disassembler/decoded_instruction.h"
#include "disassembler/instruction_table.h"
#include "disassembler/opcode_trie.h"

namespace vexilor {

class CSymFinder;

inline constexpr int kMode16 = 5;
inline constexpr int kMode32 = 6;
inline constexpr int kMode64 = 7;

class CDisasm {
public:
    // Builds the engine for mode 5 (16-bit), 6 (32-bit) or 7 (64-bit) over
    // the instruction table. Construction does not fail: entries whose
    // storage cannot be allocated stay unregistered and do not decode.
    explicit CDisasm(int mode, AllocateFunction allocate = DefaultAllocate, ReleaseFunction release = DefaultRelease);
    // The same over another table (tests use small hand-made ones).
    CDisasm(int mode, std::span<const InstructionEntry> table, AllocateFunction allocate = DefaultAllocate,
            ReleaseFunction release = DefaultRelease);
    CDisasm(const CDisasm&) = delete;
    CDisasm& operator=(const CDisasm&) = delete;

    // Decodes the instruction at bytes[0..count-1] (at most 15 bytes are
    // read) into record, whose size field must be kDecodedInstructionSize.
    // Returns kDecodeOk or a negative kDecode... code; on failure the record
    // is left exactly as it was. Safe to call concurrently with own records.
    int Decode(const std::uint8_t* bytes, std::uint32_t count, DecodedInstruction& record) const;

    int Mode() const { return mode; }
    const OpcodeTrie& PrefixedTrie() const { return prefixedTrie; }
    const OpcodeTrie& PlainTrie() const { return plainTrie; }

    // Formatter settings: the address-column format (the listing sets it to
    // the engine's mode) and the resolver of addresses to names (may be null).
    std::int32_t addressColumnMode;
    CSymFinder* symbols = nullptr;

private:
    AllocateFunction allocate;
    ReleaseFunction release;
    std::int32_t mode;
    std::span<const InstructionEntry> table;
    OpcodeTrie prefixedTrie;  // entries whose first opcode byte is 66, F2 or F3
    OpcodeTrie plainTrie;     // every other registered entry
};

}  // namespace vexilor
