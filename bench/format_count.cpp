// Runs one decode-and-format sweep with one disassembler over part of the
// real-code corpus and prints the count of formatted instructions;
// bench/callgrind_format runs it under callgrind to count the instructions
// executed per formatted one.
//   vexilor_format_count vexilor|zydis|distorm 32|64 [BYTES]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/format_sweeps.h"

using vexilor::bench::Decoder;

// Kept out of line so that callgrind can collect exactly this call.
extern "C" __attribute__((noinline)) vexilor::bench::FormatCount VexilorMeasuredFormatSweep(
    Decoder decoder, int mode, const std::vector<vexilor::test::CodeBlock>& blocks) {
    return vexilor::bench::FormatSweep(decoder, mode, blocks);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s vexilor|zydis|distorm 32|64 [BYTES]\n", argv[0]);
        return 2;
    }
    Decoder decoder = !std::strcmp(argv[1], "zydis") ? Decoder::kZydis
                      : !std::strcmp(argv[1], "distorm") ? Decoder::kDistorm
                                                          : Decoder::kVexilor;
    const int mode = std::strcmp(argv[2], "32") == 0 ? 6 : 7;
    const std::size_t limit = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2u << 20;
    const auto blocks = vexilor::bench::CorpusForMode(mode, limit);
    std::size_t bytes = 0;
    for (const auto& block : blocks) bytes += block.bytes.size();
    // Build the engine before the measured call, so that it counts only the sweep.
    vexilor::bench::FormatSweep(decoder, mode, {});
    const auto count = VexilorMeasuredFormatSweep(decoder, mode, blocks);
    std::printf("%s %s bytes=%zu instructions=%llu failures=%llu checksum=%llu\n", vexilor::bench::DecoderName(decoder),
                argv[2], bytes, static_cast<unsigned long long>(count.instructions),
                static_cast<unsigned long long>(count.failures), static_cast<unsigned long long>(count.checksum));
    return 0;
}
