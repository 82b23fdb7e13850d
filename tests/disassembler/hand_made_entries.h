// Builds small instruction tables by hand for tests of the trie, the operand
// builder and the decoder that must not depend on the real table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "disassembler/instruction_table.h"

namespace vexilor::testing {

inline constexpr std::uint16_t kOwnGroup = 0xFFFF;  // replaced by the entry's own index

class EntryBuilder {
public:
    EntryBuilder(std::initializer_list<std::uint8_t> opcode, const char* mnemonic = "TEST") {
        entry.mnemonic = mnemonic;
        unsigned count = 0;
        for (std::uint8_t byte : opcode) entry.opcode[count++] = byte;
        entry.shape = static_cast<std::uint8_t>(kNoDigit << 4 | count);
        entry.groupBase = kOwnGroup;
        entry.row64 = 1;  // a single form in every mode
    }
    EntryBuilder& Digit(unsigned digit) {
        entry.shape = static_cast<std::uint8_t>(digit << 4 | (entry.shape & 0x0F));
        return *this;
    }
    EntryBuilder& ByteCount(unsigned count) {
        entry.shape = static_cast<std::uint8_t>((entry.shape & 0xF0) | count);
        return *this;
    }
    EntryBuilder& Flags(std::uint16_t flags) {
        entry.flags = flags;
        return *this;
    }
    EntryBuilder& Operands(std::initializer_list<OperandSpec> operands) {
        unsigned i = 0;
        for (const OperandSpec& operand : operands) entry.operands[i++] = operand;
        return *this;
    }
    EntryBuilder& Immediates(std::uint8_t first, std::uint8_t second = 0) {
        entry.immediateSize1 = first;
        entry.immediateSize2 = second;
        return *this;
    }
    EntryBuilder& Group(std::uint16_t base, std::uint8_t row16, std::uint8_t row32, std::uint8_t row64) {
        entry.groupBase = base;
        entry.row16 = row16;
        entry.row32 = row32;
        entry.row64 = row64;
        return *this;
    }
    operator InstructionEntry() const { return entry; }

private:
    InstructionEntry entry{};
};

inline constexpr std::uint16_t kAllModes = Mode16Entry | Mode32Entry | Mode64Entry;

inline OperandSpec Op(std::uint8_t kind, std::uint8_t code = 0, std::uint8_t size = 0) { return {kind, 0, code, size}; }

// Resolves kOwnGroup to each entry's own index.
inline std::vector<InstructionEntry> Table(std::initializer_list<InstructionEntry> entries) {
    std::vector<InstructionEntry> table(entries);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].groupBase == kOwnGroup) table[i].groupBase = static_cast<std::uint16_t>(i);
    }
    return table;
}

}  // namespace vexilor::testing
