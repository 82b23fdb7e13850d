// One linear sweep over a block of code that decodes and formats every
// instruction into its text, with each disassembler: Vexilor (Decode,
// FormatInstruction, LineText), Zydis (full decode and the Intel formatter)
// and diStorm (decompose and distorm_format). Shared by the benchmark and the
// callgrind counter.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/decode_sweeps.h"
#include "tests/support/code_corpus.h"

namespace vexilor::bench {

struct FormatCount {
    std::uint64_t instructions = 0;  // formatted instructions
    std::uint64_t failures = 0;      // positions skipped by one byte
    std::uint64_t checksum = 0;      // from the texts, so that they are made
};

// The address at which a mode's blocks are taken to lie, for targets.
std::uint64_t SweepBase(int mode);

// Sweeps every block of the given mode (6 or 7) with one disassembler.
FormatCount FormatSweep(Decoder decoder, int mode, const std::vector<test::CodeBlock>& blocks);

}  // namespace vexilor::bench
