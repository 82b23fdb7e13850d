/*
 * Formats numbers in the commands' hex style and loads a named file into memory, as two free
 * functions that share no state.
 */
#include "cli/output_format.h"

#include <filesystem>
#include <fstream>

namespace vexilor::cli {

std::string HexNumber(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char reversed[16];
    unsigned count = 0;
    // Nibbles are collected lowest first and appended in reverse, so 0x1a0 fills reversed with
    // '0','a','1'. The do-while gives 0 one digit ("0x0"), and 16 slots hold the 16 nibbles of any
    // 64-bit value.
    do {
        reversed[count++] = kDigits[value & 15];
        value >>= 4;
    } while (value != 0);
    std::string text = "0x";
    while (count) text += reversed[--count];
    return text;
}

bool ReadWholeFile(const std::string& utf8Path, std::vector<std::uint8_t>& bytes) {
    // The path is built from a u8string so the UTF-8 argument is read as UTF-8, whatever the
    // native narrow encoding is.
    const std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // istream::read reports read errors through the stream state; reading
    // through the buffer directly would throw them.
    char chunk[1 << 16];
    // The last partial chunk fails the read but leaves gcount() above zero, so its bytes are still
    // appended. eof then ends the loop, and hitting end of file alone is not an error.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (in.eof()) break;
    }
    return !in.bad();
}

}  // namespace vexilor::cli
