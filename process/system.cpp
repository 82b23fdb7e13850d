/*
 * Implements the operations CSystem builds on its own virtual primitives, so every system runs the
 * same algorithm. ReadModuleImage opens a read handle and calls ReadRemoteMemory, which falls back
 * on a partial copy to walking page runs with QueryMemoryRegion and rereading the committed ones.
 * ListProcessModules tries the module snapshot, then enumeration through a handle.
 * GetModuleLoadPath redirects a 32-bit module from the system folder to the WOW64 folder, checking
 * its in-process header with IsModuleHeaderPe32Plus. Each handle opened here is closed before
 * returning.
 */
#include "process/system.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace vexilor {
namespace {

// Only A to Z are lowered; every other unit must match exactly.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string_view WithoutTrailingBackslash(std::u16string_view folder) {
    while (!folder.empty() && folder.back() == u'\\') folder.remove_suffix(1);
    return folder;
}

// Whether `path` is `folder` + "\" + something, ignoring ASCII case; the
// something (with its backslash) in `rest`.
bool SplitPathInFolder(std::u16string_view path, std::u16string_view folder, std::u16string_view& rest) {
    folder = WithoutTrailingBackslash(folder);
    // At least one unit must follow the separating backslash: for the folder "C:\Windows\system32"
    // (19 units), the path needs more than 20 units and a backslash at index 19.
    if (folder.empty() || path.size() <= folder.size() + 1 || path[folder.size()] != u'\\') return false;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (FoldAscii(path[i]) != FoldAscii(folder[i])) return false;
    }
    // The leading backslash stays in rest, so appending rest to a folder gives a full path.
    rest = path.substr(folder.size());
    return true;
}

}  // namespace

std::u16string CSystem::GetFileNamePart(std::u16string_view path) {
    // A path without a backslash, such as "a.dll", gives an empty name.
    std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos) return {};
    return std::u16string(path.substr(slash + 1));
}

ProcessHandle CSystem::OpenProcessHandle(std::uint32_t processId, std::uint32_t access) {
    // A zero mask also gives null.
    if (access == 0 || (access & ~kProcessAllowedAccess) != 0) return nullptr;
    return OpenProcessChecked(processId, access);
}

bool CSystem::ReadRemoteMemory(ProcessHandle process, std::uint64_t address, void* buffer, std::uint64_t size,
                               std::uint64_t& count) {
    RawRead whole = ReadProcessMemoryRaw(process, address, buffer, size);
    if (whole.Succeeded) {
        count = whole.Count;
        return true;
    }
    // Any other error fails at once, and memset needs a size that fits size_t.
    if (whole.Error != kErrorPartialCopy || size > std::numeric_limits<std::size_t>::max()) return false;

    // Partial copy: from here on the whole request counts as read, and what
    // no committed region delivers stays zero.
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::memset(bytes, 0, static_cast<std::size_t>(size));
    std::uint64_t current = address;
    std::uint64_t offset = 0;
    std::uint64_t remaining = size;
    for (;;) {
        MemoryRegion region;
        // Only a run of pages that starts exactly here can be walked.
        if (!QueryMemoryRegion(process, current, region) || region.RegionSize == 0 || region.BaseAddress != current) {
            // The buffer is already zeroed and may be partly filled here, while count stays
            // untouched.
            return false;
        }
        if (region.State == kMemCommit) {
            // Bytes this read cannot deliver stay zero.
            ReadProcessMemoryRaw(process, current, bytes + offset, std::min(remaining, region.RegionSize));
        }
        // A request that ends inside or exactly at the end of this run is
        // complete; no further region needs to exist.
        if (remaining <= region.RegionSize) {
            count = size;
            return true;
        }
        // Example: a read of 0x3000 bytes over runs of 0x1000 and then 0x4000 bytes reads 0x1000,
        // leaves 0x2000 and completes within the second run.
        current += region.RegionSize;
        offset += region.RegionSize;
        remaining -= region.RegionSize;
    }
}

std::vector<std::uint8_t> CSystem::ReadModuleImage(std::uint32_t processId, std::uint64_t base, std::uint32_t size) {
    if (size == 0 || base == 0) return {};
    // The fallback of ReadRemoteMemory needs the query right as well.
    ProcessHandle process = OpenProcessHandle(processId, kProcessReadAccess);
    if (process == nullptr) return {};
    std::vector<std::uint8_t> image;
    try {
        // A huge size can throw bad_alloc; catching it keeps the no-throw rule and still closes
        // the handle.
        image.assign(size, 0);
    } catch (const std::bad_alloc&) {
        CloseProcessHandle(process);
        return {};
    }
    std::uint64_t count = 0;
    bool read = ReadRemoteMemory(process, base, image.data(), size, count);
    CloseProcessHandle(process);
    // A success from the fallback sets count to size, so only a short plain read is rejected.
    if (!read || count != size) return {};
    return image;
}

bool CSystem::ListProcessModules(std::uint32_t processId, std::vector<ModuleRecord>& modules) {
    modules.clear();
    if (SnapshotModules(processId, modules)) return true;
    // A failed snapshot may have appended entries before failing.
    modules.clear();
    ProcessHandle process = OpenProcessHandle(processId, kProcessReadAccess);
    if (process == nullptr) return false;
    bool listed = EnumerateModules(process, modules);
    CloseProcessHandle(process);
    // EnumerateModules appends; clearing on failure keeps a false result paired with an empty
    // list.
    if (!listed) modules.clear();
    return listed;
}

std::u16string CSystem::GetModuleLoadPath(std::uint32_t processId, const ModuleRecord& module, bool targetIs32Bit) {
    constexpr std::uint64_t k4GiB = 0x100000000ull;
    std::u16string_view rest;
    const std::u16string wow64Folder = GetSystemWow64Folder();
    const std::u16string_view wow64 = WithoutTrailingBackslash(wow64Folder);
    // Subtracting avoids overflow: Base 0xFFFF0000 with Size 0x20000 leaves 0x10000 < 0x20000, so
    // the module counts as 64-bit. The header read comes last because it opens the process.
    if (!targetIs32Bit || wow64.empty() || module.Base >= k4GiB || module.Size > k4GiB - module.Base ||
        !SplitPathInFolder(module.Path, GetSystemFolder(), rest) || IsModuleHeaderPe32Plus(processId, module.Base)) {
        return module.Path;
    }
    return std::u16string(wow64) + std::u16string(rest);
}

bool CSystem::IsModuleHeaderPe32Plus(std::uint32_t processId, std::uint64_t base) {
    ProcessHandle process = OpenProcessHandle(processId, kProcessVmRead);
    if (process == nullptr) return false;
    std::uint8_t lfanew[4] = {};
    std::uint8_t magic[2] = {};
    // The 4-byte PE header offset sits at 0x3C in the DOS header, little-endian.
    bool read = ReadProcessMemoryRaw(process, base + 0x3C, lfanew, sizeof(lfanew)).Succeeded;
    if (read) {
        const std::uint32_t offset = lfanew[0] | lfanew[1] << 8 | lfanew[2] << 16 | std::uint32_t{lfanew[3]} << 24;
        // The optional header magic lies 24 bytes past the PE header: a 4-byte signature plus a
        // 20-byte file header.
        read = ReadProcessMemoryRaw(process, base + offset + 24, magic, sizeof(magic)).Succeeded;
    }
    CloseProcessHandle(process);
    // An unreadable header gives false, so the module is treated as 32-bit and redirected.
    return read && magic[0] == 0x0B && magic[1] == 0x02;
}

}  // namespace vexilor
