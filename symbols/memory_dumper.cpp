#include "symbols/memory_dumper.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "pe/pe_image.h"

namespace vexilor {
namespace {

constexpr std::uint64_t kPageMask = ~(kPageCachePageLength - 1);

std::uint64_t PageOf(std::uint64_t address) { return address & kPageMask; }

// "+0%I64xh": plus, a zero, lower-case hex without leading zeros, h.
std::string OffsetText(std::uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "+0%" PRIx64 "h", offset);
    return text;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Case folding for file names of the main-image test: ASCII and the Latin-1
// letters, which covers the names Windows itself gives its images without a
// locale table.
char16_t FoldUnit(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    return c;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldUnit(x) == FoldUnit(y); });
}

bool IsExeEntryName(std::string_view name) {
    return EqualsIgnoringAsciiCase(name, "@$exentry") || EqualsIgnoringAsciiCase(name, "@$ExeEntry");
}

int CollectExport(const PeImage&, std::uint32_t, void* context, const char* name, const std::uint8_t*,
                  std::uint32_t rva) {
    auto& symbols = *static_cast<ModuleSymbols*>(context);
    // emplace keeps the first name reported for an address.
    symbols.Exports.emplace(symbols.Base + rva, name);
    return 1;
}

int CollectImport(const PeImage&, std::uint32_t, void* context, const char* library, const char* functionName,
                  std::uint16_t ordinal, const std::uint8_t*, std::uint32_t slotRva) {
    auto& symbols = *static_cast<ModuleSymbols*>(context);
    // A slot whose place in the image is unknown has RVA 0; keying it at the
    // module base would name the base after an import.
    if (slotRva == 0) return 1;
    std::string text = library;
    text += '!';
    if (functionName) {
        text += functionName;
    } else {
        text += "@$ord_";
        text += std::to_string(ordinal);
    }
    symbols.Imports.emplace(symbols.Base + slotRva, std::move(text));
    return 1;
}

}  // namespace

CMemoryDumper::CMemoryDumper(CSystem& system, LogSink log) : system(system), log(std::move(log)) {}

CMemoryDumper::~CMemoryDumper() { Detach(); }

void CMemoryDumper::SetLogSink(LogSink sink) { log = std::move(sink); }

void CMemoryDumper::CloseProcess() {
    if (process) system.CloseProcessHandle(process);
    process = nullptr;
    processId = 0;
    is32Bit = true;
    modules.clear();
    largestModuleSize = 0;
}

bool CMemoryDumper::Attach(std::uint32_t id) {
    CloseProcess();
    ClearPageCache();
    imagePath = system.GetProcessImagePath(id);
    if (imagePath.empty()) return false;
    imageFileName = CSystem::GetFileNamePart(imagePath);
    // Kept aside until the open succeeds, so that a closed object always
    // reads as 32-bit.
    bool wow64 = true;
    if (!system.IsProcessWow64(id, wow64)) return false;
    ProcessHandle opened = system.OpenProcessHandle(id, kProcessVmRead);
    if (!opened) return false;
    process = opened;
    processId = id;
    is32Bit = wow64;
    BuildSymbolTable();
    return true;
}

void CMemoryDumper::Detach() {
    CloseProcess();
    ClearPageCache();
}

void CMemoryDumper::BuildSymbolTable() {
    modules.clear();
    largestModuleSize = 0;
    std::vector<ModuleRecord> list;
    if (!system.ListProcessModules(processId, list)) return;
    for (const ModuleRecord& module : list) {
        // A 32-bit target's system modules come from the WOW64 folder.
        const std::u16string loadPath = system.GetModuleLoadPath(processId, module, is32Bit);
        const std::vector<std::uint8_t> file = system.LoadFileImage(loadPath);
        if (file.empty()) {
            if (log) log(u"Cannot load file: " + module.Path + u"...");
            continue;
        }
        AddModule(module, file.data(), file.size());
    }
}

