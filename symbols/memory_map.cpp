#include "symbols/memory_map.h"

#include <cstdio>

namespace vexilor {
namespace {

std::u16string Widen(const char* text) {
    std::u16string wide;
    for (; *text; ++text) wide += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return wide;
}

// Closes the walk's handle on every way out.
class HandleCloser {
public:
    HandleCloser(CSystem& system, ProcessHandle process) : system(system), process(process) {}
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;
    ~HandleCloser() { system.CloseProcessHandle(process); }

private:
    CSystem& system;
    ProcessHandle process;
};

MemoryMapRow MakeRow(const MemoryRegion& region, const char16_t* protection, CSymFinder& symbols) {
    MemoryMapRow row;
    row.BaseAddress = region.BaseAddress;
    row.RegionSize = region.RegionSize;
    char digits[32];
    // "%p" of a 64-bit pointer: 16 upper-case digits, leading zeros kept.
    std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(region.BaseAddress));
    row.AddressText = Widen(digits);
    std::u16string name;
    symbols.GetSymbolTextW(name, nullptr, SYMF_NEAREST_EXPORT | SYMF_MODULE_OFFSET, region.BaseAddress);
    if (!name.empty()) row.AddressText += u"(" + name + u")";
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(region.RegionSize));
    row.LengthText = Widen(digits);
    row.TypeText = MemoryTypeText(region.Type);
    row.ProtectionText = protection;
    return row;
}

}  // namespace

const char16_t* MemoryTypeText(std::uint32_t type) {
    switch (type) {
    case kMemImage: return u"MEM_IMAGE";
    case kMemMapped: return u"MEM_MAPPED";
    case kMemPrivate: return u"MEM_PRIVATE";
    default: return u"unknown";
    }
}

const char16_t* ProtectionClassText(std::uint32_t protect) {
    if (protect & (kPageExecute | kPageExecuteRead)) return u"ER";
    if (protect & (kPageExecuteReadWrite | kPageExecuteWriteCopy)) return u"ERW";
    return nullptr;
}

std::vector<MemoryMapRow> ListMemoryMapRows(CSystem& system, std::uint32_t processId, CSymFinder& symbols) {
    std::vector<MemoryMapRow> rows;
    const ProcessHandle process = system.OpenProcessHandle(processId, kProcessQueryInformation);
    if (process == nullptr) return rows;
    const HandleCloser closer(system, process);

    std::uint64_t address = 0;
    MemoryRegion region;
    while (system.QueryMemoryRegion(process, address, region) && region.RegionSize != 0) {
        const std::uint64_t next = region.BaseAddress + region.RegionSize;
        // A region that ends exactly at the top of the address space is the last.
        const bool endsAtTop = next == 0;
        // An answer that leads back to or before the queried address, or past
        // the top, would make the walk repeat itself for ever.
        if (!endsAtTop && (next <= address || next < region.BaseAddress)) break;
        if (const char16_t* protection = ProtectionClassText(region.Protect)) {
            rows.push_back(MakeRow(region, protection, symbols));
        }
        if (endsAtTop) break;
        address = next;
    }
    return rows;
}

}  // namespace vexilor
