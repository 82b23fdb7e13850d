// What the hook scan needs of a module file, and a cache of it for the rest
// of one scan. Every export is compared by its first two bytes in the file
// and whether its section is executable, so that is all that is kept: a
// file shared by every process (ntdll.dll, kernel32.dll ...) is read and its
// exports walked once per scan instead of once per process, and no file
// image stays in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "process/system.h"

namespace vexilor {

// One export of a module file, as the scan compares it.
struct FileExport {
    std::string Name;
    std::uint32_t Rva = 0;
    // The export's first bytes in the file: none when it has no place in
    // the file, one when the file ends after its first byte.
    std::uint8_t FileBytes[2] = {};
    std::uint8_t FileByteCount = 0;
    // Its RVA lies in a section without IMAGE_SCN_MEM_EXECUTE: a change
    // there is in data, not in code.
    bool InDataSection = false;

    std::span<const std::uint8_t> Bytes() const { return {FileBytes, FileByteCount}; }
};

using FileExports = std::vector<FileExport>;

// The exports the export walk reports (named, not forwarded, the first 4096
// names), in name-table order, from a whole file image.
FileExports CollectFileExports(std::span<const std::uint8_t> file);

// Loads the file and collects its exports; null when it cannot be read.
std::shared_ptr<const FileExports> ReadFileExports(CSystem& system, std::u16string_view path);

// The exports of module files read so far in one scan, by path. An entry
// is used again only while the file's size and last-write time are those it
// had when it was read; a file whose stamp cannot be determined is read
// every time, and a file that cannot be read is not remembered. One scan
// thread at a time.
class CFileExportCache {
public:
    // The file's exports, from the cache or read now; null when the file
    // cannot be read.
    std::shared_ptr<const FileExports> Get(CSystem& system, const std::u16string& path);

    // How many files were read (for the tests and the measurements).
    std::size_t FileReadCount() const { return fileReadCount_; }

private:
    struct Entry {
        FileStamp Stamp;
        std::shared_ptr<const FileExports> Exports;
    };
    std::unordered_map<std::u16string, Entry> entries_;
    std::size_t fileReadCount_ = 0;
};

}  // namespace vexilor