void CMemoryDumper::AddModule(const ModuleRecord& module, const std::uint8_t* fileImage, std::size_t fileLength) {
    ModuleSymbols symbols;
    symbols.FileName = CSystem::GetFileNamePart(module.Path);
    symbols.NarrowFileName = system.WideToAnsi(symbols.FileName);
    const std::size_t dot = symbols.NarrowFileName.rfind('.');
    symbols.NarrowBaseName =
        dot == std::string::npos ? symbols.NarrowFileName : symbols.NarrowFileName.substr(0, dot);
    symbols.Path = module.Path;
    symbols.Base = module.Base;
    symbols.Size = module.Size;

    const PeImage image(fileImage, fileLength);
    symbols.Entry = image.GetNtHeaders() ? module.Base + image.GetEntryPointRva() : 0;
    symbols.IsMain = EqualsIgnoringCase(symbols.FileName, imageFileName);
    image.WalkExports(CollectExport, &symbols);
    image.WalkImports(CollectImport, &symbols);
    if (modules.emplace(module.Base, std::move(symbols)).second) {
        largestModuleSize = std::max(largestModuleSize, module.Size);
    }
}

void CMemoryDumper::GetSymbolText(std::string& text, bool* hasOffset, std::uint32_t flags, std::uint64_t address) {
    text.clear();
    if (address == 0) return;
    // Modules based lower than this cannot hold the address; the ones from
    // here on are tried in ascending base order.
    const std::uint64_t lowest = address >= largestModuleSize ? address - largestModuleSize + 1 : 0;
    for (auto it = modules.lower_bound(lowest); it != modules.end(); ++it) {
        const auto& [base, m] = *it;
        if (base > address) break;  // ascending bases: no later module can hold it
        if (address - base >= m.Size) continue;
        if (flags & SYMF_MODULE_OFFSET) {
            text = m.NarrowFileName + OffsetText(address - base);
            if (hasOffset) *hasOffset = true;
            return;
        }
        if (m.Entry != 0 && address == m.Entry) {
            text = "@$ExeEntry";
            if (hasOffset) *hasOffset = false;
            return;
        }
        if (auto it = m.Imports.find(address); it != m.Imports.end()) {
            text = it->second;
            if (hasOffset) *hasOffset = false;
            return;
        }
        // The export at the address, or the nearest one below it.
        auto above = m.Exports.upper_bound(address);
        if (above != m.Exports.begin()) {
            const auto at = std::prev(above);
            if (at->first == address) {
                text = m.NarrowFileName + "!" + at->second;
                if (hasOffset) *hasOffset = false;
                return;
            }
        }
        if (flags & SYMF_NEAREST_EXPORT) {
            if (above != m.Exports.begin()) {
                const auto below = std::prev(above);
                text = m.NarrowFileName + "!" + below->second + OffsetText(address - below->first);
            } else {
                text = m.NarrowFileName + OffsetText(address - base);
            }
            if (hasOffset) *hasOffset = true;
            return;
        }
    }
}

void CMemoryDumper::GetSymbolTextW(std::u16string& text, bool* hasOffset, std::uint32_t flags,
                                   std::uint64_t address) {
    std::string narrow;
    GetSymbolText(narrow, hasOffset, flags, address);
    text = system.AnsiToWide(narrow);
}

const ModuleSymbols* CMemoryDumper::FindModuleByName(std::string_view name) const {
    for (const auto& [base, m] : modules) {
        if (EqualsIgnoringAsciiCase(m.NarrowFileName, name) || EqualsIgnoringAsciiCase(m.NarrowBaseName, name))
            return &m;
    }
    return nullptr;
}

std::uint64_t CMemoryDumper::GetMainEntry() const {
    if (!IsOpen()) return 0;
    for (const auto& [base, m] : modules) {
        if (m.IsMain) return m.Entry;
    }
    return 0;
}

