// One linear sweep over a block of code with each decoder: decode at every
// position, advance by the instruction's length, or by one byte where the
// bytes do not decode. Shared by the benchmark and the callgrind counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/code_corpus.h"

namespace vexilor::bench {

struct SweepCount {
    std::uint64_t instructions = 0;  // decoded instructions
    std::uint64_t failures = 0;      // positions skipped by one byte
};

enum class Decoder { kVexilor, kZydis, kDistorm };

const char* DecoderName(Decoder decoder);

// Sweeps every block of the given mode (6 or 7) with one decoder.
SweepCount Sweep(Decoder decoder, int mode, const std::vector<test::CodeBlock>& blocks);

// The corpus blocks of one mode, cut to at most `byteLimit` bytes in all
// (0 = no limit), in corpus order.
std::vector<test::CodeBlock> CorpusForMode(int mode, std::size_t byteLimit = 0);

}  // namespace vexilor::bench
