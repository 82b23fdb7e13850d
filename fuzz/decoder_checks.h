// The properties that every decode must keep, whatever the bytes: checked by
// the decoder fuzz target and by the test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexilor::fuzz {

// The input's first byte picks the mode (5 + byte % 3); the rest are the
// bytes to decode. Returns an empty text when every property holds, or
// what failed.
std::string CheckDecode(const std::uint8_t* data, std::size_t size);

}  // namespace vexilor::fuzz
