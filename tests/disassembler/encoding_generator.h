// Generates byte encodings of the instruction table's forms from the table
// itself: for every variant group that exists in a mode, every selector's
// prefixes, and for ModRM forms the register form and a spread of memory
// forms (each displacement size, SIB with and without base, the direct or
// RIP-relative form). Each encoding comes with the entry it must decode to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexilor::test {

struct GeneratedEncoding {
    int mode = 0;               // 5, 6 or 7
    unsigned entryIndex = 0;    // the entry the bytes must decode to
    std::vector<std::uint8_t> bytes;  // exactly one instruction
    std::string form;           // what was generated, for failure messages
};

// Every form that some byte sequence reaches, in every mode where it exists,
// except the unreachable ones below.
std::vector<GeneratedEncoding> GenerateEncodings(int mode);

// Forms that no byte sequence reaches: the LOCK entry (F0 is always taken as
// the lock prefix before any opcode lookup).
bool IsUnreachable(unsigned entryIndex);

// "66 0f 58 44 24 10"
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace vexilor::test
