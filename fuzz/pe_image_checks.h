// The properties that the PE reader keeps on any bytes, whatever they claim
// to be: checked by the PE fuzz target and by the test that replays its
// corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexilor::fuzz {

// Runs every operation of PeImage and both walks over data[0..size-1].
// Returns an empty text when every property holds, or what failed. Reads
// outside the bytes are left to the sanitizers to catch: give the bytes in a
// block of exactly size bytes.
std::string CheckPeImage(const std::uint8_t* data, std::size_t size);

}  // namespace vexilor::fuzz
