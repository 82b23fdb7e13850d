// Small pieces shared by the commands: the contract's number format and
// reading a whole file named on the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexilor::cli {

// "0x" and lower-case hexadecimal digits without padding: 0x0, 0x7ff6a0001000.
std::string HexNumber(std::uint64_t value);

// Reads the whole file named by a UTF-8 path. False when it cannot be read
// (missing, a folder, a read error).
bool ReadWholeFile(const std::string& utf8Path, std::vector<std::uint8_t>& bytes);

}  // namespace vexilor::cli
