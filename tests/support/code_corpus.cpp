/*
 * Builds a corpus of real machine code for tests. It reads whole files into memory and cuts out
 * code: the executable sections of PE images and the .text section of 64-bit ELF files. Each block
 * is tagged with the file and section name and a mode of 6 or 7. Both parsers read header fields
 * through ReadAt, the one bounds-checked accessor. RealCodeCorpus uses LargestFiles to pick the
 * biggest DLLs from two fixed Wine folders, parses each one, then adds three fixed ELF files, so
 * the result depends only on which files are installed and how large they are.
 */
#include "tests/support/code_corpus.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vexilor::test {
namespace {

// A missing or unreadable file yields an empty vector, which the size checks in both parsers then
// reject.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
bool ReadAt(const std::vector<std::uint8_t>& data, std::uint64_t offset, T& value) {
    // The check is written as a subtraction so that an offset near 2^64 cannot wrap past it; e.g.
    // size 100, offset 98 and a 4-byte T give 100 - 98 = 2 < 4, so the read fails.
    if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
    // memcpy instead of a pointer cast, because offsets inside the file need not be aligned for T.
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return true;
}

}  // namespace

std::vector<CodeBlock> PeCodeSections(const std::string& path) {
    std::vector<CodeBlock> blocks;
    const std::vector<std::uint8_t> data = ReadFile(path);
    std::uint32_t peOffset = 0, signature = 0;
    std::uint16_t machine = 0, sectionCount = 0, optionalSize = 0;
    // The dword at 0x3C gives the PE header offset. The signature, machine (+4), section count
    // (+6) and optional-header size (+20) follow from there, and any short read returns no blocks.
    if (!ReadAt(data, 0x3C, peOffset) || !ReadAt(data, peOffset, signature) || signature != 0x00004550 ||
        !ReadAt(data, peOffset + 4, machine) || !ReadAt(data, peOffset + 6, sectionCount) ||
        !ReadAt(data, peOffset + 20, optionalSize)) {
        return blocks;
    }
    // The x86-64 machine type gives mode 7 and the i386 type gives mode 6; any other type yields
    // no blocks.
    const int mode = machine == 0x8664 ? 7 : machine == 0x14C ? 6 : 0;
    if (mode == 0) return blocks;
    const std::string file = std::filesystem::path(path).filename().string();
    // The section table starts after the 4-byte signature, the 20-byte file header and the
    // optional header, and each entry is 40 bytes.
    std::uint64_t table = std::uint64_t(peOffset) + 24 + optionalSize;
    for (unsigned i = 0; i < sectionCount; ++i, table += 40) {
        char name[9] = {};
        std::uint32_t virtualSize = 0, rawSize = 0, rawOffset = 0, characteristics = 0;
        // If the table is cut off by the end of the file, the walk stops and keeps the sections
        // read so far.
        if (table + 40 > data.size()) break;
        std::memcpy(name, data.data() + table, 8);
        ReadAt(data, table + 8, virtualSize);
        ReadAt(data, table + 16, rawSize);
        ReadAt(data, table + 20, rawOffset);
        ReadAt(data, table + 36, characteristics);
        if (!(characteristics & 0x20000000u)) continue;  // IMAGE_SCN_MEM_EXECUTE
        // Takes the smaller of the raw and virtual sizes and treats a zero virtual size as
        // unknown; e.g. raw 0x2000 and virtual 0x1A30 give 0x1A30 bytes.
        std::uint64_t size = std::min(rawSize, virtualSize ? virtualSize : rawSize);
        if (rawOffset >= data.size()) continue;
        // Clamped to the bytes the file holds, so a section whose raw data runs past the end gives
        // only the part that is present.
        size = std::min<std::uint64_t>(size, data.size() - rawOffset);
        CodeBlock block{file + ":" + name, mode, {}};
        block.bytes.assign(data.begin() + rawOffset, data.begin() + rawOffset + size);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::vector<CodeBlock> ElfTextSection(const std::string& path) {
    std::vector<CodeBlock> blocks;
    const std::vector<std::uint8_t> data = ReadFile(path);
    // Requires a full 64-byte header, the ELF magic and class byte 2 (64-bit); every block gets
    // mode 7 below.
    if (data.size() < 64 || std::memcmp(data.data(), "\x7F" "ELF", 4) != 0 || data[4] != 2) return blocks;
    std::uint64_t sectionOffset = 0;
    std::uint16_t entrySize = 0, count = 0, namesIndex = 0;
    ReadAt(data, 0x28, sectionOffset);
    ReadAt(data, 0x3A, entrySize);
    ReadAt(data, 0x3C, count);
    ReadAt(data, 0x3E, namesIndex);
    std::uint64_t namesOffset = 0;
    // This is the file offset of the section-name string table, read from the field 0x18 into the
    // section header chosen by the names index.
    if (!ReadAt(data, sectionOffset + std::uint64_t(namesIndex) * entrySize + 0x18, namesOffset)) return blocks;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t header = sectionOffset + std::uint64_t(i) * entrySize;
        std::uint32_t nameOffset = 0;
        std::uint64_t offset = 0, size = 0;
        if (!ReadAt(data, header, nameOffset) || !ReadAt(data, header + 0x18, offset) ||
            !ReadAt(data, header + 0x20, size)) {
            break;
        }
        const std::uint64_t at = namesOffset + nameOffset;
        // The 6-byte compare includes the terminating zero, so a name such as .textx does not
        // match.
        if (at + 6 > data.size() || std::memcmp(data.data() + at, ".text", 6) != 0) continue;
        // A .text whose range leaves the file ends the whole walk, not just this section.
        if (offset > data.size() || size > data.size() - offset) break;
        CodeBlock block{std::filesystem::path(path).filename().string() + ":.text", 7, {}};
        block.bytes.assign(data.begin() + offset, data.begin() + offset + size);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::vector<std::string> LargestFiles(const std::string& folder, const std::string& suffix, unsigned count) {
    std::vector<std::pair<std::uintmax_t, std::string>> files;
    std::error_code error;
    // The error_code overload makes a missing folder produce an empty list instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        files.emplace_back(entry.file_size(), entry.path().string());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        // Largest first, with equal sizes ordered by path ascending, so the same set of files
        // always gives the same choice.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> result;
    for (unsigned i = 0; i < files.size() && i < count; ++i) result.push_back(files[i].second);
    return result;
}

// The order is fixed: 64-bit DLLs, then 32-bit DLLs, then the ELF files. A file that is absent or
// does not parse adds no blocks.
std::vector<CodeBlock> RealCodeCorpus(unsigned dllsPerBitness) {
    std::vector<CodeBlock> corpus;
    auto append = [&corpus](std::vector<CodeBlock> blocks) {
        for (CodeBlock& block : blocks) corpus.push_back(std::move(block));
    };
    for (const std::string& path :
         LargestFiles("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", ".dll", dllsPerBitness)) {
        append(PeCodeSections(path));
    }
    for (const std::string& path : LargestFiles("/usr/lib/i386-linux-gnu/wine/i386-windows", ".dll", dllsPerBitness)) {
        append(PeCodeSections(path));
    }
    for (const char* path : {"/usr/bin/cmake", "/usr/bin/ctest", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"}) {
        append(ElfTextSection(path));
    }
    return corpus;
}

}  // namespace vexilor::test
