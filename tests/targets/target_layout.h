// The memory layout the target program sets up when it reads the line
// "layout", shared by the program and the tests that read it:
//   - one allocation of kLayoutReservedLength bytes whose first
//     kLayoutCommittedLength bytes are committed read-write and hold
//     LayoutCommittedByte(i), the rest only reserved;
//   - a private region of kLayoutCodeLength bytes, committed and
//     execute-read, holding LayoutCodeByte(i).
// The program answers with one line:
//   layout <allocation base> <code base>
// both in lower-case hexadecimal without 0x.
#pragma once

#include <cstdint>

namespace vexilor::test {

inline constexpr std::uint32_t kLayoutReservedLength = 0x10000;
inline constexpr std::uint32_t kLayoutCommittedLength = 0x2000;
inline constexpr std::uint32_t kLayoutCodeLength = 0x1000;

constexpr std::uint8_t LayoutCommittedByte(std::uint32_t offset) {
    return static_cast<std::uint8_t>(offset * 7 + 3 + (offset >> 8));
}

// Starts with xor eax, eax; ret, then a counting pattern.
constexpr std::uint8_t LayoutCodeByte(std::uint32_t offset) {
    constexpr std::uint8_t kHead[] = {0x31, 0xC0, 0xC3};
    return offset < sizeof(kHead) ? kHead[offset] : static_cast<std::uint8_t>(offset ^ 0x5A);
}

}  // namespace vexilor::test
