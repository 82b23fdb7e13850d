// The rows of the memory map: the executable regions of a process, walked
// region by region from address 0 with query rights only, each named by the
// symbol finder where it lies inside a loaded module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disassembler/sym_finder.h"
#include "process/system.h"

namespace vexilor {

// One listed region, its texts as the memory map shows them.
struct MemoryMapRow {
    std::uint64_t BaseAddress = 0;
    std::uint64_t RegionSize = 0;
    std::u16string AddressText;     // 16 upper-case hex digits, then "(name)" when the finder names the base
    std::u16string LengthText;      // RegionSize in decimal
    std::u16string TypeText;        // MEM_IMAGE, MEM_MAPPED, MEM_PRIVATE or unknown
    std::u16string ProtectionText;  // ER or ERW

    bool operator==(const MemoryMapRow&) const = default;
};

// "MEM_IMAGE", "MEM_MAPPED", "MEM_PRIVATE" for those region types, else "unknown".
const char16_t* MemoryTypeText(std::uint32_t type);

// "ER" when the protection has kPageExecute or kPageExecuteRead, else "ERW"
// when it has kPageExecuteReadWrite or kPageExecuteWriteCopy, whatever the
// modifier bits; null for a region that is not listed.
const char16_t* ProtectionClassText(std::uint32_t protect);

// The executable regions of the process in ascending address order. The
// process is opened with kProcessQueryInformation only and closed again;
// each base is named by GetSymbolTextW with SYMF_NEAREST_EXPORT and
// SYMF_MODULE_OFFSET. The walk ends at the first failing query, at a region
// of size 0, and at an answer that does not lead past the queried address
// (or runs past the top of the address space); the rows found so far stay.
// No rows when the process cannot be opened.
std::vector<MemoryMapRow> ListMemoryMapRows(CSystem& system, std::uint32_t processId, CSymFinder& symbols);

}  // namespace vexilor
