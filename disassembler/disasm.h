// The disassembler engine for one processor mode: the decoder (tries built
// from the instruction table, prefix scan, variant selection) and the
// formatter that turns a decoded record into a line of tokens.
#pragma once

#include <cstdint>
#include <span>

#include "disassembler/asm_token.h"
#include "disassembler/cell_array.h"
#include "disassembler/decoded_instruction.h"
#include "disassembler/instruction_table.h"
#include "disassembler/opcode_trie.h"

namespace vexilor {

class CSymFinder;

inline constexpr int kMode16 = 5;
inline constexpr int kMode32 = 6;
inline constexpr int kMode64 = 7;

// FormatInstruction's result for a record with an operand it cannot print
// (a class, form or kind outside the ranges Decode produces).
inline constexpr int kFormatBadOperand = -3;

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

    // Appends the tokens of the instruction decoded at address to tokens
    // (callers pass an empty list): address column, shown prefixes,
    // mnemonic, operands. Returns 0; kFormatBadRecord with nothing appended
    // when operandCount exceeds 4; kFormatBadOperand when an operand cannot
    // be printed, leaving the tokens appended so far (callers drop the line).
    // Numbers that are addresses are offered to symbols first.
    int FormatInstruction(AsmTokenList& tokens, std::uint64_t address, const DecodedInstruction& record) const;

    // Replaces the tokens with the line of bytes that do not decode: the
    // address column and a "???" mnemonic (style 4, value 0).
    void FormatUndecodable(AsmTokenList& tokens, std::uint64_t address) const;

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
