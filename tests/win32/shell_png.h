// A minimal PNG writer for the tests' screenshots: 8-bit RGB, no filter,
// zlib "stored" blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexilor::test {

// `rgb` holds width * height pixels, three bytes each, top row first.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);
bool WritePng(const std::wstring& path, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace vexilor::test