bool CMemoryDumper::ResolveSymbol(std::string_view module, std::string_view name, std::uint64_t& address) const {
    if (!IsOpen()) return false;
    if (module.empty()) {
        if (IsExeEntryName(name)) {
            const std::uint64_t entry = GetMainEntry();
            if (entry == 0) return false;
            address = entry;
            return true;
        }
        const ModuleSymbols* found = FindModuleByName(name);
        if (!found) return false;
        address = found->Base;
        return true;
    }
    const ModuleSymbols* found = FindModuleByName(module);
    if (!found) return false;
    if (IsExeEntryName(name)) {
        if (found->Entry == 0) return false;
        address = found->Entry;
        return true;
    }
    for (const auto& [at, exportName] : found->Exports) {
        if (exportName == name) {
            address = at;
            return true;
        }
    }
    return false;
}

bool CMemoryDumper::ReadMemory(std::uint64_t address, void* buffer, std::uint64_t size, std::uint64_t& count) {
    // The page just past the end is compared, so a read ending exactly at a
    // page end goes direct.
    if (PageOf(address) == PageOf(address + size)) {
        if (PageCacheLookup(address, buffer, size, &count)) return true;
        std::unique_ptr<std::uint8_t[]> page(new (std::nothrow) std::uint8_t[kPageCachePageLength]);
        if (page) {
            const RawRead read =
                system.ReadProcessMemoryRaw(process, PageOf(address), page.get(), kPageCachePageLength);
            if (read.Succeeded && read.Count == kPageCachePageLength) {
                PageCacheInsert(PageOf(address), std::move(page));
            }
            // Otherwise the buffer goes at once.
        }
        if (PageCacheLookup(address, buffer, size, &count)) return true;
    }
    const RawRead read = system.ReadProcessMemoryRaw(process, address, buffer, size);
    count = read.Count;
    return read.Succeeded;
}

bool CMemoryDumper::ReadMemoryBefore(std::uint64_t end, std::uint8_t* buffer, std::uint64_t& start,
                                     std::uint64_t& length) {
    // Nothing lies before address 0.
    if (end == 0 || !IsOpen()) return false;
    const std::uint64_t first = end >= kReadBeforeMaxLength ? end - kReadBeforeMaxLength : 0;
    for (std::uint64_t s = first; s < end; ++s) {
        std::uint64_t count = 0;
        if (ReadMemory(s, buffer, end - s, count) && count == end - s) {
            start = s;
            length = end - s;
            return true;
        }
    }
    return false;
}

bool CMemoryDumper::ReadPointer(std::uint64_t address, std::uint64_t& value) {
    if (!IsOpen()) return false;
    std::uint8_t bytes[8] = {};
    const std::uint64_t width = is32Bit ? 4 : 8;
    std::uint64_t count = 0;
    if (!ReadMemory(address, bytes, width, count) || count != width) return false;
    std::uint64_t result = 0;
    for (std::uint64_t i = width; i-- > 0;) result = (result << 8) | bytes[i];
    value = result;
    return true;
}

void CMemoryDumper::ClearPageCache() {
    std::lock_guard guard(pageCacheLock);
    pageCache.clear();
}

bool CMemoryDumper::PageCacheLookup(std::uint64_t address, void* buffer, std::uint64_t length,
                                    std::uint64_t* count) {
    const std::uint64_t page = PageOf(address);
    if (page != PageOf(address + length)) return false;
    std::lock_guard guard(pageCacheLock);
    for (auto it = pageCache.begin(); it != pageCache.end(); ++it) {
        if (it->PageAddress != page) continue;
        if (length) std::memcpy(buffer, it->Buffer.get() + (address - page), length);
        if (count) *count = length;
        pageCache.splice(pageCache.end(), pageCache, it);  // now the most recently used
        return true;
    }
    return false;
}

void CMemoryDumper::PageCacheInsert(std::uint64_t pageAddress, std::unique_ptr<std::uint8_t[]> page) {
    std::lock_guard guard(pageCacheLock);
    pageCache.push_back(PageCacheEntry{pageAddress, std::move(page)});
    if (pageCache.size() > kPageCacheCapacity) pageCache.pop_front();
}

std::vector<std::uint64_t> CMemoryDumper::CachedPages() const {
    std::lock_guard guard(pageCacheLock);
    std::vector<std::uint64_t> pages;
    for (const PageCacheEntry& entry : pageCache) pages.push_back(entry.PageAddress);
    return pages;
}

}  // namespace vexilor
