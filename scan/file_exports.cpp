/*
 * Reduces a module file to what the hook scan compares for each export, and caches the result by
 * path for one scan. CollectFileExports walks the exports with CollectExport into an
 * ExportCollection. For each entry it then keeps the name, the RVA, up to two leading file bytes
 * and whether the RVA lies in a non-executable section. ReadFileExports loads the file through
 * CSystem and shares the result. CFileExportCache::Get returns a stored result while the file's
 * stamp is unchanged, and reads the file again otherwise.
 */
#include "scan/file_exports.h"

#include <algorithm>

#include "pe/pe_image.h"
#include "scan/hook_scan.h"

namespace vexilor {

FileExports CollectFileExports(std::span<const std::uint8_t> file) {
    const PeImage image(file.data(), file.size());
    ExportCollection collection;
    collection.FileSize = file.size();
    image.WalkExports(CollectExport, &collection);

    // The section table once, searched as FindSectionByRva does: the first
    // section in table order holding the RVA (end computed in 32 bits).
    std::vector<SectionHeader> sections;
    // Sections are copied once, so each export's lookup does not go back to the image.
    for (std::uint32_t i = 0, count = image.GetSectionCount(); i < count; ++i) sections.push_back(*image.GetSection(i));
    auto inDataSection = [&sections](std::uint32_t rva) {
        for (const SectionHeader& section : sections) {
            // The sum can wrap in 32 bits; a wrapped end is smaller than the start, and that
            // section then matches no RVA.
            const std::uint32_t end = section.VirtualAddress + section.VirtualSize;
            // The first section holding the RVA decides. An RVA that lies in no section counts as
            // code, not data.
            if (section.VirtualAddress <= rva && rva < end) return (section.Characteristics & kImageScnMemExecute) == 0;
        }
        return false;
    };

    FileExports exports;
    exports.reserve(collection.Exports.size());
    for (ExportEntry& entry : collection.Exports) {
        FileExport out;
        out.Name = std::move(entry.Name);
        out.Rva = entry.Rva;
        if (entry.FileBytes != nullptr) {
            // FileBytes points into file, so its offset gives the bytes that are left: one when
            // the export starts at the last byte, two otherwise.
            const auto offset = static_cast<std::size_t>(entry.FileBytes - file.data());
            out.FileByteCount = static_cast<std::uint8_t>(std::min<std::size_t>(2, file.size() - offset));
            std::copy_n(entry.FileBytes, out.FileByteCount, out.FileBytes);
        }
        out.InDataSection = inDataSection(entry.Rva);
        exports.push_back(std::move(out));
    }
    return exports;
}

std::shared_ptr<const FileExports> ReadFileExports(CSystem& system, std::u16string_view path) {
    const std::vector<std::uint8_t> file = system.LoadFileImage(path);
    if (file.empty()) return nullptr;
    return std::make_shared<const FileExports>(CollectFileExports(file));
}

std::shared_ptr<const FileExports> CFileExportCache::Get(CSystem& system, const std::u16string& path) {
    // The stamp is taken before the read: a file that changes in between is
    // kept under its older stamp, which the next look no longer matches.
    FileStamp stamp;
    const bool stamped = system.GetFileStamp(path, stamp);
    if (stamped) {
        const auto found = entries_.find(path);
        if (found != entries_.end() && found->second.Stamp == stamp) return found->second.Exports;
    }
    // Counted before the read, so a failed read is counted as well.
    ++fileReadCount_;
    std::shared_ptr<const FileExports> exports = ReadFileExports(system, path);
    // An unstamped or unreadable file has its entry removed, so a stale entry for that path is
    // never returned later.
    if (!stamped || exports == nullptr) {
        entries_.erase(path);
        return exports;
    }
    entries_[path] = Entry{stamp, exports};
    return exports;
}

}  // namespace vexilor
