// Real machine code to sweep: the executable sections of the Windows DLLs
// that the Wine packages install and the .text of large ELF programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexilor::test {

struct CodeBlock {
    std::string name;  // file and section
    int mode = 0;      // 6 (32-bit) or 7 (64-bit)
    std::vector<std::uint8_t> bytes;
};

// The executable sections of a PE file (raw bytes, as far as the file has
// them). Empty when the file is not a PE image.
std::vector<CodeBlock> PeCodeSections(const std::string& path);

// The .text section of a 64-bit ELF file; empty when there is none.
std::vector<CodeBlock> ElfTextSection(const std::string& path);

// The `count` largest files ending in `suffix` in a folder, largest first
// (ties by name), so that the same packages give the same corpus.
std::vector<std::string> LargestFiles(const std::string& folder, const std::string& suffix, unsigned count);

// The corpus used by the oracle comparison and the benchmark: the code of
// the largest 64-bit and 32-bit Wine DLLs (mode 7 and 6) and of a few large
// ELF programs (mode 7).
std::vector<CodeBlock> RealCodeCorpus(unsigned dllsPerBitness = 12);

}  // namespace vexilor::test
